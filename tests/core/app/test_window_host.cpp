/*
 * Runs a real WindowHost inside the test process and lets it start the korvane program for each
 * child window, while the WindowHostClient singleton talks to it as window 0. Requests go from the
 * client over a local socket to the host and the children, and replies come back through the event
 * loop that the await helper turns. The cases share the host, the client's connection and the
 * windows left open, so their order matters. Two cases replace the host with a plain QLocalServer
 * to control each message by hand.
 */
#include <qcoro/qcorotask.h>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>

#include "core/app/main_window_lock.h"
#include "core/app/preferences.h"
#include "core/app/window_arguments.h"
#include "core/app/window_channel.h"
#include "core/app/window_controller_extension.h"
#include "core/app/window_host.h"
#include "core/app/window_host_client.h"
#include "core/app/windows_controller_get.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

namespace {
// Parses each window's argument text and compares its kind. A window whose text can't be read is
// passed over and not counted.
int countKind(const QList<HostedWindow>& windows, const QString& kind) {
  int n = 0;
  for (const HostedWindow& w : windows) {
    const auto arguments = WindowArguments::fromArguments(w.windowArgument);
    if (arguments && arguments->businessId() == kind) ++n;
  }
  return n;
}

// Gives a controller for the first window of the kind, bound to the shared client, or nullopt when
// there is none. Callers use it to poll for a window's disappearance.
std::optional<WindowController> findKind(const WindowHost& host, const QString& kind) {
  for (const HostedWindow& w : host.windows()) {
    const auto arguments = WindowArguments::fromArguments(w.windowArgument);
    if (arguments && arguments->businessId() == kind) {
      return WindowController(WindowHostClient::instance(), w.windowId, w.windowArgument);
    }
  }
  return std::nullopt;
}
}  // namespace

class TestWindowHost : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void calculatorOpensOnceAndAnswersOnItsChannel();
  void unknownWindowMethodFails();
  void recordWindowDefaultsToEnglish();
  void windowCloseEndsTheChild();
  void overlappingOpensMakeOneWindow();
  void childEndsWhenItsHostGoes();
  void hostileLinesLeaveTheHostRunning();
  void malformedHostMessagesLeaveTheWindowRunning();
  void cleanupTestCase();

 private:
  // A member, so that the lock object outlives initTestCase and spans the cases.
  MainWindowLock m_mainWindowLock;
  std::unique_ptr<WindowHost> m_host;
};

void TestWindowHost::initTestCase() {
  // This process is the main window of its folder and preferences: the child windows it opens there still run.
  QCOMPARE(m_mainWindowLock.acquire(QDir::currentPath(), Preferences::instance().filePath()), QString());
  m_host = std::make_unique<WindowHost>();
  m_host->setProgram(testsupport::binary(QStringLiteral("korvane")));
  QString error;
  QVERIFY2(m_host->listen(&error), qPrintable(error));
  // Host and client live in one process, so the wait has to keep events running for the host to
  // accept the connection.
  QVERIFY(testsupport::await(WindowHostClient::instance().connectToHost(m_host->serverName(), 0)));
  WindowHostClient::instance().notifyReady();
}

void TestWindowHost::calculatorOpensOnceAndAnswersOnItsChannel() {
  // The spy is set up before the open, so the count of 1 below means that one new window gives
  // exactly one change signal.
  QSignalSpy changes(m_host.get(), &WindowHost::windowsChanged);
  const WindowLookup first = testsupport::await(WindowsControllerGet::openCalculatorWindow(
      WindowHostClient::instance(), QStringLiteral("en"), {}, QStringLiteral("Calc")));
  QVERIFY2(first.window, qPrintable(first.error));
  QCOMPARE(changes.count(), 1);
  QCOMPARE(first.window->windowArgument(),
           QStringLiteral(R"({"businessId":"calculation","language":"en","title":"Calc","recordText":null})"));

  // Capturing starts before the second open, because that call is what logs the language change.
  testsupport::DiagCapture diag;
  const WindowLookup second = testsupport::await(
      WindowsControllerGet::openCalculatorWindow(WindowHostClient::instance(), QStringLiteral("zh")));
  QVERIFY2(second.window, qPrintable(second.error));
  // The second open must find the first window by its kind and pass "zh" on to it, even though the
  // language differs from the one it was opened with.
  QCOMPARE(second.window->windowId(), first.window->windowId());
  QCOMPARE(countKind(m_host->windows(), QStringLiteral("calculation")), 1);
  QVERIFY(diag.contains(QStringLiteral("Calculator window language set to: zh")));

  WindowChannel channel(WindowHostClient::instance(), QStringLiteral("my_channel"));
  const ChannelReply language = testsupport::await(channel.invokeMethod(QStringLiteral("setLanguage"), "de"));
  QVERIFY2(language.ok, qPrintable(language.error));
  QVERIFY(language.result == "success");
  // A method the channel doesn't know is still answered, as a failure with a text, so the caller
  // isn't left waiting.
  const ChannelReply unknown = testsupport::await(channel.invokeMethod(QStringLiteral("reload"), nullptr));
  QVERIFY(!unknown.ok);
  QCOMPARE(unknown.error, QStringLiteral("Not implemented: reload"));
  QVERIFY(testsupport::await(
      WindowsControllerGet::windowExists(WindowHostClient::instance(), QStringLiteral("calculation"))));
}

