#include "core/config/command_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "core/app/diagnostics.h"
#include "core/config/command_store_rewrite.h"
#include "core/config/configuration_file_layout.h"
#include "core/util/readable_json_file.h"
#include "core/util/regular_file.h"
#include "core/util/safe_file_name.h"
#include "core/util/set_aside.h"

namespace {

bool isNonEmpty(const std::optional<QString>& value) { return value && !value->isEmpty(); }

std::optional<Json> readJson(const QString& path, QString* error) {
  Json value = json::readFile(path, error);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// A store file: a bare list, or a configuration file whose commands are taken. *unloadable is set when a file
// that holds something (a regular file, or a link to one) did not load: it must be kept aside before a save
// takes its place.
std::optional<CommandList> readStoreFile(const QString& path, QString* error, bool* unloadable) {
  const std::optional<QByteArray> bytes = regular_file::read(path, json::kMaxBytes, error);
  if (!bytes) {
    // Beyond the reader's limit or not readable at all; a FIFO holds nothing and a folder or device is never
    // written over by a save.
    *unloadable = QFileInfo(path).isFile();
    return std::nullopt;
  }
  const Json value = json::parse(*bytes, error);
  std::optional<CommandList> commands =
      value.is_discarded() ? std::nullopt : configuration_file_layout::commandsOf(value, error);
  *unloadable = !commands && !bytes->isEmpty();
  return commands;
}

// Migration sources must be bare lists.
std::optional<CommandList> readBareList(const QString& path, QString* error) {
  const auto value = readJson(path, error);
  return value ? command_list::fromJson(*value, error) : std::nullopt;
}

}  // namespace

std::optional<CommandList> CommandStore::readList(const QString& path, bool bare, const QString& failureLog) {
  QString error;
  bool unloadable = false;
  std::optional<CommandList> commands = bare ? readBareList(path, &error) : readStoreFile(path, &error, &unloadable);
  if (!bare) m_unkept.remove(path);
  if (!commands) diag(failureLog + error);
  if (unloadable) keepAside(path);
  return commands;
}

// Moved under a free name (".bad", ".bad.1", …) by one rename, a link as the link: never a copy, never over a
// copy kept before, and the next load finds no file. One that cannot be moved is not written over.
bool CommandStore::keepAside(const QString& path) {
  QString error;
  if (const std::optional<QString> kept = set_aside::toFreeName(path, QStringLiteral(".bad"), &error)) {
    m_unkept.remove(path);
    diag(QStringLiteral("Kept the unloadable command file as ") + *kept);
    return true;
  }
  m_unkept.insert(path, error);
  diag(QStringLiteral("Cannot keep the unloadable command file aside, so no save replaces it: ") + error);
  return false;
}

// A file that did not load and could not be kept aside is kept now when the way has cleared; "" when nothing (or
// nothing of the technician's) stands at path any more, else why it still cannot be kept: then it is neither
// written over nor deleted.
QString CommandStore::stillUnkept(const QString& path) {
  if (!m_unkept.contains(path)) return QString();
  if (!regular_file::standsAt(path) || keepAside(path)) {
    m_unkept.remove(path);
    return QString();
  }
  return QStringLiteral("the file did not load and cannot be kept aside (") + m_unkept.value(path) + QLatin1Char(')');
}

// A compact array, atomically, and only one the store's reader takes back: a list it would refuse never takes the
// place of one it reads. Returns "" or failurePrefix + the error (logged).
QString CommandStore::writeList(const QString& path, const CommandList& commands, const QString& failurePrefix) {
  QString error = stillUnkept(path);
  if (error.isEmpty() && readable_json_file::write(path, json::dump(command_list::toJson(commands)).toUtf8(), &error)) {
    return QString();
  }
  diag(failurePrefix + error);
  return failurePrefix + error;
}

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
    const QString defaultFile = customCommandsFilePath(model, std::nullopt);
    // The default store moves to the IMEI's file, but never over commands already stored for that device, and only
    // once it loaded or was kept aside: one that did neither stays as it is, and no empty list takes its place.
    if (fromDefault && !QFileInfo::exists(imeiFile)) {
      if (const QString unkept = stillUnkept(defaultFile); !unkept.isEmpty()) {
        diag(QStringLiteral("Default IMEI file not migrated: ") + unkept);
      } else {
        diag(QStringLiteral("Migrating from default IMEI to actual IMEI: ") + imei);
        if (saveCustomCommands(model, m_imei).isEmpty() && QFileInfo::exists(defaultFile)) {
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
