#include <QFile>
#include <QProcess>
#include <cstdlib>

#include "core/api/fake_server_process.h"
#include "support/child_process.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"

namespace {
// Run as `test_double_processes --leave-doubles <file>`: starts the fake server and the device simulator, writes
// their process ids into file and ends at once without running a destructor, as the sanitizers' leak check ends
// a test program.
constexpr const char* kLeaveDoubles = "--leave-doubles";

int leaveDoubles(const QString& pidFile) {
  FakeServerProcess server;
  testsupport::DeviceSimulatorProcess simulator;
  if (!server.isRunning() || !simulator.start()) return 2;
  QFile file(pidFile);
  if (!file.open(QIODevice::WriteOnly)) return 2;
  file.write(QByteArray::number(server.pid()) + ' ' + QByteArray::number(simulator.pid()));
  file.close();
  std::_Exit(3);
}
}  // namespace

// The test doubles end with the test program that started them, however it ends.
class TestDoubleProcesses : public QObject {
  Q_OBJECT
 private slots:
  void doublesEndWhenTheirTestProgramDiesAbruptly() {
    const QString pidFile = testsupport::workDir() + QStringLiteral("/doubles.pid");
    QProcess program;
    program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kLeaveDoubles), pidFile});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 3);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = file.readAll().split(' ');
    QCOMPARE(pids.size(), 2);
    for (const QByteArray& pid : pids) {
      QVERIFY(pid.toLongLong() > 0);
      QTRY_VERIFY2_WITH_TIMEOUT(testsupport::processEnded(pid.toLongLong()), pid.constData(), 10000);
    }
  }
};

static int runDoubleProcessTests(int argc, char** argv) {
  if (argc == 3 && qstrcmp(argv[1], kLeaveDoubles) == 0) {
    // In the working folder of the test that started it, which removes it.
    QCoreApplication app(argc, argv);
    return leaveDoubles(QString::fromLocal8Bit(argv[2]));
  }
  return testsupport::runTests<TestDoubleProcesses>(argc, argv, __FILE__);
}

KORVANE_TEST_ENTRY(runDoubleProcessTests)
#include "test_double_processes.moc"
