/*
 * Runs the configuration file list and the steps that lead from it into the editor. An action on a
 * row goes from menuSelected or openFromRow to runOperation, which starts a detached coroutine or,
 * for an apply, pushes a route. The coroutines work through file_ops and view models and end in a
 * toast, a reload or a switch of page. Row numbers count the filtered list, so a row is turned
 * into a copied entry at once and later steps hold that copy. Loads can overlap; a start number,
 * an applied number and a running count keep them apart.
 */
#include "core/files/configuration_page_state.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/api/view_models/user_file_view_model.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/device/device_state_backup.h"
#include "core/files/configuration_file_listing.h"
#include "core/files/configuration_file_operations.h"
#include "core/util/atomic_file.h"
#include "core/util/empty_folder.h"
#include "core/util/safe_file_name.h"

ConfigurationPageState::ConfigurationPageState(Services services, std::function<void(bool)> onHidePrimaryNav,
                                               QObject* parent)
    : QObject(parent), m_services(services), m_onHidePrimaryNav(std::move(onHidePrimaryNav)) {}

QString ConfigurationPageState::translate(const QString& key) const { return translateOrKey(m_services.language, key); }

QList<ConfigurationFile> ConfigurationPageState::filteredConfigFiles() const {
  return file_listing::filterFiles(_configFiles, _searchText);
}

namespace {
// The same file of the list, also in a list loaded anew: a local file by its path, a cloud file by its id and key.
bool sameEntry(const ConfigurationFile& a, const ConfigurationFile& b) {
  if (a.isCloud != b.isCloud) return false;
  return a.isCloud ? a.id == b.id && a.fileKey == b.fileKey : a.path == b.path;
}
}  // namespace

// Turns a row number into an entry. The number holds only for the present search text and list, so
// with three rows shown 3 gives nullopt, and the callers then do nothing.
std::optional<ConfigurationFile> ConfigurationPageState::filteredAt(int index) const {
  const QList<ConfigurationFile> shown = filteredConfigFiles();
  if (index < 0 || index >= shown.size()) return std::nullopt;
  return shown.at(index);
}

void ConfigurationPageState::setSearchText(const QString& text) {
  _searchText = text;
  emit changed();
}

void ConfigurationPageState::hoverRow(int index) {
  if (_hoveredIndex == index) return;
  _hoveredIndex = index;
  emit changed();
}

void ConfigurationPageState::exitRow(int index) {
  // A row's late leave, heard after the mouse entered the next row, leaves that row's hover alone.
  if (_menuIndex || _hoveredIndex != index) return;
  _hoveredIndex.reset();
  emit changed();
}

void ConfigurationPageState::menuOpened(int index) {
  _menuIndex = index;
  _hoveredIndex = index;
  emit changed();
}

void ConfigurationPageState::menuCanceled() {
  _menuIndex.reset();
  emit changed();
}

// The menu closes for every key, also for the two that start nothing here and for a row that no
// longer exists.
void ConfigurationPageState::menuSelected(int index, const QString& key) {
  _menuIndex.reset();
  emit changed();
  if (key == QLatin1String("open_file_location") || key == QLatin1String("rename")) return;
  const std::optional<ConfigurationFile> file = filteredAt(index);
  if (!file) return;
  // These keys lead to another file in the device state, so the backup is taken before the signal
  // and the operation.
  if (key == QLatin1String("open") || key == QLatin1String("bluetooth") || key == QLatin1String("serial")) {
    device_state_backup::saveOutsideFileMode(m_services.devices, m_services.flags);
  }
  emit operationRequested(key, *file);
  runOperation(key, *file);
}

void ConfigurationPageState::openFromRow(int index) {
  const std::optional<ConfigurationFile> file = filteredAt(index);
  if (!file) return;
  device_state_backup::saveOutsideFileMode(m_services.devices, m_services.flags);
  emit operationRequested(QStringLiteral("open"), *file);
  diag(QStringLiteral("onOpenModConfig"));
  runOperation(QStringLiteral("open"), *file);
}

void ConfigurationPageState::_startEditFileName(int index) {
  const std::optional<ConfigurationFile> file = filteredAt(index);
  if (!file) return;
  if (file->isCloud) {
    ToastService::showError(m_services.ui, translate(QStringLiteral("gui_cloudConfigNotSupport")));
    return;
  }
  _isEditingName = true;
  // The entry itself is kept, not its row number, because a search or a finished load can move the
  // row while the name is being typed.
  m_editingFile = *file;
  _fileNameText = QFileInfo(file->path).fileName();
  emit changed();
}