void TestWindowHost::unknownWindowMethodFails() {
  // The calculator window, opened here when no earlier case left one.
  const auto calculator =
      testsupport::await(WindowsControllerGet::openCalculatorWindow(WindowHostClient::instance())).window;
  QVERIFY(calculator);
  const ChannelReply reply = testsupport::await(calculator->invokeMethod(QStringLiteral("window_maximize")));
  QVERIFY(!reply.ok);
  // Window methods word this error differently from channel methods, which answer "Not
  // implemented: reload" without the word "method".
  QCOMPARE(reply.error, QStringLiteral("Not implemented method: window_maximize"));
  // A call that succeeds after the refused one shows that the window still answers.
  QVERIFY(testsupport::await(WindowControllerExtension::center(*calculator)).ok);
}

void TestWindowHost::recordWindowDefaultsToEnglish() {
  const WindowLookup record = testsupport::await(WindowsControllerGet::openRecordWindow(WindowHostClient::instance()));
  QVERIFY2(record.window, qPrintable(record.error));
  // No language was passed, so "en" is filled in and reaches the window's argument text.
  QCOMPARE(record.window->windowArgument(), QStringLiteral(R"({"businessId":"record","language":"en"})"));
  const WindowLookup again =
      testsupport::await(WindowsControllerGet::openRecordWindow(WindowHostClient::instance(), QStringLiteral("zh")));
  QVERIFY(again.window);
  QCOMPARE(again.window->windowId(), record.window->windowId());
  QCOMPARE(countKind(m_host->windows(), QStringLiteral("record")), 1);
  QVERIFY(testsupport::await(WindowControllerExtension::close(*record.window)).ok);
  // The reply to close doesn't prove that the window has left the host's list, so the list is
  // polled for up to 10 seconds.
  QTRY_VERIFY_WITH_TIMEOUT(!findKind(*m_host, QStringLiteral("record")), 10000);
}

void TestWindowHost::windowCloseEndsTheChild() {
  // The calculator window, opened here when no earlier case left one.
  const auto calculator =
      testsupport::await(WindowsControllerGet::openCalculatorWindow(WindowHostClient::instance())).window;
  QVERIFY(calculator);
  // Created only after the window is open, so that changes from opening it aren't counted.
  QSignalSpy changes(m_host.get(), &WindowHost::windowsChanged);
  const ChannelReply reply = testsupport::await(WindowControllerExtension::close(*calculator));
  QVERIFY2(reply.ok, qPrintable(reply.error));
  QTRY_VERIFY_WITH_TIMEOUT(!testsupport::await(WindowsControllerGet::windowExists(WindowHostClient::instance(),
                                                                                  QStringLiteral("calculation"))),
                           10000);
  // Both the record window of the case before and this calculator are closed by now, yet the list
  // still holds one entry. An empty list is not what "no child windows" looks like.
  QCOMPARE(m_host->windows().size(), 1);
  QVERIFY(changes.count() >= 1);
  // The next open creates a new window.
  const WindowLookup reopened =
      testsupport::await(WindowsControllerGet::openCalculatorWindow(WindowHostClient::instance()));
  QVERIFY(reopened.window);
  // The id of a closed window isn't handed out again, so an old controller can't reach the new
  // window by accident.
  QVERIFY(reopened.window->windowId() != calculator->windowId());
}

// Needs a start without a record window, otherwise the total wouldn't grow by one; the record case
// above closes its own. The window opened here stays open for later cases.
void TestWindowHost::overlappingOpensMakeOneWindow() {
  const int before = m_host->windows().size();
  int finished = 0;
  // The counter comes in as a parameter because parameters are copied into the coroutine's frame,
  // while captures would stay in the lambda object.
  auto open = [](int* done) -> QCoro::Task<void> {
    co_await WindowsControllerGet::openRecordWindow(WindowHostClient::instance());
    ++*done;
  };
  // A QCoro task starts running when called and goes on after its Task object is dropped. Both
  // calls therefore get under way before the event loop turns, and the second overlaps the first.
  open(&finished);
  open(&finished);
  QTRY_COMPARE_WITH_TIMEOUT(finished, 2, 10000);
  QCOMPARE(countKind(m_host->windows(), QStringLiteral("record")), 1);
  QCOMPARE(m_host->windows().size(), before + 1);
}

