#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/app/app_services.h"
#include "core/device/left_sidebar_state.h"
#include "ui/device/common_button_widget.h"

class CachedImageView;
class LanguageProvider;
class QScrollArea;
class QVBoxLayout;

// The resizable column of the device panel: device header, device actions, configuration actions and the
// configuration menu, in a wide, narrow or collapsed layout chosen by dragging its right edge. The file editor
// shows it reduced to a title and the menu. The logic is LeftSidebarState's; this draws it and forwards input.
class LeftSidebarWidget : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    int navIndex = 0;
    int selectedIndex = -1;
    std::function<void(int)> onSelect;
    WidgetKey moreButtonKey;
    int topLeftRadius = 8;
  };

  LeftSidebarWidget(const AppServices& services, Options options, QWidget* parent = nullptr);
  ~LeftSidebarWidget() override;

  LeftSidebarState& state() { return *m_state; }
  // The host's selection after each one; width, drag, lock and device image stay.
  void setSelectedIndex(int index);

  void selectConfigItem(int index) { m_state->selectConfigItem(index); }
  QCoro::Task<QString> selectAllConfigItemsWaitFlag() { return m_state->selectAllConfigItemsWaitFlag(); }

  // The actions (the buttons call these).
  void disconnectDevice();
  void restartDevice();
  void openDebug();
  // Save as: the wide layout first visits every configuration page (the store then holds what the device holds).
  void saveAs(bool narrow);
  // Import; a confirmed import sends the imported configuration commands.
  void importConfig();
  void showMoreOptions();
  void _showMoreOptionsMenu();
  // The open more-options layer; nullptr when none.
  QWidget* moreOptionsLayer() const { return m_moreLayer; }
  // The device image made at the first redraw that showed the header.
  QWidget* deviceIcon() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void onStateChanged();
  void rebuild();
  void updateLooks();
  QWidget* buildHeader(LeftSidebarState::WidthClass widthClass);
  QWidget* buildDeviceActions(bool narrow);
  QWidget* buildConfigActions(bool narrow);
  QWidget* buildMenu(bool narrow);
  QWidget* buildDivider();
  QWidget* buildTitle(const QString& key);
  CommonButtonWidget* actionButton(const QString& label, const QString& icon, std::function<void()> onTap, bool narrow,
                                   const WidgetKey& key = {});
  // Runs an action unless a selection settles or a page queries.
  std::function<void()> blocked(std::function<void()> action);
  QString translate(const QString& key) const;
  QString structureKey() const;
  static QCoro::Task<void> importAndApply(QPointer<LeftSidebarWidget> self);

  AppServices m_services;
  Options m_options;
  LeftSidebarState* m_state;
  LanguageProvider* m_language;
  QVBoxLayout* m_column;
  QWidget* m_content = nullptr;
  QWidget* m_edge = nullptr;
  QPointer<CachedImageView> m_deviceIcon;
  int m_deviceIconSize = 0;
  QString m_builtStructure;
  QList<QWidget*> m_rows;
  QPointer<QWidget> m_moreLayer;
};
