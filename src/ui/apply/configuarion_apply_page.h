#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/app/app_services.h"
#include "core/apply/configuarion_apply_page_state.h"
#include "ui/kit/window_move_drag.h"

class AppRoot;
class CommunicationManager;
class ConfigAppBar;
class CurrentDeviceProvider;
class Navigator;
class QScrollArea;
class QVBoxLayout;

// The page of "/configuration-apply": writes the configuration file of CurrentDeviceProvider into device after
// device. Bluetooth apply shows the Bluetooth tab in configuration mode; serial apply shows the driver or connection
// card, the illustration, the instruction and the start or connect button, all drawn from the page's state.
class ConfiguarionApplyPage : public QWidget {
  Q_OBJECT
 public:
  using LanguageSwitch = std::function<void(const QString& code)>;

  // The state works with the window's services (ConfiguarionApplyPageState::servicesOf) and the system's ports.
  ConfiguarionApplyPage(const AppServices& services, const QString& language, LanguageSwitch onLanguageChange,
                        QWidget* parent = nullptr);
  // The state works with state; logout reaches the window's root and link through services.
  ConfiguarionApplyPage(const AppServices& services, ConfiguarionApplyPageState::Services state,
                        const QString& language, LanguageSwitch onLanguageChange, QWidget* parent = nullptr);
  ~ConfiguarionApplyPage() override;

  ConfiguarionApplyPageState* state() const { return m_state; }
  QString language() const { return m_language; }
  // The title bar's language menu.
  void changeLanguage(const QString& code);
  ConfigAppBar* appBar() const { return m_bar; }
  // The Bluetooth tab's content, or the serial body's column.
  QWidget* body() const { return m_body; }

  // The ways out: the bar's back arrow, "gui_endConfig" and the user menu's logout.
  void goBack();
  void endConfiguration();
  void logout();

 signals:
  // "gui_connection": the technician asks to connect the device on the chosen port (the state's _tryConnection).
  void connectRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  // The record table follows the window's width.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildBar();
  void scheduleRedraw();
  void redraw();
  QWidget* buildSerialContent();
  QWidget* buildStatusCard(QWidget* parent);
  QWidget* _buildDriverStatusWidget(QWidget* parent);
  QWidget* _buildConnectStatusWidget(QWidget* parent);
  QWidget* buildConnectionCard(QWidget* parent);
  QWidget* buildPickers(QWidget* parent);
  QWidget* buildActionArea(QWidget* parent);
  QWidget* _buildConfigurationRecordsList(QWidget* parent);
  Navigator* navigator() const;
  std::function<void()> afterEvent(std::function<void()> action);

  // The window's; its title bar's.
  AppServices m_services;
  QString m_language;
  LanguageSwitch m_onLanguageChange;
  QPointer<AppRoot> m_root;
  CommunicationManager* m_processLink;
  QPointer<CurrentDeviceProvider> m_devices;
  ConfiguarionApplyPageState* m_state;
  QVBoxLayout* m_column;
  ConfigAppBar* m_bar = nullptr;
  QScrollArea* m_scroll = nullptr;
  QWidget* m_body = nullptr;
  bool m_redrawPending = false;
  WindowMoveDrag m_drag;
};
