#include "core/config/config_manager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/api/api_config.h"
#include "core/api/instruction_api_service.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/config/configuration_file_layout.h"
#include "core/util/atomic_file.h"
#include "core/util/regular_file.h"
#include "core/util/safe_file_name.h"
#include "core/util/service_slot.h"

namespace {

bool hasText(const std::optional<QString>& value) { return value && !value->isEmpty(); }

bool offline() { return ApiConfig::instance().offlineMode(); }

QString customCommandKey(const QString& model, const std::optional<QString>& imei) {
  return model + QLatin1Char('_') + (hasText(imei) ? *imei : QStringLiteral("default"));
}

// Reads a list file without building it: whether it is an array whose every element the start-up rewrite keeps
// (an object with "isConfigCommand" true, or one without a server id). A file already pruned by an earlier start
// is then recognised without a rewrite.
class PrunedListCheck : public nlohmann::json_sax<Json> {
 public:
  bool allKept() const { return m_isArray && m_allKept; }

  bool null() override { return value(false, false); }
  bool boolean(bool v) override { return value(v, true); }
  bool number_integer(number_integer_t) override { return value(false, true); }
  bool number_unsigned(number_unsigned_t) override { return value(false, true); }
  bool number_float(number_float_t, const string_t&) override { return value(false, true); }
  bool string(string_t&) override { return value(false, true); }
  bool binary(binary_t&) override { return value(false, true); }
  bool start_object(std::size_t) override {
    if (m_depth == 0) return false;  // not a list
    if (m_depth == 1) {
      m_flagSeen = false;
      m_idSeen = false;
    }
    if (m_depth == 2 && m_idKey) m_idSeen = true;
    m_flagKey = false;
    m_idKey = false;
    ++m_depth;
    return true;
  }
  bool key(string_t& name) override {
    m_flagKey = m_depth == 2 && name == "isConfigCommand";
    m_idKey = m_depth == 2 && name == "id";
    return true;
  }
  bool end_object() override {
    if (--m_depth == 1 && !m_flagSeen && m_idSeen) m_allKept = false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (m_depth == 0) m_isArray = true;
    if (m_depth == 1) m_allKept = false;  // an element that is no object
    if (m_depth == 2 && m_idKey) m_idSeen = true;
    m_flagKey = false;
    m_idKey = false;
    ++m_depth;
    return true;
  }
  bool end_array() override {
    --m_depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    m_isArray = false;
    return false;
  }

 private:
  bool value(bool isTrue, bool notNull) {
    if (m_depth == 0) return false;
    if (m_depth == 1) m_allKept = false;
    if (m_depth == 2 && m_flagKey) m_flagSeen = isTrue;
    if (m_depth == 2 && m_idKey) m_idSeen = notNull;
    m_flagKey = false;
    m_idKey = false;
    return true;
  }

  int m_depth = 0;
  bool m_isArray = false;
  bool m_allKept = true;
  bool m_flagKey = false;
  bool m_flagSeen = false;
  bool m_idKey = false;
  bool m_idSeen = false;
};

// No blank, tab or line break outside strings: the file is already in the store's compact form.
bool isCompact(const QByteArray& bytes) {
  bool inString = false;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      return false;
    }
  }
  return true;
}

// The start-up rewrite of one list file: keeps the configuration commands and the commands the server does not
// hold yet (ConfigManager::keptByStartupRewrite). Returns whether the file was a list (and so is processed);
// anything else stays as it is. A compact file that keeps every element is not written again.
bool pruneListFile(const QString& path) {
  const std::optional<QByteArray> read = regular_file::read(path, json::kMaxBytes);
  if (!read || read->isEmpty()) return false;
  const QByteArray& bytes = *read;
  PrunedListCheck check;
  Json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &check);
  if (check.allKept() && isCompact(bytes)) return true;
  QString error;
  const Json value = json::parse(bytes, &error);
  if (!error.isEmpty() || !value.is_array()) return false;
  Json kept = Json::array();
  for (const Json& element : value) {
    if (ConfigManager::keptByStartupRewrite(element)) kept.push_back(element);
  }
  const QByteArray compact = json::dump(kept).toUtf8();
  if (compact == bytes) return true;
  return atomic_file::write(path, compact);
}

