#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/debug/debug_page_state.h"
#include "core/device/import_config_dialog_state.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/device_panel_walk.h"
#include "support/harness.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/debug/debug_page.h"
#include "ui/device/common_button_widget.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/import_config_dialog.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/device/save_as_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_button.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"

// "Working mode" of the simulator where the technician's actions meet: Apply pressed while a refresh reads, another
// device plugged into the port, the sidebar's import and the console writing while the page is open, a language
// switch, a setting the read could not read. The page applies only what it read from the device on the link.
namespace page_values_walk {
const QString kMeetingModel = QStringLiteral("Kqs600-Lite");
const QString kMeetingImei = QStringLiteral("864000000000410");
const QString kMeetingOtherImei = QStringLiteral("864000000000999");
const QString kInterval = QStringLiteral("cmd_57_302");
const QString kChannel = QStringLiteral("cmd_59_306");
const QString kDelay = QStringLiteral("cmd_59_307");
const QString kName = QStringLiteral("cmd_59_308");
const QString kLimit = QStringLiteral("cmd_59_309");
const QString kColour = QStringLiteral("cmd_58_304");
const QString kEvents = QStringLiteral("cmd_58_305");
const QString kLevel = QStringLiteral("cmd_58_313");

QStringList storeOf(const QString& imei) {
  return testsupport::storedConfigCommands(QStringLiteral("korvane_configs/") + kMeetingModel + QLatin1Char('/') +
                                           imei + "_custom_commands.json");
}

// The page's set commands among the bytes the device received (its queries end in "?").
QStringList setCommands(const QByteArray& received) {
  static const QStringList words = {"GPS,", "LED,", "SIGNAL,", "BUZZER,", "APN,"};
  QStringList sets;
  for (const QByteArray& line : received.split('\n')) {
    const QString text = QString::fromLatin1(line).trimmed();
    for (const QString& word : words) {
      if (text.contains(QStringLiteral("*QS,") + word)) sets << text;
    }
  }
  return sets;
}
}  // namespace page_values_walk

using namespace page_values_walk;
using testsupport::typeInto;

class TestPageValuesWalk : public QObject, public testsupport::DevicePanelWalk {
  Q_OBJECT
 public:
  TestPageValuesWalk() : DevicePanelWalk(30000) {}

