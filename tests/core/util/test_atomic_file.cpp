#include <QFile>
#include <csignal>
#include <sys/resource.h>

#include "core/util/atomic_file.h"
#include "support/harness.h"

class TestAtomicFile : public QObject {
  Q_OBJECT
 private slots:
  // A write that stops short (here a file-size limit, as with a full disk) must fail and keep the old file.
  void shortWriteFailsAndKeepsTheOldFile() {
    QVERIFY(atomic_file::write(QStringLiteral("list.json"), "[1]"));
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = previous;
    tiny.rlim_cur = 8;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    QString error;
    const bool written = atomic_file::write(QStringLiteral("list.json"), QByteArray(100, 'x'), &error);
    setrlimit(RLIMIT_FSIZE, &previous);
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QFile file(QStringLiteral("list.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[1]"));
  }
};

KORVANE_TEST_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
