/*
 * Runs the update settings page against a local fake server and follows an update from the feed
 * check through the download to the installer start and the exit request. Page content is read
 * from widgets by object name, and the server's request list tells whether a check really went
 * out. Installer starts are collected in m_tools and exit codes in m_exitCodes, which init()
 * empties for each case. A case that needs another answer adds a server rule, before open() to
 * shape the first load or after it to shape a later request.
 */
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/api/fake_server_process.h"
#include "core/app/app_services.h"
#include "core/app/linux_windows_tools.h"
#include "core/app/preferences.h"
#include "core/app/process_exit.h"
#include "core/update/update_config_manager.h"
#include "core/update/update_view_model.h"
#include "navigator_window.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_windows_tools.h"
#include "ui/kit/common_button.h"
#include "ui/kit/snack_bar.h"
#include "ui/kit/title_bar_button.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/update_settings_page.h"
#include "ui/shell/navigator.h"

namespace {
// Gives one match at most, or null after a warning. Labels that may be absent or occur several
// times are read with labelTexts() instead.
template <typename T>
T* namedChild(QWidget* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (!found) qWarning("no child %s", name);
  return found;
}

// An empty list is a valid result and proves absence, for instance of a badge. Hidden labels are
// counted too, so empty means that no such label exists, not just that none is visible.
QStringList labelTexts(QWidget* parent, const char* name) {
  QStringList out;
  for (QLabel* label : parent->findChildren<QLabel*>(QString::fromLatin1(name))) out << label->text();
  return out;
}
}  // namespace