// Looks the edited entry up anew on each call. nullopt can also mean that the search hides it at
// the moment, and the edit goes on all the same.
std::optional<int> ConfigurationPageState::editingIndex() const {
  if (!m_editingFile) return std::nullopt;
  const QList<ConfigurationFile> shown = filteredConfigFiles();
  for (int i = 0; i < shown.size(); ++i) {
    if (sameEntry(shown.at(i), *m_editingFile)) return i;
  }
  return std::nullopt;
}

void ConfigurationPageState::_cancelEditFileName() {
  if (!_isEditingName && !m_editingFile) return;
  _isEditingName = false;
  m_editingFile.reset();
  emit changed();
}

QString ConfigurationPageState::workingCopyInUse() const {
  // Both tests are needed: _modConfigFile stays set after the return to the list, and only
  // _showModPage tells that its copy is still being edited.
  return _showModPage && _modConfigFile ? _modConfigFile->path : QString();
}

// Clears the temporary folder, refreshes the model codes, scans the local files, asks for the
// cloud files and then puts both into one list. The load number and the running count are taken
// before the first wait; every later exit with this object alive must pass endLoad, or _isLoading
// would stay true.
QCoro::Task<void> ConfigurationPageState::_loadConfigurationFiles() {
  QPointer<ConfigurationPageState> self(this);
  const quint64 load = ++m_lastStartedLoad;
  ++m_runningLoads;
  _isLoading = true;
  emit changed();

  diag(QStringLiteral("clear temp dir"));
  const QString keep = workingCopyInUse();
  co_await m_services.config->init(keep);
  if (!self) co_return;
  diag(QStringLiteral("Config directory initialized"));
  // The folder lies below the process's current directory and holds the working copies of local
  // files and the upload copies; the copy on show is passed as the one to keep.
  empty_folder::emptyFolder(QDir::current().absoluteFilePath(QStringLiteral("temp")), keep);

  QPointer<DeviceModelListViewModel> modelList(m_services.modelList);
  if (modelList) {
    co_await modelList->fetchModelList();
    if (!self) co_return;
    const QList<DeviceModel> models = modelList ? modelList->models() : QList<DeviceModel>();
    for (const DeviceModel& model : models) {
      // One broken record must not hide the technician's files: it only gives no model code.
      if (!model.id || !model.modelCode) {
        diag(QStringLiteral("Model record without id or code skipped"));
        continue;
      }
      const int id = static_cast<int>(*model.id);
      // Codes are replaced or added and none is removed, so a load that gets no models still works
      // with those of an earlier one.
      auto known = std::find_if(_modelCodes.begin(), _modelCodes.end(), [id](const auto& e) { return e.first == id; });
      if (known != _modelCodes.end()) {
        known->second = *model.modelCode;
      } else {
        _modelCodes.append({id, *model.modelCode});
      }
    }
  }

  const file_listing::LocalScan local = file_listing::scanLocalFiles(QStringLiteral("configs"), _modelCodes);
  // A failed scan ends the load before the cloud is asked, and the list shown before stays as it
  // was.
  if (local.error) {
    diag(QStringLiteral("Failed to load configuration file from file system: ") + *local.error);
    diag(QStringLiteral("Failed to load configuration file: ") + *local.error);
    endLoad();
    co_return;
  }

  // Each load asks through its own view model: a shared one would hand an overlapping load the other's answer.
  auto cloud = std::make_unique<UserFileViewModel>(*m_services.userFiles);
  co_await cloud->fetchUserConfigFileList();
  if (!self) co_return;
  QList<ConfigurationFile> files;
  const QList<UserConfigFile> records = cloud->cloudConfigFiles();
  files.reserve(records.size() + local.files.size());
  for (const UserConfigFile& record : records) files.append(file_listing::cloudEntry(record, _modelCodes));
  files.append(local.files);

  // Only a load newer than the last applied one may set the list. If load 2 finishes before load
  // 1, m_lastAppliedLoad is 2, and the older answer of load 1 is dropped because 1 > 2 fails.
  if (load > m_lastAppliedLoad) {
    m_lastAppliedLoad = load;
    _configFiles = std::move(files);
  }
  endLoad();
}

// With two loads running, the first to end leaves the count at 1 and _isLoading true; only the
// last one clears it. A load whose result was dropped must still call this.
void ConfigurationPageState::endLoad() {
  --m_runningLoads;
  _isLoading = m_runningLoads > 0;
  emit changed();
}