void TestWindowHost::childEndsWhenItsHostGoes() {
  // A stand-in host: answers the child's definition request, then drops the connection as a dying parent would.
  QLocalServer server;
  // The process id in the name keeps test processes that run at the same time from using the same
  // server.
  QVERIFY(server.listen(QStringLiteral("korvane-test-host-%1").arg(QCoreApplication::applicationPid())));
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(
      testsupport::binary(QStringLiteral("korvane")),
      {QStringLiteral("--window-id"), QStringLiteral("7"), QStringLiteral("--window-host"), server.fullServerName()});
  QVERIFY(child.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 10000);
  QLocalSocket* socket = server.nextPendingConnection();
  QByteArray received;
  // Bytes may arrive in pieces, so each poll appends to the buffer and searches all of it.
  QTRY_VERIFY_WITH_TIMEOUT((received += socket->readAll()).contains("getWindowDefinition"), 10000);
  const QList<QByteArray> lines = received.split('\n');
  // Other messages may come before the request, so its line is searched for. The wait above has
  // already seen the method name, so a match exists.
  const auto request =
      std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains("getWindowDefinition"); });
  // The reply has to carry the request's own id, since that is how the child pairs the two.
  const Json id = json::parse(*request)["id"];
  const Json reply = {{"op", "reply"},
                      {"id", id},
                      {"ok", true},
                      {"result", {{"windowId", 7}, {"windowArgument", R"({"businessId":"calculation"})"}}}};
  socket->write(json::dump(reply).toUtf8() + '\n');
  // Waiting for "ready" makes sure the child has taken the definition and finished starting.
  // Together with the Running check, this ties the exit below to the lost connection and not to a
  // failed start.
  QTRY_VERIFY_WITH_TIMEOUT((received += socket->readAll()).contains("\"ready\""), 10000);
  QCOMPARE(child.state(), QProcess::Running);
  // abort closes the socket at once, without a farewell message to the child.
  socket->abort();
  QVERIFY(child.waitForFinished(5000));
}

// Lines beyond the JSON reader's limits from a local peer are dropped; the host reads on and keeps answering.
void TestWindowHost::hostileLinesLeaveTheHostRunning() {
  QLocalSocket peer;
  peer.connectToServer(m_host->serverName());
  QVERIFY(peer.waitForConnected(3000));
  peer.write(testsupport::deepJson(100000) + '\n');
  peer.write(testsupport::wideJson(300000) + '\n');
  peer.write(R"({"op":"hello","windowId":null})"
             "\n");
  // An unknown window's "hello" makes the host drop the peer: it has read every line before it by then.
  peer.write(R"({"op":"hello","windowId":-5})"
             "\n");
  // The host runs in this same thread, so the wait must turn the event loop; a blocking socket
  // wait would keep the host from reading.
  QVERIFY(QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 10000));
  // This request goes over the client's own connection, which the dropped peer must not have
  // disturbed.
  const WindowLookup record = testsupport::await(WindowsControllerGet::openRecordWindow(WindowHostClient::instance()));
  QVERIFY2(record.window, qPrintable(record.error));
}

// Messages of a host that break the protocol (a method call without an id, a reply whose "ok" is no boolean) are
// answered or read as failures; the window keeps its connection. Runs last: the window leaves the real host.
void TestWindowHost::malformedHostMessagesLeaveTheWindowRunning() {
  QLocalServer standIn;
  QVERIFY(standIn.listen(QStringLiteral("korvane-test-host-") + QString::number(QCoreApplication::applicationPid())));
  WindowHostClient& client = WindowHostClient::instance();
  QVERIFY(testsupport::await(client.connectToHost(standIn.fullServerName(), 7)));
  QVERIFY(standIn.waitForNewConnection(5000));
  QLocalSocket* host = standIn.nextPendingConnection();
  // Both ends live in this thread: the event loop must turn for the window to read and answer.
  const auto readMessage = [host]() -> Json {
    if (!QTest::qWaitFor([host] { return host->canReadLine(); }, 5000)) return nullptr;
    return json::parse(host->readLine());
  };
  // The greeting is taken off first, so that the next line read is the answer to the call below.
  QCOMPARE(QString::fromStdString(readMessage().value("op", "")), QStringLiteral("hello"));

  host->write(R"({"op":"windowMethod","method":"window_center"})"
              "\n");
  host->flush();
  const Json answer = readMessage();
  QCOMPARE(QString::fromStdString(answer.value("op", "")), QStringLiteral("reply"));
  // The key must be present and null. It is tested with contains first because operator[] on a
  // const object requires an existing key.
  QVERIFY(answer.contains("id") && answer["id"].is_null());

  QCoro::Task<ChannelReply> request = client.request({{"op", "listWindows"}});
  const Json sent = readMessage();
  // The id matches, so the reply does reach the request; only the text "yes" in place of a boolean
  // turns it into a failure.
  host->write(json::dump({{"op", "reply"}, {"id", sent["id"]}, {"ok", "yes"}, {"result", nullptr}}).toUtf8() + '\n');
  host->flush();
  const ChannelReply reply = testsupport::await(std::move(request));
  QVERIFY(!reply.ok);
  QVERIFY(client.isConnected());
}

// Ends the host after the last case instead of leaving it to the test object's destruction.
void TestWindowHost::cleanupTestCase() { m_host.reset(); }

KORVANE_TEST_MAIN(TestWindowHost)
#include "test_window_host.moc"
