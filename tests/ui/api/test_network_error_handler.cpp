/*
 * Drives the network error dialog through its handler over a real window: failing calls, both
 * buttons, other ways of closing it, two languages, a narrow window, and a navigator that is
 * missing or destroyed. Most cases call showNetworkErrorDialog() themselves; the first lets
 * failing API calls reach it through the networkHook set in init(). Each case then watches the
 * returned task, which stays pending while the dialog waits for a decision and becomes ready once
 * that is settled. The fake server, root, window and language texts are shared by all cases.
 */
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QVBoxLayout>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/device_model_list_api_service.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/server_reachability.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/preferences.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "ui/api/network_error_dialog.h"
#include "ui/api/network_error_handler.h"
#include "ui/kit/common_button.h"
#include "ui/shell/navigator.h"

namespace {
using Outcome = NetworkErrorDialog::Outcome;

// The real server check, counted, with the time its answer came.
struct CountedCheck {
  // Checks begun, not checks finished.
  int calls = 0;
  qint64 answeredAtMs = 0;
  // Empty until the first check has finished; a later check overwrites it.
  std::optional<bool> answer;
};

// The time is stored before the answer, so a test that sees an answer can rely on answeredAtMs.
// The counter is a plain pointer and must outlive the coroutine.
QCoro::Task<bool> countedServerCheck(CountedCheck* counter) {
  ++counter->calls;
  const bool reachable = co_await server_reachability::checkServerReachable(ApiConfig::instance());
  counter->answeredAtMs = QDateTime::currentMSecsSinceEpoch();
  counter->answer = reachable;
  co_return reachable;
}

// Each call of the returned checker starts a new check on the same counter, so the calls of one
// dialog add up.
NetworkErrorHook::Checker counted(CountedCheck* counter) {
  return [counter] { return countedServerCheck(counter); };
}

// A local port that nothing listens on: a connect is refused at once.
quint16 closedPort() {
  // Port 0 lets the system choose a free port. The number has to be read before close(), after
  // which the server no longer reports it.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  const quint16 port = server.serverPort();
  server.close();
  return port;
}

// A file that cannot be opened gives an empty object, so the key check in initTestCase() fails and
// names the first missing text.
Json languageTable(const QString& code) {
  QFile file(QStringLiteral(":/assets/lang/") + code + QStringLiteral(".json"));
  if (!file.open(QIODevice::ReadOnly)) return Json::object();
  return json::parse(file.readAll());
}
}  // namespace

