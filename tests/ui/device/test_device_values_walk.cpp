#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>

#include "core/app/common_flag_provider.h"
#include "core/config/base_config_page_state.h"
#include "core/device/import_config_dialog_state.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "support/device_panel_walk.h"
#include "support/harness.h"
#include "support/reply_window_scale.h"
#include "support/test_files.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/import_config_dialog.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_button.h"
#include "ui/shell/main_window.h"

// What the device's configuration is, as the tool reads and records it through the device panel with the
// simulator: values read only from their own reply lines (a reply without one leaves its settings not read, and an
// apply never sends them back), and an import whose commands the device judges by their instructions, the store
// keeping only what the device took.
namespace values_walk {
const QString kValuesModel = QStringLiteral("Kqs600-Lite");
const QString kValuesImei = QStringLiteral("864000000000410");

QStringList valuesDeviceStore() {
  return testsupport::storedConfigCommands(QStringLiteral("korvane_configs/") + kValuesModel + QLatin1Char('/') +
                                           kValuesImei + "_custom_commands.json");
}

// The ids of the items a page shows as not read.
QStringList unreadItems(const BaseConfigPageState& state) {
  QStringList ids;
  for (const ConfigSection& section : *state.sections()) {
    for (const ConfigItem& item : section.items) {
      if (item.unread) ids << item.id;
    }
  }
  return ids;
}
}  // namespace values_walk

using namespace values_walk;
using testsupport::sidebarAction;
using testsupport::typeInto;

class TestDeviceValuesWalk : public QObject, public testsupport::DevicePanelWalk {
  Q_OBJECT
 public:
  TestDeviceValuesWalk() : DevicePanelWalk(20000) {}

 private:
  // Replies in pieces of 3 bytes when inPieces, else whole.
  bool setPieces(bool inPieces) {
    const QString line = inPieces ? QStringLiteral("pieces 3 5") : QStringLiteral("pieces 0 0");
    return sim().control(line, QStringLiteral("ok")) == QStringLiteral("ok pieces");
  }

 private slots:
  void initTestCase() {
    QVERIFY(startWalk(QStringLiteral("tests/fixtures/device/config_page.json"), kValuesModel, kValuesImei));
    QVERIFY(openPanel());
  }

  void cleanupTestCase() { endWalk(); }

  void init() {
    CommandProgressDialogManager::instance().dismiss();
    QVERIFY(panel() && panel()->sidebar());
  }

