#include "core/config/command_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "core/app/diagnostics.h"
#include "core/config/command_store_rewrite.h"
#include "core/config/configuration_file_layout.h"
#include "core/util/atomic_file.h"
#include "core/util/regular_file.h"
#include "core/util/safe_file_name.h"

namespace {

bool isNonEmpty(const std::optional<QString>& value) { return value && !value->isEmpty(); }

std::optional<Json> readJson(const QString& path, QString* error) {
  Json value = json::readFile(path, error);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Moves a store file beyond the JSON reader's limit aside as path + ".bad" by one rename (a link moves as the link,
// never what it names): no copy of it is made, and the next load finds no file and starts empty.
void moveOversizedAside(const QString& path) {
  const QString aside = path + QStringLiteral(".bad");
  std::error_code failure;
  std::filesystem::rename(QFileInfo(path).filesystemFilePath(), QFileInfo(aside).filesystemFilePath(), failure);
  if (failure) {
    diag(QStringLiteral("Cannot move the oversized command file aside: ") + path + QStringLiteral(": ") +
         QString::fromStdString(failure.message()));
  } else {
    diag(QStringLiteral("Moved the oversized command file aside as ") + aside);
  }
}

// A store file: a bare list, or a configuration file whose commands are taken. A file that holds something but
// does not load is first kept beside itself as ".bad", so that the next save does not destroy it: what was read is
// written there (never more than the reader's limit), and a file beyond the limit, refused unread, is moved there.
std::optional<CommandList> readStoreFile(const QString& path, QString* error) {
  const std::optional<QByteArray> bytes = regular_file::read(path, json::kMaxBytes, error);
  if (!bytes) {
    const QFileInfo info(path);
    if (info.isFile() && info.size() > json::kMaxBytes) moveOversizedAside(path);
    return std::nullopt;
  }
  const Json value = json::parse(*bytes, error);
  std::optional<CommandList> commands =
      value.is_discarded() ? std::nullopt : configuration_file_layout::commandsOf(value, error);
  if (!commands && !bytes->isEmpty()) {
    const QString copy = path + QStringLiteral(".bad");
    QString copyError;
    if (atomic_file::write(copy, *bytes, &copyError, regular_file::Links::refuse)) {
      diag(QStringLiteral("Kept the unreadable command file as ") + copy);
    } else {
      diag(QStringLiteral("Cannot keep the unreadable command file: ") + copyError);
    }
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

}  // namespace

QString CommandStore::initRoot() {
  m_configDir = QDir::current().absoluteFilePath(QStringLiteral("korvane_configs"));
  if (!QDir().mkpath(m_configDir) || !QFileInfo(m_configDir).isDir()) {
    return QStringLiteral("Cannot create the command folder ") + m_configDir;
  }
  // Once per process: a later visit of the connection page or the file list must not drop the ordinary commands
  // that a synchronisation brought back or the technician added since the start.
  if (m_rewriteDone) return QString();
  if (!QDir(m_configDir).isReadable()) return QStringLiteral("Cannot list the command folder ") + m_configDir;
  m_rewriteDone = true;
  QStringList processed;
  QDirIterator it(m_configDir, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.toLower().endsWith(QStringLiteral(".json")) && command_store_rewrite::pruneListFile(path)) {
      processed.append(path);
    }
  }
  if (processed.isEmpty()) {
    diag(QStringLiteral("No JSON files found to process."));
  } else {
    diag(QStringLiteral("Processed JSON files:"));
    for (const QString& path : processed) diag(QStringLiteral("  ") + path);
  }
  return QString();
}

QString CommandStore::customKey(const QString& model, const std::optional<QString>& imei) {
  return model + QLatin1Char('_') + (isNonEmpty(imei) ? *imei : QStringLiteral("default"));
}

QString CommandStore::currentCustomKey() const { return m_model ? customKey(*m_model, m_imei) : QString(); }

// Before init the store still belongs under the working directory, never the file-system root.
QString CommandStore::rootPath() const {
  return m_configDir.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("korvane_configs")) : m_configDir;
}

// Model codes and IMEIs reach the file system only as safe names: an IMEI comes from device replies.
QString CommandStore::modelDirPath(const QString& model) const {
  return rootPath() + QLatin1Char('/') + safeFileName(model);
}

// The files of the older layout, directly in the root: read for migration only.
QString CommandStore::olderFilePath(const QString& kind, const QString& model) const {
  return rootPath() + QLatin1Char('/') + kind + QLatin1Char('_') + safeFileName(model) + QStringLiteral(".json");
}

void CommandStore::ensureModelDirExists(const QString& model) {
  const QString folder = modelDirPath(model);
  if (QFileInfo(folder).isDir()) return;
  diag(QStringLiteral("Creating device model directory: ") + folder);
  QDir().mkpath(folder);
}

QString CommandStore::customCommandsFilePath(const QString& model, const std::optional<QString>& imei) const {
  return modelDirPath(model) + QLatin1Char('/') + (isNonEmpty(imei) ? safeFileName(*imei) : QStringLiteral("default")) +
         QStringLiteral("_custom_commands.json");
}

QString CommandStore::quickCommandsFilePath(const QString& model) const {
  return modelDirPath(model) + QStringLiteral("/quick_commands.json");
}

CommandListPtr CommandStore::customListFor(const QString& key) {
  CommandListPtr& list = m_customByKey[key];
  if (!list) list = std::make_shared<CommandList>();
  return list;
}

CommandListPtr CommandStore::quickListFor(const QString& model) {
  CommandListPtr& list = m_quickByModel[model];
  if (!list) list = std::make_shared<CommandList>();
  return list;
}

CommandListPtr CommandStore::currentCustomCommands() const {
  const CommandListPtr list = m_customByKey.value(currentCustomKey());
  return list ? list : std::make_shared<CommandList>();
}

CommandListPtr CommandStore::currentQuickCommands() const {
  const CommandListPtr list = m_model ? m_quickByModel.value(*m_model) : nullptr;
  return list ? list : std::make_shared<CommandList>();
}

void CommandStore::loadModel(const QString& model) {
  ensureModelDirExists(model);
  loadCustomCommands(model, m_imei);
  loadQuickCommands(model);
}

bool CommandStore::switchImei(const QString& imei) {
  if (m_imei == imei) return false;
  const QString oldKey = currentCustomKey();
  const bool fromDefault = !isNonEmpty(m_imei);
  m_imei = imei;
  const QString newKey = currentCustomKey();
  if (m_model && oldKey != newKey && m_customByKey.contains(oldKey)) {
    const QString model = *m_model;
    m_customByKey.insert(newKey, customListFor(oldKey));
    const QString imeiFile = customCommandsFilePath(model, m_imei);
    // The default store moves to the IMEI's file, but never over commands already stored for that device.
    if (fromDefault && !QFileInfo::exists(imeiFile)) {
      diag(QStringLiteral("Migrating from default IMEI to actual IMEI: ") + imei);
      if (saveCustomCommands(model, m_imei).isEmpty()) {
        const QString defaultFile = customCommandsFilePath(model, std::nullopt);
        if (QFileInfo::exists(defaultFile)) {
          diag(QStringLiteral("Deleting default IMEI file: ") + defaultFile);
          QFile file(defaultFile);
          if (!file.remove()) diag(QStringLiteral("Failed to delete default IMEI file: ") + file.errorString());
        }
      }
    }
    loadCustomCommands(model, m_imei);
  }
  return true;
}

void CommandStore::loadCustomCommands(const QString& model, const std::optional<QString>& imei) {
  const QString path = customCommandsFilePath(model, imei);
  const QString key = customKey(model, imei);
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
  const QString defaultFile = customCommandsFilePath(model, std::nullopt);
  if (isNonEmpty(imei) && QFileInfo::exists(defaultFile)) {
    diag(QStringLiteral("Found default IMEI file, attempting migration: ") + defaultFile);
    if (std::optional<CommandList> commands =
            readList(defaultFile, true, QStringLiteral("Error migrating custom commands from default IMEI: "))) {
      m_customByKey.insert(key, std::make_shared<CommandList>(*commands));
      saveCustomCommands(model, imei);
      diag(QStringLiteral("成功从默认IMEI迁移自定义指令: %1个").arg(commands->size()));
      return;
    }
  }
  const QString older = olderFilePath(QStringLiteral("custom_commands"), model);
  if (!QFileInfo::exists(older)) return;
  diag(QStringLiteral("Found old format custom command file, migrating"));
  if (std::optional<CommandList> commands =
          readList(older, true, QStringLiteral("Error migrating old format custom commands: "))) {
    m_customByKey.insert(key, std::make_shared<CommandList>(*commands));
    saveCustomCommands(model, imei);
    diag(QStringLiteral("Successfully migrated old format custom commands: %1 items").arg(commands->size()));
  }
}

void CommandStore::loadQuickCommands(const QString& model) {
  const QString path = quickCommandsFilePath(model);
  diag(QStringLiteral("Attempting to load shortcut command file: ") + path);
  if (QFileInfo::exists(path)) {
    std::optional<CommandList> commands = readList(path, false, QStringLiteral("Error loading shortcut commands: "));
    if (commands) diag(QStringLiteral("成功加载快捷指令: %1个").arg(commands->size()));
    m_quickByModel.insert(model, std::make_shared<CommandList>(commands.value_or(CommandList())));
    return;
  }
  m_quickByModel.insert(model, std::make_shared<CommandList>());
  diag(QStringLiteral("Shortcut command file does not exist, initializing as empty list"));
  const QString older = olderFilePath(QStringLiteral("quick_commands"), model);
  if (!QFileInfo::exists(older)) return;
  diag(QStringLiteral("Found legacy format quick command file, migrating"));
  if (std::optional<CommandList> commands =
          readList(older, true, QStringLiteral("Error migrating legacy format quick commands: "))) {
    m_quickByModel.insert(model, std::make_shared<CommandList>(*commands));
    saveQuickCommands(model);
    diag(QStringLiteral("成功迁移旧格式的快捷指令: %1个").arg(commands->size()));
  }
}

QString CommandStore::saveCustomCommands(const QString& model, const std::optional<QString>& imei) {
  const QString path = customCommandsFilePath(model, imei);
  const QString key = customKey(model, imei);
  const CommandListPtr list = m_customByKey.value(key);
  const CommandList commands = list ? *list : CommandList();
  const QString error = writeList(path, commands, QStringLiteral("Error saving custom command: "));
  if (!error.isEmpty()) return error;
  diag(QStringLiteral("保存自定义指令成功: ") + path + QStringLiteral(", 指令数量: ") +
       QString::number(commands.size()) + QStringLiteral(", Key: ") + key);
  return QString();
}

QString CommandStore::saveQuickCommands(const QString& model) {
  const QString path = quickCommandsFilePath(model);
  const CommandListPtr list = m_quickByModel.value(model);
  const CommandList commands = list ? *list : CommandList();
  const QString error = writeList(path, commands, QStringLiteral("Error saving quick command: "));
  if (!error.isEmpty()) return error;
  diag(QStringLiteral("Quick command saved successfully: ") + path + QStringLiteral(", command count: ") +
       QString::number(commands.size()));
  return QString();
}
