#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <algorithm>

#include "core/app/common_flag_provider.h"
#include "core/config/base_config_page_state.h"
#include "core/device/device_info_widget_state.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/util/clock.h"
#include "support/device_panel_walk.h"
#include "support/harness.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/device_info_widget.h"
#include "ui/device/device_panel_page.h"
#include "ui/kit/common_button.h"

// "Working mode" read and applied on a device that frames its replies with "#" and sends no line end, echoes each
// command, answers GPS? only after its 5 s window (at 5.6 s, before the next query, LED?, is written or while it waits
// for its answer, which comes after 1 s), and refuses an APN with "ERROR#".
namespace framing_walk {
const QString kFramedModel = QStringLiteral("Kqs600-Lite");
const QString kFramedImei = QStringLiteral("864000000000410");
const QString kFramedDelayField = QStringLiteral("cmd_59_307");
const QString kFramedApnField = QStringLiteral("cmd_61_311");
const QString kFramedVersion = QStringLiteral("Kqs600-Lite_V2.1.0");
}  // namespace framing_walk

using namespace framing_walk;
using testsupport::statusValueShown;
using testsupport::typeInto;

class TestReplyFramingWalk : public QObject, public testsupport::DevicePanelWalk {
  Q_OBJECT
 public:
  TestReplyFramingWalk() : DevicePanelWalk(30000) {}

 private slots:
  void initTestCase() {
    QVERIFY(startWalk(QStringLiteral("tests/fixtures/device/config_page_framed.json"), kFramedModel, kFramedImei));
    QVERIFY(openPanel());
  }

  void cleanupTestCase() { endWalk(); }

  // The status page, shown while no group is, reads the device's "#"-framed answer to its CHECK as the runner would
  // (whole, in pieces, late, or ended by nothing but the device's silence): IMEI and firmware shown, the poll
  // answered, the link kept. Its real windows: only a page that cannot read the answer misses it.
  void statusPageReadsTheFramedReplies_data() {
    QTest::addColumn<QString>("control");  // how the device answers from now on
    QTest::addColumn<QString>("undo");
    QTest::newRow("whole") << QString() << QString();
    QTest::newRow("in pieces of 4, 60 ms apart") << "pieces 4 60"
                                                 << "pieces 0 0";
    QTest::newRow("1.5 s late") << "delay 1500"
                                << "delay 0";
    QTest::newRow("ended by nothing but quiet")
        << "answer CHECK|IMEI:" + kFramedImei + ";VERSION:" + kFramedVersion + ";"
        << "answer CHECK";
  }
  void statusPageReadsTheFramedReplies() {
    QFETCH(QString, control);
    QFETCH(QString, undo);
    auto* page = panel() ? panel()->findChild<DeviceInfoWidget*>() : nullptr;
    QVERIFY(page);
    QVERIFY(QTest::qWaitFor([page] { return !page->state().isRefreshing(); }, 30000));
    clock_source::setTimeScale(1.0);
    const auto restore = qScopeGuard([this, undo] {
      clock_source::setTimeScale(0.1);
      if (!undo.isEmpty()) sim().control(undo, QStringLiteral("ok"));
    });
    if (!control.isEmpty()) QVERIFY(sim().control(control, QStringLiteral("ok")).startsWith(QLatin1String("ok")));
    testsupport::DiagCapture diag;
    QSignalSpy refreshed(&page->state(), &DeviceInfoWidgetState::refreshed);
    page->refreshButton()->click();
    QVERIFY(refreshed.wait(30000));
    const QString polls = diag.lines().filter(QStringLiteral("Command ")).join(QLatin1Char('\n'));
    QVERIFY2(diag.contains(QStringLiteral("Command CHECK response received")), qPrintable(polls));
    QTRY_COMPARE(statusValueShown(page, QStringLiteral("imei")), kFramedImei);
    QCOMPARE(statusValueShown(page, QStringLiteral("firmware")), kFramedVersion);
    QVERIFY2(!diag.contains(QStringLiteral("Device status ends the link")), qPrintable(polls));
    QCOMPARE(linkStateText(CommunicationManager::instance().state()), linkStateText(LinkState::connected));
  }

