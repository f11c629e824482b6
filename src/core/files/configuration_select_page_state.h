#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "core/api/models/device_model.h"
#include "core/connection/device_model_list_state.h"
#include "core/link/device_item.h"

class CoreUi;
class DeviceConnectionHistoryProvider;
class DeviceModelListViewModel;
class DeviceModelViewModel;
class LanguageProvider;

// The model picker of a new configuration file: the server's models as items, narrowed by a type chip and a
// search on the model code, the models of recent wired connections as links, and the choice handed to the list
// page after the model's details were refreshed. The widget draws it on changed().
class ConfigurationSelectPageState : public QObject {
  Q_OBJECT
 public:
  struct Services {
    DeviceModelListViewModel* modelList = nullptr;
    DeviceModelViewModel* model = nullptr;
    LanguageProvider* language = nullptr;
    DeviceConnectionHistoryProvider* history = nullptr;
    // The window's screen the model list's toasts go to.
    CoreUi* screen = nullptr;
  };
  struct Callbacks {
    std::function<void()> onBack;
    // The picker only ever asks for the rail back (false).
    std::function<void(bool)> onHidePrimaryNav;
    std::function<void(DeviceItemPtr)> onSelected;
  };
  ConfigurationSelectPageState(Services services, Callbacks callbacks, QObject* parent = nullptr);

  const QString& searchText() const { return m_modelList.searchText(); }
  int selectedFilterIndex() const { return m_modelList.selectedFilterIndex(); }
  const QStringList& filterOptions() const { return m_modelList.filterOptions(); }
  const QList<DeviceModel>& devicesList() const { return m_modelList.models(); }
  const QList<DeviceItemPtr>& allDevices() const { return m_modelList.allDevices(); }
  const QList<DeviceItemPtr>& filteredDevices() const { return m_modelList.filteredDevices(); }
  const DeviceItemPtr& currentDevice() const { return _currentDevice; }
  const QStringList& recentDevices() const { return _recentDevices; }
  bool isRecentHovered(const QString& name) const { return _hoveredRecent.value(name); }
  bool isLoading() const { return m_modelList.isLoading(); }
  // The failed load's text shown in place of the list; empty when the server answered.
  QString loadFailure() const { return m_modelList.loadFailure(); }
  QString translate(const QString& key) const;

  void setSearchText(const QString& text) { m_modelList.setSearchText(text); }
  void selectFilter(int index) { m_modelList.selectFilter(index); }
  void setRecentHovered(const QString& name, bool hovered);
  void back();

  // The recent row from the history, waiting once 500 ms when it is still empty.
  QCoro::Task<void> _initRecentlyDevicesList();
  // Loads the model list; does nothing while a load runs.
  QCoro::Task<void> _searchSupportDevices() { return m_modelList.load(); }
  // Chooses the item: refreshes its details, then hands it on and asks for the rail back.
  QCoro::Task<void> _onDeviceTap(DeviceItemPtr item);
  QCoro::Task<void> _searchModelDetail();
  // A recent link: the first loaded item of that name, chosen as by a tap; nothing when none is loaded.
  QCoro::Task<void> chooseRecent(QString name);

 signals:
  void changed();

 private:
  Services m_services;
  Callbacks m_callbacks;
  DeviceModelListState m_modelList;
  DeviceItemPtr _currentDevice;
  QStringList _recentDevices;
  QMap<QString, bool> _hoveredRecent;
};