 private:
  QString shown(BaseConfigPage* page, const QString& item) const {
    return page && page->form()
               ? config_codec::valueText(page->form()->collectAllValues().value(item.toStdString(), Json()))
               : QStringLiteral("(no form)");
  }
  CommonButton* button(BaseConfigPage* page, const char* name) const {
    return page->form() ? page->form()->findChild<CommonButton*>(QString::fromLatin1(name)) : nullptr;
  }
  // Apply pressed, the run awaited and its dialog closed; what the device received meanwhile.
  QByteArray applyAndClose(BaseConfigPage* page) {
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    const qsizetype before = sim().received().size();
    QTest::mouseClick(button(page, "applyButton"), Qt::LeftButton);
    if (!QTest::qWaitFor([&runs] { return runs.dialogState() && runs.dialogState()->isCompleted(); }, 40000))
      return "(the run did not end)";
    const QByteArray sent = sim().received().mid(before);
    runs.dialogState()->manualClose();
    (void)QTest::qWaitFor([&runs] { return !runs.isShowing(); }, 5000);
    return sent;
  }
  // The sidebar's import of a file holding commands; the run awaited and its dialog closed. What the device received.
  QByteArray importAndClose(const QStringList& commands) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("import.json"));
    Json list = Json::array();
    for (const QString& command : commands) {
      list.push_back({{"name", command.section(QLatin1Char(','), 0, 0).toStdString()},
                      {"command", command.toStdString()},
                      {"isConfigCommand", true}});
    }
    const Json file = {{"meta", {{"name", "Walk"}, {"modelCode", kMeetingModel.toStdString()}, {"imei", ""}}},
                       {"commands", list}};
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return "(no import file)";
    out.write(QByteArray::fromStdString(file.dump()));
    out.close();
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    if (!QTest::qWaitFor([this] { return !panel()->sidebar()->state().isBlocked(); }, 5000)) return "(sidebar blocked)";
    QTest::mouseClick(testsupport::sidebarAction(panel()->sidebar(), QStringLiteral("gui_importConfig"))->button(),
                      Qt::LeftButton);
    ImportConfigDialog* dialog = nullptr;
    if (!QTest::qWaitFor(
            [&dialog] {
              return (dialog = MainWindow::instance()->findChild<ImportConfigDialog*>()) && dialog->isVisible();
            },
            5000))
      return "(no import dialog)";
    dialog->state()->dropFiles({path});
    const qsizetype before = sim().received().size();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    if (!QTest::qWaitFor(
            [&runs] { return runs.isShowing() && runs.dialogState() && runs.dialogState()->isCompleted(); }, 40000))
      return "(the import's run did not end)";
    const QByteArray sent = sim().received().mid(before);
    runs.dialogState()->manualClose();
    (void)QTest::qWaitFor([&runs] { return !runs.isShowing(); }, 5000);
    return sent;
  }
  void setSim(const QString& line, const QString& expect) { QVERIFY(sim().control(line, expect).startsWith(expect)); }

 private slots:
  void initTestCase() {
    QVERIFY(startWalk(QStringLiteral("tests/fixtures/device/config_page.json"), kMeetingModel, kMeetingImei));
    QVERIFY(openPanel());
  }

  void cleanupTestCase() { endWalk(); }

  void init() {
    CommandProgressDialogManager::instance().dismiss();
    QVERIFY(panel());
    QTRY_VERIFY_WITH_TIMEOUT(panel()->sidebar() && panel()->sidebar()->isVisible(), 5000);
  }

  // From the refresh press until the read has ended (the wake-ups before its queries included), whatever the page
  // shows and whenever Apply is pressed, nothing is written to the device: no catalogue default, no edit the
  // refresh dropped. The form then shows what the device holds.
  void applyDuringRefreshWritesNothing_data() {
    QTest::addColumn<QString>("replies");
    QTest::newRow("replies whole") << QStringLiteral("pieces 0 0");
    QTest::newRow("replies in pieces of 3 bytes, 300 ms apart") << QStringLiteral("pieces 3 300");
    QTest::newRow("replies 1.5 s late") << QStringLiteral("delay 1500");
  }
  void applyDuringRefreshWritesNothing() {
    QFETCH(QString, replies);
    const auto whole = qScopeGuard([this] {
      sim().control(QStringLiteral("pieces 0 0"), QStringLiteral("ok"));
      sim().control(QStringLiteral("delay 0"), QStringLiteral("ok"));
    });
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    const QString interval = shown(page, kInterval);
    typeInto(page->form()->inputField(kInterval), QStringLiteral("55"));
    QTRY_VERIFY(flags()->hasConfigChanged());
    const Json edited = page->form()->collectAllValues();
    setSim(replies, QStringLiteral("ok"));

    const qsizetype before = sim().received().size();
    QTest::mouseClick(button(page, "refreshButton"), Qt::LeftButton);
    // The form's apply as a section's double tap or a late click hands it over, right after the press.
    page->state()->_applyConfig(edited);
    int pressed = 0;
    const auto readDone = [&] {
      return sim().received().mid(before).contains("APN?") && page->form() && !page->isShowingLoading() &&
             !flags()->isQuerying();
    };
    const auto written = [&] { return setCommands(sim().received().mid(before)); };
    QDeadlineTimer deadline(60000);
    while (!readDone() && written().isEmpty() && !deadline.hasExpired()) {
      if (CommonButton* apply = button(page, "applyButton"); apply && apply->isVisible()) {
        QTest::mouseClick(apply, Qt::LeftButton);
        ++pressed;
      }
      QTest::qWait(20);
    }
    QVERIFY2(written().isEmpty(),
             qPrintable(QStringLiteral("Apply pressed %1 times during the read, written: ").arg(pressed) +
                        written().join(QLatin1Char(' '))));
    QVERIFY2(readDone(), "the refresh's read did not end");
    QCOMPARE(sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
             QStringLiteral("parameter ON,") + interval);
    QCOMPARE(shown(page, kInterval), interval);
    QVERIFY(!flags()->hasConfigChanged());
  }

  // The sidebar's import while the page is open: what the device took is what the page shows next, so an apply of
  // one more change keeps it.
  void importShowsOnTheOpenPage() {
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    const QByteArray imported = importAndClose({QStringLiteral("GPS,ON,24#"), QStringLiteral("SIGNAL,8,34,dock,70#")});
    QVERIFY2(imported.contains("*QS,GPS,ON,24#") && imported.contains("*QS,SIGNAL,8,34,dock,70#"),
             imported.constData());
    QTRY_VERIFY_WITH_TIMEOUT(settled(page), 10000);
    const QStringList values = {shown(page, kInterval), shown(page, kChannel), shown(page, kDelay), shown(page, kName),
                                shown(page, kLimit)};
    QCOMPARE(values, (QStringList{"24", "8", "34", "dock", "70"}));
    QVERIFY(!flags()->hasConfigChanged());

    typeInto(page->form()->inputField(kDelay), QStringLiteral("66"));
    QTRY_VERIFY(flags()->hasConfigChanged());
    const QByteArray sent = applyAndClose(page);
    QVERIFY2(sent.contains("*QS,SIGNAL,8,66,dock,70#"), sent.constData());
    QCOMPARE(sim().control(QStringLiteral("parameter SIGNAL"), QStringLiteral("parameter")),
             QStringLiteral("parameter 8,66,dock,70"));
  }

  // The console wrote to the device while the page stayed under it: back on the page, it reads the device again
  // rather than show (and apply against) what it read before.
  void consoleWriteIsReadAgain() {
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    const QPointer<BaseConfigPage> kept(page);
    QVERIFY(shown(page, kInterval) != QLatin1String("12"));
    // The page's own apply of the case before is over, its re-read included: only the console's write is new.
    QTRY_VERIFY_WITH_TIMEOUT(!page->state()->configApplied() && settled(page), 10000);
    QTest::mouseClick(testsupport::sidebarAction(panel()->sidebar(), QStringLiteral("gui_debug"))->button(),
                      Qt::LeftButton);
    DebugPage* console = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((console = qobject_cast<DebugPage*>(app()->navigator()->currentPage())), 5000);
    QVERIFY(console->state()._sendCommand(QStringLiteral("GPS,ON,12")));
    QTRY_COMPARE_WITH_TIMEOUT(sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
                              QStringLiteral("parameter ON,12"), 10000);
    const qsizetype before = sim().received().size();
    QVERIFY(app()->navigator()->pop());
    QTRY_VERIFY_WITH_TIMEOUT(panel(), 5000);
    QVERIFY2(kept, "the page was rebuilt: this walk needs the one that stayed under the console");
    QTRY_VERIFY_WITH_TIMEOUT(kept->isVisible(), 5000);
    // Shown again, the page begins its read at once: it is reading, or has read, by the time it shows.
    QVERIFY2(kept->state()->isReading() || flags()->isQuerying() || sim().received().mid(before).contains("GPS?"),
             qPrintable(QStringLiteral("not reading; the device received since: ") +
                        QString::fromLatin1(sim().received().mid(before))));
    QTRY_VERIFY_WITH_TIMEOUT(sim().received().mid(before).contains("GPS?") && settled(kept), 60000);
    QCOMPARE(shown(kept, kInterval), QStringLiteral("12"));
  }

  // Choices are kept as the device's values: after a switch to 简体中文 the page shows the device's colour, events
  // and level in Chinese, and an apply of the level keeps the events.
  void languageSwitchKeepsTheDevicesChoices() {
    LanguageProvider* language = root()->get<LanguageProvider>();
    QVERIFY(language);
    const QString before = language->currentLanguageCode();
    const auto back = qScopeGuard([this, language, before] {
      testsupport::await(language->changeLanguage(before), 10000);
      if (panel()) panel()->changeLanguage(before);
    });
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    QCOMPARE(sim().control(QStringLiteral("parameter LED"), QStringLiteral("parameter")),
             QStringLiteral("parameter 1,G,1,2"));
    testsupport::await(language->changeLanguage(QStringLiteral("zh")), 10000);
    panel()->changeLanguage(QStringLiteral("zh"));
    const QString green = language->translate(QStringLiteral("instruction_green"));
    const QString ignition = language->translate(QStringLiteral("instruction_ignition"));
    const QString high = language->translate(QStringLiteral("instruction_high"));
    QVERIFY2(green != QLatin1String("Green"), qPrintable(green));
    const auto inChinese = [&] {
      page = qobject_cast<BaseConfigPage*>(panel()->content());
      return settled(page) && shown(page, kColour) == green;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(inChinese(), qPrintable(QStringLiteral("colour ") + shown(page, kColour)), 20000);
    QCOMPARE((QStringList{shown(page, kEvents), shown(page, kLevel)}), (QStringList{ignition, high}));
    QVERIFY(!flags()->hasConfigChanged());

    auto* level = page->form()->findChild<QComboBox*>(kLevel);
    QVERIFY(level);
    level->setCurrentIndex(level->findText(language->translate(QStringLiteral("instruction_low"))));
    QTRY_VERIFY(flags()->hasConfigChanged());
    const QByteArray sent = applyAndClose(page);
    QVERIFY2(sent.contains("*QS,LED,1,G,1,1#"), sent.constData());
  }

  // A setting whose read failed: what the store held for it goes, so an import of another setting never sends it
  // back, and the device keeps its own value.
  void unreadSettingIsNeverSentBack() {
    const auto restore = qScopeGuard([this] {
      sim().control(QStringLiteral("answer GPS?"), QStringLiteral("ok"));
      sim().control(QStringLiteral("answer GPS,ON,47"), QStringLiteral("ok"));
    });
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    const QString interval = shown(page, kInterval);
    // The device takes 47 without keeping it (as a device reset meanwhile would).
    setSim(QStringLiteral("answer GPS,ON,47|OK"), QStringLiteral("ok"));
    typeInto(page->form()->inputField(kInterval), QStringLiteral("47"));
    QTRY_VERIFY(flags()->hasConfigChanged());
    QVERIFY(applyAndClose(page).contains("*QS,GPS,ON,47#"));
    QTRY_VERIFY_WITH_TIMEOUT(storeOf(kMeetingImei).contains(QStringLiteral("GPS,ON,47#")), 10000);
    setSim(QStringLiteral("answer GPS,ON,47"), QStringLiteral("ok"));

    setSim(QStringLiteral("answer GPS?|ERROR"), QStringLiteral("ok"));
    const qsizetype before = sim().received().size();
    QTest::mouseClick(button(page, "refreshButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sim().received().mid(before).contains("APN?") && settled(page), 30000);
    QCOMPARE(shown(page, kInterval), QStringLiteral("null"));
    const QStringList stored = storeOf(kMeetingImei);
    QVERIFY2(!stored.join(' ').contains(QLatin1String("GPS,")), qPrintable(stored.join(' ')));

    const QByteArray imported = importAndClose({QStringLiteral("SIGNAL,7,39,yard,80#")});
    QVERIFY2(imported.contains("*QS,SIGNAL,7,39,yard,80#") && !imported.contains("GPS,"), imported.constData());
    QCOMPARE(sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
             QStringLiteral("parameter ON,") + interval);
  }

  // Another device plugged into the port (unplugged, then the other model file plugged in): the link comes back by
  // itself, and until the device on it has said who it is nothing of the first device is shown, stored or saved for
  // it. Working mode (after Network settings) reads the device afresh, asking it who it is first, and shows and
  // stores its values under its own IMEI; Save as, whether it comes first (reading the pages itself) or last,
  // writes them under that IMEI. The first device's store keeps what it took.
  void anotherDeviceIsReadAfresh_data() {
    QTest::addColumn<QString>("replies");
    QTest::addColumn<bool>("saveAsFirst");
    QTest::newRow("replies whole, Save as first") << QStringLiteral("pieces 0 0") << true;
    QTest::newRow("replies 1.5 s late, the pages first") << QStringLiteral("delay 1500") << false;
  }
  void anotherDeviceIsReadAfresh() {
    QFETCH(QString, replies);
    QFETCH(bool, saveAsFirst);
    CommunicationManager& link = CommunicationManager::instance();
    // The first device back for the next case, once the link has seen this one go.
    const auto first = qScopeGuard([this, &link] {
      if (sim().unplug()) (void)QTest::qWaitFor([&link] { return !link.isConnected(); }, 20000);
      sim().plugAsModel(testsupport::sourcePath(QStringLiteral("tests/fixtures/device/config_page.json")));
      (void)QTest::qWaitFor([&link] { return link.isConnected(); }, 30000);
    });
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    typeInto(page->form()->inputField(kInterval), QStringLiteral("42"));
    QTRY_VERIFY(flags()->hasConfigChanged());
    testsupport::DiagCapture diag;
    QVERIFY(applyAndClose(page).contains("*QS,GPS,ON,42#"));
    // The page reads its values again once the dialog has gone (from its cache, after an apply): over before the
    // cable is pulled, so that what reads the device that comes back is the technician's choice of page.
    const auto reread = [&diag] {
      const int closed = diag.indexOf(QStringLiteral("Progress dialog closed"));
      return closed >= 0 && diag.indexOf(QStringLiteral("Soft query"), closed) > closed;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reread() && settled(page) && shown(page, kInterval) == QLatin1String("42"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(storeOf(kMeetingImei).contains(QStringLiteral("GPS,ON,42#")), 10000);

    QVERIFY(sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!link.isConnected(), 20000);
    QVERIFY(sim().plugAsModel(
        testsupport::sourcePath(QStringLiteral("tests/fixtures/device/config_page_other_imei.json"))));
    setSim(replies, QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), 30000);
    const qsizetype before = sim().received().size();
    QTemporaryDir folder;
    Json saved;
    if (saveAsFirst) saved = saveAs(folder.path());
    QVERIFY(showGroup(6));
    page = showGroup(5);
    QVERIFY2(page, "Working mode did not read the device that came back");
    QCOMPARE(shown(page, kInterval), QStringLiteral("30"));
    const QByteArray since = sim().received().mid(before);
    QVERIFY2(since.contains("*QS,CHECK#") && since.contains("*QS,GPS?#"), since.constData());
    QVERIFY2(since.indexOf("*QS,CHECK#") < since.indexOf("*QS,GPS?#"), since.constData());
    const QStringList stored = storeOf(kMeetingOtherImei);
    QVERIFY2(stored.contains(QStringLiteral("GPS,ON,30#")) && !stored.contains(QStringLiteral("GPS,ON,42#")),
             qPrintable(stored.join(' ')));
    QVERIFY2(storeOf(kMeetingImei).contains(QStringLiteral("GPS,ON,42#")), qPrintable(storeOf(kMeetingImei).join(' ')));

    if (!saveAsFirst) saved = saveAs(folder.path());
    QVERIFY2(saved.contains("meta"), saved.dump().c_str());
    QCOMPARE(json::stringOr(saved["meta"], "imei"), kMeetingOtherImei);
    QStringList written;
    for (const Json& command : saved.value("commands", Json::array())) written << json::stringOr(command, "command");
    QVERIFY2(written.contains(QStringLiteral("GPS,ON,30#")) && !written.contains(QStringLiteral("GPS,ON,42#")),
             qPrintable(written.join(' ')));
    QVERIFY2(!sim().received().mid(before).contains("*QS,GPS,ON,"), sim().received().mid(before).constData());
  }

 private:
  // The sidebar's Save as in its wide layout (every configuration page read first), to a local file in folder; the
  // file's content, or the step that failed. The sidebar's waits for each page at their own length: a page's read
  // takes longer than a tenth of them.
  Json saveAs(const QString& folder) {
    const double scale = clock_source::timeScale();
    clock_source::setTimeScale(1.0);
    const auto back = qScopeGuard([scale] { clock_source::setTimeScale(scale); });
    flags()->setDefaultSaveDir(folder);
    if (!QTest::qWaitFor([this] { return !panel()->sidebar()->state().isBlocked(); }, 5000)) return "sidebar blocked";
    CommonButtonWidget* action = testsupport::sidebarAction(panel()->sidebar(), QStringLiteral("gui_saveAs"));
    if (!action) return "no Save as";
    QTest::mouseClick(action->button(), Qt::LeftButton);
    SaveAsDialog* dialog = nullptr;
    if (!QTest::qWaitFor(
            [&dialog] { return (dialog = MainWindow::instance()->findChild<SaveAsDialog*>()) && dialog->isVisible(); },
            5000))
      return "no Save as dialog";
    if (!dialog->state()->loadsConfigFirst()) return "Save as does not read the pages first";
    QTest::keyClicks(dialog->nameField(), QStringLiteral("swapped"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    const QString path = folder + QStringLiteral("/swapped.json");
    if (!QTest::qWaitFor([&path] { return QFile::exists(path); }, 120000)) return "nothing saved";
    return json::parse(testsupport::readFile(path));
  }
};

KORVANE_TEST_MAIN(TestPageValuesWalk)
#include "test_page_values_walk.moc"
