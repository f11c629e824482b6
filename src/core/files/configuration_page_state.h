#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "core/config/configuration_file.h"

class CommonFlagProvider;
class CurrentDeviceProvider;
class DeviceModelListViewModel;
class LanguageProvider;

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
  };
  // onHidePrimaryNav(true) asks the device panel to hide its rail, (false) to show it again.
  ConfigurationPageState(Services services, std::function<void(bool)> onHidePrimaryNav, QObject* parent = nullptr);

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
  std::optional<int> editingIndex() const { return _editingIndex; }
  // The text of the rename field.
  const QString& fileNameText() const { return _fileNameText; }
  // What the list shows; every row index the state takes is an index into it.
  QList<ConfigurationFile> filteredConfigFiles() const;
  QString translate(const QString& key) const;

  void setSearchText(const QString& text);
  void setFileNameText(const QString& text) { _fileNameText = text; }

  // Row callbacks.
  void hoverRow(int index);
  void exitRow();
  void menuOpened(int index);
  void menuCanceled();
  // Clears the open menu, then hands the entry on (operationRequested); "open_file_location" and "rename" are the
  // row's own.
  void menuSelected(int index, const QString& key);
  // A click on a row's name: both snapshots are saved, then the file is opened.
  void openFromRow(int index);

  // Rename field: a cloud file is refused with a toast; a local one puts its file name into the field.
  void _startEditFileName(int index);
  void _cancelEditFileName();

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

  Services m_services;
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
  std::optional<int> _editingIndex;
  QString _fileNameText;
  int m_runningLoads = 0;
  quint64 m_lastStartedLoad = 0;
  quint64 m_lastAppliedLoad = 0;
};
