#include "core/config/config_manager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "core/api/api_config.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/util/atomic_file.h"
#include "core/util/safe_file_name.h"

namespace {
// A command list file: a JSON array of objects, or a configuration file {"meta", "commands"}.
Json readCommandList(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = file.errorString();
    return nullptr;
  }
  Json value = json::parse(file.readAll(), error);
  if (!error->isEmpty()) return nullptr;
  if (value.is_object() && value.contains("meta") && value.contains("commands")) value = value["commands"];
  if (!value.is_array()) {
    *error = QStringLiteral("not a list of commands");
    return nullptr;
  }
  for (const Json& item : value) {
    if (!item.is_object()) {
      *error = QStringLiteral("not a list of commands");
      return nullptr;
    }
  }
  return value;
}

bool hasText(const std::optional<QString>& value) { return value && !value->isEmpty(); }

// The start-up rewrite of one list file: keeps the elements that are objects with "isConfigCommand" true.
// Returns whether the file was a list (and so is processed); anything else stays as it is.
bool keepOnlyConfigCommands(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  file.close();
  if (bytes.isEmpty()) return false;
  QString error;
  const Json value = json::parse(bytes, &error);
  if (!error.isEmpty() || !value.is_array()) return false;
  Json kept = Json::array();
  for (const Json& element : value) {
    if (element.is_object() && element.value("isConfigCommand", Json()) == Json(true)) kept.push_back(element);
  }
  const QByteArray compact = json::dump(kept).toUtf8();
  if (compact == bytes) return true;
  return atomic_file::write(path, compact);
}
}  // namespace

ConfigManager& ConfigManager::instance() {
  static ConfigManager manager;
  return manager;
}

QCoro::Task<QString> ConfigManager::init() {
  const QString error = co_await initConfigDir();
  if (!error.isEmpty()) co_return error;
  const auto model = Preferences::instance().getString(QStringLiteral("last_device_model"));
  if (hasText(model)) {
    m_imei = Preferences::instance().getString(QStringLiteral("last_device_imei"));
    co_await setCurrentDeviceModel(*model);
  }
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
    if (path.toLower().endsWith(QStringLiteral(".json")) && keepOnlyConfigCommands(path)) processed.append(path);
  }
  if (processed.isEmpty()) {
    diag(QStringLiteral("No JSON files found to process."));
  } else {
    diag(QStringLiteral("Processed JSON files:"));
    for (const QString& path : processed) diag(QStringLiteral("  ") + path);
  }
  co_return QString();
}

QString ConfigManager::customKey() const {
  if (!m_model) return {};
  return *m_model + QLatin1Char('_') + (hasText(m_imei) ? *m_imei : QStringLiteral("default"));
}

QString ConfigManager::modelDir(const QString& model) const {
  // Before init the store still belongs under the working directory, never the file-system root.
  const QString root =
      m_configDir.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("korvane_configs")) : m_configDir;
  return root + QLatin1Char('/') + safeFileName(model);
}

QString ConfigManager::customFile(const QString& model, const std::optional<QString>& imei) const {
  return modelDir(model) + QLatin1Char('/') + (hasText(imei) ? safeFileName(*imei) : QStringLiteral("default")) +
         QStringLiteral("_custom_commands.json");
}

QString ConfigManager::configFilePath() const {
  if (!m_model) return QStringLiteral("未初始化或未设置设备型号");
  return customFile(*m_model, m_imei);
}

Json ConfigManager::currentCustomCommands() const { return m_customByKey.value(customKey(), Json::array()); }

Json ConfigManager::currentQuickCommands() const {
  return m_model ? m_quickByModel.value(*m_model, Json::array()) : Json::array();
}

