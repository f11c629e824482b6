/*
 * Drives PrimaryNavState through its tap coroutine, _handleNavTap, and checks the result in three
 * places: the signals it emits, the device and flag providers it changes, and the toasts it
 * raises. Each state is built from services that include m_root, so it works on the same provider
 * objects the test sets up and reads back. Index 0 is the connection item, 1 the file item and 2
 * the disabled record item. The link, language and toast stack live for the whole run while the
 * two providers are replaced before every test, so a test whose outcome depends on the link sets
 * it up or down before building the state.
 */
#include <qcoro/qcorotask.h>
#include <QSignalSpy>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/command_config.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/device/primary_nav_state.h"
#include "core/link/communication_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/scripted_question.h"
#include "support/service_set.h"
#include "support/simulated_links.h"
#include "support/test_files.h"

// The rail's tap rules between device mode and configuration-file mode, with the simulator's link up or down.
namespace {
// Each call allocates a new item, so the DeviceItemPtr comparisons below check for the very same
// object; another item with an equal model code would not pass.
DeviceItemPtr navDevice(const QString& modelCode) {
  auto item = std::make_shared<DeviceItem>();
  item->modelCode = modelCode;
  return item;
}

}  // namespace

class TestPrimaryNavState : public QObject {
  Q_OBJECT
 private:
  AppRoot m_root;
  LanguageProvider m_language{testsupport::services()};
  // Both providers are replaced in init(), so these pointers are valid for the current test or
  // data row and must not be read before init() has run.
  CommonFlagProvider* m_flags = nullptr;
  CurrentDeviceProvider* m_devices = nullptr;
  // Keeps its toasts from one test to the next, so a test has to compare with the count it found
  // at its start.
  ToastNotificationManager m_toasts;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;

  // A QVERIFY here returns from this helper alone: a failed set-up marks the test as failed, but
  // the calling test function still runs on.
  void linkUp() { QVERIFY(m_links->setUpSerial()); }
  void linkDown() { QVERIFY(testsupport::await(CommunicationManager::instance().disconnect())); }

 private slots:
  void initTestCase() {
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    // Toasts raised through the core UI land in m_toasts, where recordItemIsDisabled reads them.
    testsupport::coreUi().toastStack = &m_toasts;
    m_links = std::make_unique<testsupport::SimulatedLinks>();
    QVERIFY(m_links->start());
  }
  void cleanupTestCase() { m_links.reset(); }
  // Qt Test runs this before each test function and each data row, so file mode, the held file and
  // the flags start the same each time. The link is left as the previous test had it.
  void init() {
    m_root.registerInstance<CommonFlagProvider>(m_flags = new CommonFlagProvider(this));
    m_root.registerInstance<CurrentDeviceProvider>(m_devices =
                                                       new CurrentDeviceProvider(ConfigManager::instance(), this));
    m_devices->setCurrentDevice(navDevice(QStringLiteral("ST900")));
    // Starting from true lets fileModeAndBack tell a restored flag from the false it sets in
    // between.
    m_flags->setIsOffline(true);
  }

