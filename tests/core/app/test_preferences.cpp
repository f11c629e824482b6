/*
 * Checks how a shared preference store keeps typed values in a file and what it does with a file
 * it cannot read. A test points the singleton at a path of its own, writes through the typed
 * setters, then calls reload() so that the getters answer from the file and not from memory. The
 * data-driven test puts unreadable content at the path first, then follows it through a failed
 * load, the first write that moves it aside, and a second write that must leave the moved copy
 * alone.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QProcess>

#include "core/app/preferences.h"
#include "support/harness.h"
#include "support/test_files.h"

class TestPreferences : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    // The store is one object for the whole process, so a new path per test keeps keys of an
    // earlier test out of the next.
    Preferences::instance().setFilePath(testsupport::workDir() + QStringLiteral("/prefs-%1.json").arg(m_n++));
  }

  void typedValuesReadBackTyped() {
    auto& p = Preferences::instance();
    QVERIFY(p.setString("a_text", "12"));
    QVERIFY(p.setInt("a_int", 12));
    QVERIFY(p.setBool("a_bool", true));
    QVERIFY(p.setStringList("a_list", {"x", "y"}));
    QVERIFY(p.setDouble("a_double", 1.5));
    // A fresh read of the same file keeps each type apart.
    p.reload();
    QCOMPARE(p.getString("a_text"), std::optional<QString>("12"));
    // A getter of another type gives nullopt and does not convert: the text "12" is no integer,
    // and below, the integer 12 is neither a text nor a double.
    QCOMPARE(p.getInt("a_text"), std::nullopt);
    QCOMPARE(p.getInt("a_int"), std::optional<qint64>(12));
    QCOMPARE(p.getString("a_int"), std::nullopt);
    QCOMPARE(p.getBool("a_bool"), std::optional<bool>(true));
    QCOMPARE(p.getStringList("a_list"), std::optional<QStringList>(QStringList{"x", "y"}));
    QCOMPARE(p.getDouble("a_double"), std::optional<double>(1.5));
    QCOMPARE(p.getDouble("a_int"), std::nullopt);
    QCOMPARE(p.typeOf("missing"), Preferences::Type::None);
  }

  void removeKeepsOtherKeys() {
    auto& p = Preferences::instance();
    p.setString("api_base_url", "x");
    p.setString("common_language", "zh");
    // "api_prefix" was never stored, and the call must still report success.
    QVERIFY(p.removeAll({"api_base_url", "api_prefix"}));
    p.reload();
    QVERIFY(!p.contains("api_base_url"));
    QCOMPARE(p.getString("common_language"), std::optional<QString>("zh"));
  }

  void unreadableFileIsKeptBesideBeforeTheFirstWrite_data() {
    QTest::addColumn<QByteArray>("content");  // empty: a FIFO in place of the file
    QTest::newRow("cut short") << QByteArray("{\"api_base_url\": \"http://mine\", \"a\": ");
    QTest::newRow("not an object") << QByteArray("[\"api_base_url\"]");
    QTest::newRow("a FIFO") << QByteArray();
    QTest::newRow("nested 100,000 deep") << testsupport::deepJson(100000);
    QTest::newRow("an object of 300,000 keys") << testsupport::wideJson(300000);
  }

  void unreadableFileIsKeptBesideBeforeTheFirstWrite() {
    QFETCH(QByteArray, content);
    // init() has already taken one number for this row, so the directory gets the next one and
    // holds nothing but the file under test.
    const QString dir = testsupport::workDir() + QStringLiteral("/unreadable-%1").arg(m_n++);
    QDir().mkpath(dir);
    const QString path = dir + "/preferences.json";
    if (content.isEmpty()) {
      QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(content);
    }
    auto& p = Preferences::instance();
    testsupport::DiagCapture diag;
    // SIGALRM's default action kills the process; alarm(0) below cancels it once the load has
    // returned.
    alarm(10);  // a read that blocks ends the test instead of hanging it
    p.setFilePath(path);
    alarm(0);
    QVERIFY(p.keys().isEmpty());
    QVERIFY(diag.contains(QStringLiteral("Failed to read preferences: ")));
    // QDir::System is needed for the FIFO to be listed at all, since Qt counts it as a system
    // file.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 1);  // kept as it is

    QVERIFY(p.setBool("b", false));
    p.reload();
    QCOMPARE(p.keys(), QStringList{"b"});
    const QStringList kept = QDir(dir).entryList({"preferences.json.bad.*"}, QDir::AllEntries | QDir::System);
    QCOMPARE(kept.size(), 1);
    QVERIFY(diag.contains(QStringLiteral("Unreadable preference file kept as ") + dir + "/" + kept.first()));
    const QFileInfo keptInfo(dir + "/" + kept.first());
    if (content.isEmpty()) {
      // The moved FIFO is checked by kind only, because opening it to read would block without a
      // writer.
      QVERIFY(!keptInfo.isFile());
    } else {
      QFile f(keptInfo.filePath());
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.readAll(), content);
    }
    QVERIFY(p.setBool("c", true));  // only the first write sets the file aside
    QCOMPARE(QDir(dir).entryList({"preferences.json.bad.*"}, QDir::AllEntries | QDir::System).size(), 1);
  }

 private:
  int m_n = 0;
};

KORVANE_TEST_MAIN(TestPreferences)
#include "test_preferences.moc"
