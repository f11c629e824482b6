#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/api/models/device_model.h"
#include "core/connection/device_item_rule.h"
#include "core/link/device_item.h"

class CoreUi;
class DeviceModelListViewModel;

// The server's supported models as list items, narrowed by a type chip and a search text: the list part of the
// wired connection tab and of the new file's model picker, which hold one each and pass its changed() on.
class DeviceModelListState : public QObject {
  Q_OBJECT
 public:
  struct Options {
    DeviceItemRule::Options rule;
    // The search also looks at the description, not only the model code.
    bool searchDescription = true;
  };
  // translate: the owner's text lookup (chip names, item labels, toasts); modelList may be null (nothing loads);
  // screen: the window's screen the toasts go to (null: they are lost).
  DeviceModelListState(DeviceModelListViewModel* modelList, CoreUi* screen, DeviceItemRule::Translate translate,
                       Options options, QObject* parent = nullptr);

  const QString& searchText() const { return m_searchText; }
  int selectedFilterIndex() const { return m_selectedFilterIndex; }
  // "gui_all", "gui_wireless", "gui_wired" translated when the state was made, then "DVR".
  const QStringList& filterOptions() const { return m_filterOptions; }
  const QList<DeviceModel>& models() const { return m_models; }
  const QList<DeviceItemPtr>& allDevices() const { return m_allDevices; }
  const QList<DeviceItemPtr>& filteredDevices() const { return m_filteredDevices; }
  bool isLoading() const { return m_loading; }
  // Why the last load has no list, in the owner's current language: "gui_getDeviceListFailed" and the server's
  // message; empty while loading and after an answer, an empty list included.
  QString loadFailure() const;

  // The search box changed (typed or cleared).
  void setSearchText(const QString& text);
  // A type chip was tapped; an index outside the chips changes nothing.
  void selectFilter(int index);

  // Loads the model list; does nothing while a load runs. An empty list is an info toast, a failure an error toast
  // with the server's message.
  QCoro::Task<void> load();
  // models() → allDevices() by the item rule, then the filter.
  void buildItems();
  void applyFilter();

 signals:
  void changed();

 private:
  QPointer<DeviceModelListViewModel> m_modelList;
  CoreUi* m_screen;
  DeviceItemRule::Translate m_translate;
  Options m_options;
  QString m_searchText;
  int m_selectedFilterIndex = 0;
  QStringList m_filterOptions;
  QList<DeviceModel> m_models;
  QList<DeviceItemPtr> m_allDevices;
  QList<DeviceItemPtr> m_filteredDevices;
  bool m_loading = false;
  // The server's message of the last failed load.
  std::optional<QString> m_serverError;
};
