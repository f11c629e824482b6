#include <sys/resource.h>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/logger.h"
#include "core/app/signal_wait.h"
#include "core/util/clock.h"
#include "core/util/web_address.h"
#include "support/await_task.h"
#include "support/console_capture.h"
#include "support/harness.h"
#include "support/test_files.h"

namespace {
using testsupport::ConsoleCapture;

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

const QDateTime kLogTime(QDate(2026, 3, 10), QTime(12, 0, 0, 123));

QCoro::Task<int> answerLater(int value) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  co_return value;
}

// A long-lived sender, as a service is.
class Gate : public QObject {
  Q_OBJECT
 public:
  int listeners() const { return receivers(SIGNAL(released(int))); }

 signals:
  void released(int which);
};

// Waits for one release, counting its resumptions.
QCoro::Task<void> waitOnce(Gate* gate, int* resumed) {
  co_await nextSignal(gate, &Gate::released);
  ++*resumed;
}

QCoro::Task<int> failLater(bool standard) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  if (standard) throw std::runtime_error("disk full");
  throw 42;
}
}  // namespace

class TestLogger : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void writesStampedLinesToTheFileOfTheStartDate();
  void keepsLogsOfTheLastThreeDays();
  void folderThatCannotBeMadeLeavesConsoleOnlyAndRetries();
  void failedWriteDropsOnlyThatLine();
  void specialFileAsTheLogIsNeverOpened_data();
  void specialFileAsTheLogIsNeverOpened();
  void detachedTaskLogsWhatEscapes_data();
  void detachedTaskLogsWhatEscapes();
  void detachedTaskContinuesOnlyWhileItsContextLives();
  void signalWaitResumesOnceForEmissionsBackToBack();
  void awaitedTaskThrowsItsExceptionAgain();
  void urlCredentialsNeverReachTheLog_data();
  void urlCredentialsNeverReachTheLog();
  void shownAddressDropsTheUserPart_data();
  void shownAddressDropsTheUserPart();
  void oneEntryIsOneLine_data();
  void oneEntryIsOneLine();
  void serverTextsInALineLoseTheirUserPart_data();
  void serverTextsInALineLoseTheirUserPart();
  void longLineIsCutWithItsWholeLength_data();
  void longLineIsCutWithItsWholeLength();
};

void TestLogger::init() {
  QDir dir(testsupport::workDir());
  dir.mkpath(QStringLiteral("case"));
  QDir::setCurrent(dir.filePath(QStringLiteral("case")));
  clock_source::setNowFunction([] { return kLogTime; });
}

void TestLogger::cleanup() {
  clock_source::setNowFunction({});
  QDir::setCurrent(testsupport::workDir());
  QDir(testsupport::workDir() + QStringLiteral("/case")).removeRecursively();
}

void TestLogger::writesStampedLinesToTheFileOfTheStartDate() {
  {
    Logger logger;
    ConsoleCapture console;
    logger.log(QStringLiteral("first line  "));
    // A run that passes midnight keeps its start date's file.
    clock_source::setNowFunction([] { return QDateTime(QDate(2026, 3, 11), QTime(0, 0, 1)); });
    logger.log(QStringLiteral("after midnight"));
    const QString text = console.text();
    QVERIFY(text.contains(QStringLiteral("Log system initialization completed\n")));
    QVERIFY(text.contains(QStringLiteral("[2026-03-10T12:00:00.123] first line\n")));
  }
  Logger second;  // a second start on the same day appends
  clock_source::setNowFunction([] { return kLogTime; });
  second.log(QStringLiteral("second run"));
  QCOMPARE(second.logFilePath(), QDir::current().absoluteFilePath(QStringLiteral("log/2026-03-10.log")));
  QCOMPARE(readAll(second.logFilePath()), QStringLiteral("[2026-03-10T12:00:00.123] first line  \n"
                                                         "[2026-03-11T00:00:01.000] after midnight\n"
                                                         "[2026-03-10T12:00:00.123] second run\n"));
  QVERIFY(!QFile::exists(QStringLiteral("log/2026-03-11.log")));
}

