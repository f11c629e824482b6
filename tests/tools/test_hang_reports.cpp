#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdio>
#include <thread>

#include "support/console_capture.h"
#include "support/harness.h"

namespace {
// Run as `test_hang_reports --hang`: the tests below, hanging where KORVANE_HANG_AT says.
constexpr const char* kHang = "--hang";

bool hangsAt(const char* place) { return qgetenv("KORVANE_HANG_AT") == place; }
void hangIf(const char* place) {
  if (hangsAt(place)) std::this_thread::sleep_for(std::chrono::hours(1));
}
}  // namespace

// A test class that hangs in one place of its run.
class HangingTests : public QObject {
  Q_OBJECT
 public:
  HangingTests() { hangIf("constructor"); }
  ~HangingTests() override { hangIf("destructor"); }

 private slots:
  void initTestCase() { hangIf("initTestCase"); }
  void underCapture_data() {
    QTest::addColumn<int>("unused");
    QTest::newRow("row one") << 1;
  }
  void underCapture() {
    testsupport::ConsoleCapture capture;
    std::fputs("console line before the hang\n", stdout);
    std::fflush(stdout);
    hangIf("capture");
  }
  void cleanupTestCase() { hangIf("cleanupTestCase"); }
};

// A test program that hangs ends with a line naming where, before CTest's limit would end it without one: in its
// set-up and tear-down and in the two test-case functions that Qt Test's per-function limit leaves out (the
// program guard), and in a test function whose console output is captured (Qt Test's own line, given back).
class TestHangReports : public QObject {
  Q_OBJECT
 private slots:
  void hangsAreNamed_data() {
    QTest::addColumn<QByteArray>("place");
    QTest::addColumn<int>("programLimitSeconds");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("constructor") << QByteArray("constructor") << 3
                                 << QStringList{"HANG: HangingTests's set-up (application, services, test object)"};
    QTest::newRow("initTestCase") << QByteArray("initTestCase") << 3
                                  << QStringList{"HANG: HangingTests::initTestCase() still ran"};
    QTest::newRow("under a console capture")
        << QByteArray("capture") << 120
        << QStringList{"console line before the hang",
                       "QFATAL : HangingTests::underCapture(row one) Test function timed out"};
    QTest::newRow("cleanupTestCase") << QByteArray("cleanupTestCase") << 3
                                     << QStringList{"HANG: HangingTests::cleanupTestCase() still ran"};
    QTest::newRow("destructor") << QByteArray("destructor") << 3 << QStringList{"HANG: HangingTests's tear-down"};
  }
  void hangsAreNamed() {
    QFETCH(QByteArray, place);
    QFETCH(int, programLimitSeconds);
    QFETCH(QStringList, expected);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KORVANE_HANG_AT"), QString::fromLatin1(place));
    environment.insert(QStringLiteral("KORVANE_PROGRAM_TIMEOUT_S"), QString::number(programLimitSeconds));
    environment.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QStringLiteral("1000"));
    environment.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
    // The child's temporary folder, which an abort leaves behind, goes inside this test's.
    environment.insert(QStringLiteral("TMPDIR"), testsupport::workDir());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kHang)});
    QVERIFY(program.waitForFinished(150000));
    const QString output = QString::fromUtf8(program.readAll());
    QVERIFY2(program.exitStatus() == QProcess::CrashExit, qPrintable(output));
    for (const QString& line : expected) QVERIFY2(output.contains(line), qPrintable(line + "\n--- in ---\n" + output));
  }
};

static int runHangReportTests(int argc, char** argv) {
  if (argc == 2 && qstrcmp(argv[1], kHang) == 0) return testsupport::runTests<HangingTests>(1, argv, __FILE__);
  return testsupport::runTests<TestHangReports>(argc, argv, __FILE__);
}

KORVANE_TEST_ENTRY(runHangReportTests)
#include "test_hang_reports.moc"
