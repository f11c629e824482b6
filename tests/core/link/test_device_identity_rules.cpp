/*
 * Checks the two rules by which a device is recognised from its reply text: imeiAfterKey takes an
 * IMEI out of a line, and namesModel decides whether a version text names a given model. Both are
 * plain functions without a link or shared state, so each case is a table row run through a single
 * comparison. The rows lean towards refusal, since cut or merged text must not be taken for a
 * device.
 */
#include "core/link/device_identity_rules.h"
#include "support/harness.h"

class TestDeviceIdentityRules : public QObject {
  Q_OBJECT
 private slots:
  // Only 15 digits are an IMEI (of a longer run, its first 15): a cut or short number, or one among other
  // characters, names no device.
  void imei_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("imei");  // empty: none
    QTest::newRow("15 digits") << "IMEI:861234567890123"
                               << "861234567890123";
    QTest::newRow("15 digits, then another field") << "IMEI:861234567890123;VERSION:QS600_V1"
                                                   << "861234567890123";
    QTest::newRow("15 digits, blanks around") << "CHECK:OK,IMEI: 861234567890123 "
                                              << "861234567890123";
    // Blanks and dashes are skipped before counting, so a number printed in groups still yields
    // its 15 digits.
    QTest::newRow("blanks and dashes between digits") << "IMEI:8612-3456 7890-123"
                                                      << "861234567890123";
    QTest::newRow("13 digits (cut)") << "IMEI:8612345678901"
                                     << "";
    QTest::newRow("14 digits") << "IMEI:86123456789012"
                               << "";
    QTest::newRow("2 digits (cut)") << "IMEI:86"
                                    << "";
    // The digits after the fifteenth are dropped: of 8612345678901234 the final 4 goes.
    QTest::newRow("16 digits: the first 15") << "IMEI:8612345678901234"
                                             << "861234567890123";
    // The letter comes after 14 digits, so the run is one short and the whole value is refused.
    QTest::newRow("a letter among them") << "IMEI:86123456789012A"
                                         << "";
    QTest::newRow("letters before them") << "IMEI:ABC861234567890123"
                                         << "";
    QTest::newRow("blank") << "IMEI:   "
                           << "";
    QTest::newRow("nothing after the key") << "CHECK:OK,IMEI:"
                                           << "";
    QTest::newRow("no key") << "861234567890123"
                            << "";
    // The key includes its colon; with an equals sign the same 15 digits are not read.
    QTest::newRow("IMEI= is no key") << "IMEI=861234567890123"
                                     << "";
  }
  void imei() {
    QFETCH(QString, line);
    QFETCH(QString, imei);
    // A missing result becomes an empty string, which is how the table writes "none".
    QCOMPARE(device_identity_rules::imeiAfterKey(line).value_or(QString()), imei);
  }

  // A model matches only where the version names it, or an alias, whole.
  void model_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<QStringList>("aliases");
    QTest::addColumn<bool>("matches");
    const QStringList none;
    QTest::newRow("the model's name, then its version") << "QS600_V3.0.1"
                                                        << "QS600" << none << true;
    QTest::newRow("any case") << "qs600_v3"
                              << "QS600" << none << true;
    QTest::newRow("the name alone") << "TX418"
                                    << "TX418" << none << true;
    // The blank in the code is ignored: "TX 418" matches the version's "TX418".
    QTest::newRow("code with a blank") << "TX418_V1.2.0"
                                       << "TX 418" << none << true;
    QTest::newRow("code with a dash") << "Kqs600-Lite_V2.1.0"
                                      << "Kqs600-Lite" << none << true;
    QTest::newRow("behind a separator") << ":QS600 V3"
                                        << "QS600" << none << true;
    // The test goes one way: the version has to contain the whole model name. A version that is
    // only a piece of the name, like "QS", "Q" or "6", does not match.
    QTest::newRow("a cut name") << "QS"
                                << "QS600" << none << false;
    QTest::newRow("a single letter") << "Q"
                                     << "QS600" << none << false;
    QTest::newRow("a single digit") << "6"
                                    << "QS600" << none << false;
    QTest::newRow("another model of the family") << "QS100_V1.0"
                                                 << "QS600" << none << false;
    // The name has to end where the model code ends: the extra 0 makes QS6000 a different model.
    QTest::newRow("a longer name") << "QS6000_V1"
                                   << "QS600" << none << false;
    // The same holds at the front, where a letter before the name makes it another one, while the
    // colon in ":QS600 V3" does not.
    QTest::newRow("a name with more letters before") << "KQS600_V1"
                                                     << "QS600" << none << false;
    QTest::newRow("empty version") << ""
                                   << "QS600" << none << false;
    // An empty code must match nothing, although an empty string is formally contained in every
    // text.
    QTest::newRow("empty code") << "QS600_V1"
                                << "" << none << false;
    QTest::newRow("an alias whole") << "MB726_V20"
                                    << "X1" << QStringList{"MB726"} << true;
    // Aliases are compared like codes, with blanks ignored. The code K7 alone would not match K71,
    // so the match comes from the alias.
    QTest::newRow("an alias with a blank") << "K71_V10"
                                           << "K7" << QStringList{"K 71"} << true;
    QTest::newRow("a part of an alias") << "MB7"
                                        << "X1" << QStringList{"MB726"} << false;
    // Blank aliases count as absent; otherwise one stray entry in the list would make every
    // version match.
    QTest::newRow("an empty or blank alias") << "MB726_V20"
                                             << "TX418" << QStringList{"", " "} << false;
    // The alias "tx4" is a part of the code TX418, but neither occurs in the version text, so the
    // relation between the two does not count.
    QTest::newRow("an alias inside the code names nothing else") << "MB726_V20"
                                                                 << "TX418" << QStringList{"tx4"} << false;
  }
  void model() {
    QFETCH(QString, version);
    QFETCH(QString, modelCode);
    QFETCH(QStringList, aliases);
    QFETCH(bool, matches);
    QCOMPARE(device_identity_rules::namesModel(version, modelCode, aliases), matches);
  }
};

KORVANE_TEST_MAIN(TestDeviceIdentityRules)
#include "test_device_identity_rules.moc"
