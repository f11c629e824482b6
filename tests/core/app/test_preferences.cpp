#include <QProcess>

#include "core/app/preferences.h"
#include "support/harness.h"

class TestPreferences : public QObject {
  Q_OBJECT
 private slots:
  void init() {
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
    QVERIFY(p.removeAll({"api_base_url", "api_prefix"}));
    p.reload();
    QVERIFY(!p.contains("api_base_url"));
    QCOMPARE(p.getString("common_language"), std::optional<QString>("zh"));
  }

  void brokenFileReadsEmptyAndIsReplacedWhole() {
    const QString path = testsupport::workDir() + "/broken.json";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\"a\": ");
    f.close();
    auto& p = Preferences::instance();
    p.setFilePath(path);
    QVERIFY(p.keys().isEmpty());
    QVERIFY(p.setBool("b", false));
    p.reload();
    QCOMPARE(p.getBool("b"), std::optional<bool>(false));
  }

 private:
  int m_n = 0;
};

KORVANE_TEST_MAIN(TestPreferences)
#include "test_preferences.moc"