  // The same device amid its own position reports, framed with "#" as its replies are and never a pause long enough
  // to count as quiet: only the "#" ends its answer to the status page's CHECK. The poll is answered and the new
  // firmware shows while the reports go on.
  void statusPageReadsFramedRepliesAmidReports() {
    auto* page = panel() ? panel()->findChild<DeviceInfoWidget*>() : nullptr;
    QVERIFY(page);
    QVERIFY(QTest::qWaitFor([page] { return !page->state().isRefreshing(); }, 30000));
    clock_source::setTimeScale(1.0);
    const QString firmware = QStringLiteral("Kqs600-Lite_V2.1.1");
    QCOMPARE(sim().control("answer CHECK|IMEI:" + kFramedImei + ";VERSION:" + firmware + ";#", QStringLiteral("ok")),
             QStringLiteral("ok answer CHECK"));
    QCOMPARE(sim().control(QStringLiteral("talk 1000000 20 *QS,POS,{n}#"), QStringLiteral("talking")),
             QStringLiteral("talking 1000000"));
    const auto restore = qScopeGuard([this] {
      clock_source::setTimeScale(0.1);
      sim().control(QStringLiteral("talk 0"), QStringLiteral("ok talk"));
      sim().control(QStringLiteral("answer CHECK"), QStringLiteral("ok"));
    });
    testsupport::DiagCapture diag;
    QSignalSpy refreshed(&page->state(), &DeviceInfoWidgetState::refreshed);
    page->refreshButton()->click();
    QVERIFY(refreshed.wait(30000));
    const QString polls = diag.lines().filter(QStringLiteral("Command ")).join(QLatin1Char('\n'));
    QVERIFY2(diag.contains(QStringLiteral("Command CHECK response received")), qPrintable(polls));
    QTRY_COMPARE(statusValueShown(page, QStringLiteral("firmware")), firmware);
    QCOMPARE(statusValueShown(page, QStringLiteral("imei")), kFramedImei);
    QVERIFY2(!diag.contains(QStringLiteral("Device status ends the link")), qPrintable(polls));
  }

  // Every reply ends at its "#": the queries are answered, each with its own reply. GPS?'s answer comes after its
  // window, while another query waits: that query takes its own reply, never GPS's. The refused APN fails at once
  // with the device's "ERROR#"; the accepted delay succeeds.
  void hashFramedLateAndRefused() {
    testsupport::DiagCapture diag;
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    config::ConfigurationPage* form = page->form();
    // Each query took its own reply: LED? its LED line, not GPS's late one, which is GPS?'s and no one takes.
    QStringList taken;
    for (const QString& line : diag.lines()) {
      const qsizetype at = line.indexOf(QLatin1String("Valid response notification: "));
      if (at >= 0) taken << line.mid(at + 29);
    }
    const QString seen = taken.join(QLatin1String(" | "));
    for (const QString& reply : {QStringLiteral("LED:1,G,1,2#"), QStringLiteral("SIGNAL:7,45,home,80#"),
                                 QStringLiteral("BUZZER:1,1#"), QStringLiteral("APN:cmnet#")}) {
      QVERIFY2(std::count_if(taken.cbegin(), taken.cend(), [&](const QString& t) { return t.endsWith(reply); }) == 1,
               qPrintable(reply + QStringLiteral(" in ") + seen));
    }
    QVERIFY2(!seen.contains(QLatin1String("GPS:ON,30#")), qPrintable(seen));
    QVERIFY2(diag.contains(QStringLiteral("Ignoring another command's reply (GPS:ON,30#)")) ||
                 diag.contains(QStringLiteral("The previous command's late answer was not taken")),
             qPrintable(seen));
    QCOMPARE(form->inputField(kFramedDelayField)->text(), QStringLiteral("45"));
    // The device's "#" framing is no part of a value.
    QCOMPARE(form->inputField(kFramedApnField)->text(), QStringLiteral("cmnet"));

    typeInto(form->inputField(kFramedDelayField), QStringLiteral("60"));
    typeInto(form->inputField(kFramedApnField), QStringLiteral("slowapn"));
    QTRY_VERIFY(flags()->hasConfigChanged());
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    QTest::mouseClick(form->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.dialogState() && runs.dialogState()->isCompleted(), 30000);
    const auto close = qScopeGuard([&runs] { runs.dialogState()->manualClose(); });
    std::optional<CommandItem> apn;
    std::optional<CommandItem> signal;
    for (const CommandItem& row : runs.dialogState()->commands()) {
      if (row.name.contains(QLatin1String("APN,slowapn#"))) apn = row;
      if (row.name.contains(QLatin1String("SIGNAL,7,60,home,80#"))) signal = row;
    }
    QVERIFY(apn && signal);
    QVERIFY2(apn->status == CommandStatus::failed && apn->responseText.endsWith(QLatin1String("ERROR#")),
             qPrintable(apn->responseText));
    QVERIFY2(signal->status == CommandStatus::success && signal->responseText.endsWith(QLatin1String("OK#")),
             qPrintable(signal->responseText));
    QCOMPARE(sim().control(QStringLiteral("parameter SIGNAL"), QStringLiteral("parameter")),
             QStringLiteral("parameter 7,60,home,80"));
  }
};

KORVANE_TEST_MAIN(TestReplyFramingWalk)
#include "test_reply_framing_walk.moc"
