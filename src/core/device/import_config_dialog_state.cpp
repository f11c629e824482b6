/*
 * Lets the technician choose an import source and then brings it into the command store. Cloud
 * data runs from the fetched file records to the entry list, the search result and finally the
 * slice of one page. The selection is kept twice, as an index into the displayed list and as a row
 * of the page; searching and paging go through _updatePagination, which derives the slice and the
 * row again. confirm takes the shown tab's import path, and both paths end in importCustomCommands
 * and, on success, finishImport.
 */
#include "core/device/import_config_dialog_state.h"

#include <QDir>
#include <QPointer>
#include <algorithm>

#include "core/api/api_config.h"
#include "core/api/json_file_download.h"
#include "core/api/root_text.h"
#include "core/api/view_models/user_file_view_model.h"
#include "core/app/app_root.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/file_pickers.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/util/clock.h"
#include "core/util/safe_file_name.h"
#include "core/util/web_address.h"

namespace {
// A null root gives a null service, so callers test one pointer only.
template <typename T>
T* rootService(AppRoot* root) {
  return root ? root->get<T>() : nullptr;
}

// Null when the root, the provider or the device is absent; callers treat the three cases alike.
DeviceItemPtr selectedDevice(AppRoot* root) {
  const CurrentDeviceProvider* devices = rootService<CurrentDeviceProvider>(root);
  return devices ? devices->currentDevice() : nullptr;
}

// The store answers with a text, not a flag. Only its beginning counts, so a count or note after
// the prefix does no harm, but a reworded beginning would turn each import into a failure.
bool isImportSuccess(const QString& result) { return result.startsWith(QStringLiteral("导入成功")); }
}  // namespace

ImportConfigDialogState::ImportConfigDialogState(const AppServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

QString ImportConfigDialogState::text(const char* key) const {
  return rootText(m_services.root, QString::fromLatin1(key));
}

// The position in this list is the tab index: selectTab takes 1 as the cloud tab, so the local key
// must stay first.
QStringList ImportConfigDialogState::tabKeys() const {
  QStringList keys{QStringLiteral("gui_localImport")};
  if (!m_services.apiConfig->offlineMode()) keys.append(QStringLiteral("gui_cloudImport"));
  return keys;
}

// The notice is stored before changed goes out, so a listener that redraws at once reads the new
// text. Every tone other than error is shown as an info toast.
void ImportConfigDialogState::tell(Notice::Tone tone, const QString& message) {
  if (tone == Notice::Tone::error) {
    ToastService::showError(m_services.ui, message);
  } else {
    ToastService::showInfo(m_services.ui, message);
  }
  m_notice = {tone, message};
  emit changed();
}

// Both fields name the same entry, so they are cleared as a pair.
void ImportConfigDialogState::clearCloudSelection() {
  m_selectedIndex = -1;
  m_selectedPageIndex = -1;
}

// Emits nothing; the caller signals once it has finished with the list.
void ImportConfigDialogState::clearCloudList() {
  m_fileList.clear();
  m_cloudConfigs.clear();
  m_filteredCloudConfigs.clear();
  m_currentPageConfigs.clear();
  m_searchText.clear();
  m_currentPage = 1;
  m_totalPages = 1;
  clearCloudSelection();
}

// Any index other than 1 counts as the local tab. The fetch is detached, so the switch itself does
// not wait for the network.
void ImportConfigDialogState::selectTab(int index) {
  m_isCloudTab = index == 1;
  clearCloudSelection();
  m_searchText.clear();
  m_notice = {};
  emit changed();
  if (m_isCloudTab) detachTask(this, "ImportConfigDialogState::_searchCloudConfigs", _searchCloudConfigs());
}

void ImportConfigDialogState::setHoveringFile(bool hovering) {
  // Repeated hover events with the same value end here and cause no redraw.
  if (m_isHoveringFile == hovering) return;
  m_isHoveringFile = hovering;
  emit changed();
}

// m_selectedIndex counts in this list, not in m_cloudConfigs: with two search hits, index 1 is the
// second hit.
QList<ImportConfigDialogState::DisplayConfig> ImportConfigDialogState::displayedConfigs() const {
  return m_searchText.isEmpty() ? m_cloudConfigs : m_filteredCloudConfigs;
}

void ImportConfigDialogState::dropFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  m_selectedFilePath = paths.first();
  m_notice = {};
  diag(QStringLiteral("Dropped file path: ") + m_selectedFilePath);
  emit changed();
}

