/*
 * Tries regular files, FIFOs, links, a folder and a device against the functions that accept or
 * refuse a path. Qt Test calls init before each data row and cleanup after it, so every row starts
 * from the same fresh entries in the working directory. The opening test sends one path through a
 * read with a limit and then through an append without one, and one expected reason serves both.
 * The plainFiles test covers a stricter rule, under which a link is refused even when its target
 * is a regular file.
 */
#include <QDir>
#include <QFile>

#include "core/util/regular_file.h"
#include "support/harness.h"
#include "support/test_files.h"

// Opening only regular files: whatever stands in a file's place, the open returns at once with the reason.
class TestRegularFile : public QObject {
  Q_OBJECT
 private slots:
  // Rows change what they open: the first one leaves "plain+" in plain.txt, so without a fresh
  // file the next row would be told 6 bytes instead of 5.
  void init() {
    testsupport::writeFile(QStringLiteral("plain.txt"), "plain");
    testsupport::makeFifo(QStringLiteral("fifo"));
    QDir().mkpath(QStringLiteral("folder"));
    QFile::link(QDir::current().absoluteFilePath(QStringLiteral("fifo")), QStringLiteral("to-fifo"));
    QFile::link(QStringLiteral("/dev/zero"), QStringLiteral("to-zero"));
    QFile::link(QDir::current().absoluteFilePath(QStringLiteral("plain.txt")), QStringLiteral("to-plain"));
  }
  void cleanup() {
    for (const char* name : {"plain.txt", "fifo", "to-fifo", "to-zero", "to-plain", "new.log"}) QFile::remove(name);
    QDir(QStringLiteral("folder")).removeRecursively();
  }

  void opening_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("refuseLinks");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("error");  // "" when it opens; else the start of the reason
    QTest::newRow("regular file") << "plain.txt" << false << qint64(5) << "";
    QTest::newRow("one byte over the limit") << "plain.txt" << false << qint64(4) << "larger than 4 bytes (5 bytes)";
    QTest::newRow("FIFO") << "fifo" << false << qint64(100) << "not a regular file";
    QTest::newRow("link to a FIFO") << "to-fifo" << false << qint64(100) << "not a regular file";
    // The device reports a size of 0 but never stops giving bytes, so comparing its size with the
    // limit would not refuse it.
    QTest::newRow("link to the zero device") << "to-zero" << false << qint64(100) << "not a regular file";
    QTest::newRow("the zero device") << "/dev/zero" << false << qint64(100) << "not a regular file";
    QTest::newRow("folder") << "folder" << false << qint64(100) << "not a regular file";
    QTest::newRow("link followed") << "to-plain" << false << qint64(100) << "";
    QTest::newRow("link refused") << "to-plain" << true << qint64(100) << "a link, not a file";
    // The link itself is judged before its target, so the reason is the link and not the FIFO
    // behind it.
    QTest::newRow("link to a FIFO refused") << "to-fifo" << true << qint64(100) << "a link, not a file";
    QTest::newRow("missing") << "missing.txt" << false << qint64(100) << "No such file or directory";
  }
  void opening() {
    QFETCH(QString, path);
    QFETCH(bool, refuseLinks);
    QFETCH(qint64, limit);
    QFETCH(QString, error);
    testsupport::HangGuard guard;
    const auto links = refuseLinks ? regular_file::Links::refuse : regular_file::Links::follow;
    QString why;
    const std::optional<QByteArray> read = regular_file::read(path, limit, &why, links);
    QCOMPARE(read.has_value(), error.isEmpty());
    if (read) QCOMPARE(*read, QByteArray("plain"));
    // A successful read must leave the reason empty, and a refusal must end with the path as it
    // was given.
    QVERIFY2(error.isEmpty() ? why.isEmpty() : why.startsWith(error) && why.endsWith(path), qPrintable(why));
    // Opening to append judges alike (a FIFO opened to write would wait for a reader).
    QFile file;
    why.clear();
    const bool opened =
        regular_file::open(file, path, QIODevice::WriteOnly | QIODevice::Append, regular_file::kNoLimit, &why, links);
    // Without a limit the 5 bytes of plain.txt are no obstacle, and opening to append creates
    // missing.txt, so these two rows open here although their read was refused.
    QCOMPARE(opened, error.isEmpty() || error.startsWith(QLatin1String("larger")) || path == "missing.txt");
    if (opened) {
      QCOMPARE(file.write("+"), 1);
      file.close();
      // cleanup does not list this file, which the "missing" row has just created; in the other
      // rows there is nothing to remove.
      QFile::remove(QStringLiteral("missing.txt"));
    }
  }

  // A lock file must be a plain file of its own or missing.
  void plainFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("why");  // "" when usable
    QTest::newRow("regular file") << "plain.txt"
                                  << "";
    QTest::newRow("missing") << "missing.lock"
                             << "";
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file: fifo";
    QTest::newRow("link to a regular file") << "to-plain"
                                            << "a link, not a file: to-plain";
    QTest::newRow("folder") << "folder"
                            << "not a regular file: folder";
  }
  void plainFiles() {
    QFETCH(QString, path);
    QFETCH(QString, why);
    QCOMPARE(regular_file::notPlainFile(path).value_or(QString()), why);
  }
};

KORVANE_TEST_MAIN(TestRegularFile)
#include "test_regular_file.moc"
