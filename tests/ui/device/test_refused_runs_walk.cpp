#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>

#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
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
#include "ui/device/common_button_widget.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/import_config_dialog.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/device/save_as_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/shell/main_window.h"

// "Working mode" and "Network settings" over the simulator when a run the tool starts never reaches the device (the
// link held by another exchange, another run going first) or ends before some of its queries were answered: what
// the device was not heard to say changes nothing the store, the page caches or a saved file hold.
using testsupport::sidebarAction;
using testsupport::storedConfigCommands;

namespace {
const QString kRefusedModel = QStringLiteral("Kqs600-Lite");
const QString kRefusedImei = QStringLiteral("864000000000410");
const QString kRefusedStore =
    QStringLiteral("korvane_configs/") + kRefusedModel + QLatin1Char('/') + kRefusedImei + "_custom_commands.json";

// The stored command that starts with word, or "".
QString storedStartingWith(const QStringList& stored, const QString& word) {
  const auto found = std::find_if(stored.cbegin(), stored.cend(),
                                  [&word](const QString& command) { return command.startsWith(word); });
  return found == stored.cend() ? QString() : *found;
}
}  // namespace

class TestRefusedRunsWalk : public QObject, public testsupport::DevicePanelWalk {
  Q_OBJECT
 public:
  TestRefusedRunsWalk() : DevicePanelWalk(60000) {}

 private:
  CommunicationManager& link() const { return CommunicationManager::instance(); }
  CommandProgressDialogManager& runs() const { return CommandProgressDialogManager::instance(); }
  BaseConfigPage* shownPage() const { return panel() ? qobject_cast<BaseConfigPage*>(panel()->content()) : nullptr; }
  CommonButton* formButton(const QString& name) const {
    BaseConfigPage* page = shownPage();
    return page && page->form() ? page->form()->findChild<CommonButton*>(name) : nullptr;
  }
  // No run, no read and nobody on the link.
  bool quiet() const {
    return !CommandExecutionController::instance().isExecuting() && !runs().runInProgress() &&
           !link().conversation().isHeld() && !link().conversation().hasWaiters() &&
           (!shownPage() || settled(shownPage()));
  }
  ImportConfigDialog* openImportDialog() {
    if (!QTest::qWaitFor([this] { return !panel()->sidebar()->state().isBlocked(); }, 30000)) return nullptr;
    QTest::mouseClick(sidebarAction(panel()->sidebar(), QStringLiteral("gui_importConfig"))->button(), Qt::LeftButton);
    ImportConfigDialog* dialog = nullptr;
    const bool open = QTest::qWaitFor(
        [&dialog] {
          return (dialog = MainWindow::instance()->findChild<ImportConfigDialog*>()) && dialog->isVisible();
        },
        5000);
    return open ? dialog : nullptr;
  }

 private slots:
  void initTestCase() {
    QVERIFY(startWalk(QStringLiteral("tests/fixtures/device/config_page.json"), kRefusedModel, kRefusedImei));
    QVERIFY(openPanel());
  }

  void cleanupTestCase() { endWalk(); }

  void init() {
    clock_source::setTimeScale(0.1);
    if (runs().isShowing()) runs().dismiss();
    sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay"));
    QTRY_VERIFY_WITH_TIMEOUT(quiet(), 30000);
  }