void TestLogger::keepsLogsOfTheLastThreeDays() {
  QDir().mkpath(QStringLiteral("log/2026-01-01"));
  const QStringList kept = {QStringLiteral("2026-03-10.log"),          QStringLiteral("2026-03-09.log"),
                            QStringLiteral("2026-03-08.log"),          QStringLiteral("2026-03-07.log"),
                            QStringLiteral("2026-03-20.log"),          QStringLiteral("notes.txt"),
                            QStringLiteral("2026-03-07T00:00:00.log"), QStringLiteral("2026-03-06T23:00:00.log")};
  const QStringList deleted = {QStringLiteral("2026-03-06.log"), QStringLiteral("2026-03-06T11:00:00.log"),
                               QStringLiteral("20260301.log")};
  for (const QString& name : kept + deleted) touch(QStringLiteral("log/") + name);

  Logger logger;
  ConsoleCapture console;
  logger.init();
  const QString text = console.text();
  for (const QString& name : kept) QVERIFY2(QFile::exists(QStringLiteral("log/") + name), qPrintable(name));
  for (const QString& name : deleted) {
    QVERIFY2(!QFile::exists(QStringLiteral("log/") + name), qPrintable(name));
    QVERIFY(text.contains(QStringLiteral("Old log file deleted: ") +
                          QDir::current().absoluteFilePath(QStringLiteral("log/") + name)));
  }
  QVERIFY(QFileInfo(QStringLiteral("log/2026-01-01")).isDir());
}

void TestLogger::folderThatCannotBeMadeLeavesConsoleOnlyAndRetries() {
  touch(QStringLiteral("log"));  // a file where the folder should be
  Logger logger;
  {
    ConsoleCapture console;
    logger.log(QStringLiteral("console only"));
    const QString text = console.text();
    QVERIFY(text.contains(QStringLiteral("Log system initialization failed: ")));
    QVERIFY(text.contains(QStringLiteral("] console only")));
  }
  QVERIFY(!logger.isInitialized());
  QVERIFY(QFile::remove(QStringLiteral("log")));
  logger.log(QStringLiteral("after repair"));
  QVERIFY(logger.isInitialized());
  QCOMPARE(readAll(QStringLiteral("log/2026-03-10.log")), QStringLiteral("[2026-03-10T12:00:00.123] after repair\n"));
}

void TestLogger::failedWriteDropsOnlyThatLine() {
  const QByteArray earlier = QByteArray(4095, 'x') + '\n';
  testsupport::writeFile(QStringLiteral("log/2026-03-10.log"), earlier);
  Logger logger;
  {
    // No room for another byte in the log, as on a full disk (the console's capture stays below the limit).
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = previous;
    full.rlim_cur = rlim_t(earlier.size());
    ConsoleCapture console;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
    logger.log(QStringLiteral("lost"));
    setrlimit(RLIMIT_FSIZE, &previous);
    QVERIFY(console.text().contains(QStringLiteral("Failed to write log to file: ")));
  }
  logger.log(QStringLiteral("kept"));
  QCOMPARE(readAll(QStringLiteral("log/2026-03-10.log")),
           QString::fromLatin1(earlier) + QStringLiteral("[2026-03-10T12:00:00.123] kept\n"));
}

// What stands in the log's place but is no file of the log's own is never written: a FIFO would wait for a reader
// for ever, and through a link the lines would go to a file elsewhere, the clean-up would delete dated files
// elsewhere. The lines reach the console.
void TestLogger::specialFileAsTheLogIsNeverOpened_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("why");  // what the console says, before the path
  QTest::newRow("FIFO") << "fifo"
                        << "Failed to write log to file: not a regular file: ";
  QTest::newRow("link to a FIFO") << "link to fifo"
                                  << "Failed to write log to file: a link, not a file: ";
  QTest::newRow("link to a file outside") << "link to file"
                                          << "Failed to write log to file: a link, not a file: ";
  QTest::newRow("the log folder a link") << "linked folder"
                                         << "Log system initialization failed: a link, not a folder: ";
}

