#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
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
#include "core/util/json.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/reply_window_scale.h"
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
#include "ui/link/connection_failed_dialog.h"
#include "ui/link/link_recovery_dialogs.h"
#include "ui/link/reconnect_dialog.h"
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
  QTemporaryDir m_pieces;

  QString text(const char* key) { return m_language.translate(QString::fromLatin1(key)); }
  // Waits for the countdown and lets it run out, then presses its OK button; end: the text the end showed.
  bool finishCountdown(int showWithinMs = 3000, QString* end = nullptr) {
    if (!QTest::qWaitFor([this] { return kit::RestartDialog::isShowing(&m_window); }, showWithinMs)) return false;
    kit::RestartDialog* countdown = kit::RestartDialog::current(&m_window);
    if (!QTest::qWaitFor([&] { return countdown->state() == kit::RestartDialog::RestartDialogState::completed; }, 5000))
      return false;
    if (end) *end = countdown->completedText()->text();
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
    // The retry cycle's dialogs open over the navigator.
    testsupport::coreUi().navigatorSource = [this]() -> QObject* { return m_navigator; };
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/st900.json"));
    QVERIFY(m_links->start());
  }
  void cleanupTestCase() {
    testsupport::coreUi().navigatorSource = {};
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
    const QByteArray test = QTest::currentTestFunction();
    if (test == "bluetoothRefusalInPieces") {
      m_links.reset();
      m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/st900.json"));
      QVERIFY(m_links->start());
    } else if (test == "countdownFollowsTheDevicesAnswer" || test == "portLostWhileTheRestartEndShows") {
      QCOMPARE(m_links->sim().control(QStringLiteral("delay 0"), QStringLiteral("ok")), QStringLiteral("ok delay"));
      QVERIFY(m_links->sim().plugAsModel(QStringLiteral("tests/fixtures/device/st900.json")));
    }
  }

  // A copy of a simulator model that writes its replies in pieces of 3 bytes, 60 ms apart.
  QString inPieces(const QString& model) {
    Json script = json::parse(testsupport::readFile(testsupport::sourcePath(model)));
    script["chunkSize"] = 3;
    script["chunkGapMs"] = 60;
    const QString path = m_pieces.filePath(QFileInfo(model).fileName());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QString();
    file.write(QByteArray::fromStdString(script.dump()));
    return path;
  }

  // Opens the restart or factory-reset confirmation and confirms it.
  void confirm(bool restart) {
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

  // The countdown waits for the device's answer within the reply window, judged whole however it comes (at once,
  // 2 s late, in pieces of 3 bytes 60 ms apart): a reply the run's rules judge a failure shows that failure, and one
  // they neither accept nor refuse, or one still without its end when the window closes, shows what the device
  // answered; neither starts a countdown, and the link stays up as it was. A success, or silence (a device that
  // restarts at once and drops its port), counts down and reopens the port; the end says the device restarted once it
  // is back, and that it did not come back otherwise.
  void countdownFollowsTheDevicesAnswer_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("pieces");
    QTest::addColumn<QString>("toastKey");  // empty: the countdown follows and ends with this text
    QTest::addColumn<QString>("text");      // the toast's "{0}", or the countdown's end
    QTest::addColumn<int>("lateMs");        // every reply this much later than the model says
    const QString refusing = QStringLiteral("tests/fixtures/device/st900_refuses_restart.json");
    const QString late = QStringLiteral("tests/fixtures/device/st900_late_error.json");
    const QString garbage = QStringLiteral("tests/fixtures/device/st900_restart_garbage.json");
    const QString cut = QStringLiteral("tests/fixtures/device/st900_restart_cut.json");
    const QString silent = QStringLiteral("tests/fixtures/device/st900_restarts_silently.json");
    const QString accepting = QStringLiteral("tests/fixtures/device/st900.json");
    const QString neverBack = QStringLiteral("tests/fixtures/device/st900_restart_never_back.json");
    const QString echoing = QStringLiteral("tests/fixtures/device/st900_restart_echoes.json");
    for (const bool pieces : {false, true}) {
      const QString how = pieces ? QStringLiteral(" in pieces") : QString();
      const auto row = [&how](const char* name) { return (QString::fromLatin1(name) + how).toUtf8(); };
      QTest::newRow(row("restart answered ERROR").constData()) << refusing << true << pieces << "gui_restartRefused"
                                                               << "ERROR" << 0;
      QTest::newRow(row("factory reset answered FACTORY FAILED#").constData())
          << refusing << false << pieces << "gui_factoryResetRefused"
          << "FACTORY FAILED" << 0;
      QTest::newRow(row("restart answered ERROR 2 s late").constData())
          << late << true << pieces << "gui_restartRefused"
          << "ERROR" << 0;
      QTest::newRow(row("factory reset answered ERROR 2 s late").constData())
          << late << false << pieces << "gui_factoryResetRefused"
          << "ERROR" << 0;
      QTest::newRow(row("restart answered garbage").constData())
          << garbage << true << pieces << "gui_restartUnconfirmed"
          << "%$Zq.~" << 0;
      QTest::newRow(row("factory reset answered garbage").constData())
          << garbage << false << pieces << "gui_factoryResetUnconfirmed"
          << "%$Zq.~" << 0;
      // An answer no refusal that never got its end: the device answered, it was not silent.
      QTest::newRow(row("restart answered without a line end").constData())
          << cut << true << pieces << "gui_restartUnconfirmed"
          << "REBOOT PENDING" << 0;
      QTest::newRow(row("factory reset answered without a line end").constData())
          << cut << false << pieces << "gui_factoryResetUnconfirmed"
          << "REBOOT PENDING" << 0;
      QTest::newRow(row("restart answered RESET OK#").constData()) << accepting << true << pieces << ""
                                                                   << "gui_restartSuccessful" << 0;
      // An echo of the command, bare or as sent, is no answer: the OK after it is.
      QTest::newRow(row("restart echoed, then OK").constData()) << echoing << true << pieces << ""
                                                                << "gui_restartSuccessful" << 0;
      QTest::newRow(row("factory reset echoed as sent, then OK").constData()) << echoing << false << pieces << ""
                                                                              << "gui_restartSuccessful" << 0;
    }
    // Answers late within the reply window are the same answers.
    QTest::newRow("restart answered RESET OK# 1.5 s late") << accepting << true << false << ""
                                                           << "gui_restartSuccessful" << 1500;
    QTest::newRow("factory reset answered FACTORY FAILED# 4.5 s late")
        << refusing << false << false << "gui_factoryResetRefused"
        << "FACTORY FAILED" << 4500;
    QTest::newRow("restart without a reply") << silent << true << false << ""
                                             << "gui_restartSuccessful" << 0;
    QTest::newRow("factory reset without a reply") << silent << false << false << ""
                                                   << "gui_restartSuccessful" << 0;
    QTest::newRow("restart of a device that never comes back") << neverBack << true << false << ""
                                                               << "gui_restartNotBack" << 0;
    QTest::newRow("factory reset of a device that never comes back") << neverBack << false << false << ""
                                                                     << "gui_restartNotBack" << 0;
  }
  void countdownFollowsTheDevicesAnswer() {
    QFETCH(QString, model);
    QFETCH(bool, restart);
    QFETCH(bool, pieces);
    QFETCH(QString, toastKey);
    QFETCH(QString, text);
    QFETCH(int, lateMs);
    // A device that answers at once or never leaves its answer's window to pass: shortened; one late within it
    // keeps it whole.
    const bool late = lateMs > 0 || model.endsWith(QStringLiteral("st900_late_error.json"));
    const testsupport::ReplyWindowScale windows(late ? 1.0 : 0.3);
    m_devices.setCurrentDevice(st900());
    QVERIFY(m_links->sim().plugAsModel(pieces ? inPieces(model) : model));
    QCOMPARE(m_links->sim().control(QStringLiteral("delay %1").arg(lateMs), QStringLiteral("ok")),
             QStringLiteral("ok delay"));
    QVERIFY(m_links->setUpSerial());
    const qsizetype before = m_links->sim().received().size();
    const qsizetype toastsBefore = m_toastLog.texts.size();
    confirm(restart);
    const QByteArray sent = restart ? "*ST,RESET#\r\n" : "*ST,FACTORY#\r\n";
    QVERIFY(m_links->sim().waitForReceived(before + sent.size()));
    QCOMPARE(m_links->sim().received().mid(before), sent);
    if (toastKey.isEmpty()) {
      // A silent device lets the reply window pass first.
      QString end;
      QVERIFY(finishCountdown(10000, &end));
      QCOMPARE(end, this->text(qPrintable(text)));
      QCOMPARE(m_toastLog.texts.mid(toastsBefore), QStringList());
      if (text == QLatin1String("gui_restartNotBack")) {
        // The retry cycle takes over: three attempts, then the failed dialog.
        QVERIFY(QTest::qWaitFor([this] { return ConnectionFailedDialog::isShowing(&m_window); }, 10000));
        QTest::mouseClick(ConnectionFailedDialog::current(&m_window)->returnButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([this] { return !ConnectionFailedDialog::isShowing(&m_window); }, 5000));
        return;
      }
      QVERIFY2(QTest::qWaitFor([] { return manager().state() == LinkState::connected; }, 5000),
               qPrintable(linkStateText(manager().state())));
      return;
    }
    const QString shown = m_language.translate(toastKey, {text});
    QVERIFY2(QTest::qWaitFor([&] { return m_toastLog.texts.size() > toastsBefore; }, 10000),
             qPrintable(QStringLiteral("no toast; countdown shown: %1").arg(kit::RestartDialog::isShowing(&m_window))));
    QCOMPARE(m_toastLog.texts.mid(toastsBefore), QStringList{shown});
    QVERIFY(!kit::RestartDialog::isShowing(&m_window));
    QVERIFY(!manager().isRestartDialogShowing());
    QCOMPARE(linkStateText(manager().state()), linkStateText(LinkState::connected));
  }

  // The link follows its port while the restart's end is shown: a port pulled then (and plugged back, or not)
  // hands over to the retry cycle once the technician presses OK, which reopens it or ends in the failed dialog.
  // The link never counts as up on a closed port.
  void portLostWhileTheRestartEndShows_data() {
    QTest::addColumn<bool>("plugBack");
    QTest::newRow("unplugged and plugged back") << true;
    QTest::newRow("unplugged for good") << false;
  }
  void portLostWhileTheRestartEndShows() {
    QFETCH(bool, plugBack);
    m_devices.setCurrentDevice(st900());
    QVERIFY(m_links->setUpSerial());
    confirm(true);
    QVERIFY(QTest::qWaitFor([this] { return kit::RestartDialog::isShowing(&m_window); }, 5000));
    kit::RestartDialog* countdown = kit::RestartDialog::current(&m_window);
    QVERIFY(
        QTest::qWaitFor([&] { return countdown->state() == kit::RestartDialog::RestartDialogState::completed; }, 5000));
    QCOMPARE(countdown->completedText()->text(), text("gui_restartSuccessful"));
    QVERIFY(manager().isConnected());

    QVERIFY(m_links->sim().unplug());
    QVERIFY2(QTest::qWaitFor([] { return !manager().isConnected(); }, 5000),
             qPrintable(linkStateText(manager().state())));
    QCOMPARE(linkStateText(manager().state()), linkStateText(LinkState::restartLost));
    if (plugBack) {
      QVERIFY(m_links->sim().plug());
      QTest::qWait(100);
      QVERIFY(!manager().isConnected());  // the port came back closed
    }
    QTest::mouseClick(countdown->okButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([] { return !manager().isRestarting(); }, 5000));
    if (!plugBack) {
      QVERIFY(QTest::qWaitFor([this] { return ConnectionFailedDialog::isShowing(&m_window); }, 10000));
      QVERIFY(!manager().isConnected());
      QTest::mouseClick(ConnectionFailedDialog::current(&m_window)->returnButton(), Qt::LeftButton);
      QVERIFY(QTest::qWaitFor([this] { return !ConnectionFailedDialog::isShowing(&m_window); }, 5000));
      return;
    }
    QVERIFY2(QTest::qWaitFor([] { return manager().state() == LinkState::connected; }, 10000),
             qPrintable(linkStateText(manager().state())));
    QVERIFY(QTest::qWaitFor([this] { return !ReconnectDialog::isShowing(&m_window); }, 5000));
    const qsizetype before = m_links->sim().received().size();
    QVERIFY(testsupport::await(
        manager().sendCommand(QStringLiteral("LOG,1"), QStringLiteral("*ST,"), QStringLiteral("#"))));
    QVERIFY(m_links->sim().waitForReceived(before + 10));
    QCOMPARE(m_links->sim().received().mid(before), QByteArray("*ST,LOG,1#\r\n"));
  }

  // A Bluetooth device's answer comes in pieces of 3 bytes: a bare "ERROR" (no "#" to end it) and a failure that
  // ends in "#" both refuse, and no countdown starts.
  void bluetoothRefusalInPieces_data() {
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("toast");
    QTest::newRow("restart answered ERROR") << true << "gui_restartRefused:ERROR";
    // The device's "#" framing is no part of what it answered.
    QTest::newRow("factory reset answered FACTORY FAILED#") << false << "gui_factoryResetRefused:FACTORY FAILED";
  }
  void bluetoothRefusalInPieces() {
    QFETCH(bool, restart);
    QFETCH(QString, toast);
    m_links.reset();
    m_links =
        std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/st900_ble_pieces.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpBluetooth(BluetoothProtocol::iotV1));
    m_devices.setCurrentDevice(st900());
    const qsizetype toastsBefore = m_toastLog.texts.size();
    confirm(restart);
    const QString shown = m_language.translate(toast.section(':', 0, 0), {toast.section(':', 1)});
    QVERIFY2(QTest::qWaitFor([&] { return m_toastLog.texts.size() > toastsBefore; }, 10000),
             qPrintable(QStringLiteral("no toast; countdown shown: %1").arg(kit::RestartDialog::isShowing(&m_window))));
    QCOMPARE(m_toastLog.texts.mid(toastsBefore), QStringList{shown});
    QVERIFY(!kit::RestartDialog::isShowing(&m_window));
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
