#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/preferences.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/device/save_as_dialog_state.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/button_menus.h"
#include "support/device_panel_walk.h"
#include "support/harness.h"
#include "support/page_window.h"
#include "support/service_set.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/import_config_dialog.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/device/primary_nav_widget.h"
#include "ui/device/save_as_dialog.h"
#include "ui/files/configuration_list_item.h"
#include "ui/files/configuration_mod_page.h"
#include "ui/files/configuration_page.h"
#include "ui/files/discard_changes_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_button.h"
#include "ui/shell/main_window.h"

// The walk on "Working mode" of the README's "Try it" and docs/device.md over the tool's own start-up (its root,
// command stores, runner and progress dialog) with the project's device simulator and fake server: change Interval
// and Delay, apply, save as; then save as from the group on screen and from another; then a file opened from the
// file list in between, and an import afterwards.
using testsupport::menuIndexOf;
using testsupport::sidebarAction;
using testsupport::storedConfigCommands;
using testsupport::typeInto;

namespace {
const QString kWalkModel = QStringLiteral("Kqs600-Lite");
const QString kImei = QStringLiteral("864000000000410");

// The configuration rows the select-all run visits (items outside the custom group).
QList<int> configurationRows(CommonFlagProvider* flags) {
  QList<int> rows;
  for (int i = 0; i < flags->cacheMenu().size(); ++i) {
    const Json& row = *flags->cacheMenu()[i];
    if (row.value("type", "") == "item" && row.value("group", "") != "custom") rows << i;
  }
  return rows;
}

// Every configuration row's page signalled its completion during a save as; none was waited for until the time-out.
bool everyRowSignalled(const testsupport::DiagCapture& diag, const QList<int>& rows) {
  for (int row : rows) {
    if (!diag.contains(QStringLiteral("Received completion signal for configuration item %1").arg(row)) ||
        diag.contains(QStringLiteral("Configuration item %1 timeout").arg(row))) {
      qWarning() << "configuration row" << row << "was not signalled";
      return false;
    }
  }
  return true;
}

// The list's row of the local file with that path, when it shows.
ConfigurationListItem* localRow(files::ConfigurationPage* list, const QString& path) {
  for (ConfigurationListItem* row : list->rows()) {
    if (row->isVisible() && !row->params().configFile.isCloud && row->params().configFile.path == path) return row;
  }
  return nullptr;
}

// A saved configuration file's commands: name → command text.
QMap<QString, QString> savedCommands(const QString& path) {
  QMap<QString, QString> saved;
  const Json file = json::parse(testsupport::readFile(path));
  for (const Json& command : file["commands"]) {
    saved.insert(json::stringOr(command, "name"), json::stringOr(command, "command"));
  }
  return saved;
}
}  // namespace

class TestWorkingModeWalk : public QObject, public testsupport::DevicePanelWalk {
  Q_OBJECT
 public:
  TestWorkingModeWalk() : DevicePanelWalk(15000) {}