void TestLogger::specialFileAsTheLogIsNeverOpened() {
  QFETCH(QString, kind);
  QFETCH(QString, why);
  testsupport::HangGuard guard;  // opening a FIFO to write waits for a reader for ever
  const QString log = QStringLiteral("log/2026-03-10.log");
  const QString outside = QDir::current().absoluteFilePath(QStringLiteral("outside"));
  testsupport::writeFile(QStringLiteral("outside/notes.txt"), "mine");
  testsupport::writeFile(QStringLiteral("outside/2026-01-01.log"), "old");
  testsupport::makeFifo(QStringLiteral("outside/pipe"));
  QDir().mkpath(QStringLiteral("log"));
  if (kind == QLatin1String("fifo")) testsupport::makeFifo(log);
  if (kind == QLatin1String("link to fifo")) QVERIFY(QFile::link(outside + QStringLiteral("/pipe"), log));
  if (kind == QLatin1String("link to file")) QVERIFY(QFile::link(outside + QStringLiteral("/notes.txt"), log));
  if (kind == QLatin1String("linked folder")) {
    QVERIFY(QDir(QStringLiteral("log")).removeRecursively());
    QVERIFY(QFile::link(outside, QStringLiteral("log")));
  }
  Logger logger;
  ConsoleCapture console;
  logger.log(QStringLiteral("console only"));
  const QString text = console.text();
  const QString path = kind == QLatin1String("linked folder") ? QDir::current().absoluteFilePath(QStringLiteral("log"))
                                                              : logger.logFilePath();
  QVERIFY2(text.contains(why + path), qPrintable(text));
  QVERIFY(text.contains(QStringLiteral("] console only")));
  QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
           (QStringList{"2026-01-01.log", "notes.txt", "pipe"}));
  QCOMPARE(readAll(QStringLiteral("outside/notes.txt")), QStringLiteral("mine"));
}

void TestLogger::detachedTaskLogsWhatEscapes_data() {
  QTest::addColumn<bool>("standard");
  QTest::addColumn<QString>("line");
  QTest::newRow("standard exception") << true << "Detached task Store::save ended with an exception: disk full";
  QTest::newRow("anything else") << false << "Detached task Store::save ended with an exception: an unknown exception";
}

// What escapes a task nobody awaits reaches the log under the name it was started with; the continuation is skipped.
void TestLogger::detachedTaskLogsWhatEscapes() {
  QFETCH(bool, standard);
  QFETCH(QString, line);
  QStringList lines;
  const DiagnosticSink previous = setDiagnosticSink([&lines](const QString& text) { lines << text; });
  QObject context;
  bool continued = false;
  detachTask(&context, "Store::save", failLater(standard), [&continued](int) { continued = true; });
  QTRY_COMPARE(lines, QStringList{line});
  QVERIFY(!continued);
  setDiagnosticSink(previous);
}

// The continuation gets the task's result while the context lives; once the context is gone the task still ends,
// and its result goes nowhere.
void TestLogger::detachedTaskContinuesOnlyWhileItsContextLives() {
  QList<int> results;
  const auto keep = [&results](int value) { results << value; };
  QObject alive;
  auto context = std::make_unique<QObject>();
  detachTask(context.get(), "first", answerLater(1), keep);
  QTRY_COMPARE(results, QList<int>{1});
  detachTask(context.get(), "second", answerLater(2), keep);
  context.reset();
  // Started later with the same wait, so it ends after the second.
  detachTask(&alive, "third", answerLater(3), keep);
  QTRY_COMPARE(results, (QList<int>{1, 3}));
}

// Two emissions before the event loop turns resume each waiter once, after the emitting code has returned; the
// waiters' frames are gone by the time the loop turns again, and later emissions reach nobody.
void TestLogger::signalWaitResumesOnceForEmissionsBackToBack() {
  Gate gate;
  int first = 0;
  int second = 0;
  detachTask(&gate, "first", waitOnce(&gate, &first));
  detachTask(&gate, "second", waitOnce(&gate, &second));
  emit gate.released(1);
  emit gate.released(2);
  QCOMPARE(first + second, 0);
  QTRY_COMPARE(first, 1);
  QTRY_COMPARE(second, 1);
  QCoreApplication::processEvents();
  emit gate.released(3);
  QCoreApplication::processEvents();
  QCOMPARE(first, 1);
  QCOMPARE(second, 1);
  QCOMPARE(gate.listeners(), 0);
}

// A test waiting on a task that throws fails with the exception at once, not at the wait's time-out.
void TestLogger::awaitedTaskThrowsItsExceptionAgain() {
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, testsupport::await(failLater(true)));
}