  // A refresh whose replies hold no line in the instructions' formats (another command's lines, the echo and OK):
  // GPS, Buzzer and APN show "Not read", nothing of them is stored, and an apply of a new interval sends no GPS
  // command (its mode was not read), where the tool once read "LOG,1" as mode off and sent GPS,OFF#.
  void refreshWithoutTheFormatsLine_data() {
    QTest::addColumn<bool>("inPieces");
    QTest::addColumn<int>("lateMs");
    QTest::newRow("replies whole") << false << 0;
    QTest::newRow("replies in pieces") << true << 0;
    QTest::newRow("replies 1.5 s late") << false << 1500;
  }
  void refreshWithoutTheFormatsLine() {
    QFETCH(bool, inPieces);
    QFETCH(int, lateMs);
    // Each query waits out its window: shortened where the device answers at once, whole where it is late within it.
    const testsupport::ReplyWindowScale windows(lateMs > 0 ? 1.0 : 0.3);
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    const QStringList before = valuesDeviceStore();
    const QStringList answers = {QStringLiteral("GPS?|GPS?|LOG,1|OK"), QStringLiteral("BUZZER?|BUZZER?|LED:1,G,1,2|OK"),
                                 QStringLiteral("APN?|APN?|SIGNAL:7,60,depot,80|OK")};
    for (const QString& answer : answers) {
      const QString done = QStringLiteral("ok answer ") + answer.section('|', 0, 0);
      QCOMPARE(sim().control(QStringLiteral("answer ") + answer, done), done);
    }
    const auto modelAnswers = [this, answers] {
      for (const QString& answer : answers)
        sim().control(QStringLiteral("answer ") + answer.section('|', 0, 0), QStringLiteral("ok answer"));
    };
    auto answersBack = qScopeGuard(modelAnswers);
    QVERIFY(setPieces(inPieces));
    const auto whole = qScopeGuard([this] { setPieces(false); });
    const QString late = QStringLiteral("delay %1").arg(lateMs);
    QCOMPARE(sim().control(late, QStringLiteral("ok delay")), QStringLiteral("ok delay"));
    const auto prompt = qScopeGuard([this] { sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay")); });

    const qsizetype beforeRefresh = sim().received().size();
    QTest::mouseClick(page->form()->findChild<CommonButton*>(QStringLiteral("refreshButton")), Qt::LeftButton);
    // Three queries time out, each followed by the wait for its late answer.
    QTRY_VERIFY_WITH_TIMEOUT(sim().received().mid(beforeRefresh).contains("*QS,APN?#"), 45000);
    QTRY_VERIFY_WITH_TIMEOUT(settled(page) && page->state()->formValues().contains("cmd_59_307"), 45000);
    const QStringList unread = unreadItems(*page->state());
    QCOMPARE(unread, QStringList({"cmd_57_301", "cmd_57_302", "cmd_60_310", "cmd_60_312", "cmd_61_311"}));
    QLineEdit* interval = page->form()->inputField(QStringLiteral("cmd_57_302"));
    QVERIFY2(interval->text().isEmpty(), qPrintable(interval->text()));
    QCOMPARE(page->form()->inputField(QStringLiteral("cmd_61_311"))->text(), QString());
    QCOMPARE(page->form()->inputField(QStringLiteral("cmd_59_307"))->text(),
             sim().control(QStringLiteral("parameter SIGNAL"), QStringLiteral("parameter")).section(',', 1, 1));
    // The store keeps what it had of the settings not read: nothing made of another command's line.
    const QStringList stored = valuesDeviceStore();
    for (const QString& text : stored) {
      const QString word = text.section(',', 0, 0);
      if (word == "GPS" || word == "BUZZER" || word == "APN") QVERIFY2(before.contains(text), qPrintable(text));
    }

    // A new interval alone: the GPS command needs the mode that was not read, so nothing goes to the device.
    testsupport::DiagCapture diag;
    typeInto(interval, QStringLiteral("25"));
    QTRY_VERIFY(flags()->hasConfigChanged());
    const qsizetype beforeApply = sim().received().size();
    QTest::mouseClick(page->form()->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(QStringLiteral("No commands generated")), 5000);
    QTest::qWait(300);
    const QByteArray sent = sim().received().mid(beforeApply);
    QVERIFY2(!sent.contains("GPS,"), sent.constData());
    QVERIFY2(sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")).startsWith("parameter ON,"),
             "the device's GPS was switched");
    QVERIFY(!CommandProgressDialogManager::instance().isShowing());

    // The device answers in full again, at once: a refresh reads every setting.
    answersBack.dismiss();
    modelAnswers();
    QCOMPARE(sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay")), QStringLiteral("ok delay"));
    QTest::mouseClick(page->form()->findChild<CommonButton*>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(settled(page) && unreadItems(*page->state()).isEmpty() && !flags()->hasConfigChanged(),
                             30000);
  }

  // The sidebar's import of a local file of GPS, SIGNAL and APN commands without execute flags: each is judged by
  // its instruction ("OK" accepts it), the APN the device refuses fails, and the store keeps the device's APN.
  void importJudgedByInstructionsStoresWhatTheDeviceTook_data() {
    QTest::addColumn<bool>("inPieces");
    QTest::addColumn<int>("lateMs");
    QTest::newRow("replies whole") << false << 0;
    QTest::newRow("replies in pieces") << true << 0;
    QTest::newRow("replies 1.5 s late") << false << 1500;
  }
  void importJudgedByInstructionsStoresWhatTheDeviceTook() {
    QFETCH(bool, inPieces);
    QFETCH(int, lateMs);
    static int round = 0;
    ++round;
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    QVERIFY(showGroup(5));
    const QString apn = sim().control(QStringLiteral("parameter APN"), QStringLiteral("parameter")).section(' ', 1);
    QVERIFY2(valuesDeviceStore().contains(QStringLiteral("APN,%1#").arg(apn)),
             qPrintable(valuesDeviceStore().join(' ')));
    const QString gps = QStringLiteral("GPS,ON,%1#").arg(20 + round);
    const QString signal = QStringLiteral("SIGNAL,7,%1,yard,80#").arg(33 + round);
    const QString refused = QStringLiteral("APN,iotnet%1#").arg(round);
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("import_walk_%1.json").arg(round));
    testsupport::writeConfigurationFile(
        path, QStringLiteral("Yard"), kValuesModel,
        {{QStringLiteral("cmd_57"), gps}, {QStringLiteral("cmd_59"), signal}, {QStringLiteral("cmd_61"), refused}});
    QVERIFY(setPieces(inPieces));
    const auto whole = qScopeGuard([this] { setPieces(false); });
    const QString late = QStringLiteral("delay %1").arg(lateMs);
    QCOMPARE(sim().control(late, QStringLiteral("ok delay")), QStringLiteral("ok delay"));
    const auto prompt = qScopeGuard([this] { sim().control(QStringLiteral("delay 0"), QStringLiteral("ok delay")); });

    QTRY_VERIFY_WITH_TIMEOUT(!panel()->sidebar()->state().isBlocked(), 5000);
    QTest::mouseClick(sidebarAction(panel()->sidebar(), QStringLiteral("gui_importConfig"))->button(), Qt::LeftButton);
    ImportConfigDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = MainWindow::instance()->findChild<ImportConfigDialog*>()) && dialog->isVisible(),
                             5000);
    dialog->state()->dropFiles({path});
    const qsizetype beforeImport = sim().received().size();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.isShowing() && runs.dialogState() && runs.dialogState()->isCompleted(), 30000);
    const QByteArray sent = sim().received().mid(beforeImport);
    for (const QString& text : {gps, signal, refused}) QVERIFY2(sent.contains(text.toLatin1()), sent.constData());

    QMap<QString, CommandStatus> statuses;
    QStringList rows;
    for (const CommandItem& row : runs.dialogState()->commands()) {
      statuses.insert(row.commandContent.value_or(QString()), row.status);
      rows << row.commandContent.value_or(QString()) + QStringLiteral(" → ") + row.responseText;
    }
    const QString seen = rows.join(QStringLiteral("; "));
    QVERIFY2(statuses.value(gps) == CommandStatus::success, qPrintable(seen));
    QVERIFY2(statuses.value(signal) == CommandStatus::success, qPrintable(seen));
    QVERIFY2(statuses.value(refused) == CommandStatus::failed, qPrintable(seen));
    QCOMPARE(sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
             QStringLiteral("parameter ") + gps.section(',', 1).chopped(1));

    // What the device took, and the APN it kept.
    const QStringList stored = valuesDeviceStore();
    QVERIFY2(stored.contains(gps) && stored.contains(signal), qPrintable(stored.join(' ')));
    QVERIFY2(!stored.contains(refused), qPrintable(stored.join(' ')));
    QVERIFY2(stored.contains(QStringLiteral("APN,%1#").arg(apn)), qPrintable(stored.join(' ')));
    QCOMPARE(stored.filter(QRegularExpression(QStringLiteral("^GPS,"))).size(), 1);
    runs.dialogState()->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!runs.isShowing(), 5000);
  }
};

KORVANE_TEST_MAIN(TestDeviceValuesWalk)
#include "test_device_values_walk.moc"
