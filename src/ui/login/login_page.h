#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/app/app_services.h"
#include "ui/kit/window_move_drag.h"

class CoreUi;
class CommonButton;
class LanguageProvider;
class LoginPageState;
class Navigator;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QWindow;

// The first page of the main window: account login to the configuration server, the guest (offline) entry, the
// interface language and the calculator window, in a white login-sized panel. It draws LoginPageState and
// forwards input to it.
class LoginPage : public QWidget {
  Q_OBJECT
 public:
  using LanguageSwitch = std::function<void(const QString& code)>;

  static constexpr int kPanelWidth = 440;
  static constexpr int kPanelHeight = 546;

  // services: the window's, handed to the page's state.
  LoginPage(const AppServices& services, const QString& languageCode, LanguageSwitch onLanguageChange,
            QWidget* parent = nullptr);
  ~LoginPage() override;

  LoginPageState* state() const { return m_state; }
  // The language menu as it opens now (null while closed).
  QMenu* languageMenu() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void build();
  void redraw();
  void openLanguageMenu();
  void openRoute(const QString& name);
  void openDeveloperSettings();
  void fixWindow();
  void keepWindowNormal(Qt::WindowState state);
  Navigator* navigator() const;

  AppServices m_services;
  LoginPageState* m_state;
  // The screen whose window the page keeps at its login size.
  CoreUi* m_screen;
  QPointer<LanguageProvider> m_languageProvider;
  QLabel* m_accountLabel = nullptr;
  QLabel* m_passwordLabel = nullptr;
  QWidget* m_accountField = nullptr;
  QWidget* m_passwordField = nullptr;
  QLineEdit* m_accountEdit = nullptr;
  QLineEdit* m_passwordEdit = nullptr;
  QAbstractButton* m_eyeButton = nullptr;
  QCheckBox* m_remember = nullptr;
  QLabel* m_failureLabel = nullptr;
  CommonButton* m_loginButton = nullptr;
  CommonButton* m_guestButton = nullptr;
  QWidget* m_loginSpinner = nullptr;
  QWidget* m_guestSpinner = nullptr;
  QAbstractButton* m_languageButton = nullptr;
  QPointer<QMenu> m_languageMenu;
  QPointer<QWindow> m_watchedWindow;
  WindowMoveDrag m_windowDrag;
  bool m_shown = false;
  bool m_busyShown = false;
};
