#include <QCoro/QCoroTask>
#include <QPointer>

#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/core_ui.h"
#include "core/app/preferences.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/debug/command_provider.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "ui/api/network_error_handler.h"
#include "ui/link/link_recovery_dialogs.h"
#include "ui/runner/command_progress_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/shell/window_startup.h"

// The main window's start-up run in this process: the root's registrations and when each object is made.
class TestWindowStartupRoot : public QObject {
  Q_OBJECT
 private slots:
  // A technician who chose Chinese last time, starting without a server.
  void initTestCase() { QVERIFY(Preferences::instance().setString(QStringLiteral("common_language"), "zh")); }

  // The window's root holds its objects outermost first. The window outlives its start-up: its pages, which hold
  // the root, go with the start-up, so no event still pending for them (a paint) reaches a page whose root is gone.
  void rootHoldsItsObjectsOutermostFirst() {
    QPointer<QWidget> content;
    {
      WindowStartup startup(testsupport::services());
      testsupport::await(startup.run({QStringLiteral("korvane")}));
      AppRoot* root = testsupport::services().root;
      QVERIFY(root);
      const QStringList expected{"LanguageProvider",
                                 "ApiServiceProvider",
                                 "UserViewModel",
                                 "DeviceModelListViewModel",
                                 "UserFileViewModel",
                                 "DeviceModelViewModel",
                                 "CurrentDeviceProvider",
                                 "ModelstatusListViewModel",
                                 "CommandProvider",
                                 "ConfigManager",
                                 "BluetoothProvider",
                                 "CommunicationManager",
                                 "DeviceConnectionHistoryProvider",
                                 "CommonFlagProvider"};
      QCOMPARE(root->registrationOrder(), expected);

      // Made at once: they exist before any page looks them up.
      QVERIFY(root->isCreated<LanguageProvider>());
      QVERIFY(root->isCreated<CommandProvider>());
      QCOMPARE(root->get<ConfigManager>(), &ConfigManager::instance());
      // Made at first use: the login page needs neither.
      QVERIFY(!root->isCreated<CurrentDeviceProvider>());
      QVERIFY(!root->isCreated<BluetoothProvider>());
      CurrentDeviceProvider* device = root->get<CurrentDeviceProvider>();
      QVERIFY(device);
      QCOMPARE(root->get<CurrentDeviceProvider>(), device);

      // Network failures of server calls reach the dialog.
      QVERIFY(testsupport::services().ui->networkErrorHook() == &NetworkErrorHandler::instance());
      // A lost device link reaches its dialogs.
      QVERIFY(dynamic_cast<LinkRecoveryDialogs*>(CommunicationManager::instance().recovery()));
      // Command runs reach their progress dialog.
      QCOMPARE(CommandProgressDialogManager::instance().presenter(), CommandProgressDialog::presenter());

      // Before any page asks the server, the saved language's built-in texts are there: a dialog opened by the
      // first failing call (the network-error dialog) shows texts, not keys.
      LanguageProvider* language = root->get<LanguageProvider>();
      QCOMPARE(language->currentLanguageCode(), QStringLiteral("zh"));
      QCOMPARE(language->translate(QStringLiteral("gui_networkConnectError")), QStringLiteral("网络连接错误"));
      QCOMPARE(rootText(testsupport::services().root, QStringLiteral("gui_offlineMode")), QStringLiteral("离线模式"));
      content = MainWindow::instance()->content();
      QVERIFY(content);
      content->update();
    }
    QVERIFY(!content);
    QVERIFY(!MainWindow::instance()->content());
    QCoreApplication::sendPostedEvents();
  }
};

KORVANE_TEST_MAIN(TestWindowStartupRoot)
#include "test_window_startup_root.moc"
