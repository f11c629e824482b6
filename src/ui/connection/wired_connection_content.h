#pragma once
#include <QWidget>
#include <functional>

#include "core/app/app_services.h"
#include "ui/connection/wired_connection_setup.h"

class DeviceFilterChip;
class DeviceListView;
class EmptyDeviceState;
class QLineEdit;
class QStackedLayout;
class RecentDevicesRow;
class WiredConnectionContentState;

// The wired tab of the connection page. List face: the search box, the type chips and the supported models (or
// the empty view). Setup face (showSetup): the chosen model; its port and baud choice and the connection
// come with the wired connection flow.
class WiredConnectionContent : public QWidget {
  Q_OBJECT
 public:
  WiredConnectionContent(const AppServices& services, std::function<void(bool)> onSetupChanged, bool showSetup,
                         QWidget* parent = nullptr);

  WiredConnectionContentState* state() const { return m_state; }
  void setShowSetup(bool showSetup);
  bool showSetup() const { return m_showSetup; }

  QLineEdit* searchBox() const { return m_search; }
  RecentDevicesRow* recentRow() const { return m_recent; }
  DeviceListView* listView() const { return m_list; }
  EmptyDeviceState* emptyState() const { return m_empty; }
  QList<DeviceFilterChip*> chips() const { return m_chips; }
  // What the setup view shows of the tab's state, and where its actions go; services: the window's (its texts,
  // pictures and toasts).
  static WiredConnectionSetup::Params setupParams(WiredConnectionContentState* state,
                                                  std::function<void(bool)> onSetupChanged,
                                                  const AppServices& services);
  // The setup face's view, while it is shown.
  WiredConnectionSetup* setupView() const;

 private:
  QWidget* buildListFace();
  QWidget* buildSetupFace();
  WiredConnectionSetup::Params setupParams() const { return setupParams(m_state, m_onSetupChanged, m_services); }
  void redraw();
  void retranslate();
  QString emptyMessage() const;

  AppServices m_services;
  std::function<void(bool)> m_onSetupChanged;
  bool m_showSetup;
  WiredConnectionContentState* m_state;
  QStackedLayout* m_faces;
  QWidget* m_listFace;
  QWidget* m_setupFace = nullptr;
  QLineEdit* m_search = nullptr;
  QAction* m_clear = nullptr;
  RecentDevicesRow* m_recent = nullptr;
  QList<DeviceFilterChip*> m_chips;
  QStackedLayout* m_body = nullptr;
  DeviceListView* m_list = nullptr;
  EmptyDeviceState* m_empty = nullptr;
};
