#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/app/app_services.h"

class AppTitleBar;
class QAbstractButton;
class CommonFlagProvider;
class DeviceConnectionPageState;
class Navigator;
class PageHeader;
class ToggleSwitch;

// The page of "/connection": title bar, a header with the way back home, the page title and the switch
// between the wired and the Bluetooth tab, and the selected tab below. The tab not shown is discarded, so
// coming back to the wired tab loads it anew. While the page exists it follows the window's maximise and
// restore.
class DeviceConnectionPage : public QWidget {
  Q_OBJECT
 public:
  using LanguageSwitch = std::function<void(const QString& code)>;

  // The page's smallest layout, title bar included.
  static constexpr int kMinContentWidth = 880;
  static constexpr int kMinContentHeight = 700;

  DeviceConnectionPage(const AppServices& services, const QString& language, LanguageSwitch onLanguageChange,
                       QWidget* parent = nullptr);

  DeviceConnectionPageState* state() const { return m_state; }
  QString language() const { return m_language; }
  AppTitleBar* titleBar() const { return m_titleBar; }
  ToggleSwitch* tabSwitch() const { return m_switch; }
  // The wired tab's view or the Bluetooth tab's body.
  QWidget* tabBody() const { return m_tab; }
  // How far the tab switch is moved left of the middle of its area, so it sits in the middle of the page.
  double switchShift() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QWidget* buildHeader();
  void _buildToggleSwitch();
  void showTab();
  void onStateChanged();
  void placeSwitch();
  void logout();
  void retranslate();
  Navigator* navigator() const;

  // Kept for the tabs the page makes.
  AppServices m_services;
  QString m_language;
  LanguageSwitch m_onLanguageChange;
  QPointer<CommonFlagProvider> m_flags;
  DeviceConnectionPageState* m_state;
  QPointer<QWidget> m_window;
  QWidget* m_content;
  AppTitleBar* m_titleBar;
  QAbstractButton* m_back = nullptr;
  PageHeader* m_header = nullptr;
  QWidget* m_switchArea = nullptr;
  ToggleSwitch* m_switch = nullptr;
  QWidget* m_tabArea;
  QWidget* m_tab = nullptr;
  int m_shownTab = -1;
  QPoint m_pressPos;
  bool m_dragArmed = false;
};