QCoro::Task<void> ConfigManager::setCurrentDeviceModel(QString modelCode) {
  m_model = modelCode;
  Preferences& prefs = Preferences::instance();
  bool saved = prefs.setString(QStringLiteral("last_device_model"), modelCode);
  if (m_imei) saved = prefs.setString(QStringLiteral("last_device_imei"), *m_imei) && saved;
  if (!saved) diag(QStringLiteral("Error saving device information: ") + prefs.lastError());
  const QString folder = modelDir(modelCode);
  if (!QFileInfo(folder).isDir()) {
    diag(QStringLiteral("Creating device model directory: ") + folder);
    QDir().mkpath(folder);
  }
  loadCustomCommands(modelCode, m_imei);
  loadQuickCommands(modelCode);
  emit changed();
  co_return;
}

void ConfigManager::setCurrentDeviceImei(const QString& imei) {
  if (m_imei == imei) return;
  const QString oldKey = customKey();
  const bool fromDefault = !hasText(m_imei);
  m_imei = imei;
  const QString newKey = customKey();
  if (m_model && oldKey != newKey && m_customByKey.contains(oldKey)) {
    m_customByKey.insert(newKey, m_customByKey.value(oldKey));
    if (fromDefault) {
      diag(QStringLiteral("Migrating from default IMEI to actual IMEI: ") + imei);
      saveCustomCommands(*m_model, m_imei);
    }
    loadCustomCommands(*m_model, m_imei);
  }
  emit changed();
}

// The download and merge of the server's commands come with the command store of the configuration engine;
// until then a sync checks its preconditions and notifies.
QCoro::Task<void> ConfigManager::syncWithServer() {
  if (ApiConfig::instance().offlineMode()) {
    diag(QStringLiteral("Skipping server sync in offline mode"));
    co_return;
  }
  if (!m_model) {
    diag(QStringLiteral("Failed to sync commands: currentDeviceModelCode is Null"));
    co_return;
  }
  if (!m_imei) diag(QStringLiteral("Failed to sync custom commands: current device IMEI not set"));
  emit changed();
}

void ConfigManager::loadCustomCommands(const QString& model, const std::optional<QString>& imei) {
  const QString path = customFile(model, imei);
  const QString key = model + QLatin1Char('_') + (hasText(imei) ? *imei : QStringLiteral("default"));
  diag(QStringLiteral("Attempting to load custom command file: ") + path + QStringLiteral(", Key: ") + key);
  if (!QFileInfo::exists(path)) {
    m_customByKey.insert(key, Json::array());
    diag(QStringLiteral("Custom command file does not exist, initializing as empty list"));
    return;
  }
  QString error;
  Json commands = readCommandList(path, &error);
  if (!error.isEmpty()) {
    diag(QStringLiteral("Error loading custom commands: ") + error);
    m_customByKey.insert(key, Json::array());
    return;
  }
  diag(QStringLiteral("Successfully loaded custom commands: ") + QString::number(commands.size()) + QStringLiteral(" items"));
  m_customByKey.insert(key, std::move(commands));
}

void ConfigManager::loadQuickCommands(const QString& model) {
  const QString path = modelDir(model) + QStringLiteral("/quick_commands.json");
  diag(QStringLiteral("Attempting to load shortcut command file: ") + path);
  if (!QFileInfo::exists(path)) {
    m_quickByModel.insert(model, Json::array());
    diag(QStringLiteral("Shortcut command file does not exist, initializing as empty list"));
    return;
  }
  QString error;
  Json commands = readCommandList(path, &error);
  if (!error.isEmpty()) {
    diag(QStringLiteral("Error loading shortcut commands: ") + error);
    m_quickByModel.insert(model, Json::array());
    return;
  }
  diag(QStringLiteral("成功加载快捷指令: ") + QString::number(commands.size()) + QStringLiteral("个"));
  m_quickByModel.insert(model, std::move(commands));
}

void ConfigManager::saveCustomCommands(const QString& model, const std::optional<QString>& imei) {
  const QString path = customFile(model, imei);
  const Json commands = currentCustomCommands();
  QString error;
  if (!atomic_file::write(path, json::dump(commands).toUtf8(), &error)) {
    diag(QStringLiteral("Error saving custom command: ") + error);
    return;
  }
  diag(QStringLiteral("保存自定义指令成功: ") + path + QStringLiteral(", 指令数量: ") + QString::number(commands.size()) +
       QStringLiteral(", Key: ") + customKey());
}