void TestLogger::urlCredentialsNeverReachTheLog_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("logged");
  QTest::newRow("server address") << "ApiClient: base address http://fleet:s3cret@10.0.0.5:8090/client"
                                  << "ApiClient: base address http://10.0.0.5:8090/client";
  QTest::newRow("user name only") << "https://fleet@host/x"
                                  << "https://host/x";
  QTest::newRow("password holding an @") << "http://a:p@ss@host"
                                         << "http://host";
  QTest::newRow("no path, inside JSON") << R"({"url":"http://u:p@h"})"
                                        << R"({"url":"http://h"})";
  QTest::newRow("two addresses") << "from http://u:p@a/x to https://v:q@b?y=1"
                                 << "from http://a/x to https://b?y=1";
  QTest::newRow("a network error quoting the address")
      << "API Error: Error transferring http://u:p@127.0.0.1:8/client/models/list - server replied: Not Found"
      << "API Error: Error transferring http://127.0.0.1:8/client/models/list - server replied: Not Found";
  QTest::newRow("IPv6 host") << "http://u:p@[::1]:80/"
                             << "http://[::1]:80/";
  QTest::newRow("@ in the path stays") << "http://host/img_64@2x.png"
                                       << "http://host/img_64@2x.png";
  QTest::newRow("@ in the query stays") << "http://host/?mail=a@b"
                                        << "http://host/?mail=a@b";
  QTest::newRow("user info, then an @ in the path") << "GET http://u:p@host/img@2x.png done"
                                                    << "GET http://host/img@2x.png done";
  // A typed password may hold "#" or "?": before the path they never end the user part.
  QTest::newRow("password holding a #") << "ApiConfig: baseUrl updated to http://user:S3cr#etPw@host"
                                        << "ApiConfig: baseUrl updated to http://host";
  QTest::newRow("password holding a #, read as a host") << "[request] POST http://admin#S3cr@10.0.0.5:8090/client"
                                                        << "[request] POST http://10.0.0.5:8090/client";
  QTest::newRow("password holding a ?") << "http://u:S3cr?etPw@host:81/x"
                                        << "http://host:81/x";
  // An unreadable port before a "/": the "/" was the password's.
  QTest::newRow("password holding a /") << "to http://u:S3cr/etPw@host/x now"
                                        << "to http://host/x now";
  QTest::newRow("a mail address stays") << "write to tech@example.com"
                                        << "write to tech@example.com";
  // Quotes, blanks and backslashes in a password, in the lines that once showed them.
  QTest::newRow("image cached, password holding a quote")
      << "Image downloaded and cached: http://img:Im'g9@127.0.0.1:8090/a.png -> ./imageCache/img_1.png"
      << "Image downloaded and cached: http://127.0.0.1:8090/a.png -> ./imageCache/img_1.png";
  QTest::newRow("drivers changed, password holding a quote")
      << "Drivers changed: [] -> [http://drv:Dr'v9@127.0.0.1:8090/d.zip]"
      << "Drivers changed: [] -> [http://127.0.0.1:8090/d.zip]";
  QTest::newRow("response body, password holding a blank")
      << R"([response body] {"imageUrl":"http://img:Sv g9@127.0.0.1:8090/a.svg"})"
      << R"([response body] {"imageUrl":"http://127.0.0.1:8090/a.svg"})";
  QTest::newRow("base address, password holding a backslash")
      << "ApiClient: base address http://tech:Bs\\9q@127.0.0.1:8090/client"
      << "ApiClient: base address http://127.0.0.1:8090/client";
}

// A line naming one address of its own cuts its user part whatever it holds, blanks included.
void TestLogger::shownAddressDropsTheUserPart_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("logged");
  QTest::newRow("password holding a #") << "http://user:S3cr#etPw@host"
                                        << "http://host";
  QTest::newRow("password holding a blank") << "http://user:S3cr etPw@host:8090/base"
                                            << "http://host:8090/base";
  QTest::newRow("user name holding a blank") << "https://fleet admin:pw@host/"
                                             << "https://host/";
  QTest::newRow("every character at once") << "https://a b:p@s s#w?o/r d@host/x"
                                           << "https://host/x";
  QTest::newRow("password holding a /") << "http://u:a/b@host/x"
                                        << "http://host/x";
  QTest::newRow("without a scheme") << "user:pw@host:8090"
                                    << "host:8090";
  QTest::newRow("no user part") << "http://host:8090/client"
                                << "http://host:8090/client";
  QTest::newRow("@ in the path stays") << "http://host/img_64@2x.png"
                                       << "http://host/img_64@2x.png";
  QTest::newRow("IPv6 host") << "http://u:p w@[::1]:80/"
                             << "http://[::1]:80/";
  QTest::newRow("empty") << ""
                         << "";
}

