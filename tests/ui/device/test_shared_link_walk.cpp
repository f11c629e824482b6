#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>

#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_service.h"
#include "core/config/base_config_page_state.h"
#include "core/device/device_info_widget_state.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/util/clock.h"
#include "support/device_panel_walk.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "support/toast_log.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/debug/debug_page.h"
#include "ui/device/device_info_widget.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/dialog_service.h"
#include "ui/device/factory_reset_dialog.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/device/restart_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/restart_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"

// The device panel over the simulator where one exchange meets another on the one link: the console opened while a
// read or a status poll waits for its answers, a device that talks on its own while the wake-ups wait for theirs,
// and a link another exchange keeps past every taker's bound.
using testsupport::statusValueShown;
using testsupport::storedConfigCommands;
using testsupport::typeInto;

namespace {
const QString kSharedLinkModel = QStringLiteral("Kqs600-Lite");
const QString kSharedLinkImei = QStringLiteral("864000000000410");
const QString kSharedLinkStore = QStringLiteral("korvane_configs/") + kSharedLinkModel + QLatin1Char('/') +
                                 kSharedLinkImei + "_custom_commands.json";

// The query commands the simulator received since an offset of its timeline.
int queriesSince(const QList<testsupport::DeviceSimulatorProcess::Arrival>& timeline, qsizetype from) {
  int count = 0;
  for (qsizetype i = from; i < timeline.size(); ++i) count += timeline[i].command.contains('?') ? 1 : 0;
  return count;
}
}  // namespace

class TestSharedLinkWalk : public QObject, public testsupport::DevicePanelWalk {
  Q_OBJECT
 public:
  TestSharedLinkWalk() : DevicePanelWalk(30000) {}

 private:
  Navigator* navigator() const { return app()->navigator(); }
  CommunicationManager& link() const { return CommunicationManager::instance(); }
  QString parameter(const QString& name) const {
    return sim().control(QStringLiteral("parameter ") + name, QStringLiteral("parameter")).section(' ', 1);
  }
  // The form's Interval, Signal channel and APN against what the device holds.
  void compareWithDevice(BaseConfigPage* page, const QString& round) const {
    config::ConfigurationPage* form = page->form();
    const QStringList seen = {form->inputField(QStringLiteral("cmd_57_302"))->text(),
                              form->inputField(QStringLiteral("cmd_59_307"))->text(),
                              form->inputField(QStringLiteral("cmd_61_311"))->text()};
    const QStringList held = {parameter(QStringLiteral("GPS")).section(',', 1),
                              parameter(QStringLiteral("SIGNAL")).section(',', 1, 1), parameter(QStringLiteral("APN"))};
    QVERIFY2(seen == held, qPrintable(round + QStringLiteral(": form ") + seen.join(' ') + QStringLiteral(", device ") +
                                      held.join(' ')));
  }
  // Opens the console over the panel and waits until it shows.
  bool openConsole() {
    panel()->sidebar()->openDebug();
    return QTest::qWaitFor([this] { return qobject_cast<DebugPage*>(navigator()->currentPage()) != nullptr; }, 5000);
  }
  bool closeConsole() {
    navigator()->pop();
    return QTest::qWaitFor([this] { return panel() != nullptr; }, 5000);
  }

 private slots:
  void initTestCase() {
    QVERIFY(startWalk(QStringLiteral("tests/fixtures/device/config_page.json"), kSharedLinkModel, kSharedLinkImei));
    QVERIFY(openPanel());
  }

  void cleanupTestCase() { endWalk(); }

  // Each case starts on the panel, at the walk's clock, whatever the one before left.
  void init() {
    clock_source::setTimeScale(0.1);
    if (!panel()) navigator()->pop();
    QTRY_VERIFY(panel() != nullptr);
  }

  // A status poll whose answers come 1.5 s late, the console opened once its CHECK is out: the poll still hears
  // them (the IMEI and firmware are shown) and reports no silent device.
  void statusPollHearsItsAnswersWithTheConsoleOpen() {
    // The status cycle's answer windows are on the scaled clock: the device's 1.5 or 2 s must fit in them.
    clock_source::setTimeScale(1.0);
    QPointer<DeviceInfoWidget> status = qobject_cast<DeviceInfoWidget*>(panel()->content());
    QVERIFY(status);
    QTRY_VERIFY_WITH_TIMEOUT(!link().conversation().isHeld(), 30000);
    QCOMPARE(sim().control(QStringLiteral("delay 1500"), QStringLiteral("ok delay")), QStringLiteral("ok delay"));
    const auto prompt = qScopeGuard([this] { sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay")); });
    testsupport::ToastLog toasts(*ToastService::manager(testsupport::services().ui));
    QSignalSpy refreshed(&status->state(), &DeviceInfoWidgetState::refreshed);
    const qsizetype before = sim().timeline().size();
    QTest::mouseClick(status->refreshButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const auto timeline = sim().timeline();
          for (qsizetype i = before; i < timeline.size(); ++i) {
            if (timeline[i].command.contains("CHECK")) return true;
          }
          return false;
        }(),
        15000);
    QVERIFY(openConsole());
    QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() > 0, 60000);
    QVERIFY(status);
    QCOMPARE(statusValueShown(status, QStringLiteral("imei")), kSharedLinkImei);
    const QString silent = rootText(root(), QStringLiteral("gui_pleaseCheckDeviceConnectionSettings"));
    for (const QString& toast : toasts.texts) QVERIFY2(!toast.contains(silent), qPrintable(toast));
    QVERIFY(closeConsole());
  }