void ImportConfigDialogState::offerAgain(const QString& path, const QString& why) {
  if (path.isEmpty()) return;
  // selectTab empties the notice, so the switch has to come before the reason is set below.
  if (m_isCloudTab) selectTab(0);
  m_selectedFilePath = path;
  m_notice = {Notice::Tone::error, why};
  diag(QStringLiteral("Import offered again, its commands were not sent: ") + path);
  emit changed();
}

void ImportConfigDialogState::pickLocalFile() {
  FilePickers* pickers = CoreUi::lookup(m_services.ui, &CoreUi::filePickers);
  if (!pickers) return;
  const QString chosen = pickers->pickOpenFile(text("gui_importConfig"), QString(),
                                               {FileTypeGroup{QStringLiteral("JSON"), {QStringLiteral("json")}}});
  // An empty answer leaves the earlier choice and its notice as they were.
  if (chosen.isEmpty()) return;
  m_selectedFilePath = chosen;
  m_notice = {};
  emit changed();
}

void ImportConfigDialogState::clearSelectedFile() {
  m_selectedFilePath.clear();
  m_isHoveringFile = false;
  m_notice = {};
  emit changed();
}

void ImportConfigDialogState::selectRow(int row) {
  if (row < 0 || row >= m_currentPageConfigs.size()) return;
  m_selectedPageIndex = row;
  // Row 2 of page 3 is entry (3 - 1) * 6 + 2 = 14 of the displayed list, counted from 0.
  m_selectedIndex = (m_currentPage - 1) * kPageSize + row;
  m_notice = {};
  emit changed();
}

void ImportConfigDialogState::previousPage() {
  if (!canGoPrevious()) return;
  --m_currentPage;
  // The selection goes with the page it was made on, so confirm cannot import an entry that is no
  // longer in view.
  m_selectedIndex = -1;
  _updatePagination();
}

void ImportConfigDialogState::nextPage() {
  if (!canGoNext()) return;
  ++m_currentPage;
  m_selectedIndex = -1;
  _updatePagination();
}

void ImportConfigDialogState::_filterConfigs(const QString& typed) {
  // Stored in lower case and compared with lower-case names and descriptions, so the search
  // ignores case; a hit in either field is enough.
  m_searchText = typed.toLower();
  m_filteredCloudConfigs.clear();
  for (const DisplayConfig& entry : m_cloudConfigs) {
    if (m_searchText.isEmpty() || entry.name.toLower().contains(m_searchText) ||
        entry.description.toLower().contains(m_searchText)) {
      m_filteredCloudConfigs.append(entry);
    }
  }
  // The result may have fewer pages, and an old index would name another entry in it, so both
  // start afresh.
  m_currentPage = 1;
  m_selectedIndex = -1;
  _updatePagination();
}