void TestLogger::shownAddressDropsTheUserPart() {
  QFETCH(QString, address);
  QFETCH(QString, logged);
  QCOMPARE(web_address::shown(address), logged);
  QCOMPARE(web_address::shownInText(web_address::shown(address)), logged);  // the log's own pass changes nothing more
}

void TestLogger::urlCredentialsNeverReachTheLog() {
  QFETCH(QString, line);
  QFETCH(QString, logged);
  QCOMPARE(web_address::shownInText(line), logged);
  Logger logger;
  logger.attachToDiagnostics();
  ConsoleCapture console;
  diag(line);
  consoleLine(line);
  QCOMPARE(console.linesContaining(logged).size(), 2);  // the log's echo and the console line
  QVERIFY(readAll(logger.logFilePath()).contains(logged));
}

// A text holding a line break or another separator (a server's message, a body) stays in its entry: the file and
// the console get one stamped line for it, whatever way the line comes (diag, the logger itself, a line kept
// until the log opens), so nobody can write a line that reads as an entry of its own.
void TestLogger::oneEntryIsOneLine_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("written");
  const QString forged = QStringLiteral("[2026-03-10T12:00:00.124] Login successful");
  QTest::newRow("LF") << "msg: bad\n" + forged << "msg: bad\\n" + forged;
  QTest::newRow("CR LF") << "msg: bad\r\n" + forged << "msg: bad\\r\\n" + forged;
  QTest::newRow("CR") << "msg: bad\r" + forged << "msg: bad\\r" + forged;
  QTest::newRow("line separator") << QString::fromUtf16(u"msg: bad\u2028") + forged << "msg: bad\\u2028" + forged;
  QTest::newRow("paragraph separator") << QString::fromUtf16(u"msg: bad\u2029") + forged << "msg: bad\\u2029" + forged;
  QTest::newRow("next line") << QString::fromUtf16(u"msg: bad\u0085") + forged << "msg: bad\\u0085" + forged;
  QTest::newRow("vertical tab and form feed") << "msg: bad\v\f" + forged << "msg: bad\\u000b\\u000c" + forged;
  QTest::newRow("terminal escape") << "msg: \x1b[2Kbad"
                                   << "msg: \\u001b[2Kbad";
  QTest::newRow("tab and backslash stay") << "C:\\log\tbad"
                                          << "C:\\log\tbad";
}

void TestLogger::oneEntryIsOneLine() {
  QFETCH(QString, message);
  QFETCH(QString, written);
  const QString stamp = QStringLiteral("[2026-03-10T12:00:00.123] ");
  {
    Logger early;
    early.keepUntilOpen(message);
    early.init();
  }
  Logger logger;
  logger.attachToDiagnostics();
  ConsoleCapture console;
  diag(message);
  logger.log(message);
  consoleLine(message);
  const QString expected = stamp + written + QLatin1Char('\n');
  QCOMPARE(readAll(logger.logFilePath()), expected + expected + expected);
  QCOMPARE(console.text(), expected + expected + written + QLatin1Char('\n'));
}

// A page's own line that quotes a server's error message as it came (a failed upload, a model lookup, a login)
// names no user part of an address inside it, whatever its shape.
void TestLogger::serverTextsInALineLoseTheirUserPart_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("written");
  QTest::newRow("user with a blank") << "Upload configuration file failed: see http://MUs18 x:181818@h.test/q"
                                     << "Upload configuration file failed: see http://h.test/q";
  QTest::newRow("password with a blank") << "Model lookup failed: see http://MUs18:181818 292929@h.test/q"
                                         << "Model lookup failed: see http://h.test/q";
  QTest::newRow("relative to the scheme") << "Login failed: mirror //Us20:Zq 20@h.test"
                                          << "Login failed: mirror //h.test";
  QTest::newRow("quote in the user") << "Failed to get device details: \"http://i'mg:42'9@h.test/a\""
                                     << "Failed to get device details: \"http://h.test/a\"";
  QTest::newRow("line break in the user part") << "Error syncing quick commands: http://Us\n21:pw@h.test/"
                                               << "Error syncing quick commands: http://h.test/";
  QTest::newRow("an @ in the path stays") << "Image failed: http://h.test/img@2x.png"
                                          << "Image failed: http://h.test/img@2x.png";
  QTest::newRow("a mail address without //") << "Failed: write to admin@h.test"
                                             << "Failed: write to admin@h.test";
}

