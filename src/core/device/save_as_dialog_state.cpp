/*
 * Gathers a name, a description and a list of commands, then writes them as one JSON configuration
 * either into a local folder or into a temporary file that is uploaded. open must run first, since
 * it fills the folder and the list; typing and picking then change members, and changed tells the
 * view. confirm drives the save: it checks the input, may await a re-read of the device, and hands
 * over to the export or the upload, which both take their commands from commandsToSave. Coroutines
 * that resume after an await check a QPointer before touching members, because the dialog may be
 * gone by then.
 */
#include "core/device/save_as_dialog_state.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include "core/api/api_config.h"
#include "core/api/root_text.h"
#include "core/api/view_models/user_file_view_model.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/file_pickers.h"
#include "core/app/toast_service.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_manager.h"
#include "core/config/configuration_file_layout.h"
#include "core/config/current_device_provider.h"
#include "core/config/device_identity.h"
#include "core/util/atomic_file.h"
#include "core/util/clock.h"
#include "core/util/free_file_name.h"
#include "core/util/safe_file_name.h"

namespace {
// Marker shared by two methods: _exportTempConfig starts a failure text with it and confirm looks
// for it in the result. The dialog itself shows a translated text instead, so changing this
// wording in one place only would turn failures into successes.
const QString kExportFailed = QStringLiteral("导出失败");
// Relative, so it is resolved against the process's working directory.
const QString kUploadFolder = QStringLiteral("./temp/uploads");

template <typename T>
T* fromRoot(AppRoot* root) {
  // A null root yields a null service, which lets callers test one pointer instead of two.
  return root ? root->get<T>() : nullptr;
}

DeviceItemPtr currentDevice(AppRoot* root) {
  const CurrentDeviceProvider* devices = fromRoot<CurrentDeviceProvider>(root);
  return devices ? devices->currentDevice() : nullptr;
}

ConfigurationFilePtr heldConfigFile(AppRoot* root) {
  const CurrentDeviceProvider* devices = fromRoot<CurrentDeviceProvider>(root);
  return devices ? devices->configFile() : nullptr;
}

// Matches any of backslash, slash, colon, asterisk, question mark, double quote, angle brackets
// and bar. The expression is static, so it is built once and reused at each keystroke.
bool hasForbiddenCharacter(const QString& text) {
  static const QRegularExpression forbidden(QStringLiteral(R"([\\/:*?"<>|])"));
  return text.contains(forbidden);
}

// The "commands" of a configuration file, or an empty list when it has none; *error when it cannot be read.
QList<Json> fileCommands(const QString& path, QString* error) {
  QString readError;
  const Json root = json::readFile(path, &readError);
  // A discarded value means the read or parse failed, and the reader's own message is passed on; a
  // readable file whose top level is, say, an array gets the fixed text instead.
  if (!root.is_object()) {
    *error = root.is_discarded() ? readError : QStringLiteral("not a JSON object");
    return {};
  }
  // A missing "commands" counts as an empty list without an error; only a value of another type is
  // refused.
  const Json commands = root.value("commands", Json::array());
  if (!commands.is_array()) {
    *error = QStringLiteral("\"commands\" is not a list");
    return {};
  }
  return QList<Json>(commands.begin(), commands.end());
}

// Entries of the held configuration file whose "isConfigCommand" is true, in file order; a read error is logged
// and the entries read before it are kept.
CommandList heldFileConfigCommands(AppRoot* root) {
  CommandList commands;
  const ConfigurationFilePtr held = heldConfigFile(root);
  // No held file, or one no longer on disk, gives an empty list without a log line.
  if (!held || held->path.isEmpty() || !QFileInfo::exists(held->path)) return commands;
  QString error;
  try {
    for (const Json& entry : fileCommands(held->path, &error)) {
      // Only the JSON value true counts: a missing key reads as null, and 1 or "true" do not
      // compare equal to it. The object test comes first because value() throws on other types.
      if (entry.is_object() && entry.value("isConfigCommand", Json()) == Json(true)) {
        commands.append(CommandConfig::fromJson(entry));
      }
    }
  } catch (const std::exception& failure) {
    // One entry that cannot be converted ends the loop, so the entries after it are left out as
    // well.
    error = QString::fromUtf8(failure.what());
  }
  if (!error.isEmpty()) diag(QStringLiteral("Error loading config commands: ") + error);
  return commands;
}

QString timeStamp() { return clock_source::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QByteArray configurationJson(const Json& meta, const CommandList& commands) {
  Json file = Json::object();
  file["meta"] = meta;
  file["commands"] = command_list::toJson(commands);
  return json::dump(file).toUtf8();
}

// name, or name with "(k)" before its last "." (appended without one) for the first k not in taken.
QString uniqueCloudName(const QString& name, const QSet<QString>& taken) {
  if (!taken.contains(name)) return name;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  for (int k = 1;; ++k) {
    const QString mark = QStringLiteral("(%1)").arg(k);
    const QString candidate = dot < 0 ? name + mark : name.left(dot) + mark + name.mid(dot);
    if (!taken.contains(candidate)) return candidate;
  }
}

// What a refused upload says: the server's message, else its code, else the failure of the call.
QString uploadRefusal(AppRoot* root, const ApiResponse<UploadFileResponse>& response) {
  // Data without a usable message or code falls through to the fields of the response around it,
  // so an empty server message never hides a code that is present.
  if (response.data) {
    if (response.data->msg && !response.data->msg->isEmpty()) return *response.data->msg;
    if (response.data->code) return QString::number(*response.data->code);
  }
  if (response.message && !response.message->isEmpty()) return *response.message;
  if (response.code) return QString::number(*response.code);
  return rootText(root, QStringLiteral("gui_requestTimeout"));
}
}  // namespace

// Only stores its arguments. The folder, the list and the file-mode defaults stay empty until open
// is called.
SaveAsDialogState::SaveAsDialogState(const AppServices& services, bool isConfigMode, LoadConfig onLoadConfig,
                                     QObject* parent)
    : QObject(parent), m_services(services), m_isConfigMode(isConfigMode), m_onLoadConfig(std::move(onLoadConfig)) {}

// Without a link there is nothing to identify, so the answer is true and a save is not held back.
bool SaveAsDialogState::deviceKnown() const { return !m_services.link || device_identity::known(*m_services.link); }

QList<SaveAsDialogState::Entry> SaveAsDialogState::storeEntries() const {
  QList<Entry> entries;
  for (const CommandConfig& command : *m_services.config->currentCustomCommands())
    entries.append(std::make_shared<CommandConfig>(command));
  return entries;
}

bool SaveAsDialogState::offline() const { return m_services.apiConfig->offlineMode(); }

QString SaveAsDialogState::text(const QString& key) const { return rootText(m_services.root, key); }

// The save folder is set before the device is looked up, so the dialog has one even when no device
// is selected and the rest is skipped.
void SaveAsDialogState::open() {
  _initSavePath();
  const DeviceItemPtr device = currentDevice(m_services.root);
  if (!device) {
    diag(QStringLiteral("Error: No device currently selected"));
    emit changed();
    return;
  }
  ConfigManager& store = *m_services.config;
  if (store.currentDeviceModelCode() != device->modelCode) {
    // Started but not awaited: open is no coroutine and goes on to build the list at once.
    detachTask(&store, "ConfigManager::setCurrentDeviceModel", store.setCurrentDeviceModel(device->modelCode));
  }
  if (m_isConfigMode) {
    _loadCommandsFromConfigFile();
  } else if (!deviceKnown()) {
    diag(QStringLiteral("The device on the link has not said who it is: its commands are taken at the save"));
    // The store may still hold another device's commands, so the list stays empty for now. confirm
    // reads this flag once the device is known and puts the stored commands before those added
    // meanwhile.
    m_storeListPending = true;
  } else if (!store.currentCustomCommands()->isEmpty()) {
    m_customCommands = storeEntries();
  } else {
    diag(QStringLiteral("No custom commands currently"));
  }
  emit changed();
}

QCoro::Task<void> SaveAsDialogState::loadCloudCapacity() {
  if (offline()) {
    m_cloudCapacity = QStringLiteral("0");
    emit changed();
    co_return;
  }
  co_await _getCloudCapacity();
}

void SaveAsDialogState::setIsLocal(bool local) {
  // An ignored request leaves the target and any notice as they were.
  if (!local && !isCloudSelectable()) return;
  m_isLocal = local;
  clearNotice();
  emit changed();
}

// Needs a live object, so callers that have awaited check their QPointer first.
void SaveAsDialogState::tellFailure(const QString& message) {
  ToastService::showError(m_services.ui, message);
  m_notice = {DialogNotice::Tone::error, message};
  emit changed();
}

void SaveAsDialogState::clearNotice() { m_notice = {}; }

bool SaveAsDialogState::isCloudSelectable() const { return !offline(); }

bool SaveAsDialogState::isFileNameRefused() const {
  // Rejected text is stored as an empty name, so the flag is the only trace of it; the name check
  // covers text that was stored but is still illegal as a file name.
  return m_isFileNameInvalid || (!m_fileName.isEmpty() && checkFileName(m_fileName) == QStringLiteral("illegal"));
}

void SaveAsDialogState::setShowDescription(bool show) {
  m_showDescription = show;
  emit changed();
}

QString SaveAsDialogState::capacityBadge() const {
  if (offline())
    return text(QStringLiteral("gui_availableSpace")) + QStringLiteral(": ") + m_cloudCapacity + QLatin1Char('G');
  return text(QStringLiteral("gui_availableSpace")) + QLatin1Char(':') + m_cloudCapacity + QLatin1Char('G');
}

// The result shares its pointers with m_customCommands, which is what lets a row hand its entry to
// _handleDeleteCommand and have it found there.
QList<SaveAsDialogState::Entry> SaveAsDialogState::shownCommands() const {
  QList<Entry> shown;
  for (const Entry& entry : m_customCommands) {
    if (!entry->isConfigCommand) shown.append(entry);
  }
  return shown;
}

// Dropping the whole text rather than the bad character keeps m_fileName free of path separators,
// which matters because the upload builds a path from it. An empty name also blocks canConfirm.
void SaveAsDialogState::typeFileName(const QString& typed) {
  m_isFileNameInvalid = hasForbiddenCharacter(typed);
  m_fileName = m_isFileNameInvalid ? QString() : typed;
  clearNotice();
  emit changed();
}

void SaveAsDialogState::typeDescription(const QString& typed) {
  m_isDescriptionInvalid = hasForbiddenCharacter(typed);
  m_description = m_isDescriptionInvalid ? QString() : typed;
  clearNotice();
  emit changed();
}

// The busy test keeps a second confirm from starting during a save. An invalid description blocks
// only while its field is shown, since what is stored is then empty. The length rule counts UTF-16
// units: a name of 200 with a description of 47 gives 255 and passes, 48 gives 256 and does not. A
// hidden description still counts towards it.
bool SaveAsDialogState::canConfirm() const {
  return !isBusy() && !m_fileName.isEmpty() && !isFileNameRefused() && !(m_showDescription && m_isDescriptionInvalid) &&
         m_fileName.size() + m_description.size() + 8 <= 255;
}

void SaveAsDialogState::pickSaveFolder() {
  FilePickers* pickers = CoreUi::lookup(m_services.ui, &CoreUi::filePickers);
  if (!pickers) return;
  const QString chosen = pickers->pickFolder(text(QStringLiteral("gui_storagePath")), m_savePath);
  // An empty choice keeps the current folder, the remembered default and the notice.
  if (chosen.isEmpty()) return;
  m_savePath = chosen;
  if (CommonFlagProvider* flags = fromRoot<CommonFlagProvider>(m_services.root)) flags->setDefaultSaveDir(chosen);
  clearNotice();
  emit changed();
}

void SaveAsDialogState::addTemporaryCommand(const QString& name, const QString& command) {
  auto entry = std::make_shared<CommandConfig>();
  entry->name = name;
  entry->command = command;
  // False makes the entry visible in shownCommands and lets commandsToSave take it from the
  // dialog's list in device mode, where entries marked true are taken from the store instead.
  entry->isConfigCommand = false;
  entry->isNeedResponse = true;
  m_customCommands.append(entry);
  diag(QStringLiteral("Configuration mode: added temporary command: ") + name);
  emit changed();
}

void SaveAsDialogState::_handleDeleteCommand(const Entry& entry) {
  // Compares shared pointers, not contents: of two entries with the same name and command, only
  // the one passed in goes.
  if (m_customCommands.removeOne(entry)) emit changed();
}

// Tries the remembered folder, then "configs" under the documents folder, and on an error falls
// back to "./configs". The fallback is neither remembered nor created here; the export creates its
// folder when it writes.
void SaveAsDialogState::_initSavePath() {
  CommonFlagProvider* flags = fromRoot<CommonFlagProvider>(m_services.root);
  QString error;
  QString folder = flags ? flags->defaultSaveDir() : QString();
  if (folder.isEmpty()) {
    FilePickers* pickers = CoreUi::lookup(m_services.ui, &CoreUi::filePickers);
    const std::optional<QString> documents = pickers ? pickers->documentsFolder(&error) : std::optional<QString>();
    if (!pickers) error = QStringLiteral("no file pickers");
    if (documents) {
      folder = *documents + QStringLiteral("/configs");
      if (QDir().mkpath(folder)) {
        // Remembered only after the folder was created, so a path that failed does not become the
        // default.
        if (flags) flags->setDefaultSaveDir(folder);
      } else {
        error = QStringLiteral("cannot create ") + folder;
      }
    }
  } else if (!QDir().mkpath(folder)) {
    // The remembered default is left unchanged, so the next dialog tries it again.
    error = QStringLiteral("cannot create ") + folder;
  }
  if (!error.isEmpty()) {
    diag(QStringLiteral("Failed to get document path: ") + error);
    folder = QStringLiteral("./configs");
  }
  m_savePath = folder;
}

void SaveAsDialogState::_loadCommandsFromConfigFile() {
  const ConfigurationFilePtr held = heldConfigFile(m_services.root);
  if (!held || held->path.isEmpty()) {
    diag(QStringLiteral("Configuration file path not found"));
    return;
  }
  if (!QFileInfo::exists(held->path)) {
    diag(QStringLiteral("Configuration file does not exist: ") + held->path);
    return;
  }
  QString error;
  const QList<Json> entries = fileCommands(held->path, &error);
  // Collected in a local list so that an entry that fails to convert leaves the dialog's list,
  // name and description untouched; heldFileConfigCommands, by contrast, keeps what it read.
  QList<Entry> loaded;
  try {
    for (const Json& entry : entries) {
      if (configuration_file_layout::entryKind(entry) == configuration_file_layout::EntryKind::custom) {
        loaded.append(std::make_shared<CommandConfig>(CommandConfig::fromJson(entry)));
      }
    }
  } catch (const std::exception& failure) {
    error = QString::fromUtf8(failure.what());
  }
  if (!error.isEmpty()) {
    diag(QStringLiteral("Error loading configuration file: ") + error);
    return;
  }
  m_customCommands = loaded;
  const QString base = QFileInfo(held->path).completeBaseName();
  // Only the last suffix is dropped: "a.b.json" gives "a.b_copy". A file name with nothing before
  // its last dot leaves the name as it was.
  if (!base.isEmpty()) m_fileName = base + QStringLiteral("_copy");
  m_description = text(QStringLiteral("gui_configCopyDescription"));
}

// Reads the store or the held file anew at each call, so callers that await should call it
// afterwards to save the current state.
CommandList SaveAsDialogState::commandsToSave() const {
  CommandList commands;
  if (m_isConfigMode) {
    commands = heldFileConfigCommands(m_services.root);
    for (const Entry& entry : m_customCommands) commands.append(*entry);
    // File mode returns before the duplicate check: two entries with the same command text are
    // both saved.
    return commands;
  }
  // Configuration commands come from the store rather than from the dialog's copies, which may
  // predate the re-read made by confirm. The loop below skips those copies for the same reason.
  for (const CommandConfig& stored : *m_services.config->currentCustomCommands()) {
    if (stored.isConfigCommand) commands.append(stored);
  }
  for (const Entry& entry : m_customCommands) {
    if (!entry->isConfigCommand) commands.append(*entry);
  }
  QSet<QString> seen;
  CommandList unique;
  for (const CommandConfig& command : commands) {
    // Only the command text is compared, so the same text under another name is dropped. Stored
    // configuration commands come first and win: with A stored and B, A, B in the dialog, the
    // result is A, B.
    if (seen.contains(command.command)) continue;
    seen.insert(command.command);
    unique.append(command);
  }
  return unique;
}

QCoro::Task<void> SaveAsDialogState::confirm() {
  if (!canConfirm()) co_return;
  QPointer<SaveAsDialogState> self(this);
  // Copied to a local because the success toast comes after closeRequested, when members may no
  // longer exist.
  CoreUi* const ui = m_services.ui;
  // Set before the await so that requestClose refuses and canConfirm is false while the device is
  // being read.
  m_isLoading = true;
  clearNotice();
  emit changed();
  QString notRead;
  if (!m_isConfigMode && m_onLoadConfig) notRead = co_await m_onLoadConfig();
  // The owner may have destroyed this object during the read; nothing below may touch a member in
  // that case.
  if (!self) co_return;
  m_isLoading = false;
  emit changed();
  // A read that did not take place gave the store nothing of the device's: nothing is saved, what was typed stays.
  if (!notRead.isEmpty()) {
    tellFailure(notRead);
    co_return;
  }
  // The identity is checked after the re-read, because that read is what may have made the device
  // known. File mode needs no device on the link for a local export.
  if (!m_isConfigMode) {
    // Nothing is saved under the model and IMEI last known on the link for a device that has not said who it is.
    if (!deviceKnown()) {
      tellFailure(text(QStringLiteral("gui_deviceNotIdentified")));
      co_return;
    }
    // The device's own stored commands first, then what was added in the dialog.
    if (std::exchange(m_storeListPending, false)) m_customCommands = storeEntries() + m_customCommands;
  }
  // A save that fails keeps the dialog open with what was typed, so the technician can try again or choose
  // another target.
  if (m_isLocal) {
    // The export runs without an await, so the object cannot go away between the checks above and
    // the result.
    const QString result = _exportTempConfig(m_savePath, m_fileName, m_description);
    if (result.contains(kExportFailed)) {
      tellFailure(text(QStringLiteral("gui_exportFailed")));
      co_return;
    }
    // The text before the close request, which may end this state.
    const QString savedTo = text(QStringLiteral("gui_configSavedTo"));
    // From here on only locals are used: ui, savedTo and result.
    emit closeRequested();
    ToastService::showSuccess(ui, savedTo + QStringLiteral(": ") + result);
    co_return;
  }
  // setIsLocal refuses the cloud while offline, but the mode can change after the choice was made,
  // so it is tested again.
  if (offline()) {
    tellFailure(text(QStringLiteral("gui_cannotUploadInOfflineMode")));
    co_return;
  }
  const bool uploaded = co_await _uploadConfig(m_isConfigMode);
  // On failure _uploadConfig has already told the reason, so there is nothing more to say here.
  if (self && uploaded) emit closeRequested();
}

QString SaveAsDialogState::_exportTempConfig(const QString& folder, const QString& name, const QString& description) {
  const ConfigManager& store = *m_services.config;
  const std::optional<QString> modelCode = store.currentDeviceModelCode();
  // Without a model code the file could not name its model, so nothing is written and no folder is
  // created.
  if (!modelCode) return kExportFailed + QStringLiteral(": 当前设备型号为空");
  const CommandList commands = commandsToSave();
  QString error;
  if (!QDir().mkpath(folder)) {
    error = QStringLiteral("cannot create ") + folder;
  } else {
    Json meta = Json::object();
    meta["description"] = description.toStdString();
    meta["modelCode"] = modelCode->toStdString();
    const std::optional<QString> imei = store.currentDeviceImei();
    // An unknown or empty IMEI is written as JSON null, not as an empty string.
    meta["imei"] = imei && !imei->isEmpty() ? Json(imei->toStdString()) : Json(nullptr);
    meta["createtimestamp"] = timeStamp().toStdString();
    // Written once as a new file, its final name already in the meta: no moment holds a file named otherwise, and
    // a file of that name (in any letters) is never replaced.
    const auto content = [&meta, &commands](const QString& fileName, QString*) -> std::optional<QByteArray> {
      Json named = Json::object();
      // Taken from the file name finally chosen, so when a number was added to avoid an existing
      // file, the name inside the file carries it too.
      named["name"] = fileName.chopped(5).toStdString();  // without ".json"
      // meta has no "name" of its own, so copying it leaves the one set above in place.
      for (const auto& [key, value] : meta.items()) named[key] = value;
      return configurationJson(named, commands);
    };
    const QString written = free_file_name::write(folder, name + QStringLiteral(".json"),
                                                  free_file_name::Numbering::firstFree, content, &error);
    if (!written.isEmpty()) {
      const QString path = folder + QLatin1Char('/') + written;
      qsizetype configCount = 0;
      for (const CommandConfig& command : commands) configCount += command.isConfigCommand ? 1 : 0;
      diag(QStringLiteral("Export config successful: ") + path);
      diag(QStringLiteral("Exported command count: ") + QString::number(commands.size()));
      diag(QStringLiteral("配置指令数量: ") + QString::number(configCount));
      return path;
    }
  }
  // Reached when the folder could not be created and when the write gave no file name; error holds
  // the reason for either.
  diag(QStringLiteral("Error exporting temporary config: ") + error);
  return kExportFailed + QStringLiteral(": ") + error;
}

QCoro::Task<void> SaveAsDialogState::_getCloudCapacity() {
  QPointer<SaveAsDialogState> self(this);
  CoreUi* const ui = m_services.ui;
  UserFileViewModel* files = fromRoot<UserFileViewModel>(m_services.root);
  if (!files) {
    // Without the service no request is made, and the amount is reset to "0" rather than left
    // empty as after a failed request.
    m_cloudCapacity = QStringLiteral("0");
    diag(QStringLiteral("Failed to get cloud storage remaining size: no file service"));
    ToastService::showError(ui,
                            text(QStringLiteral("gui_getCloudCapacityFailed")) + QStringLiteral(": no file service"));
    emit changed();
    co_return;
  }
  // The dialog is modal: a network failure shows here as the amount left empty, not as the window-wide box.
  co_await files->fetchUserCloudCapacity(NetworkErrorBox::inCaller);
  if (!self) co_return;
  const auto& response = files->capacityResponse();
  // A response without data clears an amount shown earlier, so an old figure does not pass for a
  // current one.
  m_cloudCapacity = response.data ? response.data->data : QString();
  emit changed();
}

// Checks device, model, service and held file in turn, then fetches the cloud's names, picks a
// free one, writes the JSON to the upload folder and sends that file. Each failure is put in
// failure and falls through to the common end, which resets the busy flag; only a destroyed object
// leaves earlier.
QCoro::Task<bool> SaveAsDialogState::_uploadConfig(bool isConfigMode) {
  // A second call during an upload returns false without a notice, leaving the running one
  // undisturbed.
  if (m_isUploading) co_return false;
  QPointer<SaveAsDialogState> self(this);
  CoreUi* const ui = m_services.ui;
  // The name as typed: a failed upload gives it back, so the field and what a retry saves agree.
  const QString typedName = m_fileName;
  m_isUploading = true;
  emit changed();
  std::optional<QString> failure;
  const DeviceItemPtr device = currentDevice(m_services.root);
  ConfigManager& store = *m_services.config;
  UserFileViewModel* files = fromRoot<UserFileViewModel>(m_services.root);
  if (!device) {
    diag(QStringLiteral("Error: No device currently selected"));
    failure = text(QStringLiteral("gui_noDeviceSelected"));
  } else if (store.currentDeviceModelCode() != device->modelCode) {
    diag(QStringLiteral("Error: Config manager device code mismatch, skipping cloud storage save"));
    failure = text(QStringLiteral("gui_deviceModelMismatch"));
  } else if (!files) {
    failure = QStringLiteral("no file service");
  } else if (isConfigMode && !heldConfigFile(m_services.root)) {
    failure = QStringLiteral("no configuration file is held");
    diag(QStringLiteral("Upload configuration file failed: ") + *failure);
  } else {
    bool idOk = false;
    // A failed conversion only sets idOk here; it is acted on below, before the file is written.
    const qint64 modelId = device->id.toLongLong(&idOk);
    const bool hasImei = device->imei && !device->imei->isEmpty();
    if (hasImei) store.setCurrentDeviceImei(*device->imei);
    const QString prefix =
        hasImei ? safeFileName(*device->imei) + QLatin1Char('_') + safeFileName(device->modelCode) : QString();
    // Built from the typed name, before a number may be added for the cloud. Without an IMEI the
    // prefix is empty and the name starts with an underscore: name "a" and description "b" give
    // "_a_b_settings.json".
    const QString path = kUploadFolder + QLatin1Char('/') + prefix + QLatin1Char('_') + m_fileName + QLatin1Char('_') +
                         m_description + QStringLiteral("_settings.json");
    const QString stamp = timeStamp();
    // Every failure of the save is said inside the dialog (tellFailure), never by the window-wide network box.
    co_await files->fetchUserConfigFileList(NetworkErrorBox::inCaller);
    if (!self) co_return false;
    QSet<QString> taken;
    for (const UserConfigFile& file : files->cloudConfigFiles()) {
      if (file.fileAliasName) taken.insert(*file.fileAliasName);
    }
    // Changes the member itself, so the meta and the upload call below use the same free name.
    // With "a" in the cloud, both say "a(1)".
    m_fileName = uniqueCloudName(m_fileName, taken);
    // Taken after the await, so changes to the store or the list during the fetch are included.
    const CommandList commands = commandsToSave();
    Json meta = Json::object();
    meta["name"] = m_fileName.toStdString();
    meta["description"] = m_description.toStdString();
    meta["modelCode"] =
        (isConfigMode ? heldConfigFile(m_services.root)->modelCode : *store.currentDeviceModelCode()).toStdString();
    meta["imei"] = "";
    meta["createtimestamp"] = stamp.toStdString();
    if (isConfigMode) {
      // In file mode commandsToSave appends each dialog entry without dropping duplicates, so the
      // difference is exactly the number taken from the held file: 7 in all with 3 in the dialog
      // means 4.
      const qsizetype configCount = commands.size() - m_customCommands.size();
      diag(QStringLiteral("配置模式：合并了 %1 个配置指令和 %2 个自定义指令")
               .arg(configCount)
               .arg(m_customCommands.size()));
    }
    QString error;
    if (!idOk) {
      error = QStringLiteral("model id is not an integer: ") + device->id;
    } else if (atomic_file::write(path, configurationJson(meta, commands), &error)) {
      co_await files->uploadConfigFile(path, m_fileName, m_description, modelId, NetworkErrorBox::inCaller);
      if (!self) co_return false;
      const auto& response = files->uploadResponse();
      // Success needs both a response body and its success flag; a call that failed without a body
      // counts as refused.
      if (!response.data || !response.data->success) failure = uploadRefusal(m_services.root, response);
    }
    if (!error.isEmpty()) {
      diag(QStringLiteral("Upload configuration file failed: ") + error);
      failure = error;
    }
  }
  // Cleared before the outcome is told, so the views that react to changed find the dialog usable
  // again.
  m_isUploading = false;
  if (failure) {
    // Undoes the numbering: after a failed upload as "a(1)" the field shows "a" again, and a retry
    // looks for a free name afresh.
    m_fileName = typedName;
    tellFailure(text(QStringLiteral("gui_uploadFailed")) + QStringLiteral(": ") + *failure);
    co_return false;
  }
  // The close request is left to confirm, so this object still exists for the signal below.
  ToastService::showSuccess(ui, text(QStringLiteral("gui_uploadSuccess")));
  emit changed();
  co_return true;
}

// True only permits the close: the caller carries it out, and closeRequested is not emitted here.
// The refusal covers the device read as well as the upload.
bool SaveAsDialogState::requestClose() {
  if (!isBusy()) return true;
  diag(QStringLiteral("Uploading, preventing close"));
  m_notice = {DialogNotice::Tone::error, text(QStringLiteral("gui_uploadingCannotClose"))};
  emit changed();
  return false;
}