// The page in a navigator over a bottom page, on the fake server's fixture feed.
class TestUpdateSettingsPage : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // A failure here makes Qt Test skip all the cases, none of which can load the page without the
    // server.
    QVERIFY(m_server.isRunning());
    // The hook receives the exit code in place of a real exit, so the run goes on and a case can
    // check which codes were asked for.
    process_exit::setHook([this](int code) { m_exitCodes << code; });
  }

  // The server is reset before it gets its files, and the store is cleared before the feed address
  // is written; in the other order each pair would undo itself.
  void init() {
    m_server.reset();
    m_server.files(testsupport::sourcePath(QStringLiteral("tests/fixtures/update")));
    Preferences::instance().clear();
    Preferences::instance().setString(QStringLiteral("update_feed_url"), feedUrl());
    // The manager is shared by all cases, so a channel chosen in one of them, such as BETA, has to
    // be put back.
    UpdateConfigManager::instance().resetToDefaults();
    m_tools = RecordingWindowsTools();
    m_exitCodes.clear();
    m_window = std::make_unique<NavigatorWindow>();
    m_navigator = m_window->navigator();
  }

  void cleanup() { m_window.reset(); }

  void mandatoryItemOfTheFixtureFeed() {
    UpdateSettingsPage* page = open();
    QCOMPARE(namedChild<QWidget>(page, "loadingSpinner")->isVisible(), false);
    // The version and the build number are joined by a plus sign: 9.1.0 and 12 give "9.1.0+12".
    QCOMPARE(labelTexts(page, "versionLine"), QStringList{QStringLiteral("New Version: 9.1.0+12")});
    QCOMPARE(labelTexts(page, "channelBadge"), QStringList{QStringLiteral("STABLE")});
    QCOMPARE(labelTexts(page, "requiredBadge"), QStringList{QStringLiteral("Required")});
    // A change with a type shows it in brackets; one without, like the last, has only the bullet
    // and its text.
    QCOMPARE(labelTexts(page, "changeLine"),
             (QStringList{QStringLiteral("• [fix] A dead serial port no longer stops the configuration read"),
                          QStringLiteral("• [feature] Batch apply keeps a record per IMEI"),
                          QStringLiteral("• Translations updated")}));
    QCOMPARE(namedChild<CommonButton>(page, "cardButton")->options().text, QStringLiteral("Download Required Update"));
    QCOMPARE(namedChild<QLineEdit>(page, "feedUrlField")->text(), feedUrl());
    QTest::qWait(100);
    testsupport::saveScreenshot(m_window.get(), "update_settings_page_mandatory");

    // The other channel holds an optional item: the switch checks again and shows it.
    const int checks = requestsTo("/korvane/app-archive.json");
    // Three quarters of the width is the middle of the right half, where BETA lies: a switch 200
    // wide is clicked at x = 150.
    QTest::mouseClick(namedChild<ToggleSwitch>(page, "channelSwitch"), Qt::LeftButton, {},
                      QPoint(namedChild<ToggleSwitch>(page, "channelSwitch")->width() * 3 / 4, 18));
    QTRY_COMPARE(labelTexts(page, "channelBadge"), QStringList{QStringLiteral("BETA")});
    // The count is compared with the one taken before the click, since opening the page has
    // already sent a request. Exactly one more is allowed.
    QTRY_COMPARE(requestsTo("/korvane/app-archive.json"), checks + 1);
    QVERIFY(labelTexts(page, "requiredBadge").isEmpty());
    QCOMPARE(namedChild<CommonButton>(page, "cardButton")->options().text, QStringLiteral("Download Update"));
  }

  // Follows the one card button through download, waiting and install. The 1500 ms must outlast
  // the checks and the screenshot in between, or the button would already offer the install.
  void downloadUnderWayThenInstall() {
    // The installer's answer waits until the test lets it go.
    m_server.rule(Json{{"path", "/korvane/Korvane-Setup-9.1.0.exe"}, {"delayMs", 1500}});
    UpdateSettingsPage* page = open();
    QTest::mouseClick(namedChild<CommonButton>(page, "cardButton"), Qt::LeftButton);
    QTRY_COMPARE(namedChild<CommonButton>(page, "cardButton")->options().text, QStringLiteral("Downloading..."));
    QVERIFY(!namedChild<CommonButton>(page, "cardButton")->isEnabled());
    // The figure holds still at 0% because no byte of the installer arrives while the answer is
    // delayed.
    QCOMPARE(labelTexts(page, "downloadProgressText"), QStringList{QStringLiteral("Downloading: 0%")});
    // Checking, saving and switching the channel are all locked during the download; the check
    // button is free again once it ends.
    QVERIFY(!namedChild<CommonButton>(page, "checkButton")->isEnabled());
    QVERIFY(!namedChild<CommonButton>(page, "saveButton")->isEnabled());
    QVERIFY(!namedChild<ToggleSwitch>(page, "channelSwitch")->isEnabled());
    QTest::qWait(100);
    testsupport::saveScreenshot(m_window.get(), "update_settings_page_downloading");

    QTRY_COMPARE_WITH_TIMEOUT(namedChild<CommonButton>(page, "cardButton")->options().text,
                              QStringLiteral("Install now (Korvane will close)"), 10000);
    QVERIFY(namedChild<CommonButton>(page, "checkButton")->isEnabled());
    testsupport::saveScreenshot(m_window.get(), "update_settings_page_install");
    QTest::mouseClick(namedChild<CommonButton>(page, "cardButton"), Qt::LeftButton);
    // Compared without waiting, so the installer has to be started within the click itself.
    QCOMPARE(m_tools.started.size(), 1);
    // Only the end of the path is fixed; the folder in front of it depends on the machine.
    QVERIFY(m_tools.started.first().endsWith(QStringLiteral("/updates/Korvane-Setup-9.1.0.exe")));
    // The exit request follows the start after a delay, so it is polled for; a clean end is a
    // single code 0.
    QTRY_COMPARE_WITH_TIMEOUT(m_exitCodes, QList<int>{0}, 10000);
  }

  // The download works with these tools as well; only the start of the installer is refused.
  void refusedInstallIsShownAndThePageStays() {
    LinuxWindowsTools linux;
    UpdateSettingsPage* page = open(linux);
    QTest::mouseClick(namedChild<CommonButton>(page, "cardButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(namedChild<CommonButton>(page, "cardButton")->options().text,
                              QStringLiteral("Install now (Korvane will close)"), 10000);
    QTest::mouseClick(namedChild<CommonButton>(page, "cardButton"), Qt::LeftButton);
    SnackBar* bar = SnackBar::shownIn(m_window.get());
    QVERIFY(bar);
    QCOMPARE(bar->text(), QStringLiteral("Error launching installer: not supported on this platform"));
    QCOMPARE(bar->tone(), SnackBar::Tone::error);
    QCOMPARE(m_navigator->currentPage(), page);
    // An absent exit proves something only after the exit delay has passed, so the wait runs 200
    // ms beyond it.
    QTest::qWait(UpdateViewModel::kExitDelayMs + 200);
    QVERIFY(m_exitCodes.isEmpty());
  }

  void errorCardReplacesTheUpdateForThisOpeningOnly() {
    UpdateSettingsPage* page = open();
    // Added after open(), so the first load gets the fixture feed and only the check started by
    // the button meets the 404.
    m_server.rule(Json{{"path", "/korvane/app-archive.json"}, {"status", 404}, {"rawBody", "gone"}});
    QTest::mouseClick(namedChild<CommonButton>(page, "checkButton"), Qt::LeftButton);
    QTRY_COMPARE(labelTexts(page, "errorText"),
                 QStringList{QStringLiteral("Exception: Failed to load update information")});
    QVERIFY(labelTexts(page, "versionLine").isEmpty());
    testsupport::saveScreenshot(m_window.get(), "update_settings_page_error");

    // Back closes the page; the next opening starts without the error.
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    QCOMPARE(m_navigator->routeNames().size(), 1);
    // The old page has been closed, so the pointer is replaced by that of a new opening.
    page = open();
    QVERIFY(labelTexts(page, "errorText").isEmpty());
    QCOMPARE(labelTexts(page, "versionLine"), QStringList{QStringLiteral("New Version: 9.1.0+12")});
  }

  // The card follows the last check: a failed check shows its error, the next successful one the update again,
  // with the install of the download that finished before.
  void successfulCheckAfterAFailedOneShowsTheUpdate() {
    UpdateSettingsPage* page = open();
    QTest::mouseClick(namedChild<CommonButton>(page, "cardButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(namedChild<CommonButton>(page, "cardButton")->options().text,
                              QStringLiteral("Install now (Korvane will close)"), 10000);
    m_server.rule(Json{{"path", "/korvane/app-archive.json"}, {"status", 404}, {"rawBody", "gone"}});
    QTest::mouseClick(namedChild<CommonButton>(page, "checkButton"), Qt::LeftButton);
    QTRY_COMPARE(labelTexts(page, "errorText"),
                 QStringList{QStringLiteral("Exception: Failed to load update information")});

    // Counted after the failed check, so that one more request can only come from the next click.
    const int checks = requestsTo("/korvane/app-archive.json");
    // The rule has no "times" and was used up by the failed check, so this request gets the
    // fixture feed again.
    QTest::mouseClick(namedChild<CommonButton>(page, "checkButton"), Qt::LeftButton);
    QTRY_COMPARE(requestsTo("/korvane/app-archive.json"), checks + 1);
    // The server counts a request before the page has handled its answer; without this wait the
    // labels could still be those of the failed check.
    QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->state().isLoading, 10000);
    QVERIFY(labelTexts(page, "errorText").isEmpty());
    QCOMPARE(labelTexts(page, "versionLine"), QStringList{QStringLiteral("New Version: 9.1.0+12")});
    QCOMPARE(namedChild<CommonButton>(page, "cardButton")->options().text,
             QStringLiteral("Install now (Korvane will close)"));
  }

  // An empty object as feed holds no item, which the page reports as the latest version. With
  // "times" at -1 the rule is not used up by the first request.
  void latestVersionAndSavedSettings() {
    m_server.rule(Json{{"path", "/korvane/app-archive.json"}, {"body", Json::object()}, {"times", -1}});
    UpdateSettingsPage* page = open();
    QCOMPARE(labelTexts(page, "latestText"), QStringList{QStringLiteral("You are using the latest version")});
    auto* field = namedChild<QLineEdit>(page, "feedUrlField");
    field->clear();
    QTest::keyClicks(field, QStringLiteral("https://feed.example:8880/korvane/app-archive.json"));
    // Each key press reaches the view model at once, while the store keeps the old address until
    // the save button is clicked.
    QCOMPARE(page->viewModel()->state().feedUrl, QStringLiteral("https://feed.example:8880/korvane/app-archive.json"));
    QCOMPARE(Preferences::instance().getString(QStringLiteral("update_feed_url")), feedUrl());
    testsupport::saveScreenshot(m_window.get(), "update_settings_page_latest");
    QTest::mouseClick(namedChild<CommonButton>(page, "saveButton"), Qt::LeftButton);
    QCOMPARE(Preferences::instance().getString(QStringLiteral("update_feed_url")),
             QStringLiteral("https://feed.example:8880/korvane/app-archive.json"));
    // The channel was never touched and init() emptied the store, so this value can only come from
    // the save, which writes both settings.
    QCOMPARE(Preferences::instance().getString(QStringLiteral("update_channel")), QStringLiteral("stable"));
  }

 private:
  // Built from the server's own base address, so no host or port is fixed in the cases.
  QString feedUrl() const { return m_server.baseUrl() + QStringLiteral("/korvane/app-archive.json"); }
  // Each equal path adds 1: requests for the feed, the installer and the feed again give 2 for the
  // feed. An entry without a path counts as "".
  int requestsTo(const std::string& path) {
    int n = 0;
    for (const Json& r : m_server.requests()) n += r.value("path", "") == path;
    return n;
  }
  UpdateSettingsPage* open(WindowsTools& tools) {
    auto* page = new UpdateSettingsPage(*testsupport::services().updateConfig, tools);
    // The spy must exist before pushPage(), as a loadFinished sent earlier would go unrecorded.
    QSignalSpy loaded(page->viewModel(), &UpdateViewModel::loadFinished);
    m_navigator->pushPage(page);
    // Ends the whole run, since the callers read the page at once and have nothing to check
    // without loaded settings.
    if (!loaded.wait(testsupport::kAwaitTimeoutMs)) qFatal("the update settings did not load");
    return page;
  }
  UpdateSettingsPage* open() { return open(m_tools); }

  FakeServerProcess m_server;
  RecordingWindowsTools m_tools;
  QList<int> m_exitCodes;
  // Declared after the server and the tools, so it is destroyed before them.
  std::unique_ptr<NavigatorWindow> m_window;
  Navigator* m_navigator = nullptr;
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestUpdateSettingsPage, 1280, 800)
#include "test_update_settings_page.moc"
