#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "support/toast_log.h"
#include "ui/device/common_error_dialog.h"
#include "ui/device/delete_dialog.h"
#include "ui/device/dialog_service.h"
#include "ui/device/disconnect_dialog.h"
#include "ui/device/factory_reset_dialog.h"
#include "ui/device/restart_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/restart_dialog.h"
#include "ui/link/link_recovery_dialogs.h"
#include "ui/shell/navigator.h"

Q_DECLARE_METATYPE(std::optional<bool>)

// The device panel's dialogs over a window with a navigator, the real restart countdown and the device
// simulator: what each confirmation sends, where the disconnect leads, and what the generic dialogs give.
namespace {
CommunicationManager& manager() { return CommunicationManager::instance(); }

template <typename T>
T* openDialog(QWidget* window) {
  T* dialog = nullptr;
  const bool shown = QTest::qWaitFor([&] { return (dialog = window->findChild<T*>()) && dialog->isVisible(); }, 2000);
  return shown ? dialog : nullptr;
}

// The simulator's ST900 with its prefix and suffix, which go with a restart whatever prefixSuffixEnabled says (0).
DeviceItemPtr st900() {
  auto device = std::make_shared<DeviceItem>();
  device->modelCode = QStringLiteral("ST900");
  device->prefixSuffixEnabled = 0;
  device->commandPrefix = QStringLiteral("*ST,");
  device->commandSuffix = QStringLiteral("#");
  return device;
}

QString lastToast(const testsupport::ToastLog& toasts) {
  return toasts.texts.isEmpty() ? QString() : toasts.texts.last();
}
}  // namespace

class TestDeviceDialogs : public QObject {
  Q_OBJECT
 private:
  AppRoot m_root;
  CommonFlagProvider m_flags;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  LanguageProvider m_language{testsupport::services()};
  ToastNotificationManager m_toasts;
  // Every toast shown, however short its (scaled) life.
  testsupport::ToastLog m_toastLog{m_toasts};
  LinkRecoveryDialogs m_recovery{CommunicationManager::instance(), &m_root};
  std::unique_ptr<testsupport::SimulatedLinks> m_links;
  QWidget m_window;
  Navigator* m_navigator = nullptr;

  QString text(const char* key) { return m_language.translate(QString::fromLatin1(key)); }
  // Waits for the countdown and lets it run out, then presses its OK button.
  bool finishCountdown(int showWithinMs = 3000) {
    if (!QTest::qWaitFor([this] { return kit::RestartDialog::isShowing(&m_window); }, showWithinMs)) return false;
    kit::RestartDialog* countdown = kit::RestartDialog::current(&m_window);
    if (!QTest::qWaitFor([&] { return countdown->state() == kit::RestartDialog::RestartDialogState::completed; }, 5000))
      return false;
    QTest::mouseClick(countdown->okButton(), Qt::LeftButton);
    return QTest::qWaitFor([] { return !manager().isRestartDialogShowing(); }, 5000);
  }

 private slots:
  void initTestCase() {
    clock_source::setTimeScale(0.01);
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    testsupport::coreUi().toastStack = &m_toasts;
    m_navigator = new Navigator([](const QString& name) { return new QLabel(name); }, &m_window);
    auto* layout = new QVBoxLayout(&m_window);
    layout->addWidget(m_navigator);
    m_window.resize(900, 600);
    m_window.show();
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/st900.json"));
    QVERIFY(m_links->start());
  }
  void cleanupTestCase() {
    testsupport::coreUi().recovery = nullptr;
    m_links.reset();
    testsupport::coreUi().toastStack = nullptr;
    testsupport::setRoot(nullptr);
  }
  void init() {
    testsupport::coreUi().recovery = &m_recovery;
    m_devices.setCurrentDevice(nullptr);
  }
  void cleanup() {
    testsupport::await(manager().disconnect());
    if (QTest::currentTestFunction() == QByteArrayLiteral("countdownFollowsTheDevicesAnswer")) {
      QVERIFY(m_links->sim().plugAsModel(QStringLiteral("tests/fixtures/device/st900.json")));
    }
  }

