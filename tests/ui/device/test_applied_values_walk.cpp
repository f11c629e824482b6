#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/config/base_config_page_state.h"
#include "core/device/import_config_dialog_state.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "support/device_panel_walk.h"
#include "support/harness.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/import_config_dialog.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/device/primary_nav_widget.h"
#include "ui/files/configuration_page.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_button.h"
#include "ui/shell/main_window.h"

// "Working mode" applied on the simulator and the page left by the rail's file tab at each moment of the apply:
// what the device accepted is in the device's command store and on the form shown again, and a later import sends
// it, never the values it replaced; a command the device refused is recorded nowhere.
namespace applied_walk {
const QString kAppliedModel = QStringLiteral("Kqs600-Lite");
const QString kAppliedImei = QStringLiteral("864000000000410");
const QString kIntervalField = QStringLiteral("cmd_57_302");
const QString kDelayField = QStringLiteral("cmd_59_307");
const QString kApnField = QStringLiteral("cmd_61_311");

// When the technician leaves the page.
enum class Moment {
  commandAccepted,     // the first command accepted, the next one still running
  runEnded,            // every command answered, the dialog not yet closed
  rightAfterComplete,  // "Complete", then the rail at once
  rereadPending,       // the page has seen the dialog close and has yet to read its values again
  afterReread,         // the page has read its values again
};

// The configuration command texts of the device's command store.
QStringList deviceStoreCommands() {
  return testsupport::storedConfigCommands(QStringLiteral("korvane_configs/") + kAppliedModel + QLatin1Char('/') +
                                           kAppliedImei + "_custom_commands.json");
}

// Calls then once, the first time the progress dialog of a run appears over the window: before its run starts.
class DialogOpened : public QObject {
 public:
  DialogOpened(QWidget* window, std::function<void(CommandProgressDialogState*)> then)
      : m_window(window), m_then(std::move(then)) {
    window->installEventFilter(this);
  }
  ~DialogOpened() override {
    if (m_window) m_window->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && event->type() == QEvent::ChildAdded && m_then) {
      if (CommandProgressDialogState* state = CommandProgressDialogManager::instance().dialogState()) {
        const auto then = std::move(m_then);
        m_then = nullptr;
        then(state);
      }
    }
    return false;
  }

 private:
  QPointer<QWidget> m_window;
  std::function<void(CommandProgressDialogState*)> m_then;
};
}  // namespace applied_walk

using namespace applied_walk;
using testsupport::sidebarAction;
using testsupport::typeInto;

class TestAppliedValuesWalk : public QObject, public testsupport::DevicePanelWalk {
  Q_OBJECT
 public:
  TestAppliedValuesWalk() : DevicePanelWalk(15000) {}

 private:
  // The rail's file tab: the configuration page goes.
  void leave() { QTest::mouseClick(panel()->rail()->cell(1), Qt::LeftButton); }

 private slots:
  void initTestCase() {
    QVERIFY(startWalk(QStringLiteral("tests/fixtures/device/config_page.json"), kAppliedModel, kAppliedImei));
    QVERIFY(openPanel());
  }

  void cleanupTestCase() { endWalk(); }

  // Each row starts on the device tab without a dialog, whatever the row before left.
  void init() {
    CommandProgressDialogManager::instance().dismiss();
    QVERIFY(panel());
    if (!panel()->sidebar()) QTest::mouseClick(panel()->rail()->cell(0), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panel()->sidebar() && panel()->sidebar()->isVisible(), 5000);
  }