std::optional<Json> readJson(const QString& path, QString* error) {
  Json value = json::readFile(path, error);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// A store file: a bare list, or a configuration file whose commands are taken. A file that holds something but
// does not load is first copied beside itself with ".bad", so that the next save does not destroy it.
std::optional<CommandList> readStoreFile(const QString& path, QString* error) {
  const auto value = readJson(path, error);
  std::optional<CommandList> commands = value ? configuration_file_layout::commandsOf(*value, error) : std::nullopt;
  if (!commands && QFileInfo(path).size() > 0) {
    const QString copy = path + QStringLiteral(".bad");
    QFile::remove(copy);
    if (QFile::copy(path, copy)) diag(QStringLiteral("Kept the unreadable command file as ") + copy);
  }
  return commands;
}

// Migration sources must be bare lists.
std::optional<CommandList> readBareList(const QString& path, QString* error) {
  const auto value = readJson(path, error);
  return value ? command_list::fromJson(*value, error) : std::nullopt;
}

// Writes a list as the store does: a compact array, atomically. Returns "" or failurePrefix + the error (logged).
QString writeList(const QString& path, const CommandList& commands, const QString& failurePrefix) {
  QString error;
  if (atomic_file::write(path, json::dump(command_list::toJson(commands)).toUtf8(), &error)) return QString();
  diag(failurePrefix + error);
  return failurePrefix + error;
}

// A store file (either layout) or, with bare, a migration source (a bare list only); a failure is logged as
// failureLog + why.
std::optional<CommandList> readList(const QString& path, bool bare, const QString& failureLog) {
  QString error;
  std::optional<CommandList> commands = bare ? readBareList(path, &error) : readStoreFile(path, &error);
  if (!commands) diag(failureLog + error);
  return commands;
}

QString names(const CommandList& commands) {
  QStringList list;
  for (const CommandConfig& c : commands) list.append(c.name);
  return QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// How the server took a write: accepted (code 0), refused (its msg, else the response's code, "null" without
// one), or failed (no record: the call's own message).
struct ServerOutcome {
  enum Kind { accepted, refused, failed } kind;
  QString text;
};

template <typename R>
ServerOutcome judge(const ApiResponse<R>& response) {
  if (response.status != ApiStatus::success || !response.data) {
    return {ServerOutcome::failed, response.message.value_or(QStringLiteral("the server call failed"))};
  }
  if (response.data->code == 0) return {ServerOutcome::accepted, QString()};
  if (!response.data->msg.isEmpty()) return {ServerOutcome::refused, response.data->msg};
  return {ServerOutcome::refused, response.code ? QString::number(*response.code) : QStringLiteral("null")};
}

// Sends one command; a call that failed without a record is logged as failureLog + its text, a refusal (when
// refusedLog is given) as refusedLog + the command's name.
QCoro::Task<ServerOutcome> send(InstructionApiService& api, Instruction instruction, QString failureLog,
                                QString refusedLog = QString()) {
  const ServerOutcome outcome = judge(co_await api.addOrUpdateInstruction(instruction));
  if (outcome.kind == ServerOutcome::failed) diag(failureLog + outcome.text);
  if (outcome.kind == ServerOutcome::refused && !refusedLog.isEmpty()) diag(refusedLog + instruction.instructionName);
  co_return outcome;
}

// Removes a command from the server (one without id only is logged); the caller synchronises afterwards, whatever
// the answer.
QCoro::Task<void> deleteOnServer(InstructionApiService& api, CommandConfig entry, QString failureLog) {
  if (!entry.id) {
    diag(QStringLiteral("Deleted command has no ID, syncing data from server"));
    co_return;
  }
  const QList<qint64> ids{*entry.id};
  const ServerOutcome outcome = judge(co_await api.deleteInstructions(ids));
  if (outcome.kind != ServerOutcome::accepted) diag(failureLog + outcome.text);
}

// The numbered-name rule over list (configuration commands only when countConfig).
QString uniqueName(const CommandList& list, const QString& name, bool countConfig, const QString& logText) {
  const auto counts = [countConfig](const CommandConfig& c) { return countConfig || !c.isConfigCommand; };
  const bool used = std::any_of(list.begin(), list.end(),
                                [&](const CommandConfig& c) { return counts(c) && c.name == name; });
  if (!used) return name;
  const QRegularExpression numbered(QRegularExpression::escape(name) + QStringLiteral("\\(([0-9]+)\\)"));
  qint64 highest = 0;
  for (const CommandConfig& c : list) {
    if (!counts(c)) continue;
    const QRegularExpressionMatch match = numbered.match(c.name);
    if (!match.hasMatch()) continue;
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok);
    // A number without a successor in 64 bits does not count.
    if (!ok || number == std::numeric_limits<qint64>::max()) continue;
    diag(logText + c.name + QStringLiteral(", suffix number: ") + match.captured(1));
    highest = std::max(highest, number);
  }
  return name + QLatin1Char('(') + QString::number(highest + 1) + QLatin1Char(')');
}

}  // namespace

ConfigManager::ConfigManager() : m_instructionApiService(InstructionApiService::instance()) {}

bool ConfigManager::keptByStartupRewrite(const Json& element) {
  if (!element.is_object()) return false;
  if (element.value("isConfigCommand", Json()) == Json(true)) return true;
  const auto id = element.find("id");
  return id == element.end() || id->is_null();
}

namespace {
ServiceSlot<ConfigManager> g_instance("ConfigManager");
}  // namespace

void ConfigManager::initInstance() { g_instance.create(new ConfigManager()); }

void ConfigManager::freeInstance() { g_instance.free(); }

ConfigManager& ConfigManager::instance() { return g_instance.get(); }

// ---- Folders, files and start-up

QCoro::Task<QString> ConfigManager::init() {
  const QString error = co_await initConfigDir();
  if (!error.isEmpty()) co_return error;
  co_await _loadLastDeviceModel();
  const QDir temp(QDir::current().absoluteFilePath(QStringLiteral("temp")));
  for (const QFileInfo& entry : temp.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    if (entry.isDir() && !entry.isSymLink()) {
      QDir(entry.filePath()).removeRecursively();
    } else if (entry.isFile()) {
      QFile::remove(entry.filePath());
    }
  }
  co_return QString();
}

QCoro::Task<QString> ConfigManager::initConfigDir() {
  m_configDir = QDir::current().absoluteFilePath(QStringLiteral("korvane_configs"));
  if (!QDir().mkpath(m_configDir) || !QFileInfo(m_configDir).isDir()) {
    co_return QStringLiteral("Cannot create the command folder ") + m_configDir;
  }
  // Once per process: a later visit of the connection page or the file list must not drop the ordinary commands
  // that a synchronisation brought back or the technician added since the start.
  if (m_rewriteDone) co_return QString();
  if (!QDir(m_configDir).isReadable()) co_return QStringLiteral("Cannot list the command folder ") + m_configDir;
  m_rewriteDone = true;
  QStringList processed;
  QDirIterator it(m_configDir, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.toLower().endsWith(QStringLiteral(".json")) && pruneListFile(path)) processed.append(path);
  }
  if (processed.isEmpty()) {
    diag(QStringLiteral("No JSON files found to process."));
  } else {
    diag(QStringLiteral("Processed JSON files:"));
    for (const QString& path : processed) diag(QStringLiteral("  ") + path);
  }
  co_return QString();
}

