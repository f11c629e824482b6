#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "../../core/config/config_page_fixture.h"
#include "core/config/base_config_page_state.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "support/recording_core_ui.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/kit/common_button.h"
#include "ui/runner/command_progress_dialog.h"
#include "ui/shell/navigator.h"

// A page in a window that can show the progress dialog; the dialog's presenter and the navigator are handed back
// when the test ends, whether it passed or not.
struct DialogWindow {
  DialogWindow(const AppServices& services, const QString& title, int height) {
    window.resize(1100, height);
    auto* navigator = new Navigator([](const QString&) { return new QWidget; }, &window);
    navigator->hide();
    testsupport::coreUi().presenter = CommandProgressDialog::presenter();
    page = new BaseConfigPage(services, title, 5, &window);
    page->resize(1100, height);
    window.show();
  }
  ~DialogWindow() {}
  QWidget window;
  BaseConfigPage* page = nullptr;
};

// The page as a technician meets it: the real fake server and the simulator on its serial port.
class TestBaseConfigPage : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_world.setUp());
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/config_page.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    m_device.setCurrentDevice(ConfigPageFixture::deviceOf(QStringLiteral("Kqs600-Lite")));
  }

  // A refresh brings the server's texts; each test starts from the fixture's.
  void init() { m_world.loadInstructionTexts(); }

  void cleanupTestCase() {
    QTRY_VERIFY(!CommandExecutionController::instance().isExecuting());
    m_links.reset();
    m_world.tearDown();
  }

  // First show: the ring, then the form of the type's sections after the soft query; a refresh goes
  // through the ring again and builds a new form.
  void loadQueryAndRefresh() {
    BaseConfigPage page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.resize(1100, 900);
    QVERIFY(page.isShowingLoading());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::qWait(120);
    testsupport::saveScreenshot(&page, QStringLiteral("base_config_page_loading"));
    const QByteArray queries("*QS,GPS?#\r\n*QS,LED?#\r\n*QS,SIGNAL?#\r\n*QS,BUZZER?#\r\n*QS,APN?#\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(m_links->sim().received(), queries, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_flags.isQuerying() && page.form(), 10000);
    QCOMPARE(page.form()->sections(), page.state()->sections());
    testsupport::saveScreenshot(&page, QStringLiteral("base_config_page_form"));

    const QPointer<config::ConfigurationPage> first = page.form();
    auto* refresh = first->findChild<CommonButton*>("refreshButton");
    QVERIFY(refresh);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_VERIFY(page.isShowingLoading());
    QTRY_COMPARE_WITH_TIMEOUT(m_links->sim().received(),
                              queries + "*QS,LOG,1#\r\n*QS,GPSON#\r\n*QS,GPSON#\r\n" + queries, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_flags.isQuerying() && page.form() && !page.isShowingLoading(), 5000);
    QVERIFY(first.isNull());
  }

  // The form shows the device's values; an edit applied opens the progress dialog with the filled command,
  // and after the close the form keeps the edit.
  void applyThroughTheProgressDialog() {
    DialogWindow shown(m_world.services(), QStringLiteral("Positioning"), 900);
    BaseConfigPage* page = shown.page;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QLineEdit* interval = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(!m_flags.isQuerying() && page->form() && !page->isShowingLoading() &&
                                 (interval = page->form()->inputField(QStringLiteral("cmd_57_302"))) &&
                                 interval->text() == QLatin1String("30"),
                             15000);
    interval->selectAll();
    QTest::keyClicks(interval, QStringLiteral("40"));
    QTRY_VERIFY(m_flags.hasConfigChanged());
    auto* apply = page->form()->findChild<CommonButton*>("applyButton");
    QVERIFY(apply);
    QTest::mouseClick(apply, Qt::LeftButton);
    CommandProgressDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = shown.window.findChild<CommandProgressDialog*>()) != nullptr, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_links->sim().received().contains("*QS,GPS,ON,40#\r\n"), 10000);
    QTest::qWait(600);
    testsupport::saveScreenshot(&shown.window, QStringLiteral("base_config_page_apply_dialog"));
    CommandProgressDialogManager::instance().dismiss();
    QTRY_VERIFY_WITH_TIMEOUT(!m_flags.hasConfigChanged(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(page->form() && page->form()->inputField(QStringLiteral("cmd_57_302"))->text() == "40",
                             5000);
    testsupport::saveScreenshot(page, QStringLiteral("base_config_page_applied"));
  }

  // A type without instructions: the ring through the server's ten looks, then "gui_noConfigFound"; a
  // page moved from a type with settings to such a type drops the old settings.
  void noConfigFound() {
    m_flags.cachedPageValues().clear();
    BaseConfigPage page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.resize(1100, 600);
    const qsizetype before = m_links->sim().received().size();
    page.show();
    QTRY_COMPARE_WITH_TIMEOUT(m_links->sim().received().size(), before + 61, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(page.form() && !m_flags.isQuerying(), 10000);
    page.setPage(QStringLiteral("Empty"), 9);
    QTRY_VERIFY(page.isShowingLoading());
    QTest::qWait(1500);
    QVERIFY(page.isShowingLoading());
    QTRY_VERIFY_WITH_TIMEOUT(page.isShowingNoConfig(), 5000);
    QVERIFY(page.form() == nullptr);
    QVERIFY(page.findChild<QLabel*>()->text() == QStringLiteral("No configuration found"));
    testsupport::saveScreenshot(&page, QStringLiteral("base_config_page_no_config"));
  }

  void withoutCurrentDevice() {
    const DeviceItemPtr device = m_device.currentDevice();
    m_device.setCurrentDevice(nullptr);
    BaseConfigPage page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.show();
    QTRY_VERIFY(page.isShowingNoConfig());
    m_device.setCurrentDevice(device);
  }

  // Unplugged while the page reads: the instructions read before the unplug are shown, the others as not read
  // (in no cache and no baseline); a refresh after the plug reads them all.
  void unplugMidReadShowsUnread() {
    m_flags.cachedPageValues().clear();
    const qsizetype before = m_links->sim().received().size();
    BaseConfigPage page(m_world.services(), QStringLiteral("Working mode"), 5);
    page.resize(1100, 1000);
    page.show();
    // The cable goes once the light's reply of this run is in, during the 300 ms before the next query.
    const auto lightReplied = [] {
      const std::shared_ptr<CommandRun>& run = CommandExecutionController::instance().executingRun();
      return run && run->responseData().contains(QStringLiteral("58"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(m_links->sim().received().mid(before).contains("LED?") && lightReplied(), 10000);
    QVERIFY(m_links->sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!m_flags.isQuerying() && page.form() && !page.isShowingLoading(), 60000);
    const BaseConfigPageState* state = page.state();
    QCOMPARE(paramKeys(state->formValues()),
             QStringList({"cmd_57_301", "cmd_57_302", "cmd_58_303", "cmd_58_304", "cmd_58_305", "cmd_58_313"}));
    QCOMPARE(paramKeys(*m_flags.cachedPageValues().value(5)), paramKeys(state->formValues()));
    QCOMPARE(unreadItems(*state), QStringList({"cmd_59_306", "cmd_59_307", "cmd_59_308", "cmd_59_309", "cmd_60_310",
                                               "cmd_60_312", "cmd_61_311"}));
    QVERIFY(!state->baselineValues().contains("cmd_59_307"));
    QCOMPARE(page.form()->inputField("cmd_57_302")->text(), json::stringOr(state->formValues(), "cmd_57_302"));
    QLineEdit* delay = page.form()->inputField("cmd_59_307");
    QVERIFY(delay->text().isEmpty());
    QCOMPARE(delay->placeholderText(), m_world.language.translateOrKey("gui_notRead"));
    QTest::qWait(200);
    testsupport::saveScreenshot(&page, QStringLiteral("base_config_page_unread"));

    // Plugged back, the link's own retry reconnects.
    QVERIFY(m_links->sim().plug());
    CommunicationManager& link = CommunicationManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected() && !link.isRetryPending(), 20000);
    QTest::mouseClick(page.form()->findChild<CommonButton*>("refreshButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(state->formValues().size(), size_t(13), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_flags.isQuerying() && page.form() && !page.isShowingLoading(), 5000);
    QVERIFY(unreadItems(*state).isEmpty());
    QCOMPARE(page.form()->inputField("cmd_59_307")->text(), QStringLiteral("45"));
  }

  // A device value that no choice has: the drop-down selects nothing and says what the device holds, and an
  // apply of another change sends that change alone.
  void unmatchedChoiceIsNeverSent() {
    m_flags.cachedPageValues().clear();
    {
      // The device's answer to this set must arrive before the page's queries start, or a slow machine hands it
      // to the first query as that query's reply.
      QObject owner;
      QByteArray answer;
      const DataCallback listener(&owner, "setup", [&answer](const QByteArray& bytes) { answer += bytes; });
      CommunicationManager::instance().addDataListener(listener, QStringLiteral("setup"));
      QVERIFY(testsupport::await(CommunicationManager::instance().sendCommand("LED,1,G,1,3", "*QS,", "#")));
      QTRY_VERIFY_WITH_TIMEOUT(!answer.isEmpty(), 15000);
      CommunicationManager::instance().removeDataListener(listener);
    }
    DialogWindow shown(m_world.services(), QStringLiteral("Working mode"), 1000);
    BaseConfigPage* page = shown.page;
    QTRY_VERIFY_WITH_TIMEOUT(!m_flags.isQuerying() && page->form() && !page->isShowingLoading() &&
                                 page->state()->formValues().contains("cmd_58_313"),
                             15000);
    QCOMPARE(page->state()->formValues().value("cmd_58_313", ""), "3");
    auto* level = page->form()->findChild<QComboBox*>("cmd_58_313");
    QCOMPARE(level->currentIndex(), -1);
    QCOMPARE(level->placeholderText(), m_world.language.translateOrKey("gui_noMatchingChoice", {"3"}));
    QTest::qWait(200);
    testsupport::saveScreenshot(page, QStringLiteral("base_config_page_unmatched_choice"));

    const qsizetype before = m_links->sim().received().size();
    QLineEdit* interval = page->form()->inputField(QStringLiteral("cmd_57_302"));
    interval->selectAll();
    QTest::keyClicks(interval, QStringLiteral("25"));
    QTest::mouseClick(page->form()->findChild<CommonButton*>("applyButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(CommandProgressDialogManager::instance().dialogState() &&
                                 CommandProgressDialogManager::instance().dialogState()->isCompleted(),
                             15000);
    QCOMPARE(m_links->sim().received().mid(before), QByteArray("*QS,GPSON#\r\n*QS,GPSON#\r\n*QS,GPS,ON,25#\r\n"));
    CommandProgressDialogManager::instance().dismiss();
    QTRY_VERIFY_WITH_TIMEOUT(!m_flags.hasConfigChanged(), 5000);
    QVERIFY(testsupport::await(CommunicationManager::instance().sendCommand("LED,1,G,1,2", "*QS,", "#")));
    QTRY_VERIFY(m_links->sim().received().endsWith("*QS,LED,1,G,1,2#\r\n"));
  }

  // File mode: the form without refresh and apply shows the file's values; a typed value is in the file at
  // once, with nothing sent to the device and no change flag.
  void fileMode() {
    const QString path = QStringLiteral("temp/configs/office.json");
    const Json commands =
        Json::array({{{"name", "cmd_57"}, {"command", "GPS,ON,45#"}, {"isConfigCommand", true}},
                     {{"name", "cmd_59"}, {"command", "SIGNAL,7,40,home,80#"}, {"isConfigCommand", true}},
                     {{"name", "reboot"}, {"command", "RESET#"}, {"isConfigCommand", false}}});
    testsupport::writeFile(path, json::dumpIndented(Json{{"meta", {{"name", "office.json"}}}, {"commands", commands}}));
    auto file = std::make_shared<ConfigurationFile>();
    file->name = QStringLiteral("office.json");
    file->path = path;
    file->isTemp = true;
    m_device.setIsConfigFileMode(true);
    m_device.setConfigFile(file);
    m_flags.setCacheMenu({std::make_shared<Json>(Json{{"type", "item"}, {"id", 5}})});
    m_flags.setHasInitialQuery(false);
    const QByteArray sent = m_links->sim().received();

    BaseConfigPage page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.resize(1100, 900);
    page.show();
    QLineEdit* interval = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(page.form() && (interval = page.form()->inputField(QStringLiteral("cmd_57_302"))) &&
                                 interval->text() == QLatin1String("45"),
                             10000);
    QCOMPARE(page.form()->inputField(QStringLiteral("cmd_59_308"))->text(), QStringLiteral("home"));
    QVERIFY(!page.form()->findChild<CommonButton*>("refreshButton"));
    QVERIFY(!page.form()->findChild<CommonButton*>("applyButton"));
    interval->selectAll();
    QTest::keyClicks(interval, QStringLiteral("60"));
    QTRY_VERIFY(testsupport::readFile(path).contains("\"GPS,ON,60#\""));
    QVERIFY(testsupport::readFile(path).contains("\"RESET#\""));
    QVERIFY(!m_flags.hasConfigChanged());
    QCOMPARE(m_links->sim().received(), sent);
    testsupport::saveScreenshot(&page, QStringLiteral("base_config_page_file_mode"));
    m_device.setIsConfigFileMode(false);
    m_device.setConfigFile(nullptr);
  }

 private:
  static QStringList paramKeys(const Json& values) {
    QStringList keys;
    for (auto it = values.begin(); it != values.end(); ++it) keys << json::toQString(it.key());
    return keys;
  }
  static QStringList unreadItems(const BaseConfigPageState& state) {
    QStringList ids;
    for (const ConfigSection& section : *state.sections()) {
      for (const ConfigItem& item : section.items) {
        if (item.unread) ids << item.id;
      }
    }
    ids.sort();
    return ids;
  }

  ConfigPageFixture m_world;
  CurrentDeviceProvider& m_device = m_world.device;
  CommonFlagProvider& m_flags = m_world.flags;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;
};

KORVANE_TEST_MAIN(TestBaseConfigPage)
#include "test_base_config_page.moc"
