#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/app/app_services.h"
#include "core/device/device_panel_page_state.h"
#include "ui/device/common_button_widget.h"
#include "ui/kit/window_move_drag.h"

class AppRoot;
class AppTitleBar;
class BaseConfigPage;
class LeftSidebarWidget;
class PrimaryNavWidget;
class QHBoxLayout;

// The work page once a device is connected or configuration files are handled: the title bar, the
// navigation rail, at rail index 0 the sidebar with the configuration menu and the content area of the selected
// row (device status, a configuration page, the custom commands), at rail index 1 the configuration-file list.
// The menu, the selection and the rail index are DevicePanelPageState's; this draws them.
class DevicePanelPage : public QWidget {
  Q_OBJECT
 public:
  using LanguageSwitch = std::function<void(const QString& code)>;
  // The work window's own size (1120 × 700): the rail, sidebar and pages give way down to it, so a scroll bar
  // shows only in a smaller window; a larger one gives them its whole size.
  static constexpr int kMinWidth = 1120;
  static constexpr int kMinHeight = 700;

  DevicePanelPage(const AppServices& services, const QString& language, LanguageSwitch onLanguageChange,
                  int initialNavIndex, QWidget* parent = nullptr);

  DevicePanelPageState& state() { return *m_state; }
  QString language() const { return m_language; }
  AppTitleBar* titleBar() const { return m_titleBar; }
  PrimaryNavWidget* rail() const;
  LeftSidebarWidget* sidebar() const;
  // What the content area shows now.
  QWidget* content() const { return m_content; }

  // The title bar's language change: a new menu build (not awaited), then the route's callback.
  void changeLanguage(const QString& code);
  // Logout: flags reset, login-sized window, the link dropped and "/login" as the only route.
  void _backToLogin();
  void _handleFileDrop(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void layOut();
  // A new language: the shown pages that draw their texts once are drawn again in it.
  void relabel();
  void showContent();
  QWidget* _buildContentArea();

  AppServices m_services;
  AppRoot& m_root;
  QString m_language;
  LanguageSwitch m_onLanguageChange;
  DevicePanelPageState* m_state;
  AppTitleBar* m_titleBar;
  QHBoxLayout* m_row;
  QPointer<PrimaryNavWidget> m_rail;
  QPointer<QWidget> m_railSpace;
  QPointer<LeftSidebarWidget> m_sidebar;
  QPointer<QWidget> m_content;
  QPointer<BaseConfigPage> m_configPage;
  QPointer<QWidget> m_fileList;
  DevicePanelPageState::Content m_contentKind = DevicePanelPageState::Content::deviceInfo;
  quint64 m_shownSelections = 0;
  int m_shownNavIndex = -1;
  bool m_shownRail = false;
  WidgetKey m_moreButtonKey = std::make_shared<QPointer<QWidget>>();
  WindowMoveDrag m_moveDrag;
  bool m_started = false;
  QString m_shownLanguage;
};