QCoro::Task<void> ConfigManager::_loadLastDeviceModel() {
  const auto model = Preferences::instance().getString(QStringLiteral("last_device_model"));
  if (!hasText(model)) co_return;
  m_imei = Preferences::instance().getString(QStringLiteral("last_device_imei"));
  co_await setCurrentDeviceModel(*model);
}

QString ConfigManager::_getCustomCommandKey() const { return m_model ? customCommandKey(*m_model, m_imei) : QString(); }

// Model codes and IMEIs reach the file system only as safe names: an IMEI comes from device replies.
QString ConfigManager::_getModelDirPath(const QString& model) const {
  return _rootPath() + QLatin1Char('/') + safeFileName(model);
}

// Before init the store still belongs under the working directory, never the file-system root.
QString ConfigManager::_rootPath() const {
  return m_configDir.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("korvane_configs")) : m_configDir;
}

// The files of the older layout, directly in the root: read for migration only.
QString ConfigManager::_getOlderFilePath(const QString& kind, const QString& model) const {
  return _rootPath() + QLatin1Char('/') + kind + QLatin1Char('_') + safeFileName(model) + QStringLiteral(".json");
}

void ConfigManager::_ensureModelDirExists(const QString& model) {
  const QString folder = _getModelDirPath(model);
  if (QFileInfo(folder).isDir()) return;
  diag(QStringLiteral("Creating device model directory: ") + folder);
  QDir().mkpath(folder);
}

QString ConfigManager::_getCustomCommandsFilePath(const QString& model, const std::optional<QString>& imei) const {
  return _getModelDirPath(model) + QLatin1Char('/') + (hasText(imei) ? safeFileName(*imei) : QStringLiteral("default")) +
         QStringLiteral("_custom_commands.json");
}

QString ConfigManager::_getQuickCommandsFilePath(const QString& model) const {
  return _getModelDirPath(model) + QStringLiteral("/quick_commands.json");
}

QString ConfigManager::configFilePath() const {
  if (!m_model) return QStringLiteral("未初始化或未设置设备型号");
  return _getCustomCommandsFilePath(*m_model, m_imei);
}

CommandListPtr ConfigManager::currentCustomCommands() const {
  const CommandListPtr list = m_customByKey.value(_getCustomCommandKey());
  return list ? list : std::make_shared<CommandList>();
}

CommandListPtr ConfigManager::currentQuickCommands() const {
  const CommandListPtr list = m_model ? m_quickByModel.value(*m_model) : nullptr;
  return list ? list : std::make_shared<CommandList>();
}

CommandListPtr ConfigManager::_customListFor(const QString& key) {
  CommandListPtr& list = m_customByKey[key];
  if (!list) list = std::make_shared<CommandList>();
  return list;
}

QCoro::Task<void> ConfigManager::setCurrentDeviceModel(QString modelCode) {
  m_model = modelCode;
  Preferences& prefs = Preferences::instance();
  bool saved = prefs.setString(QStringLiteral("last_device_model"), modelCode);
  if (m_imei) saved = prefs.setString(QStringLiteral("last_device_imei"), *m_imei) && saved;
  if (!saved) diag(QStringLiteral("Error saving device information: ") + prefs.lastError());
  _ensureModelDirExists(modelCode);
  _loadCustomCommands(modelCode, m_imei);
  _loadQuickCommands(modelCode);
  emit changed();
  co_return;
}

void ConfigManager::setCurrentDeviceImei(const QString& imei) {
  if (m_imei == imei) return;
  const QString oldKey = _getCustomCommandKey();
  const bool fromDefault = !hasText(m_imei);
  m_imei = imei;
  const QString newKey = _getCustomCommandKey();
  if (m_model && oldKey != newKey && m_customByKey.contains(oldKey)) {
    const QString model = *m_model;
    m_customByKey.insert(newKey, _customListFor(oldKey));
    const QString imeiFile = _getCustomCommandsFilePath(model, m_imei);
    // The default store moves to the IMEI's file, but never over commands already stored for that device.
    if (fromDefault && !QFileInfo::exists(imeiFile)) {
      diag(QStringLiteral("Migrating from default IMEI to actual IMEI: ") + imei);
      if (_saveCustomCommands(model, m_imei).isEmpty()) {
        const QString defaultFile = _getCustomCommandsFilePath(model, std::nullopt);
        if (QFileInfo::exists(defaultFile)) {
          diag(QStringLiteral("Deleting default IMEI file: ") + defaultFile);
          QFile file(defaultFile);
          if (!file.remove()) diag(QStringLiteral("Failed to delete default IMEI file: ") + file.errorString());
        }
      }
    }
    _loadCustomCommands(model, m_imei);
  }
  emit changed();
}

