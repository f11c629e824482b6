#pragma once
#include <QList>
#include <QWidget>

#include "core/files/configuration_select_page_state.h"

class AppRoot;
class CoreUi;
class DeviceFilterChip;
class DeviceListView;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QAction;

// The model picker of a new configuration file, shown by the file list in its place: a back control, the search
// on the model code, the recent models as links, the type chips and the model rows (without button or hover
// card). The list page gives it its three callbacks.
class ConfigurationSelectPage : public QWidget {
  Q_OBJECT
 public:
  ConfigurationSelectPage(AppRoot& root, CoreUi* ui, ConfigurationSelectPageState::Callbacks callbacks,
                          QWidget* parent = nullptr);

  ConfigurationSelectPageState* state() const { return m_state; }
  DeviceListView* listView() const { return m_list; }
  QWidget* recentRow() const { return m_recentRow; }
  QLineEdit* searchBox() const { return m_search; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void redraw();
  void rebuildRecentLinks();

  ConfigurationSelectPageState* m_state;
  QLineEdit* m_search;
  QAction* m_clear;
  QWidget* m_recentRow;
  QHBoxLayout* m_recentLinks;
  QStringList m_shownRecent;
  QList<QLabel*> m_links;
  QList<DeviceFilterChip*> m_chips;
  QStackedLayout* m_body;
  QWidget* m_loading;
  DeviceListView* m_list;
  QLabel* m_empty;
};