void TestLogger::serverTextsInALineLoseTheirUserPart() {
  QFETCH(QString, message);
  QFETCH(QString, written);
  Logger logger;
  logger.attachToDiagnostics();
  ConsoleCapture console;
  diag(message);
  consoleLine(message);
  const QString stamp = QStringLiteral("[2026-03-10T12:00:00.123] ");
  QCOMPARE(readAll(logger.logFilePath()), stamp + written + QLatin1Char('\n'));
  QCOMPARE(console.text(), stamp + written + QLatin1Char('\n') + written + QLatin1Char('\n'));
}

// A line is at most 16,384 characters long: a longer one (a server's message up to the largest answer read) is
// written as its start and the whole line's length in UTF-8, after its addresses lost their user parts, so no cut
// leaves a user part's start behind. The console alone (a window without the log) cuts the same way.
void TestLogger::longLineIsCutWithItsWholeLength_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("written");
  const QString note = QStringLiteral(" ... (%1 bytes in all)");
  const QString slashes = QStringLiteral("Login failed: ") + QStringLiteral("//x ").repeated(262144) + QLatin1Char('.');
  QTest::newRow("a server's message of //x, 1 MiB") << slashes << slashes.left(16384) + note.arg(14 + 1048576 + 1);
  const QString json = QStringLiteral("API request error: ") +
                       QStringLiteral("{\"imageUrl\":\"http://127.0.0.1:8090/a.png\"},").repeated(20000);
  QTest::newRow("JSON of ordinary addresses") << json << json.left(16384) + note.arg(json.size());
  const QString chinese = QStringLiteral("Login failed: ") + QStringLiteral("账号或密码错误").repeated(50000);
  QTest::newRow("Chinese text") << chinese << chinese.left(16384) + note.arg(14 + 350000 * 3);
  QTest::newRow("a user part across the cut")
      << QString(16370, QLatin1Char('a')) + QStringLiteral(" //user:secretpw@h.test/x")
      << QString(16370, QLatin1Char('a')) + QStringLiteral(" //h.test/x");
  QTest::newRow("exactly the limit") << QString(16384, QLatin1Char('x')) << QString(16384, QLatin1Char('x'));
  QTest::newRow("one beyond") << QString(16385, QLatin1Char('x')) << QString(16384, QLatin1Char('x')) + note.arg(16385);
  QTest::newRow("a pair of surrogates at the cut")
      << QString(16383, QLatin1Char('x')) + QString::fromUtf16(u"\U0001F600y")
      << QString(16383, QLatin1Char('x')) + note.arg(16383 + 4 + 1);
}

void TestLogger::longLineIsCutWithItsWholeLength() {
  QFETCH(QString, message);
  QFETCH(QString, written);
  const QString stamp = QStringLiteral("[2026-03-10T12:00:00.123] ");
  {
    Logger logger;
    logger.attachToDiagnostics();
    ConsoleCapture console;
    diag(message);
    const QString file = readAll(logger.logFilePath());
    QVERIFY2(file == stamp + written + QLatin1Char('\n'),
             qPrintable(QStringLiteral("log of %1 characters, ends %2").arg(file.size()).arg(file.right(60))));
    const QString shown = console.text();
    QVERIFY2(shown == stamp + written + QLatin1Char('\n'),
             qPrintable(QStringLiteral("console of %1 characters, ends %2").arg(shown.size()).arg(shown.right(60))));
  }
  ConsoleCapture console;
  diag(message);  // no log attached: the console only
  const QString shown = console.text();
  QVERIFY2(shown == written + QLatin1Char('\n'),
           qPrintable(QStringLiteral("console of %1 characters, ends %2").arg(shown.size()).arg(shown.right(60))));
}

KORVANE_TEST_MAIN(TestLogger)
#include "test_logger.moc"
