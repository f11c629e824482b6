#include <QDir>
#include <QFile>
#include <QSet>

#include "core/util/safe_file_name.h"
#include "support/harness.h"

// Outside text made into one path part: names already safe stay as they are, unsafe ones change and stay apart.
class TestSafeFileName : public QObject {
  Q_OBJECT
 private slots:
  void names_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");  // "<text>": the text itself
    const QString kept = QStringLiteral("<text>");
    QTest::newRow("IMEI") << "861234567890123" << kept;
    QTest::newRow("Chinese, blanks and dots") << QStringLiteral("夜间 模式.v2.json") << kept;
    QTest::newRow("name that merely starts like a device") << "CONFIG.json" << kept;
    QTest::newRow("COM10") << "COM10" << kept;
    QTest::newRow("200 bytes") << QString(200, QLatin1Char('x')) << kept;
    QTest::newRow("separators") << "a/b"
                                << "a_b_" + originSuffix("a/b").mid(1);
    QTest::newRow("empty") << ""
                           << "_" + originSuffix("");
    QTest::newRow("trailing dot") << "name."
                                  << "name_" + originSuffix("name.");
    QTest::newRow("right-to-left override")
        << QStringLiteral("a\u202Eb.exe") << "a_b" + originSuffix(QStringLiteral("a\u202Eb.exe")) + ".exe";
    // Windows opens a device for these, whatever follows the first dot.
    QTest::newRow("CON") << "CON"
                         << "CON" + originSuffix("CON");
    QTest::newRow("con.json") << "con.json"
                              << "con" + originSuffix("con.json") + ".json";
    QTest::newRow("nul.tar.gz") << "nul.tar.gz"
                                << "nul" + originSuffix("nul.tar.gz") + ".tar.gz";
    QTest::newRow("aux before blanks") << "aux  .txt"
                                       << "aux" + originSuffix("aux  .txt") + "  .txt";
    QTest::newRow("COM¹") << QStringLiteral("COM¹") << QStringLiteral("COM¹") + originSuffix(QStringLiteral("COM¹"));
    QTest::newRow("lpt0.log") << "lpt0.log"
                              << "lpt0" + originSuffix("lpt0.log") + ".log";
    QTest::newRow("PRN:") << "PRN:"
                          << "PRN_" + originSuffix("PRN:");
    // Too long: cut to 200 bytes before the suffix, the extension kept.
    QTest::newRow("201 bytes") << QString(201, QLatin1Char('x'))
                               << QString(191, QLatin1Char('x')) + originSuffix(QString(201, QLatin1Char('x')));
    QTest::newRow("300 characters with an extension")
        << QString(300, QLatin1Char('x')) + ".json"
        << QString(186, QLatin1Char('x')) + originSuffix(QString(300, QLatin1Char('x')) + ".json") + ".json";
    // 70 Chinese characters are 210 bytes: 63 of them (189 bytes) stay before the suffix.
    QTest::newRow("Chinese over 200 bytes")
        << QString(70, QChar(0x591C)) << QString(63, QChar(0x591C)) + originSuffix(QString(70, QChar(0x591C)));
    QTest::newRow("long device name") << "con." + QString(300, QLatin1Char('x')) + ".txt"
                                      << "con" + originSuffix("con." + QString(300, QLatin1Char('x')) + ".txt") + "." +
                                             QString(183, QLatin1Char('x')) + ".txt";
  }
  void names() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    const QString made = safeFileName(text);
    QCOMPARE(made, name == QLatin1String("<text>") ? text : name);
    QVERIFY(made.toUtf8().size() <= kMaxSafeNameBytes);
    QCOMPARE(safeFileName(text), made);
    // The name can be made on this file system.
    QFile file(made);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.remove();
  }

  // Texts that one rule would merge keep names of their own.
  void unsafeTextsStayApart() {
    const QStringList texts{"CON", "con", "CON_", "a/b", "a\\b", "a_b", QString(300, 'x'), QString(301, 'x')};
    QSet<QString> names;
    for (const QString& text : texts) names.insert(safeFileName(text));
    QCOMPARE(names.size(), texts.size());
  }
};

KORVANE_TEST_MAIN(TestSafeFileName)
#include "test_safe_file_name.moc"