 private:
  // The wide sidebar's Save as into the dialog's folder under name: the path of the file written.
  QString saveAs(const QString& name) {
    CommonButtonWidget* button = sidebarAction(panel()->sidebar(), QStringLiteral("gui_saveAs"));
    if (!button) return {};
    QTest::mouseClick(button->button(), Qt::LeftButton);
    SaveAsDialog* dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = MainWindow::instance()->findChild<SaveAsDialog*>()) != nullptr; },
                         5000)) {
      return {};
    }
    QTest::keyClicks(dialog->nameField(), name);
    const QString path = dialog->state()->savePath() + QLatin1Char('/') + name + QStringLiteral(".json");
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    return QTest::qWaitFor([&] { return QFile::exists(path); }, 30000) ? path : QString();
  }

 private slots:
  void initTestCase() {
    QVERIFY(startWalk(QStringLiteral("tests/fixtures/device/config_page.json"), kWalkModel, kImei));
  }

  void cleanupTestCase() { endWalk(); }

  // "Working mode" reads the simulator's values; Interval 30 → 40 and Delay 45 → 60 applied send exactly those
  // two commands, each with all its values; a file saved afterwards holds every instruction of the page with the
  // device's values.
  void changeApplyAndSave() {
    QVERIFY(openPanel());
    // The status page has read the device (its own commands go outside the runner) before the group is tapped.
    QTest::qWait(500);
    CommonFlagProvider* flags = root()->get<CommonFlagProvider>();
    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    QCOMPARE(page->state()->formValues().size(), 13);
    config::ConfigurationPage* form = page->form();
    QCOMPARE(form->inputField(QStringLiteral("cmd_57_302"))->text(), QStringLiteral("30"));
    QCOMPARE(form->inputField(QStringLiteral("cmd_59_307"))->text(), QStringLiteral("45"));
    QCOMPARE(form->inputField(QStringLiteral("cmd_61_311"))->text(), QStringLiteral("cmnet"));

    typeInto(form->inputField(QStringLiteral("cmd_57_302")), QStringLiteral("40"));
    typeInto(form->inputField(QStringLiteral("cmd_59_307")), QStringLiteral("60"));
    QTRY_VERIFY(flags->hasConfigChanged());
    const qsizetype before = sim().received().size();
    QTest::mouseClick(form->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(runs.dialogState() && runs.dialogState()->isCompleted(), 15000);
    QCOMPARE(sim().received().mid(before),
             QByteArray("*QS,GPSON#\r\n*QS,GPSON#\r\n*QS,GPS,ON,40#\r\n*QS,SIGNAL,7,60,home,80#\r\n"));
    QTest::qWait(300);
    testsupport::saveScreenshot(MainWindow::instance(), QStringLiteral("device_panel_page_working_mode_applied"));
    runs.dialogState()->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!runs.isShowing() && !flags->hasConfigChanged(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(page->form() && page->form()->inputField(QStringLiteral("cmd_59_307"))->text() == "60",
                             5000);
    QCOMPARE(sim().control(QStringLiteral("parameter SIGNAL"), QStringLiteral("parameter")),
             QStringLiteral("parameter 7,60,home,80"));

    // Save as: the wide sidebar visits every group first, then the dialog writes the file.
    QTRY_VERIFY(!panel()->sidebar()->state().isBlocked());
    const QString path = saveAs(QStringLiteral("walk"));
    QVERIFY(!path.isEmpty());
    const QMap<QString, QString> saved = savedCommands(path);
    QCOMPARE(saved.value("cmd_57"), QStringLiteral("GPS,ON,40#"));
    QCOMPARE(saved.value("cmd_58"), QStringLiteral("LED,1,G,1,2#"));
    QCOMPARE(saved.value("cmd_59"), QStringLiteral("SIGNAL,7,60,home,80#"));
    QCOMPARE(saved.value("cmd_60"), QStringLiteral("BUZZER,1,1#"));
    QCOMPARE(saved.value("cmd_61"), QStringLiteral("APN,cmnet#"));
  }

  // Save as empties the stored configuration and reads every group again, the one on screen included: started
  // from "Network settings" (the first group) or from another group, the file holds the same commands, SOS and
  // OVERSPEED among them. Every group's page signals when it is done, "Camera" (nothing to query, nothing
  // stored) too: no group is waited for until its 10 s time-out, which runs unscaled here.
  void saveAsFromTheShownGroupAndFromAnother() {
    clock_source::setTimeScale(1.0);
    CommonFlagProvider* flags = root()->get<CommonFlagProvider>();
    const int network = menuIndexOf(flags, 6);
    QVERIFY(network > 0);
    const QList<int> rows = configurationRows(flags);
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows.contains(menuIndexOf(flags, 7)));
    QVERIFY(showGroup(6));
    testsupport::DiagCapture diag;
    const QString fromShown = saveAs(QStringLiteral("from_shown"));
    QVERIFY(!fromShown.isEmpty());
    QVERIFY(everyRowSignalled(diag, rows));
    const QMap<QString, QString> shown = savedCommands(fromShown);
    QCOMPARE(shown.value("cmd_63"), QStringLiteral("SOS,112#"));
    QCOMPARE(shown.value("cmd_64"), QStringLiteral("OVERSPEED,90#"));
    QCOMPARE(shown.value("cmd_57"), QStringLiteral("GPS,ON,40#"));

    QVERIFY(showGroup(5));
    diag.clear();
    const QString fromOther = saveAs(QStringLiteral("from_other"));
    QVERIFY(!fromOther.isEmpty());
    QVERIFY(everyRowSignalled(diag, rows));
    QCOMPARE(savedCommands(fromOther), shown);
    QCOMPARE(shown.size(), 7);
  }

  // A QS600 file opened from the file list and left, then back on the device tab: Interval 50 applied to the
  // device is stored under the device's model and IMEI (not under the file's model), and a later import of a
  // custom-command file re-sends the device's own values, so the device still holds 50.
  void openedFileLeavesTheDeviceStore() {
    clock_source::setTimeScale(0.1);
    ConfigManager& store = ConfigManager::instance();
    CurrentDeviceProvider* devices = root()->get<CurrentDeviceProvider>();
    CommonFlagProvider* flags = root()->get<CommonFlagProvider>();
    QVERIFY(showGroup(5));

    const QString path = QStringLiteral("configs/fleet_a.json");
    testsupport::writeFile(path, R"({"meta": {"name": "Fleet A", "modelCode": "QS600"}, "commands": []})");
    const auto removeFile = qScopeGuard([path] { QFile::remove(path); });
    QTest::mouseClick(panel()->rail()->cell(1), Qt::LeftButton);
    files::ConfigurationPage* list = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((list = panel()->findChild<files::ConfigurationPage*>()), 5000);
    ConfigurationListItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = localRow(list, path)), testsupport::kAwaitTimeoutMs);
    testsupport::chooseMenuEntry(row->moreButton(), QStringLiteral("open"));
    ConfigurationModPage* editor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((editor = panel()->findChild<ConfigurationModPage*>()) && editor->isVisible(),
                             testsupport::kAwaitTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(devices->currentDevice()->modelCode, QString("QS600"), testsupport::kAwaitTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(store.currentDeviceModelCode().value_or("none"), QString("QS600"),
                              testsupport::kAwaitTimeoutMs);
    const QPointer<ConfigurationModPage> leaving(editor);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("editorBack")), Qt::LeftButton);
    DiscardChangesDialog* question = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        !leaving || !leaving->isVisible() || (question = testsupport::shownWidget<DiscardChangesDialog>()),
        testsupport::kAwaitTimeoutMs);
    if (question) QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!leaving || !leaving->isVisible(), testsupport::kAwaitTimeoutMs);
    QTRY_VERIFY(panel()->rail()->isVisible());
    QTest::mouseClick(panel()->rail()->cell(0), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panel()->sidebar() && panel()->sidebar()->isVisible(), 5000);
    QCOMPARE(devices->currentDevice()->modelCode, kWalkModel);

    BaseConfigPage* page = showGroup(5);
    QVERIFY(page);
    // The device's own values (the Interval applied by the first case) are on the form before it is changed.
    QTRY_VERIFY_WITH_TIMEOUT(page->form() && !page->isShowingLoading() &&
                                 page->form()->inputField(QStringLiteral("cmd_57_302"))->text() == "40",
                             15000);
    typeInto(page->form()->inputField(QStringLiteral("cmd_57_302")), QStringLiteral("50"));
    QTRY_VERIFY(flags->hasConfigChanged());
    const qsizetype beforeApply = sim().received().size();
    QTest::mouseClick(page->form()->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(runs.dialogState() && runs.dialogState()->isCompleted(), 15000);
    const QByteArray applied = sim().received().mid(beforeApply);
    QVERIFY2(applied.contains("*QS,GPS,ON,50#"), applied.constData());
    runs.dialogState()->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!runs.isShowing() && !flags->hasConfigChanged(), 5000);
    QCOMPARE(store.currentDeviceModelCode().value_or("none"), kWalkModel);
    const QString deviceStore =
        QStringLiteral("korvane_configs/") + kWalkModel + QLatin1Char('/') + kImei + "_custom_commands.json";
    QTRY_VERIFY2(storedConfigCommands(deviceStore).contains("GPS,ON,50#"),
                 qPrintable(storedConfigCommands(deviceStore).join(' ')));
    const QStringList fileModelStore =
        storedConfigCommands(QStringLiteral("korvane_configs/QS600/") + kImei + "_custom_commands.json");
    QVERIFY2(!fileModelStore.contains("GPS,ON,50#"), qPrintable(fileModelStore.join(' ')));

    // The sidebar's import of a custom-command file, then the apply of the stored configuration it starts.
    testsupport::writeFile(
        QStringLiteral("ping_commands.json"),
        Json::array({{{"name", "Ping"}, {"command", "PING#"}, {"isConfigCommand", false}}}).dump().c_str());
    QTRY_VERIFY(!panel()->sidebar()->state().isBlocked());
    QTest::mouseClick(sidebarAction(panel()->sidebar(), QStringLiteral("gui_importConfig"))->button(), Qt::LeftButton);
    ImportConfigDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = MainWindow::instance()->findChild<ImportConfigDialog*>()) && dialog->isVisible(),
                             5000);
    dialog->state()->dropFiles({QDir::current().absoluteFilePath(QStringLiteral("ping_commands.json"))});
    const qsizetype beforeImport = sim().received().size();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.isShowing() && runs.dialogState() && runs.dialogState()->isCompleted(), 15000);
    const QByteArray resent = sim().received().mid(beforeImport);
    QVERIFY2(resent.contains("*QS,GPS,ON,50#"), resent.constData());
    QCOMPARE(sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
             QStringLiteral("parameter ON,50"));
    runs.dialogState()->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!runs.isShowing(), 5000);
  }

  // Import with a local file chosen, then "Night mode" selected on the cloud tab: Import stays off on that tab
  // until a row is selected; then the cloud file is what the store takes and the device receives, never the local
  // file's GPS,ON,11#.
  void importSendsTheShownTabsChoice() {
    clock_source::setTimeScale(0.1);
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    const QString local = QDir::current().absoluteFilePath(QStringLiteral("local_gps.json"));
    testsupport::writeConfigurationFile(local, QStringLiteral("Local GPS"), QStringLiteral("Kqs600-Lite"),
                                        {{QStringLiteral("cmd_57"), QStringLiteral("GPS,ON,11#")}});
    const QStringList cloudTexts =
        FakeServerProcess::fixtureCommandTexts(QStringLiteral("files/cloud/night_mode.json"), true);
    QVERIFY(!cloudTexts.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!panel()->sidebar()->state().isBlocked(), 5000);
    QTest::mouseClick(sidebarAction(panel()->sidebar(), QStringLiteral("gui_importConfig"))->button(), Qt::LeftButton);
    ImportConfigDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = MainWindow::instance()->findChild<ImportConfigDialog*>()) && dialog->isVisible(),
                             5000);
    dialog->state()->dropFiles({local});
    QVERIFY(dialog->confirmButton()->isEnabled());
    testsupport::clickToggleItem(dialog->tabSwitch(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->rows().isEmpty(), 10000);
    QVERIFY2(!dialog->confirmButton()->isEnabled(), "Import is on while the cloud tab shows no selected row");
    QTest::keyClicks(dialog->searchField(), QStringLiteral("Night mode"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->rows().size(), 1, 2000);
    QTest::mouseClick(dialog->rows().first(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->confirmButton()->isEnabled(), 2000);
    testsupport::DiagCapture diags;
    const qsizetype before = sim().received().size();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.isShowing() && runs.dialogState() && runs.dialogState()->isCompleted(), 15000);
    const QByteArray sent = sim().received().mid(before);
    QVERIFY2(diags.contains(QStringLiteral("导入云空间文件: Night mode")), qPrintable(diags.lines().join('\n')));
    QVERIFY2(!diags.contains(QStringLiteral("Import local file")), qPrintable(diags.lines().join('\n')));
    for (const QString& text : cloudTexts) QVERIFY2(sent.contains(text.toLatin1()), sent.constData());
    QVERIFY2(!sent.contains("GPS,ON,11#"), sent.constData());
    runs.dialogState()->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!runs.isShowing(), 5000);
  }

  // The form read again with every reply in pieces 300 ms apart (7 bytes, and 3 bytes, which cuts a query's OK off
  // into a piece of its own after its value line) shows the device's values as it does with whole replies: no value
  // is cut ("..A" of an APN whose line is still on its way), and no query's closing OK is taken by the next command.
  // An APN the device refuses, its ERROR in pieces, shows a failed row.
  void formReadWithRepliesInPieces() {
    clock_source::setTimeScale(1.0);
    const auto whole = qScopeGuard([this] { sim().control(QStringLiteral("pieces 0 0"), QStringLiteral("ok")); });
    CommonFlagProvider* flags = root()->get<CommonFlagProvider>();
    const auto parameter = [this](const QString& name) {
      return sim().control(QStringLiteral("parameter ") + name, QStringLiteral("parameter")).section(' ', 1);
    };
    for (const QString& pieces : {QStringLiteral("pieces 7 300"), QStringLiteral("pieces 3 300")}) {
      QCOMPARE(sim().control(pieces, QStringLiteral("ok")), QStringLiteral("ok pieces"));
      QVERIFY(showGroup(6));
      flags->cachedPageValues().clear();
      BaseConfigPage* page = showGroup(5);
      QVERIFY(page);
      config::ConfigurationPage* form = page->form();
      const QStringList seen = {form->inputField(QStringLiteral("cmd_57_302"))->text(),
                                form->inputField(QStringLiteral("cmd_59_307"))->text(),
                                form->inputField(QStringLiteral("cmd_61_311"))->text()};
      const QStringList held = {parameter(QStringLiteral("GPS")).section(',', 1),
                                parameter(QStringLiteral("SIGNAL")).section(',', 1, 1),
                                parameter(QStringLiteral("APN"))};
      QVERIFY2(seen == held, qPrintable(pieces + QStringLiteral(": ") + seen.join(' ') + QStringLiteral(" against ") +
                                        held.join(' ')));
    }
    // Still in 3-byte pieces: the refused APN fails, the interval before it succeeds.
    BaseConfigPage* page = qobject_cast<BaseConfigPage*>(panel()->content());
    QVERIFY(page && page->form());
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    const QString interval = QString::number(parameter(QStringLiteral("GPS")).section(',', 1).toInt() + 3);
    typeInto(page->form()->inputField(QStringLiteral("cmd_57_302")), interval);
    typeInto(page->form()->inputField(QStringLiteral("cmd_61_311")), QStringLiteral("pieceapn"));
    QTRY_VERIFY(flags->hasConfigChanged());
    QTest::mouseClick(page->form()->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.dialogState() && runs.dialogState()->isCompleted(), 40000);
    QStringList rows;
    for (const CommandItem& row : runs.dialogState()->commands())
      rows << row.commandContent.value_or(QString()) + QLatin1Char('=') + commandStatusText(row.status);
    runs.dialogState()->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!runs.isShowing(), 10000);
    QVERIFY2(rows.contains(QStringLiteral("APN,pieceapn#=CommandStatus.failed")), qPrintable(rows.join(' ')));
    QVERIFY2(rows.contains(QStringLiteral("GPS,ON,%1#=CommandStatus.success").arg(interval)),
             qPrintable(rows.join(' ')));
    QCOMPARE(parameter(QStringLiteral("APN")), QStringLiteral("cmnet"));
  }

  // A device that answers each command 1.5 s late (3 s for the last apply), inside the reply window: the form's
  // refresh writes its first query only once the wake-ups have had their answers, so each value comes from its own
  // command's reply (no "OK" of GPSON or LOG,1 read as GPS?'s); an APN the device refuses shows a failed row and is
  // stored nowhere; a later apply of the interval alone sends the device's own mode, GPS,ON, never GPS,OFF.
  void lateRepliesAreTheirOwnCommands() {
    clock_source::setTimeScale(0.1);
    testsupport::SimulatedLinks& links = this->links();
    const auto prompt = qScopeGuard([&links] { links.sim().control(QStringLiteral("delay 0"), QStringLiteral("ok")); });
    CommonFlagProvider* flags = root()->get<CommonFlagProvider>();
    CommandProgressDialogManager& runs = CommandProgressDialogManager::instance();
    const QString deviceStore =
        QStringLiteral("korvane_configs/") + kWalkModel + QLatin1Char('/') + kImei + "_custom_commands.json";
    const auto parameter = [&links](const QString& name) {
      return links.sim().control(QStringLiteral("parameter ") + name, QStringLiteral("parameter")).section(' ', 1);
    };
    QVERIFY(showGroup(5));
    QCOMPARE(links.sim().control(QStringLiteral("delay 1500"), QStringLiteral("ok")), QStringLiteral("ok delay"));

    const qsizetype timelineBefore = links.sim().timeline().size();
    QTest::mouseClick(qobject_cast<BaseConfigPage*>(panel()->content())
                          ->form()
                          ->findChild<CommonButton*>(QStringLiteral("refreshButton")),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(flags->isQuerying(), 10000);
    BaseConfigPage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(!flags->isQuerying() && (page = qobject_cast<BaseConfigPage*>(panel()->content())) &&
                                 page->form() && !page->isShowingLoading(),
                             60000);
    const QList<testsupport::DeviceSimulatorProcess::Arrival> read = links.sim().timeline().mid(timelineBefore);
    QStringList order;
    for (const auto& arrival : read) order << QString::fromLatin1(arrival.command);
    QVERIFY2(
        order.size() > 4 && order.mid(0, 4) == (QStringList{"*QS,LOG,1#", "*QS,GPSON#", "*QS,GPSON#", "*QS,GPS?#"}),
        qPrintable(order.join(' ')));
    // The first query went out once the second GPSON's answer had come.
    QVERIFY2(read[3].atMs - read[2].atMs >= 1500, qPrintable(QString::number(read[3].atMs - read[2].atMs)));
    const QString gps = parameter(QStringLiteral("GPS"));
    config::ConfigurationPage* form = page->form();
    const QStringList seen = {form->inputField(QStringLiteral("cmd_57_302"))->text(),
                              form->inputField(QStringLiteral("cmd_59_307"))->text(),
                              form->inputField(QStringLiteral("cmd_61_311"))->text()};
    QCOMPARE(seen, (QStringList{gps.section(',', 1), parameter(QStringLiteral("SIGNAL")).section(',', 1, 1),
                                parameter(QStringLiteral("APN"))}));
    // The mode read as the device holds it: the store has GPS,ON with the interval.
    QVERIFY2(storedConfigCommands(deviceStore).contains(QStringLiteral("GPS,%1#").arg(gps)),
             qPrintable(storedConfigCommands(deviceStore).join(' ')));

    // The APN refused 1.5 s late.
    typeInto(form->inputField(QStringLiteral("cmd_61_311")), QStringLiteral("slowapn"));
    QTRY_VERIFY(flags->hasConfigChanged());
    QTest::mouseClick(form->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.dialogState() && runs.dialogState()->isCompleted(), 30000);
    QStringList rows;
    for (const CommandItem& row : runs.dialogState()->commands())
      rows << row.commandContent.value_or(QString()) + QLatin1Char('=') + commandStatusText(row.status);
    QCOMPARE(rows, QStringList{"APN,slowapn#=CommandStatus.failed"});
    runs.dialogState()->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!runs.isShowing() && !flags->hasConfigChanged(), 10000);
    QVERIFY2(!storedConfigCommands(deviceStore).contains(QStringLiteral("APN,slowapn#")),
             qPrintable(storedConfigCommands(deviceStore).join(' ')));
    QCOMPARE(parameter(QStringLiteral("APN")), QStringLiteral("cmnet"));

    // The interval alone, every reply 3 s late: well inside the 5 s window, which a reply half a second before its end
    // would race on a busy machine.
    QCOMPARE(links.sim().control(QStringLiteral("delay 3000"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    QTRY_VERIFY_WITH_TIMEOUT(
        (page = qobject_cast<BaseConfigPage*>(panel()->content())) && page->form() && !page->isShowingLoading(), 10000);
    const QString interval = QString::number(gps.section(',', 1).toInt() + 7);
    typeInto(page->form()->inputField(QStringLiteral("cmd_57_302")), interval);
    QTRY_VERIFY(flags->hasConfigChanged());
    const qsizetype beforeApply = links.sim().received().size();
    QTest::mouseClick(page->form()->findChild<CommonButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.dialogState() && runs.dialogState()->isCompleted(), 40000);
    const QByteArray applied = links.sim().received().mid(beforeApply);
    QVERIFY2(applied.contains("*QS,GPS,ON," + interval.toLatin1() + "#") && !applied.contains("GPS,OFF"),
             applied.constData());
    QCOMPARE(runs.dialogState()->commands().size(), 1);
    QCOMPARE(runs.dialogState()->commands().first().status, CommandStatus::success);
    runs.dialogState()->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!runs.isShowing(), 10000);
    QCOMPARE(parameter(QStringLiteral("GPS")), QStringLiteral("ON,") + interval);
  }
};

KORVANE_TEST_MAIN(TestWorkingModeWalk)
#include "test_working_mode_walk.moc"