void ConfigManager::_loadCustomCommands(const QString& model, const std::optional<QString>& imei) {
  const QString path = _getCustomCommandsFilePath(model, imei);
  const QString key = customCommandKey(model, imei);
  diag(QStringLiteral("Attempting to load custom command file: ") + path + QStringLiteral(", Key: ") + key);
  if (QFileInfo::exists(path)) {
    std::optional<CommandList> commands = readList(path, false, QStringLiteral("Error loading custom commands: "));
    if (commands) {
      diag(QStringLiteral("Successfully loaded custom commands: %1 items").arg(commands->size()));
    }
    m_customByKey.insert(key, std::make_shared<CommandList>(commands.value_or(CommandList())));
    return;
  }
  m_customByKey.insert(key, std::make_shared<CommandList>());
  diag(QStringLiteral("Custom command file does not exist, initializing as empty list"));
  const QString defaultFile = _getCustomCommandsFilePath(model, std::nullopt);
  if (hasText(imei) && QFileInfo::exists(defaultFile)) {
    diag(QStringLiteral("Found default IMEI file, attempting migration: ") + defaultFile);
    if (std::optional<CommandList> commands =
            readList(defaultFile, true, QStringLiteral("Error migrating custom commands from default IMEI: "))) {
      m_customByKey.insert(key, std::make_shared<CommandList>(*commands));
      _saveCustomCommands(model, imei);
      diag(QStringLiteral("成功从默认IMEI迁移自定义指令: %1个").arg(commands->size()));
      return;
    }
  }
  const QString older = _getOlderFilePath(QStringLiteral("custom_commands"), model);
  if (!QFileInfo::exists(older)) return;
  diag(QStringLiteral("Found old format custom command file, migrating"));
  if (std::optional<CommandList> commands =
          readList(older, true, QStringLiteral("Error migrating old format custom commands: "))) {
    m_customByKey.insert(key, std::make_shared<CommandList>(*commands));
    _saveCustomCommands(model, imei);
    diag(QStringLiteral("Successfully migrated old format custom commands: %1 items").arg(commands->size()));
  }
}

void ConfigManager::_loadQuickCommands(const QString& model) {
  const QString path = _getQuickCommandsFilePath(model);
  diag(QStringLiteral("Attempting to load shortcut command file: ") + path);
  if (QFileInfo::exists(path)) {
    std::optional<CommandList> commands = readList(path, false, QStringLiteral("Error loading shortcut commands: "));
    if (commands) diag(QStringLiteral("成功加载快捷指令: %1个").arg(commands->size()));
    m_quickByModel.insert(model, std::make_shared<CommandList>(commands.value_or(CommandList())));
    return;
  }
  m_quickByModel.insert(model, std::make_shared<CommandList>());
  diag(QStringLiteral("Shortcut command file does not exist, initializing as empty list"));
  const QString older = _getOlderFilePath(QStringLiteral("quick_commands"), model);
  if (!QFileInfo::exists(older)) return;
  diag(QStringLiteral("Found legacy format quick command file, migrating"));
  if (std::optional<CommandList> commands =
          readList(older, true, QStringLiteral("Error migrating legacy format quick commands: "))) {
    m_quickByModel.insert(model, std::make_shared<CommandList>(*commands));
    _saveQuickCommands(model);
    diag(QStringLiteral("成功迁移旧格式的快捷指令: %1个").arg(commands->size()));
  }
}

QString ConfigManager::_saveCustomCommands(const QString& model, const std::optional<QString>& imei) {
  const QString path = _getCustomCommandsFilePath(model, imei);
  const QString key = customCommandKey(model, imei);
  const CommandListPtr list = m_customByKey.value(key);
  const CommandList commands = list ? *list : CommandList();
  const QString error = writeList(path, commands, QStringLiteral("Error saving custom command: "));
  if (!error.isEmpty()) return error;
  diag(QStringLiteral("保存自定义指令成功: ") + path + QStringLiteral(", 指令数量: ") + QString::number(commands.size()) +
       QStringLiteral(", Key: ") + key);
  return QString();
}

QString ConfigManager::_saveQuickCommands(const QString& model) {
  const QString path = _getQuickCommandsFilePath(model);
  const CommandListPtr list = m_quickByModel.value(model);
  const CommandList commands = list ? *list : CommandList();
  const QString error = writeList(path, commands, QStringLiteral("Error saving quick command: "));
  if (!error.isEmpty()) return error;
  diag(QStringLiteral("Quick command saved successfully: ") + path + QStringLiteral(", command count: ") +
       QString::number(commands.size()));
  return QString();
}

// ---- Custom-command edits

QCoro::Task<QString> ConfigManager::addCustomCommand(CommandConfig command) {
  if (!m_model) {
    diag(QStringLiteral("Failed to add command: currentDeviceModelCode is Null"));
    co_return QStringLiteral("Current DeviceModelCode is empty");
  }
  const QString model = *m_model;
  const std::optional<QString> imei = m_imei;
  const CommandListPtr list = _customListFor(_getCustomCommandKey());
  command.deviceModelCode = model;
  if (offline()) {
    list->append(command);
  } else if (command.isConfigCommand) {
    const auto same = std::find_if(list->begin(), list->end(), [&](const CommandConfig& c) {
      return hasText(command.commandKey) && c.commandKey == command.commandKey;
    });
    if (same != list->end()) {
      diag(QStringLiteral("Found command with same commandKey, updating instead of adding: ") + *command.commandKey);
      if (same->id) command.id = same->id;
      *same = command;
    } else {
      list->append(command);
    }
  } else {
    // Without an IMEI the command would be neither stored nor sent: say so instead of reporting success.
    if (!hasText(imei)) {
      emit changed();
      co_return QStringLiteral("current device IMEI not set");
    }
    co_return co_await _uploadCustomCommand(command, *imei, QStringLiteral("Error uploading custom command: "),
                                            QStringLiteral("Successfully uploaded custom command: "));
  }
  const QString saveError = _saveCustomCommands(model, imei);
  emit changed();
  co_return saveError;
}