  void itemsFollowTheLinkAndTheLanguage() {
    // The items take the link's state when the state is built, so the link has to be down before
    // the next line.
    linkDown();
    PrimaryNavState state(testsupport::servicesWith(&m_root), nullptr);
    QCOMPARE(state.navItems().size(), 3);
    QCOMPARE(state.navItems()[0].label, m_language.translate(QStringLiteral("gui_connection")));
    QVERIFY(!state.navItems()[0].enabled);
    QVERIFY(state.navItems()[1].enabled);
    QVERIFY(!state.navItems()[2].enabled);
    linkUp();
    QVERIFY(!state.navItems()[0].enabled);  // the rail does not listen to the link itself
    // This notification makes the state look at the link again; without it the connection item
    // would stay disabled although the link is up.
    m_devices->notifyListenersCon();
    QVERIFY(state.navItems()[0].enabled);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("zh"));
    emit m_language.changed();
    QCOMPARE(state.navItems()[1].label, m_language.translate(QStringLiteral("gui_file")));
    // init() does not reset the language, which the later tests share.
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
  }

  // Into file mode with the backups, a second file tap keeps them, back with the restore.
  void fileModeAndBack() {
    linkUp();
    PrimaryNavState state(testsupport::servicesWith(&m_root), nullptr);
    QSignalSpy tapped(&state, &PrimaryNavState::itemTapped);
    // Kept before the first tap, because this exact object has to be current again after the
    // restore.
    const DeviceItemPtr live = m_devices->currentDevice();
    testsupport::await(state._handleNavTap(1));
    QVERIFY(m_devices->isConfigFileMode());
    QCOMPARE(tapped.takeFirst().value(0).toInt(), 1);

    // The file's model becomes current meanwhile; a second tap must not back that up.
    m_devices->setCurrentDevice(navDevice(QStringLiteral("Kqs600-Lite")));
    m_devices->setIsConfigFileMode(true);
    // Device and flag now both differ from what the first tap backed up. If the second tap took a
    // new backup, the return would give Kqs600-Lite and false instead of the ST900 item and true.
    m_flags->setIsOffline(false);
    testsupport::await(state._handleNavTap(1));
    QCOMPARE(state.animatedIndex(), 1);

    testsupport::await(state._handleNavTap(0));
    QCOMPARE(tapped.last().value(0).toInt(), 0);
    QCOMPARE(m_devices->currentDevice(), live);
    QVERIFY(!m_devices->isConfigFileMode());
    QVERIFY(m_flags->isOffline());
  }

  // Without a backup (never taken, or used by an earlier restore) the connection tap changes nothing.
  void connectionTapWithoutBackupKeepsEverything() {
    linkUp();
    PrimaryNavState state(testsupport::servicesWith(&m_root), nullptr);
    auto file = std::make_shared<ConfigurationFile>();
    m_devices->setConfigFile(file);
    // Round 0 taps with no backup ever taken, round 1 with one that has already been used. The
    // expected values are read anew in each round because the end of the loop changes them.
    for (int round = 0; round < 2; ++round) {
      const DeviceItemPtr live = m_devices->currentDevice();
      const ConnectionType linkType = m_devices->connectionType();
      const bool offline = m_flags->isOffline();
      testsupport::await(state._handleNavTap(0));
      QCOMPARE(m_devices->currentDevice(), live);
      QCOMPARE(m_devices->configFile(), file);
      QCOMPARE(m_devices->connectionType(), linkType);
      QCOMPARE(m_flags->isOffline(), offline);
      // The next round comes right after a restore.
      testsupport::await(state._handleNavTap(1));
      testsupport::await(state._handleNavTap(0));
      // Moves the live state away from the used backup: round 1 starts with TX418N and the flag at
      // false, so applying the old backup again would bring back ST900 and fail the comparisons.
      m_devices->setCurrentDevice(navDevice(QStringLiteral("TX418N")));
      m_flags->setIsOffline(!offline);
    }
  }

  // Built while the link was up, tapped after it dropped: the connection page, the rail index stays.
  void linkJustDroppedLeadsToTheConnectionPage() {
    linkUp();
    PrimaryNavState state(testsupport::servicesWith(&m_root), nullptr);
    QVERIFY(state.navItems()[0].enabled);
    // No notifyListenersCon() follows, so the item still counts as enabled and the tap itself has
    // to find that the link is gone.
    linkDown();
    m_devices->setIsConfigFileMode(true);
    QSignalSpy tapped(&state, &PrimaryNavState::itemTapped);
    QSignalSpy connection(&state, &PrimaryNavState::connectionRequested);
    testsupport::await(state._handleNavTap(0));
    QCOMPARE(connection.count(), 1);
    QCOMPARE(tapped.count(), 0);
    QVERIFY(!m_devices->isConfigFileMode());
  }

  // The last three columns are expectations. A question is due for a new file or a changed one of
  // type 7, and only a dismissal keeps the technician in file mode. "cleared" means isNew is false
  // and both paths are empty afterwards.
  void disabledConnectionItem_data() {
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<int>("businessType");
    QTest::addColumn<bool>("commandsChanged");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<bool>("cleared");
    // With no file to compare, the tap logs a diagnostic and still leaves.
    QTest::newRow("no file") << false << false << 7 << false << false << false << true << false;
    QTest::newRow("new file, confirmed") << true << true << 7 << false << true << true << true << true;
    QTest::newRow("new file, dismissed") << true << true << 7 << false << false << true << false << false;
    QTest::newRow("type 7 changed, confirmed") << true << false << 7 << true << true << true << true << true;
    QTest::newRow("type 7 changed, dismissed") << true << false << 7 << true << false << true << false << false;
    QTest::newRow("type 7 unchanged") << true << false << 7 << false << false << false << true << false;
    // Type 3 with the same change is cleared and left without a question, unlike type 7.
    QTest::newRow("other type changed") << true << false << 3 << true << false << false << true << true;
  }

  void disabledConnectionItem() {
    QFETCH(bool, hasFile);
    QFETCH(bool, isNew);
    QFETCH(int, businessType);
    QFETCH(bool, commandsChanged);
    QFETCH(bool, answer);
    QFETCH(bool, asks);
    QFETCH(bool, leaves);
    QFETCH(bool, cleared);
    linkDown();
    // Declared before the state, so it is destroyed after the state that holds its function.
    testsupport::ScriptedQuestion question;
    question.answer = answer;
    PrimaryNavState state(testsupport::servicesWith(&m_root), question.function());
    ConfigurationFilePtr file;
    if (hasFile) {
      file = std::make_shared<ConfigurationFile>();
      file->isNew = isNew;
      file->businessType = businessType;
      // An empty working path against an origin counts as changed; no origin has nothing to differ from.
      file->path = commandsChanged ? QString() : QStringLiteral("temp/configs/copy.json");
      file->originFilePath = commandsChanged ? QStringLiteral("configs/origin.json") : QString();
    }
    m_devices->setConfigFile(file);
    m_devices->setIsConfigFileMode(true);
    // Copied before the tap, which may empty the file's own path.
    const QString path = hasFile ? file->path : QString();
    testsupport::DiagCapture diag;
    QSignalSpy connection(&state, &PrimaryNavState::connectionRequested);
    QSignalSpy tapped(&state, &PrimaryNavState::itemTapped);
    testsupport::await(state._handleNavTap(0));
    QCOMPARE(question.asked, asks ? 1 : 0);
    QCOMPARE(connection.count(), leaves ? 1 : 0);
    QCOMPARE(m_devices->isConfigFileMode(), !leaves);
    QCOMPARE(tapped.count(), 0);
    if (hasFile) {
      QCOMPARE(file->isNew, cleared ? false : isNew);
      // A changed file starts with an empty path, so this holds for it even when dismissed; there
      // the origin check below shows the clearing. For a confirmed new file it is the reverse: its
      // path starts filled and its origin empty.
      QCOMPARE(file->path.isEmpty(), cleared || path.isEmpty());
      if (cleared) QVERIFY(file->originFilePath.isEmpty());
    } else {
      QVERIFY(diag.contains("Comparison of configuration files failed: "));
    }
  }

  // A file without configuration commands gets the model's defaults in its working copy when it is opened: leaving
  // through the connection tab then asks only when the technician changed something since.
  void connectionItemAfterDefaultsFilled_data() {
    QTest::addColumn<bool>("changedAfter");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("leaves");
    QTest::newRow("untouched") << false << false << false << true;
    QTest::newRow("changed, dismissed") << true << false << true << false;
    QTest::newRow("changed, confirmed") << true << true << true << true;
  }
  void connectionItemAfterDefaultsFilled() {
    QFETCH(bool, changedAfter);
    QFETCH(bool, answer);
    QFETCH(bool, asks);
    QFETCH(bool, leaves);
    linkDown();
    // Builds a file's JSON with the same meta each time, so two files differ in their commands
    // alone; a null value gives an empty list.
    const auto commands = [](const char* value) {
      Json list = Json::array();
      if (value) list.push_back({{"name", "cmd_21"}, {"command", value}, {"isConfigCommand", true}});
      return QByteArray::fromStdString(Json{{"meta", {{"name", "n"}}}, {"commands", list}}.dump());
    };
    testsupport::writeFile("configs/origin.json", commands(nullptr));
    testsupport::writeFile("temp/configs/copy.json", commands(nullptr));
    auto file = std::make_shared<ConfigurationFile>();
    file->path = QStringLiteral("temp/configs/copy.json");
    file->originFilePath = QStringLiteral("configs/origin.json");
    file->isTemp = true;
    CommandConfig timer;
    timer.name = QStringLiteral("cmd_21");
    timer.command = QStringLiteral("TIMER,30#");
    timer.isConfigCommand = true;
    // The working copy now holds TIMER,30# while the origin has no commands. The "untouched" row
    // expects no question all the same, so this difference must not count as the technician's
    // change.
    QVERIFY(ConfigFileManager::instance().fillWorkingCopy(*file, {timer}));
    // Has to come after the fill: it replaces the default of 30 with 60, which stands for an edit
    // made later.
    if (changedAfter) testsupport::writeFile("temp/configs/copy.json", commands("TIMER,60#"));
    m_devices->setConfigFile(file);
    m_devices->setIsConfigFileMode(true);

    testsupport::ScriptedQuestion question;
    question.answer = answer;
    PrimaryNavState state(testsupport::servicesWith(&m_root), question.function());
    QSignalSpy connection(&state, &PrimaryNavState::connectionRequested);
    testsupport::await(state._handleNavTap(0));
    QVERIFY2(question.asked == (asks ? 1 : 0),
             qPrintable(QStringLiteral("asked %1 times, working copy %2")
                            .arg(question.asked)
                            .arg(QString::fromUtf8(testsupport::readFile("temp/configs/copy.json")).simplified())));
    QCOMPARE(connection.count(), leaves ? 1 : 0);
    QCOMPARE(m_devices->isConfigFileMode(), !leaves);
  }
  void recordItemIsDisabled() {
    PrimaryNavState state(testsupport::servicesWith(&m_root), nullptr);
    QSignalSpy tapped(&state, &PrimaryNavState::itemTapped);
    // Earlier tests may have left toasts, so exactly one more is expected rather than a total of
    // one.
    const int before = m_toasts.toasts().size();
    testsupport::await(state._handleNavTap(2));
    QCOMPARE(tapped.count(), 0);
    QCOMPARE(m_toasts.toasts().size(), before + 1);
    QCOMPARE(m_toasts.toasts().last().message(), m_language.translate(QStringLiteral("gui_functionDisable")));
  }
};

KORVANE_TEST_MAIN(TestPrimaryNavState)
#include "test_primary_nav_state.moc"
