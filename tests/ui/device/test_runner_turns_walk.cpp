#include <QDir>
#include <QLineEdit>
#include <QScopeGuard>
#include <algorithm>

#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_service.h"
#include "core/config/base_config_page_state.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/util/clock.h"
#include "support/device_panel_walk.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "support/test_files.h"
#include "support/toast_log.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/import_config_dialog.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/kit/common_button.h"
#include "ui/shell/main_window.h"

// "Working mode" over the simulator when a second thing is asked of the one command runner while an apply's or a
// read's wake-ups go out: a Refresh, a second Apply, a sidebar import. The runner takes one run at a time; what it
// could not take yet waits for its turn or is refused as such, and a run that never ran is never taken for a read
// that gave nothing: the store, the page and the device keep what each holds.
using testsupport::sidebarAction;
using testsupport::storedConfigCommands;
using testsupport::typeInto;

namespace {
const QString kTurnsModel = QStringLiteral("Kqs600-Lite");
const QString kTurnsImei = QStringLiteral("864000000000410");
const QString kTurnsStore =
    QStringLiteral("korvane_configs/") + kTurnsModel + QLatin1Char('/') + kTurnsImei + "_custom_commands.json";

// The commands the simulator received from an offset of its timeline on, in order.
QStringList turnsCommandsSince(const QList<testsupport::DeviceSimulatorProcess::Arrival>& timeline, qsizetype from) {
  QStringList commands;
  for (qsizetype i = from; i < timeline.size(); ++i) commands << QString::fromLatin1(timeline[i].command);
  return commands;
}

const QStringList kTurnsRead = {"*QS,LOG,1#", "*QS,GPSON#",   "*QS,GPSON#",   "*QS,GPS?#",
                                "*QS,LED?#",  "*QS,SIGNAL?#", "*QS,BUZZER?#", "*QS,APN?#"};
}  // namespace

class TestRunnerTurnsWalk : public QObject, public testsupport::DevicePanelWalk {
  Q_OBJECT
 public:
  TestRunnerTurnsWalk() : DevicePanelWalk(60000) {}

 private:
  CommunicationManager& link() const { return CommunicationManager::instance(); }
  CommandProgressDialogManager& runs() const { return CommandProgressDialogManager::instance(); }
  QString parameter(const QString& name) const {
    return sim().control(QStringLiteral("parameter ") + name, QStringLiteral("parameter")).section(' ', 1);
  }
  BaseConfigPage* shownPage() const { return panel() ? qobject_cast<BaseConfigPage*>(panel()->content()) : nullptr; }
  CommonButton* formButton(const QString& name) const {
    BaseConfigPage* page = shownPage();
    return page && page->form() ? page->form()->findChild<CommonButton*>(name) : nullptr;
  }
  // The form's Interval, Signal delay and APN, and what the device holds for them.
  QString formAgainstDevice() const {
    config::ConfigurationPage* form = shownPage()->form();
    const QStringList seen = {form->inputField(QStringLiteral("cmd_57_302"))->text(),
                              form->inputField(QStringLiteral("cmd_59_307"))->text(),
                              form->inputField(QStringLiteral("cmd_61_311"))->text()};
    const QStringList held = {parameter(QStringLiteral("GPS")).section(',', 1),
                              parameter(QStringLiteral("SIGNAL")).section(',', 1, 1), parameter(QStringLiteral("APN"))};
    return seen == held ? QString()
                        : QStringLiteral("form ") + seen.join(' ') + QStringLiteral(", device ") + held.join(' ');
  }
  // The open dialog's run has ended, no read waits or runs, and the link is free with nobody waiting for it.
  bool quietAfterRun() const {
    return runs().dialogState() && runs().dialogState()->isCompleted() && runs().dialogRun()->isFinished() &&
           !CommandExecutionController::instance().isExecuting() && !link().conversation().isHeld() &&
           !link().conversation().hasWaiters() && settled(shownPage());
  }
  // Closes the completed dialog and waits until the page has read itself again (its change flag cleared) and shows
  // what the device holds: "" when it does, else what it shows against the device's values.
  QString closeDialogAndCompare() {
    runs().dialogState()->manualClose();
    if (!QTest::qWaitFor([this] { return !runs().isShowing() && !flags()->hasConfigChanged() && settled(shownPage()); },
                         30000)) {
      return QStringLiteral("the page did not read itself again after the dialog closed");
    }
    QString mismatch;
    QTest::qWaitFor([&] { return (mismatch = formAgainstDevice()).isEmpty(); }, 10000);
    return mismatch;
  }