void ImportConfigDialogState::_updatePagination() {
  const QList<DisplayConfig> shown = displayedConfigs();
  const int n = static_cast<int>(shown.size());
  // 13 entries give (13 + 5) / 6 = 3 pages. An empty list gives 0, which is raised to 1 so that
  // page 1 exists.
  m_totalPages = std::max(1, (n + kPageSize - 1) / kPageSize);
  m_currentPage = std::min(m_currentPage, m_totalPages);
  const int first = (m_currentPage - 1) * kPageSize;
  // With 13 entries, page 3 runs from 12 to min(18, 13) = 13, a slice of one entry.
  const int last = std::min(m_currentPage * kPageSize, n);
  m_currentPageConfigs = first < n ? shown.mid(first, last - first) : QList<DisplayConfig>();
  // Index 14 on a page that starts at 12 becomes row 2; an index outside the page, -1 included,
  // gives no row.
  m_selectedPageIndex = (first <= m_selectedIndex && m_selectedIndex < last) ? m_selectedIndex - first : -1;
  emit changed();
}

bool ImportConfigDialogState::hasCloudSelection() const {
  return m_selectedIndex >= 0 && m_selectedIndex < displayedConfigs().size();
}

bool ImportConfigDialogState::canConfirm() const {
  // Only what the shown tab holds counts: a file chosen on the local tab stays chosen behind the cloud tab, but
  // it is not what the technician looks at there.
  if (m_isImporting) return false;
  return m_isCloudTab ? hasCloudSelection() : !m_selectedFilePath.isEmpty();
}

QCoro::Task<void> ImportConfigDialogState::_searchCloudConfigs() {
  QPointer<ImportConfigDialogState> self(this);
  // Emptied before the fetch too, so that old entries cannot be chosen while the answer is on its
  // way.
  clearCloudList();
  m_notice = {};
  emit changed();
  UserFileViewModel* files = rootService<UserFileViewModel>(m_services.root);
  if (!files) {
    diag(QStringLiteral("Failed to get cloud configuration: no file service"));
    tell(Notice::Tone::error, text("gui_getCloudConfigsFailed"));
    co_return;
  }
  co_await files->fetchUserConfigFileList();
  // The dialog may be gone after the wait; from here on members may be used only if self still
  // stands.
  if (!self) co_return;
  // An earlier fetch may have ended meanwhile: its list, and a row or search chosen in it, make way for this
  // answer (a row kept by its index would name another file here).
  clearCloudList();
  m_fileList = files->cloudConfigFiles();
  if (m_fileList.isEmpty()) {
    tell(Notice::Tone::info, text("gui_noCloudConfigs"));
  } else {
    _buildCloudConfigs();
  }
  emit changed();
}

void ImportConfigDialogState::_buildCloudConfigs() {
  const DeviceItemPtr device = selectedDevice(m_services.root);
  // A device with a model code is needed before anything is listed. Every fetched record then
  // becomes an entry in the fetched order, with missing fields as empty texts.
  if (!device || device->modelCode.isEmpty()) {
    diag(QStringLiteral("Current device modelCode is empty, unable to filter configuration files"));
    tell(Notice::Tone::info, text("gui_noCloudConfigs"));
    return;
  }
  for (const UserConfigFile& file : m_fileList) {
    m_cloudConfigs.append({file.fileAliasName.value_or(QString()), file.fileDescription.value_or(QString()),
                           file.fileUrl.value_or(QString())});
  }
  if (m_cloudConfigs.isEmpty()) tell(Notice::Tone::info, text("gui_noCloudConfigs"));
  m_currentPage = 1;
  _updatePagination();
}

// Does nothing when nothing can be imported. On failure the dialog stays open and keeps its
// choice, so the technician can try again; finished is emitted on success only.
QCoro::Task<void> ImportConfigDialogState::confirm() {
  if (!canConfirm()) co_return;
  QPointer<ImportConfigDialogState> self(this);
  CoreUi* const ui = m_services.ui;
  // Any import, local ones too, holds confirm: a double click never imports twice.
  m_isImporting = true;
  m_notice = {};
  emit changed();
  bool imported = false;
  if (!m_isCloudTab) {
    diag(QStringLiteral("Import local file: ") + m_selectedFilePath);
    m_importedFile = m_selectedFilePath;
    imported = co_await _importLocalConfig(m_selectedFilePath);
  } else {
    diag(QStringLiteral("导入云空间文件: ") + displayedConfigs().value(m_selectedIndex).name);
    imported = co_await _importCloudConfig();
  }
  if (!self) co_return;
  // Released before the result is reported, so listeners of changed find confirm available again.
  m_isImporting = false;
  emit changed();
  if (imported) {
    // Fetched before finished is emitted: a receiver may destroy this object, and after the signal
    // only the local ui and text are used.
    const QString success = text("gui_importConfigSuccess");
    emit finished(true);
    ToastService::showSuccess(ui, success);
  } else {
    tell(Notice::Tone::error, text("gui_importConfigFailed"));
  }
}