  // A Refresh whose queries end in different ways, every reply 1.5 s late: a value, the device's refusal, talk that
  // answers nothing (the query's window passes). Only a query's own reply changes what the store holds for it: the
  // refused LED loses its command, the unanswered BUZZER keeps the one it had, the others take what was read.
  void unansweredQueryKeepsItsStoredCommand() {
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    const QStringList before = storedConfigCommands(kRefusedStore);
    const QString buzzer = storedStartingWith(before, QStringLiteral("BUZZER,"));
    QVERIFY2(!buzzer.isEmpty() && !storedStartingWith(before, QStringLiteral("LED,")).isEmpty(),
             qPrintable(before.join(' ')));
    QCOMPARE(sim().control(QStringLiteral("answer BUZZER?|$GPRMC,0001"), QStringLiteral("ok answer")),
             QStringLiteral("ok answer BUZZER?"));
    QCOMPARE(sim().control(QStringLiteral("answer LED?|ERROR"), QStringLiteral("ok answer")),
             QStringLiteral("ok answer LED?"));
    QCOMPARE(sim().control(QStringLiteral("delay 1500"), QStringLiteral("ok delay")), QStringLiteral("ok delay"));
    const auto back = qScopeGuard([this] {
      sim().control(QStringLiteral("answer BUZZER?"), QStringLiteral("ok answer"));
      sim().control(QStringLiteral("answer LED?"), QStringLiteral("ok answer"));
      sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay"));
    });
    const qsizetype sent = sim().received().size();
    formButton(QStringLiteral("refreshButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(sim().received().mid(sent).contains("*QS,APN?#") && quiet(), 90000);
    const QStringList after = storedConfigCommands(kRefusedStore);
    QVERIFY2(storedStartingWith(after, QStringLiteral("BUZZER,")) == buzzer,
             qPrintable(QStringLiteral("unanswered BUZZER?: before ") + before.join(' ') + QStringLiteral(", after ") +
                        after.join(' ')));
    QVERIFY2(storedStartingWith(after, QStringLiteral("LED,")).isEmpty(),
             qPrintable(QStringLiteral("refused LED?: after ") + after.join(' ')));
    for (const QString& word : QStringList{"GPS,", "SIGNAL,", "APN,"}) {
      QVERIFY2(!storedStartingWith(after, word).isEmpty(),
               qPrintable(word + QStringLiteral(" answered but not stored: ") + after.join(' ')));
    }
  }

  // Save as from the wide sidebar while another exchange holds the link past every taker's bound: the pages' reads
  // never get it. The save stops with that reason in the dialog, which keeps the name typed; no file is written and
  // the store holds what it held before.
  void saveAsStopsWhenAGroupIsNotRead() {
    QVERIFY(showGroup(6));
    QVERIFY(showGroup(5));
    const QStringList before = storedConfigCommands(kRefusedStore);
    QVERIFY2(before.size() >= 5, qPrintable(before.join(' ')));
    // The pages have to ask the device: nothing is taken from their caches.
    flags()->forgetPageValues(QStringLiteral("test: the pages read the device"));
    QTemporaryDir folder;
    flags()->setDefaultSaveDir(folder.path());
    clock_source::setTimeScale(0.02);
    QTRY_VERIFY_WITH_TIMEOUT(!panel()->sidebar()->state().isBlocked(), 30000);
    QTest::mouseClick(sidebarAction(panel()->sidebar(), QStringLiteral("gui_saveAs"))->button(), Qt::LeftButton);
    SaveAsDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = MainWindow::instance()->findChild<SaveAsDialog*>()) && dialog->isVisible(),
                             5000);
    QVERIFY(dialog->state()->loadsConfigFirst());
    QTest::keyClicks(dialog->nameField(), QStringLiteral("held_link"));
    LinkLease::HoldPtr stalled = link().conversation().tryTake(QStringLiteral("a stalled exchange"));
    QVERIFY(stalled);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    const QString busy = rootText(root(), QStringLiteral("gui_deviceLinkBusy"));
    const QString path = folder.path() + QStringLiteral("/held_link.json");
    QVERIFY2(QTest::qWaitFor([&] { return dialog->state()->notice().text == busy || QFile::exists(path); }, 90000),
             qPrintable(QStringLiteral("the dialog says \"") + dialog->state()->notice().text + "\""));
    stalled.reset();
    QVERIFY2(!QFile::exists(path), qPrintable(testsupport::readFile(path)));
    QCOMPARE(dialog->state()->notice().text, busy);
    QCOMPARE(dialog->state()->fileName(), QStringLiteral("held_link"));
    QVERIFY(dialog->isVisible());
    const QStringList after = storedConfigCommands(kRefusedStore);
    QVERIFY2(after == before,
             qPrintable(QStringLiteral("before ") + before.join(' ') + QStringLiteral(", after ") + after.join(' ')));
    dialog->close();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 5000);
  }

  // A sidebar import confirmed while a Refresh's queries run (every reply 2.5 s late): the runner refuses the import's
  // run, which writes nothing. The import's commands wait in the store as before, another group's page cache stays,
  // and the next import offers the same file again, saying why.
  void refusedImportKeepsItsFileAndTheCaches() {
    QVERIFY(showGroup(6));
    QVERIFY(showGroup(5));
    const CommonFlagProvider::PageValueCache caches = flags()->cachedPageValues();
    QVERIFY2(caches.contains(6) && caches.contains(5), "the groups shown left no page cache");
    const QStringList storedBefore = storedConfigCommands(kRefusedStore);
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("refused_led.json"));
    testsupport::writeConfigurationFile(file, QStringLiteral("LED"), kRefusedModel,
                                        {{QStringLiteral("cmd_58"), QStringLiteral("LED,1,B,1,1#")}});
    ImportConfigDialog* dialog = openImportDialog();
    QVERIFY(dialog);
    dialog->state()->dropFiles({file});
    QVERIFY(dialog->confirmButton()->isEnabled());
    QCOMPARE(sim().control(QStringLiteral("delay 2500"), QStringLiteral("ok delay")), QStringLiteral("ok delay"));
    const auto prompt = qScopeGuard([this] { sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay")); });
    const qsizetype sent = sim().received().size();

    formButton(QStringLiteral("refreshButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(CommandExecutionController::instance().isExecuting(), 30000);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs().isShowing() && runs().dialogState() && runs().dialogState()->isCompleted(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(quiet(), 60000);
    QVERIFY2(!sim().received().mid(sent).contains("LED,1,B"), sim().received().mid(sent).constData());
    runs().dialogState()->manualClose();

    const std::optional<CommandList> imported = testsupport::services().config->importedConfigCommands();
    QVERIFY2(imported && imported->size() == 1 && imported->first().command == QStringLiteral("LED,1,B,1,1#"),
             "the import's command was dropped");
    QVERIFY2(flags()->cachedPageValues().contains(6), "another group's page cache was emptied");
    const QStringList stored = storedConfigCommands(kRefusedStore);
    QVERIFY2(!stored.contains(QStringLiteral("LED,1,B,1,1#")), qPrintable(stored.join(' ')));
    QVERIFY2(stored.size() == storedBefore.size(), qPrintable(QStringLiteral("before ") + storedBefore.join(' ') +
                                                              QStringLiteral(", after ") + stored.join(' ')));

    ImportConfigDialog* again = openImportDialog();
    QVERIFY(again);
    QCOMPARE(again->state()->selectedFilePath(), file);
    QCOMPARE(again->state()->notice().text, rootText(root(), QStringLiteral("gui_deviceLinkBusy")));
    again->close();
    QTRY_VERIFY_WITH_TIMEOUT(!again->isVisible(), 5000);
  }
};

KORVANE_TEST_MAIN(TestRefusedRunsWalk)
#include "test_refused_runs_walk.moc"
