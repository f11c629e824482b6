#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/util/atomic_file.h"
#include "core/util/free_file_name.h"
#include "support/harness.h"
#include "support/test_files.h"

// New files under free names: nothing that stands in the folder is ever written over, also when it comes there
// between the choice of the name and the write.
namespace {
QByteArray bytesAt(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What stands at a place before a new file is written there: "file", "folder", "dangling link" or "" (nothing).
void putInPlace(const QString& kind, const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  if (kind == QLatin1String("file")) {
    testsupport::writeFile(path, "there before");
  } else if (kind == QLatin1String("folder")) {
    QDir().mkpath(path);
  } else if (kind == QLatin1String("dangling link")) {
    QFile::link(QDir::current().absoluteFilePath(QStringLiteral("elsewhere/none.json")), path);
  }
}
}  // namespace

class TestFreeFileName : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    QDir(QStringLiteral("out")).removeRecursively();
    QDir(QStringLiteral("elsewhere")).removeRecursively();
  }

  // A new file, by write or by rename, goes only where nothing stands; what stands there keeps what it was.
  void newFilesTakeOnlyFreePlaces_data() {
    QTest::addColumn<QString>("there");
    QTest::newRow("nothing") << "";
    QTest::newRow("a file") << "file";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link that leads nowhere") << "dangling link";
  }
  void newFilesTakeOnlyFreePlaces() {
    QFETCH(QString, there);
    const QString target = QStringLiteral("out/a.json");
    for (const bool byRename : {false, true}) {
      init();
      putInPlace(there, target);
      testsupport::writeFile(QStringLiteral("out/source.part"), "new");
      QString error;
      bool taken = false;
      const bool done = byRename ? atomic_file::moveNew(QStringLiteral("out/source.part"), target, &error, &taken)
                                 : atomic_file::writeNew(target, "new", &error, &taken);
      const QString how = byRename ? QStringLiteral("rename") : QStringLiteral("write");
      QVERIFY2(done == there.isEmpty(), qPrintable(how + QStringLiteral(": ") + error));
      QVERIFY2(taken == !there.isEmpty(), qPrintable(how));
      if (there.isEmpty()) {
        QCOMPARE(bytesAt(target), QByteArray("new"));
        QCOMPARE(QFileInfo::exists(QStringLiteral("out/source.part")), !byRename);
      } else {
        QVERIFY2(error.startsWith(QStringLiteral("already there: ")), qPrintable(how + QStringLiteral(": ") + error));
        QCOMPARE(bytesAt(QStringLiteral("out/source.part")), QByteArray("new"));
      }
      if (there == QLatin1String("file")) QCOMPARE(bytesAt(target), QByteArray("there before"));
      if (there == QLatin1String("folder")) QVERIFY(QFileInfo(target).isDir());
      if (there == QLatin1String("dangling link")) {
        QVERIFY(QFileInfo(target).isSymLink());
        QVERIFY(!QDir(QStringLiteral("elsewhere")).exists());
      }
      // Nothing of the write is left behind.
      QCOMPARE(QDir(QStringLiteral("out")).entryList({QStringLiteral(".korvane-save-*")}, QDir::Files | QDir::Hidden),
               QStringList());
    }
  }

  // A name taken by another writer after it was chosen: the file goes under the next free name and the other
  // writer's file keeps its bytes. Each try names the file it writes.
  void aNameTakenMeanwhileIsPassedBy() {
    QDir().mkpath(QStringLiteral("out"));
    testsupport::writeFile(QStringLiteral("out/X.json"), "first");
    QStringList asked;
    const auto content = [&asked](const QString& name, QString*) -> std::optional<QByteArray> {
      asked << name;
      // Another writer takes the chosen name while this one prepares its bytes, twice.
      if (asked.size() <= 2) testsupport::writeFile(QStringLiteral("out/") + name, "the other writer's");
      return QByteArray("mine as ") + name.toUtf8();
    };
    QString error;
    const QString name = free_file_name::write(QStringLiteral("out"), QStringLiteral("X.json"),
                                               free_file_name::Numbering::aboveLargest, content, &error);
    QCOMPARE(name, QStringLiteral("X(3).json"));
    QCOMPARE(asked, (QStringList{"X(1).json", "X(2).json", "X(3).json"}));
    QCOMPARE(bytesAt(QStringLiteral("out/X.json")), QByteArray("first"));
    QCOMPARE(bytesAt(QStringLiteral("out/X(1).json")), QByteArray("the other writer's"));
    QCOMPARE(bytesAt(QStringLiteral("out/X(2).json")), QByteArray("the other writer's"));
    QCOMPARE(bytesAt(QStringLiteral("out/X(3).json")), QByteArray("mine as X(3).json"));
  }

  // A failure that is no taken name ends the tries at once, with its reason.
  void aFailedContentEndsTheWrite() {
    int tries = 0;
    const auto content = [&tries](const QString&, QString* why) -> std::optional<QByteArray> {
      ++tries;
      *why = QStringLiteral("unreadable");
      return std::nullopt;
    };
    QString error;
    QCOMPARE(free_file_name::write(QStringLiteral("out"), QStringLiteral("X.json"),
                                   free_file_name::Numbering::firstFree, content, &error),
             QString());
    QCOMPARE(error, QStringLiteral("unreadable"));
    QCOMPARE(tries, 1);
  }

  // The two ways of numbering side by side, for the shapes both meet.
  void numbering_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("aboveLargest");
    QTest::addColumn<QString>("firstFree");
    QTest::newRow("free") << QStringList{"Y.json"} << "X.json"
                          << "X.json"
                          << "X.json";
    QTest::newRow("a gap") << QStringList{"X.json", "X(1).json", "X(5).json"} << "X.json"
                           << "X(6).json"
                           << "X(2).json";
    QTest::newRow("a numbered name given") << QStringList{"X(2).json"} << "X(2).json"
                                           << "X(3).json"
                                           << "X(2)(1).json";
    QTest::newRow("no suffix") << QStringList{"cfg", "cfg(1)"} << "cfg"
                               << "cfg(2)"
                               << "cfg(2)";
    QTest::newRow("two points") << QStringList{"a.b.json"} << "a.b.json"
                                << "a.b(1).json"
                                << "a.b(1).json";
    QTest::newRow("the largest 64-bit number")
        << QStringList{"X.json", "X(1).json", "X(9223372036854775807).json"} << "X.json"
        << "X(2).json"
        << "X(2).json";
    QTest::newRow("full-width digits are no number")
        << QStringList{"X.json", QString::fromUtf16(u"X(\uFF19).json")} << "X.json"
        << "X(1).json"
        << "X(1).json";
  }
  void numbering() {
    QFETCH(QStringList, present);
    QFETCH(QString, fileName);
    QFETCH(QString, aboveLargest);
    QFETCH(QString, firstFree);
    QDir().mkpath(QStringLiteral("out"));
    for (const QString& name : present) testsupport::writeFile(QStringLiteral("out/") + name, "x");
    QCOMPARE(free_file_name::pick(QStringLiteral("out"), fileName, free_file_name::Numbering::aboveLargest),
             aboveLargest);
    QCOMPARE(free_file_name::pick(QStringLiteral("out"), fileName, free_file_name::Numbering::firstFree), firstFree);
  }
};

KORVANE_TEST_MAIN(TestFreeFileName)
#include "test_free_file_name.moc"
