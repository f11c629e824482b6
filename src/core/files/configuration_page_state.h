#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "core/config/configuration_file.h"
#include "core/link/device_item.h"

class ApiConfig;
class CommonFlagProvider;
class ConfigFileManager;
class ConfigManager;
class CoreUi;
class CurrentDeviceProvider;
class DeviceModelApiService;
class DeviceModelListViewModel;
class LanguageProvider;
class UserFileListApiService;

// What the configuration-file list holds: the cloud and local entries, the search, the row under the mouse and
// the row whose menu is open, the name being edited, and which of list, model picker and editor is shown. The
// page draws it on changed(). Loads may overlap: each collects its own entries and replaces the list as a whole,
// and a load that ends after a newer one has been applied is dropped.
class ConfigurationPageState : public QObject {
  Q_OBJECT
 public:
  struct Services {
    // The window root's model list (the server's models give the model codes).
    DeviceModelListViewModel* modelList = nullptr;
    CommonFlagProvider* flags = nullptr;
    CurrentDeviceProvider* devices = nullptr;
    LanguageProvider* language = nullptr;
    // The process's command stores, configuration files and server settings.
    ConfigManager* config = nullptr;
    ConfigFileManager* configFiles = nullptr;
    const ApiConfig* apiConfig = nullptr;
    // The server's user files and device models.
    UserFileListApiService* userFiles = nullptr;
    DeviceModelApiService* modelApi = nullptr;
    // The window's screen, which shows the toasts.
    CoreUi* ui = nullptr;
  };
  // What only the window can do; tests give their own. Any of them may be empty.
  struct Hooks {
    // The delete question, naming the file as the technician sees it: true when the technician confirms.
    std::function<QCoro::Task<bool>(const QString& fileName)> confirmDelete;
    std::function<void(const QString& route)> pushRoute;
    // A snack bar over the page while it is on screen.
    std::function<void(const QString& text)> showSnackBar;
    std::function<void(const QString& message)> showUploadFailed;
  };
  // onHidePrimaryNav(true) asks the device panel to hide its rail, (false) to show it again.
  ConfigurationPageState(Services services, std::function<void(bool)> onHidePrimaryNav, QObject* parent = nullptr);
  void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

  const QString& searchText() const { return _searchText; }
  std::optional<int> hoveredIndex() const { return _hoveredIndex; }
  std::optional<int> menuIndex() const { return _menuIndex; }
  bool showSelectPage() const { return _showSelectPage; }
  bool showModPage() const { return _showModPage; }
  const ConfigurationFilePtr& modConfigFile() const { return _modConfigFile; }
  const ConfigurationFile::ModelCodeMap& modelCodes() const { return _modelCodes; }
  const QList<ConfigurationFile>& configFiles() const { return _configFiles; }
  bool isLoading() const { return _isLoading; }
  bool isEditingName() const { return _isEditingName; }
  // The row of the file whose name is being edited, wherever a reload has moved it; none while it is not shown.
  std::optional<int> editingIndex() const;
  // The text of the rename field.
  const QString& fileNameText() const { return _fileNameText; }
  // What the list shows; every row index the state takes is an index into it.
  QList<ConfigurationFile> filteredConfigFiles() const;
  QString translate(const QString& key) const;

  void setSearchText(const QString& text);
  void setFileNameText(const QString& text) { _fileNameText = text; }

  // Row callbacks. The mouse entered the row of index (nothing changes while it is the hovered one) or left it
  // (which clears the hover only while it is that row's).
  void hoverRow(int index);
  void exitRow(int index);
  void menuOpened(int index);
  void menuCanceled();
  // Clears the open menu, reports the entry (operationRequested) and runs the operation of the key;
  // "open_file_location" and "rename" are the row's own. "open", "bluetooth" and "serial" first back up the
  // connected device's state, unless a file's state is already in place (configuration-file mode on).
  void menuSelected(int index, const QString& key);
  // A click on a row's name: the backup as for "open", then the file is opened.
  void openFromRow(int index);

  // Rename field: a cloud file is refused with a toast; a local one puts its file name into the field. The
  // field stays with that file, not with the row position.
  void _startEditFileName(int index);
  void _cancelEditFileName();
  // Enter in the rename field: the typed name (".json" added, "(k)" while another listed file has it) within the
  // file's folder, also as its meta name. A refused name leaves the field open and the file as it was.
  QCoro::Task<void> _saveFileName();

  // The file operations. Each shows its own result; the toasts name what went wrong.
  // A working copy of the entry for the editor; on success the editor is shown.
  QCoro::Task<void> _openModConfig(ConfigurationFile entry);
  // A copy in "configs" (the origin of an editor's file, never its edited working copy); true on success.
  QCoro::Task<bool> _downloadConfig(ConfigurationFile entry);
  QCoro::Task<void> _uploadCloud(ConfigurationFile entry, bool reload);
  // The entry as the technician chose it: a reload while the question is open moves rows, never the choice.
  QCoro::Task<void> _deleteConfiguration(ConfigurationFile entry);
  // The editor's delete: the file at path and its entry, then back to the list.
  QCoro::Task<void> _deleteConfigurationByPath(QString path);
  // The file to the apply page over "bluetooth" or "serial". The file goes as the object given, never a copy of
  // it: the editor hands its own, so a save after the apply page, and the download, upload and leave question
  // after that save, all act on one file.
  void _applyConfiguration(const QString& key, ConfigurationFilePtr file);
  // The model picker's choice: a new file of that model, shown in the editor. A failed lookup or creation leaves
  // the picker on screen and says so.
  QCoro::Task<void> _onModelSelected(DeviceItemPtr device);

  // The editor's buttons.
  QCoro::Task<void> editorDelete(QString path);
  QCoro::Task<void> editorUpload();
  void editorApply(const QString& key);
  QCoro::Task<void> editorDownload();

  QCoro::Task<void> _loadConfigurationFiles();
  QCoro::Task<void> _refreshConfigFiles();
  // Starts a load without waiting for it.
  void startLoad();

  void _switchToListPage();
  void _switchToModPage();
  void _createNewConfig();
  void _onHidePrimaryNav(bool hide);
  // The file the editor works on (a working copy); it stays set after the editor is left.
  void setModConfigFile(ConfigurationFilePtr file);

 signals:
  void changed();
  // A row's operation on an entry of the list ("open", "download", "upload_cloud", "delete", "bluetooth", "serial").
  void operationRequested(const QString& key, const ConfigurationFile& file);

 private:
  std::optional<ConfigurationFile> filteredAt(int index) const;
  // The working copy the editor holds while it is shown, which no load may delete.
  QString workingCopyInUse() const;
  void endLoad();
  void runOperation(const QString& key, const ConfigurationFile& file);
  bool refusedOffline();

  Services m_services;
  Hooks m_hooks;
  std::function<void(bool)> m_onHidePrimaryNav;
  QString _searchText;
  std::optional<int> _hoveredIndex;
  std::optional<int> _menuIndex;
  bool _showSelectPage = false;
  bool _showModPage = false;
  ConfigurationFilePtr _modConfigFile;
  ConfigurationFile::ModelCodeMap _modelCodes;
  QList<ConfigurationFile> _configFiles;
  bool _isLoading = false;
  bool _isEditingName = false;
  // The file whose name is being edited (the row index is looked up from it).
  std::optional<ConfigurationFile> m_editingFile;
  QString _fileNameText;
  int m_runningLoads = 0;
  quint64 m_lastStartedLoad = 0;
  quint64 m_lastAppliedLoad = 0;
};