QCoro::Task<QString> ConfigManager::updateCustomCommand(int index, CommandConfig command) {
  const CommandListPtr list = m_customByKey.value(_getCustomCommandKey());
  if (!m_model || !list) co_return QStringLiteral("currentDeviceModelCode is Null");
  if (index < 0 || index >= list->size()) co_return QStringLiteral("index is error");
  const QString model = *m_model;
  const std::optional<QString> imei = m_imei;
  command.id = list->at(index).id;
  command.deviceModelCode = model;
  if (offline() || command.isConfigCommand) {
    (*list)[index] = command;
    const QString saveError = _saveCustomCommands(model, imei);
    emit changed();
    co_return saveError;
  }
  if (!command.id) {
    // The server has never held it: the edit is stored here, and the command goes to the server as a new one.
    (*list)[index] = command;
    const QString saveError = _saveCustomCommands(model, imei);
    emit changed();
    if (!saveError.isEmpty() || !hasText(imei)) co_return saveError;
    diag(QStringLiteral("Updated command missing ID, uploading it as a new command"));
    co_return co_await _uploadCustomCommand(command, *imei, QStringLiteral("Error updating custom command: "),
                                            QStringLiteral("Successfully uploaded custom command: "));
  }
  if (!hasText(imei)) co_return QStringLiteral("current device IMEI not set");
  co_return co_await _uploadCustomCommand(command, *imei, QStringLiteral("Error updating custom command: "),
                                          QStringLiteral("Successfully updated custom command: "));
}

// An ordinary custom command goes to the server; once accepted, the store is read back from it.
QCoro::Task<QString> ConfigManager::_uploadCustomCommand(CommandConfig command, QString imei, QString failureLog,
                                                         QString successLog) {
  const ServerOutcome outcome =
      co_await send(m_instructionApiService, command.toInstruction(InstructionType::custom, imei), failureLog);
  if (outcome.kind != ServerOutcome::accepted) co_return outcome.text;
  diag(successLog + command.name);
  const QString saveError = co_await _syncCustomCommands();
  emit changed();
  co_return saveError;
}

QString ConfigManager::saveCurrentCustomCommands() {
  if (!m_model) return QStringLiteral("Current DeviceModelCode is empty");
  const QString error = _saveCustomCommands(*m_model, m_imei);
  emit changed();
  return error;
}

QCoro::Task<void> ConfigManager::removeCustomCommand(int index) {
  if (!m_model) {
    diag(QStringLiteral("Delete command failed: currentDeviceModelCode is Null"));
    co_return;
  }
  const CommandListPtr list = m_customByKey.value(_getCustomCommandKey());
  if (!list) {
    diag(QStringLiteral("Failed to delete command: command list is empty"));
    co_return;
  }
  if (index < 0 || index >= list->size()) {
    diag(QStringLiteral("Failed to delete command: index out of bounds %1 (list length: %2)").arg(index).arg(list->size()));
    co_return;
  }
  const CommandConfig entry = list->at(index);
  // A command the server does not hold is only here: removing it is a local change.
  if (offline() || entry.isConfigCommand || !entry.id) {
    if (offline()) diag(QStringLiteral("Offline mode: deleting command directly from local"));
    list->removeAt(index);
    _saveCustomCommands(*m_model, m_imei);
    if (!offline() && !entry.isConfigCommand) {
      diag(QStringLiteral("Deleted command has no ID, syncing data from server"));
      co_await _syncCustomCommands();
    }
    emit changed();
    co_return;
  }
  co_await deleteOnServer(m_instructionApiService, entry, QStringLiteral("Error deleting custom command from server: "));
  co_await _syncCustomCommands();
  emit changed();
}

void ConfigManager::removeAllLocalConfigCommands() {
  if (!m_model) {
    diag(QStringLiteral("Failed to delete configuration command: currentDeviceModelCode is Null"));
    return;
  }
  const QString key = _getCustomCommandKey();
  const CommandListPtr list = m_customByKey.value(key);
  if (!list || list->isEmpty()) return;
  auto kept = std::make_shared<CommandList>();
  for (const CommandConfig& c : *list) {
    if (!c.isConfigCommand) kept->append(c);
  }
  m_customByKey.insert(key, kept);
  _saveCustomCommands(*m_model, m_imei);
  emit changed();
}

// ---- Quick-command edits

QCoro::Task<QString> ConfigManager::addQuickCommand(CommandConfig command) {
  if (!m_model) co_return QStringLiteral("Current DeviceModelCode is empty");
  const QString model = *m_model;
  CommandListPtr& list = m_quickByModel[model];
  if (!list) list = std::make_shared<CommandList>();
  command.deviceModelCode = model;
  if (offline()) {
    list->append(command);
    const QString saveError = _saveQuickCommands(model);
    emit changed();
    co_return saveError;
  }
  co_return co_await _uploadQuickCommand(command);
}

// A quick command goes to the server as a new one; once accepted, the list is read back from it.
QCoro::Task<QString> ConfigManager::_uploadQuickCommand(CommandConfig command) {
  const ServerOutcome outcome =
      co_await send(m_instructionApiService, command.toInstruction(InstructionType::shortcut, std::nullopt),
                    QStringLiteral("Error uploading shortcut command: "),
                    QStringLiteral("Failed to upload shortcut command to server: "));
  if (outcome.kind != ServerOutcome::accepted) co_return outcome.text;
  diag(QStringLiteral("Quick command uploaded successfully: ") + command.name);
  const QString saveError = co_await _syncQuickCommands();
  emit changed();
  co_return saveError;
}