  // The command goes with the device's prefix and suffix whatever prefixSuffixEnabled says, bare without a device,
  // and the countdown follows.
  void confirmationsSendThenCountDown_data() {
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<QString>("sent");
    QTest::newRow("factory reset, prefixSuffixEnabled 0") << false << true << "*ST,FACTORY#";
    QTest::newRow("factory reset without a device") << false << false << "FACTORY";
    QTest::newRow("restart") << true << true << "*ST,RESET#";
  }
  void confirmationsSendThenCountDown() {
    QFETCH(bool, restart);
    QFETCH(bool, withDevice);
    QFETCH(QString, sent);
    if (withDevice) m_devices.setCurrentDevice(st900());
    QVERIFY(m_links->setUpSerial());
    const qsizetype before = m_links->sim().received().size();
    ConfirmDialog* dialog = nullptr;
    if (restart) {
      DialogService::showRestartDialog(testsupport::services(), m_navigator);
      dialog = openDialog<device::RestartDialog>(&m_window);
      QVERIFY(dialog);
      QCOMPARE(dialog->titleLabel()->text(), text("gui_restartDevice"));
      testsupport::saveScreenshot(&m_window, "device_restart_dialog");
    } else {
      DialogService::showFactoryResetDialog(testsupport::services(), m_navigator);
      dialog = openDialog<FactoryResetDialog>(&m_window);
      QVERIFY(dialog);
      QCOMPARE(dialog->confirmButton()->options().backgroundColor, CommonButton::danger({}).backgroundColor);
      if (withDevice) testsupport::saveScreenshot(&m_window, "factory_reset_dialog");
    }
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QVERIFY(m_links->sim().waitForReceived(before + sent.size() + 2));
    QCOMPARE(m_links->sim().received().mid(before), sent.toLatin1() + "\r\n");
    QVERIFY(finishCountdown());
  }