QCoro::Task<void> ConfigurationPageState::_refreshConfigFiles() { co_await _loadConfigurationFiles(); }

void ConfigurationPageState::startLoad() {
  detachTask(this, "ConfigurationPageState::_loadConfigurationFiles", _loadConfigurationFiles(), [] {});
}

void ConfigurationPageState::_switchToListPage() {
  if (m_onHidePrimaryNav) m_onHidePrimaryNav(false);
  if (m_services.flags) m_services.flags->setHasInitialQuery(false);
  // A QCoro task runs at once up to its first real wait, so this load reads workingCopyInUse while
  // _showModPage still has its old value and, coming from the editor, passes the copy just left as
  // the one to keep.
  startLoad();
  _showSelectPage = false;
  _showModPage = false;
  emit changed();
}

void ConfigurationPageState::_switchToModPage() {
  if (m_onHidePrimaryNav) m_onHidePrimaryNav(false);
  if (m_services.flags) m_services.flags->setHasInitialQuery(false);
  _showSelectPage = false;
  _showModPage = true;
  emit changed();
}

void ConfigurationPageState::_createNewConfig() {
  if (m_onHidePrimaryNav) m_onHidePrimaryNav(true);
  _showSelectPage = true;
  emit changed();
}

void ConfigurationPageState::_onHidePrimaryNav(bool hide) {
  if (m_onHidePrimaryNav) m_onHidePrimaryNav(hide);
  emit changed();
}

void ConfigurationPageState::setModConfigFile(ConfigurationFilePtr file) {
  _modConfigFile = std::move(file);
  emit changed();
}

// True means the operation is refused and the toast already shown, so a caller only has to return.
bool ConfigurationPageState::refusedOffline() {
  if (!m_services.apiConfig->offlineMode()) return false;
  ToastService::showError(m_services.ui, translate(QStringLiteral("gui_offlineModeNoSupport")));
  return true;
}

// Turns a key into its operation; an unknown key does nothing. Each coroutine takes the entry by
// value, since it can outlive the caller's reference.
void ConfigurationPageState::runOperation(const QString& key, const ConfigurationFile& file) {
  if (key == QLatin1String("open")) {
    detachTask(this, "ConfigurationPageState::_openModConfig", _openModConfig(file));
  } else if (key == QLatin1String("upload_cloud")) {
    if (refusedOffline()) return;
    detachTask(this, "ConfigurationPageState::_uploadCloud", _uploadCloud(file, true));
  } else if (key == QLatin1String("delete")) {
    // The lambda captures nothing and gets all it needs as parameters: a coroutine's parameters
    // are kept in its frame, while captures would die with the lambda object at the end of this
    // branch.
    auto confirmThenDelete = [](QPointer<ConfigurationPageState> self, ConfigurationFile file) -> QCoro::Task<void> {
      const bool confirmed =
          self->m_hooks.confirmDelete ? co_await self->m_hooks.confirmDelete(file_listing::displayName(file)) : true;
      if (self && confirmed) co_await self->_deleteConfiguration(file);
    };
    // Named, not a temporary: GCC 12 destroys a temporary handed to a coroutine's by-value parameter twice.
    const QPointer<ConfigurationPageState> self(this);
    detachTask(this, "ConfigurationPageState::_deleteConfiguration", confirmThenDelete(self, file));
  } else if (key == QLatin1String("bluetooth") || key == QLatin1String("serial")) {
    // The apply gets its own copy of the entry, so what it changes there does not reach the list.
    _applyConfiguration(key, std::make_shared<ConfigurationFile>(file));
  } else if (key == QLatin1String("download")) {
    auto downloadThenLoad = [](QPointer<ConfigurationPageState> self, ConfigurationFile file) -> QCoro::Task<void> {
      // Only a file that was written calls for a reload, and self is tested after the download's
      // wait.
      if (co_await self->_downloadConfig(file) && self) co_await self->_loadConfigurationFiles();
    };
    detachTask(this, "ConfigurationPageState::_downloadConfig", downloadThenLoad(QPointer(this), file));
  }
}