QCoro::Task<QString> ConfigManager::updateQuickCommand(int index, CommandConfig command) {
  const CommandListPtr list = m_model ? m_quickByModel.value(*m_model) : nullptr;
  if (!list) co_return QStringLiteral("currentDeviceModelCode is Null");
  if (index < 0 || index >= list->size()) co_return QStringLiteral("index is Error");
  const QString model = *m_model;
  command.id = list->at(index).id;
  command.deviceModelCode = model;
  if (offline()) {
    (*list)[index] = command;
    const QString saveError = _saveQuickCommands(model);
    emit changed();
    co_return saveError;
  }
  if (!command.id) {
    // Never held by the server: stored here, then sent as a new command.
    (*list)[index] = command;
    const QString saveError = _saveQuickCommands(model);
    emit changed();
    if (!saveError.isEmpty()) co_return saveError;
    diag(QStringLiteral("Updated command has no ID, uploading it as a new command"));
    co_return co_await _uploadQuickCommand(command);
  }
  const ServerOutcome outcome =
      co_await send(m_instructionApiService, command.toInstruction(InstructionType::shortcut, std::nullopt),
                    QStringLiteral("Error updating shortcut command: "),
                    QStringLiteral("Failed to update shortcut command on server: "));
  if (outcome.kind != ServerOutcome::accepted) co_return outcome.text;
  diag(QStringLiteral("Successfully updated shortcut command: ") + command.name);
  // The list may have been replaced or shortened while the server answered.
  if (index < list->size() && list->at(index).id == command.id) (*list)[index] = command;
  QString saveError = _saveQuickCommands(model);
  const QString syncError = co_await _syncQuickCommands();
  if (saveError.isEmpty()) saveError = syncError;
  emit changed();
  co_return saveError;
}

QCoro::Task<void> ConfigManager::removeQuickCommand(int index) {
  const CommandListPtr list = m_model ? m_quickByModel.value(*m_model) : nullptr;
  if (!list || index < 0 || index >= list->size()) co_return;
  const CommandConfig entry = list->at(index);
  if (offline() || !entry.id) {
    list->removeAt(index);
    _saveQuickCommands(*m_model);
    if (!offline()) {
      diag(QStringLiteral("Deleted command has no ID, syncing data from server"));
      co_await _syncQuickCommands();
    }
    emit changed();
    co_return;
  }
  co_await deleteOnServer(m_instructionApiService, entry, QStringLiteral("Error deleting quick command from server: "));
  co_await _syncQuickCommands();
  emit changed();
}

QCoro::Task<QString> ConfigManager::copyQuickCommandToCustom(int index) {
  const CommandListPtr quick = m_model ? m_quickByModel.value(*m_model) : nullptr;
  if (!quick) co_return QStringLiteral("CurrentDeviceModelCode is null");
  if (index < 0 || index >= quick->size()) co_return QStringLiteral("quick Command Index error");
  const CommandConfig& source = quick->at(index);
  CommandConfig copy;
  copy.deviceModelCode = m_model;
  copy.name = generateUniqueCommandName4Cust(source.name);
  copy.command = source.command;
  copy.description = source.description;
  copy.prefix = source.prefix;
  copy.suffix = source.suffix;
  copy.commandKey = source.commandKey;
  co_return co_await addCustomCommand(copy);
}

QString ConfigManager::generateUniqueCommandName4Cust(const QString& name) const {
  const CommandListPtr list = m_customByKey.value(_getCustomCommandKey());
  if (!m_model || !list) return name;
  return uniqueName(*list, name, false, QStringLiteral("Found command with numeric suffix: "));
}

QString ConfigManager::generateUniqueCommandName4Quick(const QString& name) const {
  const CommandListPtr list = m_model ? m_quickByModel.value(*m_model) : nullptr;
  if (!list) return name;
  return uniqueName(*list, name, true, QStringLiteral("Found shortcut command with numeric suffix: "));
}

// ---- Synchronisation

QCoro::Task<QString> ConfigManager::syncWithServer() {
  if (offline()) {
    diag(QStringLiteral("Skipping server sync in offline mode"));
    co_return QString();
  }
  if (!m_model) {
    diag(QStringLiteral("Failed to sync commands: currentDeviceModelCode is Null"));
    co_return QStringLiteral("currentDeviceModelCode is Null");
  }
  // Each list is first read (so that a command an earlier sync sent but could not read back is not sent twice),
  // then what only this computer holds is sent.
  QString error = co_await _syncQuickCommands(true);
  if (error.isEmpty()) {
    const SendResult sent = co_await _sendUnsentCommands(InstructionType::shortcut, false);
    error = sent.failed;
  }
  if (!hasText(m_imei)) {
    diag(QStringLiteral("Failed to sync custom commands: current device IMEI not set"));
    if (error.isEmpty()) error = QStringLiteral("current device IMEI not set");
  } else {
    QString customError = co_await _syncCustomCommands(true);
    if (customError.isEmpty()) {
      const SendResult sent = co_await _sendUnsentCommands(InstructionType::custom, false);
      customError = sent.failed;
    }
    if (error.isEmpty()) error = customError;
  }
  if (!error.isEmpty()) diag(QStringLiteral("Error syncing commands: ") + error);
  emit changed();
  co_return error;
}

// The list is stored under the model and IMEI of the start: a switch while the server answers must not file one
// device's commands under another.
QCoro::Task<QString> ConfigManager::_syncCustomCommands(bool reportFetchFailure) {
  if (offline()) {
    diag(QStringLiteral("Skipping custom command server sync in offline mode"));
    co_return QString();
  }
  // Without an IMEI the server would answer with the custom commands of every device.
  if (!m_model || !hasText(m_imei)) {
    diag(QStringLiteral("Failed to sync custom commands: current device IMEI not set"));
    co_return QString();
  }
  const QString model = *m_model;
  const std::optional<QString> imei = m_imei;
  const auto response = co_await m_instructionApiService.getInstructions(InstructionType::custom, imei);
  if (response.status != ApiStatus::success || !response.data) {
    const QString failure = QStringLiteral("Error syncing custom commands: ") + response.message.value_or(QString());
    diag(failure);
    co_return reportFetchFailure ? failure : QString();
  }
  CommandList server;
  for (const Instruction& instruction : *response.data) server.append(CommandConfig::fromInstruction(instruction, model));
  const QString key = customCommandKey(model, imei);
  const CommandListPtr local = m_customByKey.value(key);
  m_customByKey.insert(key, std::make_shared<CommandList>(_mergeCommands(local ? *local : CommandList(), server)));
  co_return _saveCustomCommands(model, imei);
}

