#pragma once
#include <qcoro/qcorotask.h>
#include <QStringList>

#include "core/account/developer_settings_page_state.h"
#include "core/app/app_services.h"
#include "ui/settings/settings_panel.h"

class AppRoot;
class CommonButton;
class KitButton;
class QLabel;
class QLineEdit;
class QStackedLayout;

// The hidden page of the server connection's settings, pushed over the login page by a double tap on its logo:
// the address, prefix, time-outs and switches are edited, saved (then the page closes) or reset to the defaults;
// it also leads to the multi-window lab page, shows the screens and the version, whose tap opens the update
// settings. Its texts are fixed.
class DeveloperSettingsPage : public SettingsPanel {
  Q_OBJECT
 public:
  // services: the window's, handed to the pages this one opens. confirmReset asks before a reset; without one the
  // page's own dialog asks.
  explicit DeveloperSettingsPage(const AppServices& services, DeveloperSettingsPageState::Question confirmReset = {},
                                 QWidget* parent = nullptr);

  DeveloperSettingsPageState* state() const { return m_state; }
  // The lines of the screen section: the primary display, every display, the cursor.
  static QStringList screenLines();

 private:
  void render();
  void refillInputs();
  void editFields();
  QCoro::Task<void> save();
  QCoro::Task<void> reset();
  static QCoro::Task<bool> askReset(QWidget* parent, AppRoot* root);
  void toggleScreenInformation();
  void openRoute(QWidget* page);

  AppServices m_services;
  DeveloperSettingsPageState* m_state;
  DeveloperSettingsPageState::Question m_confirmReset;
  QStackedLayout* m_stack;
  QWidget* m_spinnerPage;
  QWidget* m_content;
  QLineEdit* m_baseUrl;
  QLineEdit* m_apiPrefix;
  QLineEdit* m_connectTimeout;
  QLineEdit* m_receiveTimeout;
  KitButton* m_logging;
  KitButton* m_debug;
  KitButton* m_offline;
  KitButton* m_screenHeader;
  QWidget* m_screenBody;
  QLabel* m_screenText;
  KitButton* m_version;
  QLabel* m_updateTime;
};
