#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

#include "core/api/models/device_model.h"
#include "core/link/device_item.h"

class DeviceModelListViewModel;
class DeviceModelViewModel;
class LanguageProvider;

// The wired tab of the connection page: the server's supported models as items, narrowed by a type chip and a
// search text, and the model the technician chose with its baud-rate and port selections. The widget draws it
// on changed(). Results that arrive after the state is gone change nothing.
class WiredConnectionContentState : public QObject {
  Q_OBJECT
 public:
  struct Services {
    DeviceModelListViewModel* modelList = nullptr;
    DeviceModelViewModel* model = nullptr;
    LanguageProvider* language = nullptr;
  };
  // onSetupChanged: the page's switch between the list face (false) and the setup face (true).
  WiredConnectionContentState(Services services, std::function<void(bool)> onSetupChanged, QObject* parent = nullptr);

  const QString& searchText() const { return _searchText; }
  int selectedFilterIndex() const { return _selectedFilterIndex; }
  // "gui_all", "gui_wireless", "gui_wired" translated when the state was made, then "DVR".
  const QStringList& filterOptions() const { return _filterOptions; }
  const QList<DeviceModel>& devicesList() const { return DevicesList; }
  const QList<DeviceItemPtr>& allDevices() const { return _allDevices; }
  const QList<DeviceItemPtr>& filteredDevices() const { return _filteredDevices; }
  // The chosen model; the empty item until one is chosen.
  const DeviceItemPtr& currentDevice() const { return _currentDevice; }
  bool isLoading() const { return _isLoading; }
  const QString& selectedBaudRate() const { return _selectedBaudRate; }
  const QString& selectedPort() const { return _selectedPort; }

  // The search box changed (typed or cleared).
  void setSearchText(const QString& text);
  // A type chip was tapped.
  void selectFilter(int index);

  // Loads the model list; does nothing while a load runs.
  QCoro::Task<void> _searchSupportDevices();
  // DevicesList → _allDevices by the model item rule, then the filter.
  void _initDeviceData();
  void _applyFilter();
  // The model-detail refresh of the chosen item; presets the baud rate and empties the port when it succeeds.
  QCoro::Task<void> _searchModelDetail();
  // A row's connect button: shows the setup face with this model and refreshes it.
  QCoro::Task<void> chooseDevice(DeviceItemPtr item);

 signals:
  void changed();

 private:
  QString translate(const QString& key) const;

  Services m_services;
  QPointer<LanguageProvider> m_language;
  std::function<void(bool)> m_onSetupChanged;
  QString _searchText;
  int _selectedFilterIndex = 0;
  QStringList _filterOptions;
  QList<DeviceModel> DevicesList;
  QList<DeviceItemPtr> _allDevices;
  QList<DeviceItemPtr> _filteredDevices;
  DeviceItemPtr _currentDevice;
  bool _isLoading = false;
  QString _selectedBaudRate;
  QString _selectedPort;
};