QCoro::Task<QString> ConfigManager::_syncQuickCommands(bool reportFetchFailure) {
  if (offline()) {
    diag(QStringLiteral("Skipping shortcut command server sync in offline mode"));
    co_return QString();
  }
  if (!m_model) co_return QString();
  const QString model = *m_model;
  const auto response = co_await m_instructionApiService.getInstructions(InstructionType::shortcut);
  diag(QStringLiteral("Syncing shortcut commands"));
  if (response.status != ApiStatus::success || !response.data) {
    const QString failure = QStringLiteral("Error syncing quick commands: ") + response.message.value_or(QString());
    diag(failure);
    co_return reportFetchFailure ? failure : QString();
  }
  diag(QStringLiteral("Cloud quick commands count: %1 items").arg(response.data->size()));
  CommandList server;
  for (const Instruction& instruction : *response.data) server.append(CommandConfig::fromInstruction(instruction, model));
  const CommandListPtr local = m_quickByModel.value(model);
  m_quickByModel.insert(model, std::make_shared<CommandList>(_mergeCommands(local ? *local : CommandList(), server)));
  co_return _saveQuickCommands(model);
}

CommandList ConfigManager::_mergeCommands(const CommandList& local, const CommandList& server) {
  CommandList merged = server;
  for (const CommandConfig& c : local) {
    if (c.isConfigCommand) {
      merged.append(c);
      continue;
    }
    if (!c.id) {
      // Not sent yet, unless the server already holds it (sent by an earlier sync that could not read it back).
      const bool held = std::any_of(server.begin(), server.end(), [&c](const CommandConfig& s) {
        return s.name == c.name && s.command == c.command;
      });
      if (!held) merged.append(c);
      continue;
    }
    if (!hasText(c.description)) continue;
    for (CommandConfig& s : merged) {
      if (s.id == c.id && !hasText(s.description)) s.description = c.description;
    }
  }
  return merged;
}

// ---- Import and upload

QCoro::Task<QString> ConfigManager::importCustomCommands(QString path) {
  if (!m_model) co_return QStringLiteral("currentDeviceModelCode is Null");
  if (!QFileInfo::exists(path)) co_return QStringLiteral("文件不存在");
  const QString model = *m_model;
  const std::optional<QString> imei = m_imei;
  const QString key = _getCustomCommandKey();

  QString error;
  const std::optional<Json> value = readJson(path, &error);
  std::optional<CommandList> imported;
  if (!value) {
    error = QStringLiteral("The file is not valid JSON: ") + error;
  } else {
    imported = configuration_file_layout::commandsOf(*value, &error);
    if (!imported) error = QStringLiteral("The file holds no command list: ") + error;
  }
  if (!imported) {
    diag(QStringLiteral("Error importing custom command: ") + error);
    co_return error;
  }

  const CommandListPtr storedList = m_customByKey.value(key);
  CommandList stored = storedList ? *storedList : CommandList();
  diag(QStringLiteral("当前已有的指令: ") + names(stored));
  QStringList texts;
  for (const CommandConfig& c : *imported) texts.append(c.command);
  diag(QStringLiteral("要导入的指令: [") + texts.join(QStringLiteral(", ")) + QLatin1Char(']'));

  QList<Json> unchanged;
  for (const CommandConfig& c : *imported) {
    if (!c.isConfigCommand) continue;
    const bool identical = !c.command.isEmpty() && std::any_of(stored.begin(), stored.end(), [&](const CommandConfig& s) {
      return s.isConfigCommand && s.command == c.command;
    });
    if (identical) {
      unchanged.append(c.toJson());
      diag(QStringLiteral("Found identical configuration command, no need to execute: ") + c.command);
    }
    if (std::any_of(stored.begin(), stored.end(), [&](const CommandConfig& s) { return s.name == c.name; })) {
      diag(QStringLiteral("Removing old command with same name: ") + c.name);
      stored.removeIf([&](const CommandConfig& s) { return s.name == c.name; });
    }
  }
  CommandList toAdd;
  for (CommandConfig c : *imported) {
    const bool same = std::any_of(stored.begin(), stored.end(),
                                  [&](const CommandConfig& s) { return s.name == c.name && s.command == c.command; });
    const bool clash = std::any_of(stored.begin(), stored.end(),
                                   [&](const CommandConfig& s) { return s.name == c.name && s.command != c.command; });
    if (clash) {
      c.name = uniqueName(stored, c.name, false, QStringLiteral("Found command with numeric suffix: "));
      diag(QStringLiteral("Duplicate command name with different content, renamed to: ") + c.name);
    }
    if (!same) toAdd.append(c);
  }
  if (!unchanged.isEmpty()) m_unchangedImported = unchanged;

  auto merged = std::make_shared<CommandList>(stored + toAdd);
  for (CommandConfig& c : *merged) c.deviceModelCode = model;
  m_customByKey.insert(key, merged);
  diag(QStringLiteral("合并后的已有的指令: ") + names(*merged));
  const QString saveError = _saveCustomCommands(model, imei);
  if (!saveError.isEmpty()) {
    emit changed();
    co_return saveError;
  }
  if (hasText(imei)) {
    const QString failed = co_await _pushCustomCommandsToServer();
    if (!failed.isEmpty()) {
      diag(QStringLiteral("Error importing custom command: ") + failed);
      emit changed();
      co_return failed;
    }
  }
  diag(QStringLiteral("同步后的已有的指令: ") + names(*currentCustomCommands()));
  emit changed();
  co_return QStringLiteral("导入成功，过滤了") + QString::number(imported->size() - toAdd.size()) +
      QStringLiteral("个重复指令");
}