  // The countdown waits for the device's answer within the reply window: a reply the run's rules judge a failure
  // shows that failure and starts no countdown, the link left up as it was; silence (a device that restarts at once
  // and drops its port) counts down and reopens the port, as a success does (confirmationsSendThenCountDown).
  void countdownFollowsTheDevicesAnswer_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("refusal");  // empty: the countdown follows
    const QString refusing = QStringLiteral("tests/fixtures/device/st900_refuses_restart.json");
    const QString silent = QStringLiteral("tests/fixtures/device/st900_restarts_silently.json");
    QTest::newRow("restart answered ERROR") << refusing << true << "ERROR";
    QTest::newRow("factory reset answered FACTORY FAILED#") << refusing << false << "FACTORY FAILED#";
    QTest::newRow("restart without a reply") << silent << true << "";
    QTest::newRow("factory reset without a reply") << silent << false << "";
  }
  void countdownFollowsTheDevicesAnswer() {
    QFETCH(QString, model);
    QFETCH(bool, restart);
    QFETCH(QString, refusal);
    m_devices.setCurrentDevice(st900());
    QVERIFY(m_links->sim().plugAsModel(model));
    QVERIFY(m_links->setUpSerial());
    const qsizetype before = m_links->sim().received().size();
    const qsizetype toastsBefore = m_toastLog.texts.size();
    ConfirmDialog* dialog = nullptr;
    if (restart) {
      DialogService::showRestartDialog(testsupport::services(), m_navigator);
      dialog = openDialog<device::RestartDialog>(&m_window);
    } else {
      DialogService::showFactoryResetDialog(testsupport::services(), m_navigator);
      dialog = openDialog<FactoryResetDialog>(&m_window);
    }
    QVERIFY(dialog);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    const QByteArray sent = restart ? "*ST,RESET#\r\n" : "*ST,FACTORY#\r\n";
    QVERIFY(m_links->sim().waitForReceived(before + sent.size()));
    QCOMPARE(m_links->sim().received().mid(before), sent);
    if (refusal.isEmpty()) {
      // The reply window passes in silence first.
      QVERIFY(finishCountdown(10000));
      QVERIFY2(QTest::qWaitFor([] { return manager().state() == LinkState::connected; }, 5000),
               qPrintable(linkStateText(manager().state())));
      QCOMPARE(m_toastLog.texts.mid(toastsBefore), QStringList());
      return;
    }
    const QString shown = m_language.translate(restart ? "gui_restartRefused" : "gui_factoryResetRefused", {refusal});
    QVERIFY2(QTest::qWaitFor([&] { return m_toastLog.texts.size() > toastsBefore; }, 8000),
             qPrintable(QStringLiteral("no toast; countdown shown: %1").arg(kit::RestartDialog::isShowing(&m_window))));
    QCOMPARE(m_toastLog.texts.mid(toastsBefore), QStringList{shown});
    QVERIFY(!kit::RestartDialog::isShowing(&m_window));
    QVERIFY(!manager().isRestartDialogShowing());
    QCOMPARE(linkStateText(manager().state()), linkStateText(LinkState::connected));
  }

  // A refused command shows the error toast and opens no countdown.
  void refusedCommandOpensNoCountdown_data() {
    QTest::addColumn<bool>("restart");
    QTest::newRow("factory reset") << false;
    QTest::newRow("restart") << true;
  }
  void refusedCommandOpensNoCountdown() {
    QFETCH(bool, restart);
    QVERIFY(!manager().isConnected());
    testsupport::await(restart ? DialogService::_restart(testsupport::services(), m_navigator)
                               : DialogService::_factoryReset(testsupport::services(), m_navigator));
    QCOMPARE(lastToast(m_toastLog), text("gui_someCommandsFailedPleaseRetry"));
    QTest::qWait(50);
    QVERIFY(!kit::RestartDialog::isShowing(&m_window));
    QVERIFY(!manager().isRestartDialogShowing());
  }

  // Confirming closes the link, clears the flags and replaces the panel by "/connection", also when a dismissal
  // comes while the link is being closed.
  void disconnectLeavesForTheConnectionPage_data() {
    QTest::addColumn<bool>("bluetooth");
    QTest::addColumn<QString>("title");
    QTest::newRow("serial") << false << "gui_disconnectSerialport";
    QTest::newRow("bluetooth") << true << "gui_disconnectBluetooth";
  }
  void disconnectLeavesForTheConnectionPage() {
    QFETCH(bool, bluetooth);
    QFETCH(QString, title);
    QVERIFY(bluetooth ? m_links->setUpBluetooth() : m_links->setUpSerial());
    m_navigator->pushNamedAndRemoveAll(QStringLiteral("/home"));
    m_navigator->pushNamed(QStringLiteral("/devicePanel"));
    m_flags.setHasConfigChanged(true);
    DialogService::showDisconnectDialog(testsupport::services(), m_navigator);
    auto* dialog = openDialog<DisconnectDialog>(&m_window);
    QVERIFY(dialog);
    QCOMPARE(dialog->titleLabel()->text(), m_language.translate(title));
    if (!bluetooth) testsupport::saveScreenshot(&m_window, "disconnect_dialog");
    QPointer<DisconnectDialog> guard(dialog);
    // A dismissal that comes while the link is being closed.
    bool dismissedMidway = false;
    const auto midway = connect(&manager(), &CommunicationManager::changed, dialog, [&] {
      if (!guard || !guard->isDisconnecting()) return;
      guard->reject();
      dismissedMidway = guard->isVisible();
    });
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return m_navigator->routeNames() == QStringList({"/home", "/connection"}); }, 5000));
    disconnect(midway);
    QVERIFY(dismissedMidway);
    QVERIFY(!manager().isConnected());
    QVERIFY(!m_flags.hasConfigChanged());
    QVERIFY(QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 2000));
  }

  void cancelClosesWithoutSending() {
    QVERIFY(m_links->setUpSerial());
    const qsizetype before = m_links->sim().received().size();
    DialogService::showFactoryResetDialog(testsupport::services(), m_navigator);
    auto* dialog = openDialog<FactoryResetDialog>(&m_window);
    QVERIFY(dialog);
    QPointer<FactoryResetDialog> guard(dialog);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 2000));
    QTest::qWait(50);
    QCOMPARE(m_links->sim().received().size(), before);
    QVERIFY(!manager().isRestartDialogShowing());
  }

  void deleteDialogResults_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<std::optional<bool>>("result");
    QTest::newRow("confirm") << "confirm" << std::optional<bool>(true);
    QTest::newRow("cancel") << "cancel" << std::optional<bool>(false);
    QTest::newRow("dismissed") << "dismiss" << std::optional<bool>();
  }
  void deleteDialogResults() {
    QFETCH(QString, way);
    QFETCH(std::optional<bool>, result);
    QCoro::Task<std::optional<bool>> task = DeleteDialog::show(&m_root, m_navigator);
    auto* dialog = openDialog<DeleteDialog>(&m_window);
    QVERIFY(dialog);
    if (way == QLatin1String("confirm")) {
      testsupport::saveScreenshot(&m_window, "delete_dialog");
      QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    } else if (way == QLatin1String("cancel")) {
      QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    } else {
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
    QVERIFY(QTest::qWaitFor([&] { return task.isReady(); }, 2000));
    QCOMPARE(testsupport::await(std::move(task)), result);
  }

  // The file list's question names the file it deletes; without a name it keeps the general warning.
  void deleteDialogNamesTheFile() {
    const auto texts = [](DeleteDialog& dialog) {
      QStringList all;
      for (QLabel* label : dialog.findChildren<QLabel*>()) all << label->text();
      return all;
    };
    DeleteDialog named(&m_root, &m_window, QStringLiteral("fleet.json"));
    QVERIFY(texts(named).contains(m_language.translate("gui_deleteNamedConfigWarning", {"fleet.json"})));
    QVERIFY(texts(named).join('\n').contains("\"fleet.json\""));
    named.QDialog::show();
    QVERIFY(QTest::qWaitForWindowExposed(&named));
    testsupport::saveScreenshot(&named, "delete_dialog_named");
    named.hide();
    DeleteDialog general(&m_root, &m_window);
    QVERIFY(texts(general).contains(text("gui_deleteConfigWarning")));
  }

  void commonErrorDialogTips_data() {
    QTest::addColumn<QStringList>("tips");
    QTest::newRow("with tips") << QStringList{"Check the cable", "Restart the device and this tool"};
    QTest::newRow("without tips") << QStringList{};
  }
  void commonErrorDialogTips() {
    QFETCH(QStringList, tips);
    auto* dialog =
        new CommonErrorDialog(QStringLiteral("Import failed"), QStringLiteral("The file is not a configuration file."),
                              QStringLiteral("Try this:"), tips, QStringLiteral("OK"), &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CommonErrorDialog> guard(dialog);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->findChild<QWidget*>("divider") != nullptr, !tips.isEmpty());
    QCOMPARE(dialog->findChild<QLabel*>("tipsTitle") != nullptr, !tips.isEmpty());
    QCOMPARE(dialog->findChildren<QLabel*>("tip").size(), tips.size());
    testsupport::saveScreenshot(&m_window, tips.isEmpty() ? "common_error_dialog_no_tips" : "common_error_dialog_tips");
    QTest::mouseClick(dialog->button(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !guard; }, 2000));
  }
};

KORVANE_TEST_MAIN(TestDeviceDialogs)
#include "support/service_set.h"
#include "test_device_dialogs.moc"