QCoro::Task<void> ConfigurationPageState::_openModConfig(ConfigurationFile entry) {
  QPointer<ConfigurationPageState> self(this);
  CoreUi* ui = m_services.ui;
  if (m_services.flags) m_services.flags->setHasModConfigChanged(false);
  const file_ops::Opened opened = co_await file_ops::openWorkingCopy(entry);
  if (!self) co_return;
  if (!opened.file) {
    // Tested before fetchFailed, so that a file which arrived but is no configuration gets its own
    // message even when both flags are set.
    if (opened.notConfiguration) {
      ToastService::showError(ui, translate(QStringLiteral("gui_notAConfigFile")));
    } else if (opened.fetchFailed) {
      ToastService::showError(ui, translate(QStringLiteral("gui_downloadFailed")));
    } else if (entry.isCloud) {
      diag(QStringLiteral("Error opening cloud configuration: ") + opened.error);
      if (m_hooks.showSnackBar) m_hooks.showSnackBar(translate(QStringLiteral("gui_cloudConfigOpenFailed")));
    } else {
      diag(QStringLiteral("Error opening local configuration: ") + opened.error);
      if (m_hooks.showSnackBar) m_hooks.showSnackBar(translate(QStringLiteral("gui_localConfigOpenFailed")));
    }
    co_return;
  }
  _modConfigFile = opened.file;
  _switchToModPage();
}

QCoro::Task<void> ConfigurationPageState::_saveFileName() {
  QPointer<ConfigurationPageState> self(this);
  CoreUi* ui = m_services.ui;
  // A copy, since _cancelEditFileName can reset m_editingFile while the rename runs.
  const std::optional<ConfigurationFile> entry = m_editingFile;
  if (!entry) co_return;
  QStringList taken;
  for (const ConfigurationFile& file : std::as_const(_configFiles)) {
    // The entry's own name is left out; counted as taken, it would make the file clash with itself
    // and gain a number when the name is kept.
    if (file.path != entry->path) taken << QFileInfo(file.path).fileName();
  }
  const file_ops::Rename rename =
      co_await file_ops::renameLocalFile(*m_services.configFiles, entry->path, _fileNameText, taken);
  if (!self) co_return;
  // Every result but done returns with the edit still open, so the typed name can be corrected and
  // saved again.
  switch (rename.result) {
    case file_ops::RenameResult::illegal:
      ToastService::showError(ui, translate(QStringLiteral("gui_invalidFileName")));
      co_return;
    case file_ops::RenameResult::tooLong:
      ToastService::showError(ui, translate(QStringLiteral("gui_fileNameTooLong")));
      co_return;
    case file_ops::RenameResult::notJson: co_return;
    case file_ops::RenameResult::sourceMissing:
      ToastService::showError(ui, translate(QStringLiteral("gui_sourceFileNotExist")));
      co_return;
    case file_ops::RenameResult::targetExists:
      ToastService::showError(ui, translate(QStringLiteral("gui_targetFileExists")));
      co_return;
    case file_ops::RenameResult::failed:
      ToastService::showError(ui, translate(QStringLiteral("gui_renameFailed")));
      co_return;
    case file_ops::RenameResult::done: break;
  }
  startLoad();
  ToastService::showSuccess(ui, translate(QStringLiteral("gui_renameSuccess")));
  _cancelEditFileName();
}

QCoro::Task<bool> ConfigurationPageState::_downloadConfig(ConfigurationFile entry) {
  QPointer<ConfigurationPageState> self(this);
  CoreUi* ui = m_services.ui;
  const file_ops::Downloaded downloaded = co_await file_ops::downloadToLocal(*m_services.configFiles, entry);
  // With the page gone no toast can be shown, but the result still tells whether the file was
  // written.
  if (!self) co_return !downloaded.target.isEmpty();
  if (downloaded.target.isEmpty()) {
    diag(QStringLiteral("Error downloading configuration file: ") + downloaded.error);
    ToastService::showError(ui, translate(downloaded.notConfiguration ? QStringLiteral("gui_notAConfigFile")
                                                                      : QStringLiteral("gui_downloadFailed")));
    co_return false;
  }
  ToastService::showSuccess(ui, translate(QStringLiteral("gui_downloadSuccess")));
  co_return true;
}