QCoro::Task<QString> ConfigManager::_pushCustomCommandsToServer() {
  if (offline()) {
    diag(QStringLiteral("Not pushing custom commands to server in offline mode"));
    co_return QString();
  }
  if (!m_model || !hasText(m_imei)) co_return QStringLiteral("_currentDeviceModelCode _currentDeviceImei is null");
  const std::optional<QString> imei = m_imei;
  const SendResult unsent = co_await _sendUnsentCommands(InstructionType::custom, true);
  QString failed = unsent.failed;
  if (unsent.ended) co_return failed;
  const CommandUpdateResult compared = co_await _pullCompareCommands();
  struct Batch {
    const CommandList& commands;
    QString done;
    QString refused;
  };
  const Batch batches[] = {
      {compared.toUpdate, QStringLiteral("Successfully updated custom command: "),
       QStringLiteral("Failed to update custom command: ")},
      {compared.toAdd, QStringLiteral("Successfully added new custom command: "),
       QStringLiteral("Failed to add new custom command: ")},
  };
  for (const Batch& batch : batches) {
    for (const CommandConfig& c : batch.commands) {
      const ServerOutcome outcome = co_await send(m_instructionApiService, c.toInstruction(InstructionType::custom, imei),
                                                  QStringLiteral("Error uploading custom command: "), batch.refused);
      if (outcome.kind == ServerOutcome::failed) co_return failed + outcome.text;
      if (outcome.kind == ServerOutcome::refused) {
        failed += c.name + QLatin1Char(',');
      } else {
        diag(batch.done + c.name);
      }
    }
  }
  if (!compared.toUpdate.isEmpty() || !compared.toAdd.isEmpty()) co_await _syncCustomCommands();
  co_return failed;
}

QCoro::Task<ConfigManager::SendResult> ConfigManager::_sendUnsentCommands(InstructionType type, bool syncEach) {
  const bool custom = type == InstructionType::custom;
  SendResult result;
  if (offline() || !m_model || (custom && !hasText(m_imei))) co_return result;
  const std::optional<QString> imei = custom ? m_imei : std::nullopt;
  const CommandList snapshot = custom ? *currentCustomCommands() : *currentQuickCommands();
  const QString failureLog = custom ? QStringLiteral("Error uploading custom command: ")
                                    : QStringLiteral("Error uploading shortcut command: ");
  const QString refusedLog = custom ? QString() : QStringLiteral("Failed to upload shortcut command to server: ");
  const QString successLog = custom ? QStringLiteral("Successfully uploaded custom command: ")
                                    : QStringLiteral("Quick command uploaded successfully: ");
  bool sent = false;
  for (const CommandConfig& c : snapshot) {
    if (c.id || c.isConfigCommand) continue;
    const ServerOutcome outcome =
        co_await send(m_instructionApiService, c.toInstruction(type, imei), failureLog, refusedLog);
    if (outcome.kind == ServerOutcome::failed) {
      result.failed += outcome.text;
      result.ended = true;
      break;
    }
    if (outcome.kind == ServerOutcome::refused) {
      result.failed += c.name + QLatin1Char(',');
      continue;
    }
    diag(successLog + c.name);
    sent = true;
    if (!syncEach) continue;
    if (custom) {
      co_await _syncCustomCommands();
    } else {
      co_await _syncQuickCommands();
    }
  }
  if (sent && !syncEach) {
    QString syncError;
    if (custom) {
      syncError = co_await _syncCustomCommands(true);
    } else {
      syncError = co_await _syncQuickCommands(true);
    }
    if (result.failed.isEmpty()) result.failed = syncError;
  }
  co_return result;
}

QCoro::Task<ConfigManager::CommandUpdateResult> ConfigManager::_pullCompareCommands() {
  CommandUpdateResult result;
  const QString model = *m_model;
  const auto response = co_await m_instructionApiService.getInstructions(InstructionType::custom, m_imei);
  if (response.status != ApiStatus::success || !response.data) co_return result;
  QHash<qint64, CommandConfig> server;
  for (const Instruction& instruction : *response.data) {
    if (instruction.id) server.insert(*instruction.id, CommandConfig::fromInstruction(instruction, model));
  }
  for (CommandConfig& c : *currentCustomCommands()) {
    if (!c.id) continue;
    const auto found = server.constFind(*c.id);
    if (found == server.constEnd()) {
      c.id.reset();
      result.toAdd.append(c);
    } else if (_isCommandDifferent(c, *found)) {
      result.toUpdate.append(c);
    }
  }
  if (!result.toUpdate.isEmpty()) diag(QStringLiteral("Found %1 commands to update").arg(result.toUpdate.size()));
  if (!result.toAdd.isEmpty()) diag(QStringLiteral("Found %1 new commands to add").arg(result.toAdd.size()));
  co_return result;
}

bool ConfigManager::_isCommandDifferent(const CommandConfig& a, const CommandConfig& b) {
  return a.name != b.name || a.command != b.command || a.description != b.description || a.prefix != b.prefix ||
         a.suffix != b.suffix || a.commandKey != b.commandKey || a.isConfigCommand != b.isConfigCommand ||
         a.configType != b.configType || a.sort != b.sort || a.isNeedResponse != b.isNeedResponse ||
         !_areListsEqual(a.executeFlags, b.executeFlags);
}

bool ConfigManager::_areListsEqual(const QStringList& a, const QStringList& b) { return a == b; }