  void leavingThePageKeepsWhatTheDeviceAccepted_data() {
    QTest::addColumn<int>("moment");
    QTest::addColumn<bool>("inPieces");  // the replies of the apply and the import in pieces of 3 bytes
    QTest::addColumn<bool>("apnToo");    // a new APN as well, which the device refuses
    QTest::addColumn<int>("lateMs");     // every reply of the apply and the import this much late
    const QList<std::pair<Moment, const char*>> moments = {
        {Moment::commandAccepted, "a command accepted, the next running"},
        {Moment::runEnded, "the run ended, before Complete"},
        {Moment::rightAfterComplete, "right after Complete"},
        {Moment::rereadPending, "the dialog seen closed, before the re-read"},
        {Moment::afterReread, "after the re-read"},
    };
    for (const auto& [moment, name] : moments) {
      QTest::newRow(qPrintable(QStringLiteral("%1, replies whole").arg(QLatin1String(name))))
          << static_cast<int>(moment) << false << false << 0;
      QTest::newRow(qPrintable(QStringLiteral("%1, replies in pieces, APN refused").arg(QLatin1String(name))))
          << static_cast<int>(moment) << true << true << 0;
    }
    QTest::newRow("right after Complete, replies 1.5 s late, APN refused")
        << static_cast<int>(Moment::rightAfterComplete) << false << true << 1500;
  }
  void leavingThePageKeepsWhatTheDeviceAccepted() {
    QFETCH(int, moment);
    QFETCH(bool, inPieces);
    QFETCH(bool, apnToo);
    QFETCH(int, lateMs);
    static int round = 0;
    ++round;
    testsupport::SimulatedLinks& links = this->links();
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    const auto whole = qScopeGuard([&links] {
      links.sim().control(QStringLiteral("pieces 0 0"), QStringLiteral("ok"));
      links.sim().control(QStringLiteral("delay 0"), QStringLiteral("ok"));
    });

    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    config::ConfigurationPage* form = page->form();
    const QString oldInterval = form->inputField(kIntervalField)->text();
    const QString oldDelay = form->inputField(kDelayField)->text();
    const QString apn = form->inputField(kApnField)->text();
    const QString interval = QString::number(40 + round);
    const QString delay = QString::number(60 + round);
    const QString gps = QStringLiteral("GPS,ON,%1#").arg(interval);
    const QString signal = QStringLiteral("SIGNAL,7,%1,home,80#").arg(delay);
    QVERIFY2(oldInterval != interval && oldDelay != delay, qPrintable(oldInterval + " " + oldDelay));
    typeInto(form->inputField(kIntervalField), interval);
    typeInto(form->inputField(kDelayField), delay);
    if (apnToo) typeInto(form->inputField(kApnField), QStringLiteral("locked%1").arg(round));
    QTRY_VERIFY(flags()->hasConfigChanged());
    if (inPieces) {
      QCOMPARE(links.sim().control(QStringLiteral("pieces 3 5"), QStringLiteral("ok")), QStringLiteral("ok pieces"));
    }
    QCOMPARE(links.sim().control(QStringLiteral("delay %1").arg(lateMs), QStringLiteral("ok")),
             QStringLiteral("ok delay"));

    const QPointer<BaseConfigPage> shown(page);
    // What this row connects ends with it.
    QObject rowScope;
    bool left = false;
    const auto leaveOnce = [this, &left] {
      if (left) return;
      left = true;
      leave();
    };
    // The moments within the run are seen through the dialog's own updates, the page's re-read through its log.
    DialogOpened opened(MainWindow::instance(), [&](CommandProgressDialogState* state) {
      connect(state, &CommandProgressDialogState::changed, &rowScope, [&, state] {
        const QList<CommandItem>& rows = state->commands();
        const bool firstAccepted = !rows.isEmpty() && rows[0].status == CommandStatus::success;
        const bool nextRunning =
            rows.size() > 1 && (rows[1].status == CommandStatus::pending || rows[1].status == CommandStatus::running);
        if (Moment(moment) == Moment::commandAccepted && firstAccepted && nextRunning) {
          QTimer::singleShot(0, &rowScope, leaveOnce);
        }
      });
    });
    const DiagnosticSink previous = setDiagnosticSink(nullptr);
    bool closeSeen = false;
    setDiagnosticSink([&](const QString& line) {
      if (previous) previous(line);
      if (!line.contains(QStringLiteral("the page reads its values again"))) return;
      closeSeen = true;
      if (Moment(moment) == Moment::rereadPending) QTimer::singleShot(0, &rowScope, leaveOnce);
    });
    const auto restoreSink = qScopeGuard([previous] { setDiagnosticSink(previous); });

    const qsizetype beforeApply = links.sim().received().size();
    QTest::mouseClick(form->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.dialogState() && runs.dialogState()->isCompleted(), 40000);
    const QByteArray applied = links.sim().received().mid(beforeApply);
    QVERIFY2(applied.contains(gps.toLatin1()) && applied.contains(signal.toLatin1()), applied.constData());
    if (Moment(moment) == Moment::commandAccepted) QVERIFY2(left, "the page was not left during the run");
    if (Moment(moment) == Moment::runEnded) leaveOnce();
    runs.dialogState()->manualClose();
    if (Moment(moment) == Moment::rightAfterComplete) leaveOnce();
    if (Moment(moment) == Moment::afterReread) {
      QTRY_VERIFY_WITH_TIMEOUT(closeSeen && !flags()->hasConfigChanged() && shown && shown->form() &&
                                   shown->form()->inputField(kIntervalField)->text() == interval,
                               5000);
      leaveOnce();
    }
    QTRY_VERIFY_WITH_TIMEOUT(left, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!shown && panel()->findChild<files::ConfigurationPage*>(), 5000);
    QVERIFY(!runs.isShowing());

    // The store holds what the device accepted, with the page gone.
    const QStringList stored = deviceStoreCommands();
    const QString seen = stored.join(QLatin1Char(' '));
    QVERIFY2(stored.contains(gps) && stored.contains(signal), qPrintable("store: " + seen));
    QVERIFY2(!stored.contains(QStringLiteral("GPS,ON,%1#").arg(oldInterval)), qPrintable("store: " + seen));
    // A refused APN leaves the one read.
    QVERIFY2(stored.contains(QStringLiteral("APN,%1#").arg(apn)) && !seen.contains(QStringLiteral("APN,locked")),
             qPrintable("store: " + seen));

    // Back on the device tab: the form shows what the device holds.
    QTest::mouseClick(panel()->rail()->cell(0), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panel()->sidebar() && panel()->sidebar()->isVisible(), 5000);
    page = showGroup(5);
    QVERIFY(page);
    form = page->form();
    const QStringList shownValues = {form->inputField(kIntervalField)->text(), form->inputField(kDelayField)->text(),
                                     form->inputField(kApnField)->text()};
    QCOMPARE(shownValues, (QStringList{interval, delay, apn}));

    // The sidebar's import of "Night mode", then the apply of the stored configuration it starts.
    QTRY_VERIFY_WITH_TIMEOUT(!panel()->sidebar()->state().isBlocked(), 5000);
    QTest::mouseClick(sidebarAction(panel()->sidebar(), QStringLiteral("gui_importConfig"))->button(), Qt::LeftButton);
    ImportConfigDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = MainWindow::instance()->findChild<ImportConfigDialog*>()) && dialog->isVisible(),
                             5000);
    dialog->state()->dropFiles(
        {testsupport::sourcePath(QStringLiteral("tests/fixtures/server/files/cloud/night_mode.json"))});
    const qsizetype beforeImport = links.sim().received().size();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.isShowing() && runs.dialogState() && runs.dialogState()->isCompleted(), 40000);
    const QByteArray sent = links.sim().received().mid(beforeImport);
    QVERIFY2(sent.contains("*QS," + gps.toLatin1()) && sent.contains("*QS," + signal.toLatin1()), sent.constData());
    QVERIFY2(!sent.contains(QStringLiteral("*QS,GPS,ON,%1#").arg(oldInterval).toLatin1()), sent.constData());
    QVERIFY2(!sent.contains(QStringLiteral("SIGNAL,7,%1,").arg(oldDelay).toLatin1()), sent.constData());
    QCOMPARE(links.sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
             QStringLiteral("parameter ON,") + interval);
    runs.dialogState()->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!runs.isShowing(), 5000);
  }
};

KORVANE_TEST_MAIN(TestAppliedValuesWalk)
#include "test_applied_values_walk.moc"