QCoro::Task<void> ConfigurationPageState::_uploadCloud(ConfigurationFile entry, bool reload) {
  QPointer<ConfigurationPageState> self(this);
  CoreUi* ui = m_services.ui;
  const auto broke = [&self](const QString& error) {
    diag(QStringLiteral("Upload configuration file failed: ") + error);
    if (self && self->m_hooks.showUploadFailed) {
      self->m_hooks.showUploadFailed(self->translate(QStringLiteral("gui_uploadFailed")));
    }
  };
  auto cloud = std::make_unique<UserFileViewModel>(*m_services.userFiles);
  co_await cloud->fetchUserConfigFileList();
  if (!self) co_return;
  if (cloud->configFileListResponse().status != ApiStatus::success) {
    broke(cloud->configFileListResponse().message.value_or(QStringLiteral("no cloud list")));
    co_return;
  }
  QStringList taken;
  const QList<UserConfigFile> records = cloud->cloudConfigFiles();
  for (const UserConfigFile& record : records) taken << record.fileAliasName.value_or(QString());
  // A working copy's file name can carry a time in front, so the name is taken from its origin,
  // while the content below still comes from entry.path. An origin "configs/a.json" gives
  // "a.json".
  const QString source = entry.isTemp && !entry.originFilePath.isEmpty() ? entry.originFilePath : entry.path;
  const QString fileName = QFileInfo(source).fileName();
  const QString candidate = file_ops::uploadName(fileName, taken);
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : fileName.mid(dot);
  // The copy lives in the working folder's own upload folder and goes once the upload has ended.
  const QString copy = file_ops::kUploadFolder + QLatin1Char('/') + safeFileName(candidate);
  const QString copyError = co_await file_ops::safeFileCopy(entry.path, copy);
  if (!self) co_return;
  if (!copyError.isEmpty()) {
    diag(QStringLiteral("Failed to copy file to temporary directory: ") + copyError);
    ToastService::showError(ui, translate(QStringLiteral("gui_copyFileFailed")));
    co_return;
  }
  QString error;
  QString metaName = candidate;
  // A free "a.json" was already shortened to "a" by uploadName and stays so; a numbered
  // "a(1).json" becomes "a(1)".
  if (!extension.isEmpty() && metaName.endsWith(extension)) metaName.chop(extension.size());
  if (!m_services.configFiles->modConfigMeta(copy, metaName, &error)) {
    QFile::remove(copy);
    broke(error);
    co_return;
  }
  co_await cloud->uploadConfigFile(copy, candidate, entry.description.value_or(QString()), entry.modelId);
  // Done before the test of self, so the copy goes even when the page was closed during the
  // upload.
  QFile::remove(copy);
  if (!self) co_return;
  const ApiResponse<UploadFileResponse>& reply = cloud->uploadResponse();
  // The call's status, a body and the server's own success flag must all agree; a status of
  // success alone is not enough.
  if (reply.status == ApiStatus::success && reply.data && reply.data->success) {
    ToastService::showSuccess(ui, translate(QStringLiteral("gui_uploadSuccess")));
    if (reload) startLoad();
  } else {
    ToastService::showError(ui, translate(QStringLiteral("gui_uploadFailed")));
  }
}

QCoro::Task<void> ConfigurationPageState::_deleteConfiguration(ConfigurationFile entry) {
  QPointer<ConfigurationPageState> self(this);
  CoreUi* ui = m_services.ui;
  diag(QStringLiteral("Delete configuration file: ") + entry.name);
  if (entry.isCloud) {
    auto cloud = std::make_unique<UserFileViewModel>(*m_services.userFiles);
    co_await cloud->deleteFile(entry.fileKey);
    if (!self) co_return;
    const ApiResponse<DeleteFileResponse>& reply = cloud->deleteResponse();
    // A reply that leaves the flag out counts as a failure.
    if (reply.status == ApiStatus::success && reply.data && reply.data->data.value_or(false)) {
      co_await _loadConfigurationFiles();
    } else {
      ToastService::showError(ui, translate(QStringLiteral("gui_deleteFailed")));
    }
    co_return;
  }
  // A missing file is no failure: its entry still leaves the list. A file that cannot be removed
  // keeps its entry.
  if (QFileInfo::exists(entry.path)) {
    if (!QFile::remove(entry.path)) {
      diag(QStringLiteral("Error deleting configuration file: cannot remove ") + entry.path);
      co_return;
    }
    diag(QStringLiteral("File deleted: ") + entry.path);
  } else {
    diag(QStringLiteral("File does not exist: ") + entry.path);
  }
  const auto at = std::find_if(_configFiles.begin(), _configFiles.end(),
                               [&entry](const ConfigurationFile& f) { return !f.isCloud && f.path == entry.path; });
  if (at != _configFiles.end()) _configFiles.erase(at);
  emit changed();
}

