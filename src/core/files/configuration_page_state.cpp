#include "core/files/configuration_page_state.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/user_file_view_model.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/files/configuration_file_listing.h"
#include "core/util/empty_folder.h"

ConfigurationPageState::ConfigurationPageState(Services services, std::function<void(bool)> onHidePrimaryNav,
                                               QObject* parent)
    : QObject(parent), m_services(services), m_onHidePrimaryNav(std::move(onHidePrimaryNav)) {}

QString ConfigurationPageState::translate(const QString& key) const { return translateOrKey(m_services.language, key); }

QList<ConfigurationFile> ConfigurationPageState::filteredConfigFiles() const {
  return file_listing::filterFiles(_configFiles, _searchText);
}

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
  _hoveredIndex = index;
  emit changed();
}

void ConfigurationPageState::exitRow() {
  if (_menuIndex) return;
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

void ConfigurationPageState::menuSelected(int index, const QString& key) {
  _menuIndex.reset();
  emit changed();
  if (key == QLatin1String("open_file_location") || key == QLatin1String("rename")) return;
  const std::optional<ConfigurationFile> file = filteredAt(index);
  if (!file) return;
  if (key == QLatin1String("open") || key == QLatin1String("bluetooth") || key == QLatin1String("serial")) {
    if (m_services.devices) m_services.devices->saveBak();
    if (m_services.flags) m_services.flags->saveBak();
  }
  emit operationRequested(key, *file);
}

void ConfigurationPageState::openFromRow(int index) {
  const std::optional<ConfigurationFile> file = filteredAt(index);
  if (!file) return;
  if (m_services.devices) m_services.devices->saveBak();
  if (m_services.flags) m_services.flags->saveBak();
  emit operationRequested(QStringLiteral("open"), *file);
  diag(QStringLiteral("onOpenModConfig"));
}

void ConfigurationPageState::_startEditFileName(int index) {
  const std::optional<ConfigurationFile> file = filteredAt(index);
  if (!file) return;
  if (file->isCloud) {
    ToastService::showError(translate(QStringLiteral("gui_cloudConfigNotSupport")));
    return;
  }
  _isEditingName = true;
  _editingIndex = index;
  _fileNameText = QFileInfo(file->path).fileName();
  emit changed();
}

void ConfigurationPageState::_cancelEditFileName() {
  if (!_isEditingName && !_editingIndex) return;
  _isEditingName = false;
  _editingIndex.reset();
  emit changed();
}

QString ConfigurationPageState::workingCopyInUse() const {
  return _showModPage && _modConfigFile ? _modConfigFile->path : QString();
}

QCoro::Task<void> ConfigurationPageState::_loadConfigurationFiles() {
  QPointer<ConfigurationPageState> self(this);
  const quint64 load = ++m_lastStartedLoad;
  ++m_runningLoads;
  _isLoading = true;
  emit changed();

  diag(QStringLiteral("clear temp dir"));
  const QString keep = workingCopyInUse();
  co_await ConfigManager::instance().init(keep);
  if (!self) co_return;
  diag(QStringLiteral("Config directory initialized"));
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
      auto known = std::find_if(_modelCodes.begin(), _modelCodes.end(), [id](const auto& e) { return e.first == id; });
      if (known != _modelCodes.end()) {
        known->second = *model.modelCode;
      } else {
        _modelCodes.append({id, *model.modelCode});
      }
    }
  }

  const file_listing::LocalScan local = file_listing::scanLocalFiles(QStringLiteral("configs"), _modelCodes);
  if (local.error) {
    diag(QStringLiteral("Failed to load configuration file from file system: ") + *local.error);
    diag(QStringLiteral("Failed to load configuration file: ") + *local.error);
    endLoad();
    co_return;
  }

  // Each load asks through its own view model: a shared one would hand an overlapping load the other's answer.
  auto cloud = std::make_unique<UserFileViewModel>();
  co_await cloud->fetchUserConfigFileList();
  if (!self) co_return;
  QList<ConfigurationFile> files;
  const QList<UserConfigFile> records = cloud->cloudConfigFiles();
  files.reserve(records.size() + local.files.size());
  for (const UserConfigFile& record : records) files.append(file_listing::cloudEntry(record, _modelCodes));
  files.append(local.files);

  if (load > m_lastAppliedLoad) {
    m_lastAppliedLoad = load;
    _configFiles = std::move(files);
  }
  endLoad();
}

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