 private slots:
  void initTestCase() {
    QVERIFY(startWalk(QStringLiteral("tests/fixtures/device/config_page.json"), kTurnsModel, kTurnsImei));
    QVERIFY(openPanel());
  }

  void cleanupTestCase() { endWalk(); }

  // Each case starts without a dialog, whatever the one before left.
  void init() {
    clock_source::setTimeScale(0.1);
    if (runs().isShowing()) runs().dismiss();
    QTRY_VERIFY_WITH_TIMEOUT(!shownPage() || settled(shownPage()), 30000);
  }

  // Apply of a new Interval, and a second press at once, while the apply's wake-ups go out (replies whole and
  // 1.5 s late): a Refresh waits for the apply's run and reads the device afterwards (the new Interval; the store
  // keeps every command, the applied one new); a second Apply is refused as one under way, so the device receives
  // the apply once.
  void pressedDuringTheApplysWakeUps() {
    const QStringList shapes = {QStringLiteral("delay 0"), QStringLiteral("delay 1500")};
    const QStringList presses = {QStringLiteral("refreshButton"), QStringLiteral("applyButton")};
    int round = 0;
    for (const QString& shape : shapes) {
      for (const QString& press : presses) {
        const QString name = shape + QStringLiteral(", ") + press;
        BaseConfigPage* page = showGroup(5);
        QVERIFY2(page, qPrintable(name));
        const QStringList storedBefore = storedConfigCommands(kTurnsStore);
        QVERIFY2(storedBefore.size() >= 5, qPrintable(name + QStringLiteral(": ") + storedBefore.join(' ')));
        QCOMPARE(sim().control(shape, QStringLiteral("ok delay")), QStringLiteral("ok delay"));
        const auto prompt =
            qScopeGuard([this] { sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay")); });
        const QString interval = QString::number(41 + round++);
        typeInto(page->form()->inputField(QStringLiteral("cmd_57_302")), interval);
        QTRY_VERIFY(flags()->hasConfigChanged());
        testsupport::ToastLog toasts(*ToastService::manager(testsupport::services().ui));
        const qsizetype before = sim().timeline().size();

        // Both in one turn of the event loop: the second press finds the first apply at its first GPSON.
        QTest::mouseClick(formButton(QStringLiteral("applyButton")), Qt::LeftButton);
        QTest::mouseClick(formButton(press), Qt::LeftButton);
        QVERIFY2(QTest::qWaitFor([this] { return quietAfterRun(); }, 90000), qPrintable(name));

        const QString applied = QStringLiteral("*QS,GPS,ON,%1#").arg(interval);
        const QStringList sent = turnsCommandsSince(sim().timeline(), before);
        const QStringList applyAlone = {"*QS,GPSON#", "*QS,GPSON#", applied};
        QVERIFY2(sent == (press == "applyButton" ? applyAlone : applyAlone + kTurnsRead),
                 qPrintable(name + QStringLiteral(": ") + sent.join(' ')));
        if (press == "applyButton") {
          const QString inProgress = rootText(root(), QStringLiteral("gui_applyInProgress"));
          QVERIFY2(toasts.texts.contains(inProgress),
                   qPrintable(name + QStringLiteral(": ") + toasts.texts.join(" | ")));
        }
        // The applied interval replaces the one the store held; nothing else went.
        const QStringList stored = storedConfigCommands(kTurnsStore);
        QVERIFY2(stored.size() == storedBefore.size() && stored.contains(QStringLiteral("GPS,ON,%1#").arg(interval)),
                 qPrintable(name + QStringLiteral(": before ") + storedBefore.join(' ') + QStringLiteral(", after ") +
                            stored.join(' ')));
        QCOMPARE(parameter(QStringLiteral("GPS")), QStringLiteral("ON,") + interval);
        const QString mismatch = closeDialogAndCompare();
        QVERIFY2(mismatch.isEmpty(), qPrintable(name + QStringLiteral(": ") + mismatch));
      }
    }
  }

  // A sidebar import confirmed while a Refresh's wake-ups go out, every reply 1.5 s late: the import's run goes
  // first and the read follows it. The store then holds the imported LED and BUZZER beside every command it held,
  // and the form shows what the device holds.
  void importDuringTheReadsWakeUps() {
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    const QStringList storedBefore = storedConfigCommands(kTurnsStore);
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("led_buzzer.json"));
    testsupport::writeConfigurationFile(file, QStringLiteral("LED and buzzer"), kTurnsModel,
                                        {{QStringLiteral("cmd_58"), QStringLiteral("LED,1,B,1,1#")},
                                         {QStringLiteral("cmd_60"), QStringLiteral("BUZZER,1,0#")}});
    QTRY_VERIFY(!panel()->sidebar()->state().isBlocked());
    QTest::mouseClick(sidebarAction(panel()->sidebar(), QStringLiteral("gui_importConfig"))->button(), Qt::LeftButton);
    ImportConfigDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = MainWindow::instance()->findChild<ImportConfigDialog*>()) && dialog->isVisible(),
                             5000);
    dialog->state()->dropFiles({file});
    QVERIFY(dialog->confirmButton()->isEnabled());
    QCOMPARE(sim().control(QStringLiteral("delay 1500"), QStringLiteral("ok delay")), QStringLiteral("ok delay"));
    const auto prompt = qScopeGuard([this] { sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay")); });

    // The import's dialog is over the page: its refresh is pressed as the form would.
    formButton(QStringLiteral("refreshButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(link().conversation().holder() == QStringLiteral("configuration read"), 30000);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs().isShowing(), 10000);
    QVERIFY2(QTest::qWaitFor([this] { return quietAfterRun(); }, 120000), "the import and the read did not end");
    QStringList rows;
    for (const CommandItem& row : runs().dialogState()->commands())
      rows << row.commandContent.value_or(QString()) + QLatin1Char('=') + commandStatusText(row.status);
    QVERIFY2(rows.contains(QStringLiteral("LED,1,B,1,1#=CommandStatus.success")), qPrintable(rows.join(' ')));
    QCOMPARE(parameter(QStringLiteral("LED")), QStringLiteral("1,B,1,1"));
    QCOMPARE(parameter(QStringLiteral("BUZZER")), QStringLiteral("1,0"));

    // Every setting of the page keeps its command, the imported LED as the device took it.
    const QStringList stored = storedConfigCommands(kTurnsStore);
    QVERIFY2(stored.contains(QStringLiteral("LED,1,B,1,1#")), qPrintable(stored.join(' ')));
    for (const QString& word : {"GPS,", "LED,", "SIGNAL,", "BUZZER,", "APN,"}) {
      QVERIFY2(
          std::any_of(stored.cbegin(), stored.cend(), [&](const QString& command) { return command.startsWith(word); }),
          qPrintable(word + QStringLiteral(" not in ") + stored.join(' ')));
    }
    QVERIFY2(stored.size() == storedBefore.size(), qPrintable(QStringLiteral("before ") + storedBefore.join(' ') +
                                                              QStringLiteral(", after ") + stored.join(' ')));
    const QString mismatch = closeDialogAndCompare();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
  }

  // A Refresh that never gets the link (another exchange keeps it past every taker's bound) reads nothing: every
  // queried field says "Not read" rather than showing the catalogue's default, and an Apply then has nothing to send.
  void refreshWithoutTheLinkShowsNothingRead() {
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    clock_source::setTimeScale(0.02);
    LinkLease::HoldPtr stalled = link().conversation().tryTake(QStringLiteral("a stalled exchange"));
    QVERIFY(stalled);
    testsupport::ToastLog toasts(*ToastService::manager(testsupport::services().ui));
    const QString busy = rootText(root(), QStringLiteral("gui_deviceLinkBusy"));
    formButton(QStringLiteral("refreshButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(toasts.texts.contains(busy), 60000);
    QTRY_VERIFY_WITH_TIMEOUT((page = shownPage()) && page->form() && !page->isShowingLoading(), 10000);
    stalled.reset();
    const QString notRead = rootText(root(), QStringLiteral("gui_notRead"));
    for (const QString& field :
         {QStringLiteral("cmd_57_302"), QStringLiteral("cmd_59_307"), QStringLiteral("cmd_61_311")}) {
      QLineEdit* input = page->form()->inputField(field);
      QVERIFY2(input->text().isEmpty() && input->placeholderText() == notRead,
               qPrintable(field + QStringLiteral(": \"") + input->text() + QStringLiteral("\" / ") +
                          input->placeholderText()));
    }
    const qsizetype before = sim().received().size();
    const QString nothing = rootText(root(), QStringLiteral("gui_noConfigChanged"));
    QTest::mouseClick(formButton(QStringLiteral("applyButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(toasts.texts.contains(nothing) || runs().isShowing(), 30000);
    QVERIFY2(!runs().isShowing() && sim().received().size() == before, sim().received().mid(before).constData());
  }
};

KORVANE_TEST_MAIN(TestRunnerTurnsWalk)
#include "test_runner_turns_walk.moc"