// Unlike _deleteConfiguration this goes on after a failed removal: the entry leaves the list, and
// the load started by _switchToListPage scans the folder anew and settles what is shown.
QCoro::Task<void> ConfigurationPageState::_deleteConfigurationByPath(QString path) {
  if (QFileInfo::exists(path)) {
    if (QFile::remove(path)) {
      diag(QStringLiteral("File deleted: ") + path);
    } else {
      diag(QStringLiteral("Error deleting configuration file by path: cannot remove ") + path);
    }
  } else {
    diag(QStringLiteral("File does not exist: ") + path);
  }
  const auto at = std::find_if(_configFiles.begin(), _configFiles.end(),
                               [&path](const ConfigurationFile& f) { return f.path == path; });
  if (at == _configFiles.end()) {
    diag(QStringLiteral("Configuration file with path ") + path +
         QStringLiteral(" not found, but attempted to delete file"));
  } else {
    _configFiles.erase(at);
  }
  _switchToListPage();
  co_return;
}

// Device state first, route last, so that the page pushed here finds the file and the kind of
// connection in place. Any key but "bluetooth" sets the flag to false.
void ConfigurationPageState::_applyConfiguration(const QString& key, ConfigurationFilePtr file) {
  if (m_services.devices) {
    m_services.devices->setIsBluetoothApply(key == QLatin1String("bluetooth"));
    m_services.devices->setConfigFile(std::move(file));
  }
  if (m_hooks.pushRoute) m_hooks.pushRoute(QStringLiteral("/configuration-apply"));
}

// Leads from a chosen model to a new file in the editor: the model is fetched for the address of
// its default configuration, which createConfigFileWithRule gets together with the model's code. A
// missing address is passed on as nullopt and is no failure here.
QCoro::Task<void> ConfigurationPageState::_onModelSelected(DeviceItemPtr device) {
  QPointer<ConfigurationPageState> self(this);
  CoreUi* ui = m_services.ui;
  if (!device) co_return;
  bool isNumber = false;
  const qint64 modelId = device->id.toLongLong(&isNumber);
  // A failure leaves the picker on screen: the toast tells the technician why nothing opened.
  const auto failed = [this, ui](const QString& why) {
    diag(why);
    ToastService::showError(ui, translate(QStringLiteral("gui_getDeviceModelFailed")));
  };
  if (!isNumber) {
    failed(QStringLiteral("Model id is not a number: ") + device->id);
    co_return;
  }
  auto model = std::make_unique<DeviceModelViewModel>(*m_services.modelApi);
  co_await model->fetchModel(modelId);
  if (!self) co_return;
  const ApiResponse<ModelResponse>& reply = model->modelResponse();
  if (reply.status != ApiStatus::success) {
    failed(QStringLiteral("Model lookup failed: ") + reply.message.value_or(QString()));
    co_return;
  }
  const std::optional<QString> url = reply.data ? reply.data->data.defaultConfigFileUrl : std::nullopt;
  const ConfigFileManager::NewFile created =
      co_await m_services.configFiles->createConfigFileWithRule(url, device->modelCode, _modelCodes);
  if (!self) co_return;
  if (!created.file) {
    failed(QStringLiteral("New configuration file not created: ") + created.error);
    co_return;
  }
  _modConfigFile = std::make_shared<ConfigurationFile>(*created.file);
  // A new file counts as changed from the start, whereas _openModConfig clears the same flag.
  if (m_services.flags) m_services.flags->setHasModConfigChanged(true);
  _switchToModPage();
}

// Asks with the file name alone; without a hook it deletes at once. self is tested after the
// question, since the page can close while it is open.
QCoro::Task<void> ConfigurationPageState::editorDelete(QString path) {
  QPointer<ConfigurationPageState> self(this);
  const bool confirmed = m_hooks.confirmDelete ? co_await m_hooks.confirmDelete(QFileInfo(path).fileName()) : true;
  if (self && confirmed) co_await _deleteConfigurationByPath(path);
}

QCoro::Task<void> ConfigurationPageState::editorUpload() {
  if (refusedOffline() || !_modConfigFile) co_return;
  // The false leaves out the reload, because _switchToListPage starts one when the editor is left.
  co_await _uploadCloud(*_modConfigFile, false);
}

// Passes the shared file itself, not a copy as a row's apply does, so the device state and the
// editor are given one and the same object.
void ConfigurationPageState::editorApply(const QString& key) {
  if (_modConfigFile) _applyConfiguration(key, _modConfigFile);
}

QCoro::Task<void> ConfigurationPageState::editorDownload() {
  if (_modConfigFile) co_await _downloadConfig(*_modConfigFile);
}