  // A factory reset asked for while the status poll's wake-ups wait for answers 2 s late amid the device's talk:
  // the poll hands the link on only once each GPSON had its own OK, so the reset is judged by its own answer (a
  // refusal here), never by a wake-up's late OK.
  void factoryResetWaitsForTheStatusPollsAnswers() {
    // The status cycle's answer windows are on the scaled clock: the device's 1.5 or 2 s must fit in them.
    clock_source::setTimeScale(1.0);
    QPointer<DeviceInfoWidget> status = qobject_cast<DeviceInfoWidget*>(panel()->content());
    QVERIFY(status);
    QTRY_VERIFY_WITH_TIMEOUT(!link().conversation().isHeld(), 30000);
    QVERIFY(sim()
                .control(QStringLiteral("answer GPSON|OK"), QStringLiteral("ok answer"))
                .startsWith(QStringLiteral("ok answer")));
    QVERIFY(sim()
                .control(QStringLiteral("answer FACTORY|ERROR"), QStringLiteral("ok"))
                .startsWith(QStringLiteral("ok answer")));
    QCOMPARE(sim().control(QStringLiteral("delay 2000"), QStringLiteral("ok delay")), QStringLiteral("ok delay"));
    const auto restore = qScopeGuard([this] {
      sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay"));
      sim().control(QStringLiteral("answer GPSON"), QStringLiteral("ok answer"));
      sim().control(QStringLiteral("answer FACTORY"), QStringLiteral("ok answer"));
    });
    testsupport::ToastLog toasts(*ToastService::manager(testsupport::services().ui));
    const qsizetype before = sim().timeline().size();
    QCOMPARE(sim().control(QStringLiteral("talk 50 50"), QStringLiteral("talking")), QStringLiteral("talking 50"));
    QTest::mouseClick(status->refreshButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const auto timeline = sim().timeline();
          for (qsizetype i = before; i < timeline.size(); ++i) {
            if (timeline[i].command.contains("GPSON")) return true;
          }
          return false;
        }(),
        15000);
    DialogService::showFactoryResetDialog(testsupport::services(), panel());
    FactoryResetDialog* confirm = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((confirm = MainWindow::instance()->findChild<FactoryResetDialog*>()) != nullptr, 5000);
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    const QString refused = rootText(root(), QStringLiteral("gui_factoryResetRefused"), {QStringLiteral("ERROR")});
    // A wake-up's late OK taken for the reset's answer would start the countdown instead.
    QTRY_VERIFY_WITH_TIMEOUT(toasts.texts.contains(refused) || kit::RestartDialog::isShowing(MainWindow::instance()),
                             60000);
    QVERIFY2(toasts.texts.contains(refused), qPrintable(toasts.texts.join(QStringLiteral(" | "))));
    QTRY_VERIFY_WITH_TIMEOUT(!link().isRestarting(), 10000);
    sim().waitForLine(QStringLiteral("ok talk"));
    // The reset went out only once the last wake-up's answer, 2 s late, had come.
    qint64 lastGpson = 0;
    qint64 reset = 0;
    const auto timeline = sim().timeline();
    for (qsizetype i = before; i < timeline.size(); ++i) {
      if (timeline[i].command.contains("GPSON")) lastGpson = timeline[i].atMs;
      if (timeline[i].command.contains("FACTORY") && !reset) reset = timeline[i].atMs;
    }
    QVERIFY2(reset - lastGpson >= 2000,
             qPrintable(QStringLiteral("GPSON at %1, FACTORY at %2").arg(lastGpson).arg(reset)));
  }

  // A forced read of "Working mode", the console opened at its second query: every value is still read from its
  // own reply, with the replies 1.5 s late and in 3-byte pieces.
  void readKeepsItsRepliesWithTheConsoleOpened() {
    CommonFlagProvider* flags = this->flags();
    for (const QString& shape : {QStringLiteral("delay 1500"), QStringLiteral("pieces 3 300")}) {
      BaseConfigPage* shown = showGroup(5);
      QVERIFY2(shown, qPrintable(shape));
      QVERIFY(sim().control(shape, QStringLiteral("ok")).startsWith(QStringLiteral("ok")));
      const auto whole = qScopeGuard([this] {
        sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay"));
        sim().control(QStringLiteral("pieces 0 0"), QStringLiteral("ok"));
      });
      const qsizetype before = sim().timeline().size();
      QPointer<BaseConfigPage> page = shown;
      QTest::mouseClick(page->form()->findChild<CommonButton*>(QStringLiteral("refreshButton")), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(queriesSince(sim().timeline(), before) >= 2, 60000);
      QVERIFY(openConsole());
      QTRY_VERIFY_WITH_TIMEOUT(!flags->isQuerying() && page && page->form() && !page->isShowingLoading(), 90000);
      compareWithDevice(page, shape);
      QVERIFY(closeConsole());
    }
  }

  // The wake-ups before an apply while the device talks on its own, every reply 2 s late, GPSON answered by a bare
  // OK and the new interval refused: each GPSON waits for its own OK, so the refusal is the interval's answer. The
  // row fails, the store keeps no GPS,ON,51 and the device keeps its interval.
  void wakeUpsTakeNoTalkForTheirAnswer() {
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    const QString held = parameter(QStringLiteral("GPS"));
    QVERIFY(sim()
                .control(QStringLiteral("answer GPSON|OK"), QStringLiteral("ok answer"))
                .startsWith(QStringLiteral("ok answer")));
    QVERIFY(sim()
                .control(QStringLiteral("answer GPS,ON,51|ERROR"), QStringLiteral("ok"))
                .startsWith(QStringLiteral("ok answer")));
    QCOMPARE(sim().control(QStringLiteral("delay 2000"), QStringLiteral("ok delay")), QStringLiteral("ok delay"));
    const auto restore = qScopeGuard([this] {
      sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay"));
      sim().control(QStringLiteral("answer GPSON"), QStringLiteral("ok answer"));
      sim().control(QStringLiteral("answer GPS,ON,51"), QStringLiteral("ok answer"));
    });
    typeInto(page->form()->inputField(QStringLiteral("cmd_57_302")), QStringLiteral("51"));
    QTRY_VERIFY(flags()->hasConfigChanged());
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    QCOMPARE(sim().control(QStringLiteral("talk 50 50"), QStringLiteral("talking")), QStringLiteral("talking 50"));
    QTest::mouseClick(page->form()->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.dialogState() && runs.dialogState()->isCompleted(), 60000);
    QStringList rows;
    for (const CommandItem& row : runs.dialogState()->commands())
      rows << row.commandContent.value_or(QString()) + QLatin1Char('=') + commandStatusText(row.status) +
                  QLatin1Char('(') + row.responseText + QLatin1Char(')');
    runs.dialogState()->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!runs.isShowing(), 10000);
    sim().waitForLine(QStringLiteral("ok talk"));
    QVERIFY2(rows.size() == 1 && rows.first().startsWith(QStringLiteral("GPS,ON,51#=CommandStatus.failed")),
             qPrintable(rows.join(' ')));
    QVERIFY2(!storedConfigCommands(kSharedLinkStore).contains(QStringLiteral("GPS,ON,51#")),
             qPrintable(storedConfigCommands(kSharedLinkStore).join(' ')));
    QCOMPARE(parameter(QStringLiteral("GPS")), held);
  }

  // Another exchange keeps the link past the wait's bound: an apply with its wake-ups and a restart each say the
  // link is busy and write nothing to the device.
  void nothingWrittenWithoutTheLink() {
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    clock_source::setTimeScale(0.02);
    const auto scale = qScopeGuard([] { clock_source::setTimeScale(0.1); });
    const QString interval = QString::number(parameter(QStringLiteral("GPS")).section(',', 1).toInt() + 2);
    typeInto(page->form()->inputField(QStringLiteral("cmd_57_302")), interval);
    QTRY_VERIFY(flags()->hasConfigChanged());
    LinkLease::HoldPtr stalled = link().conversation().tryTake(QStringLiteral("a stalled import"));
    QVERIFY(stalled);
    testsupport::ToastLog toasts(*ToastService::manager(testsupport::services().ui));
    const QString busy = rootText(root(), QStringLiteral("gui_deviceLinkBusy"));
    const qsizetype before = sim().received().size();

    QTest::mouseClick(page->form()->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(toasts.texts.contains(busy) || sim().received().size() > before, 60000);
    QVERIFY2(sim().received().size() == before, sim().received().mid(before).constData());
    QVERIFY(toasts.texts.contains(busy));
    QVERIFY(!CommandProgressDialogManager::instance().isShowing());

    toasts.clear();
    panel()->sidebar()->restartDevice();
    device::RestartDialog* confirm = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((confirm = MainWindow::instance()->findChild<device::RestartDialog*>()) != nullptr, 5000);
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(toasts.texts.contains(busy) || sim().received().size() > before, 60000);
    QVERIFY2(sim().received().size() == before, sim().received().mid(before).constData());
    QVERIFY(toasts.texts.contains(busy));
    QTRY_VERIFY_WITH_TIMEOUT(!link().isRestarting(), 10000);
    stalled.reset();
  }
};

KORVANE_TEST_MAIN(TestSharedLinkWalk)
#include "test_shared_link_walk.moc"