// Qt Test runs init() before and cleanup() after every case and every data row, while the members
// live for the whole run. A case that changes the language, the window size or the navigator
// therefore changes it for the next one unless it is put back.
class TestNetworkErrorHandler : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    m_root.registerInstance<LanguageProvider>(&m_language);
    m_root.registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
    testsupport::setRoot(&m_root);
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("zh")}) {
      const Json table = languageTable(code);
      for (const char* key : {"gui_networkConnectError", "gui_checkNetworkErrorSwitchOfflineMode", "gui_offlineMode",
                              "gui_tryConnectNetWork", "gui_trying"}) {
        QVERIFY2(table.contains(key), key);  // the built-in texts of the dialog, in both languages
      }
      m_language.setLanguageTable(code, table);
    }
    m_language.setCurrentLanguageCode(QStringLiteral("en"));

    auto* layout = new QVBoxLayout(&m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Every route gets an empty page: the cases need a navigator on screen, not any content.
    m_navigator = new Navigator([](const QString&) { return new QWidget; }, &m_window);
    layout->addWidget(m_navigator);
    m_navigator->pushNamed(QStringLiteral("/"));
    m_window.resize(900, 600);
    m_window.show();
  }

  // The source captures this test object, so it is taken out before the object goes.
  void cleanupTestCase() { testsupport::coreUi().navigatorSource = {}; }

  void init() {
    // Services of their own for each case: online, the client's time-outs as made. The root outlives them: its
    // app-wide flag is put back too.
    testsupport::renewServices();
    // These settings follow renewServices() so that they apply to the services the case will use.
    testsupport::coreUi().networkHook = &NetworkErrorHandler::instance();
    // Some cases set this to null or to a navigator of their own.
    m_screenNavigator = m_navigator;
    // The member is read at each call, so a case changes the answer just by assigning
    // m_screenNavigator. As a QPointer it turns null by itself when the navigator is deleted.
    testsupport::coreUi().navigatorSource = [this]() -> QObject* { return m_screenNavigator; };
    // Needed before every case, as some of them point the client at a closed port.
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    m_root.get<CommonFlagProvider>()->setIsOffline(false);
  }

  void cleanup() {
    // A failed test must not leave its dialog to the next one.
    if (NetworkErrorDialog* dialog = NetworkErrorHandler::instance().currentDialog()) {
      QTest::mouseClick(dialog->offlineButton(), Qt::LeftButton);
    }
    // Waits even when no dialog was found, since the handler may finish only after further turns
    // of the event loop.
    QTRY_VERIFY(!NetworkErrorHandler::instance().isShowing());
  }

  void twoFailingCallsShowOneDialog() {
    ApiClient::instance().updateBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    // Neither call is awaited here, so the second can fail while the dialog opened by the first is
    // still up.
    QCoro::Task<ApiResponse<ModelListResponse>> first = DeviceModelListApiService::instance().getModelList();
    QCoro::Task<ApiResponse<ModelListResponse>> second = DeviceModelListApiService::instance().getModelList();
    QTRY_VERIFY(NetworkErrorHandler::instance().isShowing());
    // The call that failed later goes on at once; the one that opened the dialog waits for it.
    QTRY_VERIFY(first.isReady() != second.isReady());
    QTest::qWait(50);
    // A second look after 50 ms: the waiting call must still be waiting, not merely a little
    // slower than the other.
    QVERIFY(first.isReady() != second.isReady());
    QCOMPARE(m_window.findChildren<NetworkErrorDialog*>().size(), 1);
    NetworkErrorDialog* dialog = NetworkErrorHandler::instance().currentDialog();
    QVERIFY(dialog && dialog->isVisible() && dialog->isModal());
    QCOMPARE(dialog->width(), NetworkErrorDialog::kWidth);
    testsupport::saveScreenshot(dialog, QStringLiteral("network_error_dialog"));

    QTest::mouseClick(dialog->offlineButton(), Qt::LeftButton);
    QTRY_VERIFY(first.isReady() && second.isReady());
    QVERIFY(!NetworkErrorHandler::instance().isShowing());
    // Whatever the outcome, both calls report their own failure; nothing is sent again.
    for (QCoro::Task<ApiResponse<ModelListResponse>>* call : {&first, &second}) {
      // await() takes the task over, so first and second must not be used after this loop.
      const ApiResponse<ModelListResponse> response = testsupport::await(std::move(*call));
      QCOMPARE(response.status, ApiStatus::error);
      QCOMPARE(response.message,
               std::optional<QString>(m_language.translate(QStringLiteral("gui_networkConnectError"))));
    }
  }

  void checkAgainstAServerThatIsDown() {
    ApiClient::instance().updateBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    CountedCheck check;
    QCoro::Task<void> shown = NetworkErrorHandler::instance().showNetworkErrorDialog(counted(&check));
    // Read without waiting: the dialog has to exist as soon as the call above returns its task.
    NetworkErrorDialog* dialog = NetworkErrorHandler::instance().currentDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->tryButton()->text(), QStringLiteral("Try again"));

    QTest::mouseClick(dialog->tryButton(), Qt::LeftButton);
    // Checked right after the click, with no wait: the press itself must switch the dialog to
    // trying, or a fast second press could start another check.
    QVERIFY(dialog->isTrying());
    QCOMPARE(dialog->tryButton()->text(), QStringLiteral("Trying..."));
    QVERIFY(!dialog->offlineButton()->isEnabled());
    testsupport::saveScreenshot(dialog, QStringLiteral("network_error_dialog_trying"));
    // Presses while trying start nothing, on either button.
    QTest::mouseClick(dialog->tryButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->offlineButton(), Qt::LeftButton);
    QTRY_VERIFY(check.answer.has_value());
    QCOMPARE(check.answer, std::optional<bool>(false));
    // Still one check after two presses on the try button.
    QCOMPARE(check.calls, 1);
    // Shows that the press on the disabled offline button had no effect.
    QVERIFY(!ApiConfig::instance().offlineMode());

    // Still trying shortly after the refusal; back to normal a second after it.
    QTest::qWait(500);
    QVERIFY(dialog->isTrying());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isTrying(), testsupport::kAwaitTimeoutMs);
    // Asks for 950 ms rather than 1000, as a coarse Qt timer may fire up to 5 % early. With an
    // answer at 10000 ms, a return to normal at 10950 passes and one at 10600 fails.
    QVERIFY(QDateTime::currentMSecsSinceEpoch() - check.answeredAtMs >= 950);
    QCOMPARE(dialog->tryButton()->text(), QStringLiteral("Try again"));
    QVERIFY(dialog->offlineButton()->isEnabled());
    QVERIFY(dialog->isVisible());
    // A failed check does not settle the dialog, so the caller goes on waiting.
    QVERIFY(!shown.isReady());

    // Both buttons work again.
    QTest::mouseClick(dialog->tryButton(), Qt::LeftButton);
    QTRY_COMPARE(check.calls, 2);
    // The offline button is disabled while a try runs, so the click below would be lost without
    // this wait.
    QTRY_VERIFY(!dialog->isTrying());
    QTest::mouseClick(dialog->offlineButton(), Qt::LeftButton);
    QTRY_VERIFY(shown.isReady());
  }

  void checkAgainstTheServerClosesWithRetry() {
    CountedCheck check;
    QCoro::Task<void> shown = NetworkErrorHandler::instance().showNetworkErrorDialog(counted(&check));
    // A QPointer, because the dialog may be deleted while the event loop runs below; it then reads
    // as null instead of dangling.
    QPointer<NetworkErrorDialog> dialog = NetworkErrorHandler::instance().currentDialog();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->tryButton(), Qt::LeftButton);
    QTRY_VERIFY(shown.isReady());
    QCOMPARE(check.answer, std::optional<bool>(true));
    // The outcome can be read only while the dialog still exists; if it is already gone, the
    // checks on the handler and the offline mode have to do.
    QVERIFY(!dialog || dialog->outcome() == Outcome::retry);
    QVERIFY(!NetworkErrorHandler::instance().isShowing());
    QVERIFY(!ApiConfig::instance().offlineMode());
    QVERIFY(m_server.requests().empty());  // the check sends no request
  }

  void offlineButtonSwitchesThisRunOnly() {
    // Stores a known false first, so the last check can tell whether the button wrote to the
    // preferences.
    Preferences::instance().setBool(QStringLiteral("api_offline_mode"), false);
    CommonFlagProvider* flags = m_root.get<CommonFlagProvider>();
    QVERIFY(!flags->isOffline());
    QCoro::Task<void> shown = NetworkErrorHandler::instance().showNetworkErrorDialog(
        server_reachability::reachabilityCheck(ApiConfig::instance()));
    QPointer<NetworkErrorDialog> dialog = NetworkErrorHandler::instance().currentDialog();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->offlineButton(), Qt::LeftButton);
    QTRY_VERIFY(shown.isReady());
    QVERIFY(!dialog || dialog->outcome() == Outcome::offline);
    // The button must change both the API configuration and the app-wide flag, while the stored
    // preference keeps its false.
    QVERIFY(ApiConfig::instance().offlineMode());
    QVERIFY(flags->isOffline());
    QCOMPARE(Preferences::instance().getBool(QStringLiteral("api_offline_mode")), std::optional<bool>(false));
  }

  void onlyItsButtonsCloseIt() {
    QCoro::Task<void> shown = NetworkErrorHandler::instance().showNetworkErrorDialog(
        server_reachability::reachabilityCheck(ApiConfig::instance()));
    QPointer<NetworkErrorDialog> dialog = NetworkErrorHandler::instance().currentDialog();
    QVERIFY(dialog);
    // Three usual ways to dismiss a dialog: the Escape key, a click on the window behind it, and
    // close().
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::mouseClick(m_navigator, Qt::LeftButton, {}, QPoint(5, 5));
    dialog->close();
    // Gives a delayed close time to happen before the dialog is checked.
    QTest::qWait(30);
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!shown.isReady());

    // Closed some other way: it comes back, and the call keeps waiting.
    dialog->done(QDialog::Rejected);
    // Waits for a different dialog, not just for any: right after done() the handler may still
    // name the old one or none at all.
    QTRY_VERIFY(NetworkErrorHandler::instance().currentDialog() &&
                NetworkErrorHandler::instance().currentDialog() != dialog);
    NetworkErrorDialog* again = NetworkErrorHandler::instance().currentDialog();
    QVERIFY(again->isVisible());
    QVERIFY(!again->isTrying());
    QVERIFY(NetworkErrorHandler::instance().isShowing());
    // The task from the first dialog now depends on the second one, and pressing a button there
    // ends it.
    QVERIFY(!shown.isReady());
    QTest::mouseClick(again->offlineButton(), Qt::LeftButton);
    QTRY_VERIFY(shown.isReady());
  }

  void chineseTexts() {
    m_language.setCurrentLanguageCode(QStringLiteral("zh"));
    QCoro::Task<void> shown = NetworkErrorHandler::instance().showNetworkErrorDialog(
        server_reachability::reachabilityCheck(ApiConfig::instance()));
    NetworkErrorDialog* dialog = NetworkErrorHandler::instance().currentDialog();
    QVERIFY(dialog);
    // The expected texts come from the language file itself, so rewording them there does not
    // break this test.
    const Json zh = languageTable(QStringLiteral("zh"));
    QCOMPARE(dialog->tryButton()->text(), json::stringOr(zh, "gui_tryConnectNetWork"));
    QCOMPARE(dialog->offlineButton()->options().text, json::stringOr(zh, "gui_offlineMode"));
    testsupport::saveScreenshot(dialog, QStringLiteral("network_error_dialog_zh"));
    QTest::mouseClick(dialog->offlineButton(), Qt::LeftButton);
    QTRY_VERIFY(shown.isReady());
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
  }

  // Over the 440 px login window the dialog gives way and stays inside the window, in either language.
  void fitsInsideANarrowWindow_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
  }
  void fitsInsideANarrowWindow() {
    QFETCH(QString, language);
    m_language.setCurrentLanguageCode(language);
    m_window.resize(440, 600);
    // Runs on every way out, also when a failed check returns early, so the next case gets English
    // and the wide window back.
    const auto restore = qScopeGuard([this] {
      m_language.setCurrentLanguageCode(QStringLiteral("en"));
      m_window.resize(900, 600);
    });
    // A window system may apply a resize later; the dialog should be opened only over the narrow
    // window.
    QTRY_COMPARE(m_window.width(), 440);
    QCoro::Task<void> shown = NetworkErrorHandler::instance().showNetworkErrorDialog(
        server_reachability::reachabilityCheck(ApiConfig::instance()));
    NetworkErrorDialog* dialog = NetworkErrorHandler::instance().currentDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    // Both rectangles are in screen coordinates, because the dialog and the window each have their
    // own origin.
    const QRect window(m_window.mapToGlobal(QPoint(0, 0)), m_window.size());
    const QRect box(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
    QVERIFY2(window.contains(box), qPrintable(QStringLiteral("dialog %1,%2 %3x%4 over a window at %5,%6")
                                                  .arg(box.x())
                                                  .arg(box.y())
                                                  .arg(box.width())
                                                  .arg(box.height())
                                                  .arg(window.x())
                                                  .arg(window.y())));
    for (QWidget* button :
         {static_cast<QWidget*>(dialog->offlineButton()), static_cast<QWidget*>(dialog->tryButton())}) {
      // Maps the button's right edge into the dialog: a button 180 px wide at x = 210 ends at 390,
      // which fits a dialog 400 px wide. A button squeezed to no width fails as well.
      QVERIFY(button->width() > 0 && button->mapTo(dialog, QPoint(button->width(), 0)).x() <= dialog->width());
    }
    // The language in the name keeps the two data rows from overwriting each other's picture.
    testsupport::saveScreenshot(dialog, QStringLiteral("network_error_dialog_narrow_") + language);
    QTest::mouseClick(dialog->offlineButton(), Qt::LeftButton);
    QTRY_VERIFY(shown.isReady());
  }

  void withoutNavigatorNothingShows() {
    m_screenNavigator = nullptr;
    // Has to exist before the call, which reports the problem while it runs.
    testsupport::DiagCapture capture;
    QCoro::Task<void> shown = NetworkErrorHandler::instance().showNetworkErrorDialog(
        server_reachability::reachabilityCheck(ApiConfig::instance()));
    // No wait here: with no place to show a dialog, the task must already be finished when it is
    // returned, or the failing call would hang.
    QVERIFY(shown.isReady());
    QVERIFY(!NetworkErrorHandler::instance().isShowing());
    QVERIFY(!NetworkErrorHandler::instance().currentDialog());
    QVERIFY(capture.contains(QStringLiteral("Network error dialog not shown")));
  }

  void mainWindowGoneEndsTheWait() {
    // A window of its own, since deleting m_window would take the shared navigator away from the
    // other cases.
    auto* window = new QWidget;
    auto* navigator = new Navigator([](const QString&) { return new QWidget; }, window);
    navigator->pushNamed(QStringLiteral("/"));
    m_screenNavigator = navigator;
    window->show();
    QCoro::Task<void> shown = NetworkErrorHandler::instance().showNetworkErrorDialog(
        server_reachability::reachabilityCheck(ApiConfig::instance()));
    QVERIFY(NetworkErrorHandler::instance().currentDialog());
    // The navigator is a child of this window and goes with it, which also turns m_screenNavigator
    // null. With no button left to press, the handler has to end the wait by itself.
    delete window;
    QTRY_VERIFY(shown.isReady());
    QVERIFY(!NetworkErrorHandler::instance().isShowing());
  }

 private:
  FakeServerProcess m_server;
  AppRoot m_root;
  LanguageProvider m_language{testsupport::services()};
  QWidget m_window;
  // Owned by m_window, its parent.
  Navigator* m_navigator = nullptr;
  // What the screen answers as its navigator (a window being torn down takes its navigator along).
  QPointer<Navigator> m_screenNavigator;
};

KORVANE_TEST_MAIN(TestNetworkErrorHandler)
#include "support/service_set.h"
#include "test_network_error_handler.moc"