// The server synchronisation needs a non-empty IMEI in the store and is skipped without one. The
// command check runs either way, after the synchronisation, so it sees the store as that left it.
QCoro::Task<void> ImportConfigDialogState::finishImport(ConfigManager& store) {
  if (store.currentDeviceImei() && !store.currentDeviceImei()->isEmpty()) co_await store.syncWithServer();
  store.checkImportedConfigCommands();
}

QCoro::Task<bool> ImportConfigDialogState::_importLocalConfig(QString path) {
  ConfigManager& store = *m_services.config;
  const DeviceItemPtr device = selectedDevice(m_services.root);
  if (!device) {
    diag(QStringLiteral("Error: No device currently selected"));
  } else {
    // importCustomCommands gets only a path, so the store is first pointed at the selected
    // device's model and IMEI. An equal model is not set again.
    if (store.currentDeviceModelCode() != device->modelCode) co_await store.setCurrentDeviceModel(device->modelCode);
    if (device->imei && !device->imei->isEmpty()) store.setCurrentDeviceImei(*device->imei);
  }
  const CommandListPtr commands = store.currentCustomCommands();
  QStringList names;
  for (const CommandConfig& command : *commands) names.append(command.name);
  diag(QStringLiteral("Command store file: ") + store.configFilePath());
  diag(QStringLiteral("Custom command count: %1 [%2]").arg(commands->size()).arg(names.join(QStringLiteral(", "))));
  const QString result = co_await store.importCustomCommands(path);
  if (!isImportSuccess(result)) co_return false;
  co_await finishImport(store);
  co_return true;
}

// error stays empty while all goes well; a failing step fills it and falls through to the single
// log line at the end. The milliseconds in the temporary name keep two downloads of the same entry
// apart.
QCoro::Task<bool> ImportConfigDialogState::_importCloudConfig() {
  // A copy, because the list and the selection may change while the download runs.
  const DisplayConfig entry = displayedConfigs().value(m_selectedIndex);
  AppRoot* root = m_services.root;
  ConfigManager& store = *m_services.config;
  QString error;
  if (entry.url.isEmpty()) {
    error = QStringLiteral("配置文件URL不能为空");
  } else {
    // The alias is the server's text: made safe, it stays one file name inside the temporary folder.
    const QString target = QDir::tempPath() + QLatin1Char('/') + safeFileName(entry.name) + QLatin1Char('_') +
                           QString::number(clock_source::nowMs()) + QStringLiteral(".json");
    diag(QStringLiteral("Downloading configuration file: ") + web_address::shown(entry.url));
    // An empty text is the success answer; anything else is the reason.
    error = co_await downloadJsonFile(entry.url, target, JsonShape::ObjectOrList);
    if (error.isEmpty()) {
      diag(QStringLiteral("Download completed, ready to import configuration"));
      const DeviceItemPtr device = selectedDevice(root);
      if (device && device->imei && !device->imei->isEmpty()) store.setCurrentDeviceImei(*device->imei);
      m_importedFile = target;
      const QString result = co_await store.importCustomCommands(target);
      if (isImportSuccess(result)) {
        co_await finishImport(store);
        co_return true;
      }
      error = result;
    }
  }
  diag(QStringLiteral("Import failed: ") + error);
  co_return false;
}
