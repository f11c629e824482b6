/*
 * Checks the rules that turn a config item into form content: which option or ticks a stored value
 * selects, how a hint shapes a text field, and what verdict a typed text gets. Qt Test pairs a
 * slot with the one of the same name plus _data and runs it once per row, so column names and
 * types must agree between addColumn and QFETCH. The choice and tick tables share choiceItem,
 * while the text tables pass plain hint strings.
 */
#include "core/config/config_form_rules.h"
#include "support/harness.h"

// Lets QVariant carry the verdict, which the rangeCheck table stores in a column. The macro
// specialises a Qt template, so it has to stay outside the namespace below.
Q_DECLARE_METATYPE(ConfigFormRules::RangeVerdict)

namespace {
using Verdict = ConfigFormRules::RangeVerdict;

// A choice item with the options A, B, C whose sorts are 3, 1, 2 (sortedItems given unless told).
ConfigItem choiceItem(const QString& value, bool withSortedItems = true) {
  // The sorts differ from the option positions, so a lookup by position counted from one is
  // caught: value 2 must give C, not B. The entry names are lower case, so a result taken from
  // them instead of the options fails too.
  ConfigItem item;
  item.type = ConfigItemType::radio;
  item.options = {"A", "B", "C"};
  item.value = value;
  if (withSortedItems) {
    item.extra = Json{{"sortedItems", Json::array({Json{{"name", "a"}, {"sort", 3}, {"value", "x"}},
                                                   Json{{"name", "b"}, {"sort", 1}, {"value", "y"}},
                                                   Json{{"name", "c"}, {"sort", 2}}})}};
  }
  return item;
}
}  // namespace

class TestConfigFormRules : public QObject {
  Q_OBJECT
 private slots:
  void initialChoice_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("sortedItems");
    QTest::addColumn<QString>("choice");
    QTest::newRow("sort number picks its option") << "2" << true << "C";
    QTest::newRow("an option text") << "B" << true << "B";
    QTest::newRow("a number without such sort: nothing selected") << "7" << true << "";
    QTest::newRow("other text: nothing selected") << "zzz" << true << "";
    QTest::newRow("empty: first option") << "" << true << "A";
    QTest::newRow("without sortedItems an option text") << "B" << false << "B";
    QTest::newRow("without sortedItems another text: nothing selected") << "zzz" << false << "";
  }
  void initialChoice() {
    QFETCH(QString, value);
    QFETCH(bool, sortedItems);
    QFETCH(QString, choice);
    QCOMPARE(ConfigFormRules::initialChoice(choiceItem(value, sortedItems)), choice);
    // Every row runs again without options. Even 2, which still has a matching sort, must then
    // give an empty string, and so must the empty value, as there is no first option to fall back
    // on.
    ConfigItem noOptions = choiceItem(value, sortedItems);
    noOptions.options.clear();
    QCOMPARE(ConfigFormRules::initialChoice(noOptions), QString());
  }

  void initialTicks_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("sortedItems");
    QTest::addColumn<QStringList>("ticks");
    // Sort 1 belongs to B and 3 to A, so the result follows the value, not the option order. The
    // space after the comma must not spoil the match.
    QTest::newRow("sorts 1, 3 in the value's order") << "1, 3" << true << QStringList{"B", "A"};
    QTest::newRow("option texts and numbers mixed") << "C,1,nope" << true << QStringList{"C", "B"};
    QTest::newRow("unknown sort ticks nothing") << "9" << true << QStringList{};
    QTest::newRow("empty value") << "" << true << QStringList{};
    QTest::newRow("without sortedItems: the whole value as one option") << "B" << false << QStringList{"B"};
    QTest::newRow("without sortedItems no split") << "A,B" << false << QStringList{};
  }
  void initialTicks() {
    QFETCH(QString, value);
    QFETCH(bool, sortedItems);
    QFETCH(QStringList, ticks);
    QCOMPARE(ConfigFormRules::initialTicks(choiceItem(value, sortedItems)), ticks);
  }

  void textFieldKinds_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<int>("maxLength");  // -1: none
    QTest::addColumn<bool>("numericInput");
    QTest::newRow("1~64") << "1~64" << true << -1 << true;
    QTest::newRow("single 5") << "5" << true << -1 << true;
    QTest::newRow("open ~100") << "~100" << true << -1 << true;
    QTest::newRow("lone ~") << "~" << false << -1 << false;
    // A length limit is no numeric range, yet it still asks for numeric input, so the two flags
    // are checked separately.
    QTest::newRow("max:20") << "max:20" << false << 20 << true;
    QTest::newRow("MAX: 8 :x in any case") << "MAX: 8 :x" << false << 8 << true;
    QTest::newRow("unreadable max passed over") << "max:x/max:12" << false << 12 << true;
    QTest::newRow("min names a numeric keyboard") << "min" << false << -1 << true;
    QTest::newRow("text") << "abc" << false << -1 << false;
    QTest::newRow("empty") << "" << false << -1 << false;
  }
  void textFieldKinds() {
    QFETCH(QString, hint);
    QFETCH(bool, numeric);
    QFETCH(int, maxLength);
    QFETCH(bool, numericInput);
    QCOMPARE(ConfigFormRules::isNumericRange(hint), numeric);
    QCOMPARE(ConfigFormRules::maxLength(hint).value_or(-1), maxLength);
    QCOMPARE(ConfigFormRules::isNumericInput(hint), numericInput);
  }

  void rangeCheck_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Verdict>("verdict");
    QTest::newRow("inside") << "1~64"
                            << "7" << Verdict::accepted;
    QTest::newRow("above") << "1~64"
                           << "70" << Verdict::outOfRange;
    QTest::newRow("bounds are inclusive") << "1~64"
                                          << "64" << Verdict::accepted;
    QTest::newRow("negative below") << "1~64"
                                    << "-3" << Verdict::outOfRange;
    QTest::newRow("lone minus is no number") << "1~64"
                                             << "-" << Verdict::notANumber;
    QTest::newRow("empty is not checked") << "1~64"
                                          << "" << Verdict::notChecked;
    QTest::newRow("hint 5 accepts 5") << "5"
                                      << "5" << Verdict::accepted;
    QTest::newRow("hint 5 refuses 6") << "5"
                                      << "6" << Verdict::outOfRange;
    QTest::newRow("~100 accepts far below") << "~100"
                                            << "-999" << Verdict::accepted;
    QTest::newRow("~100 refuses 101") << "~100"
                                      << "101" << Verdict::outOfRange;
    QTest::newRow("5~ open above") << "5~"
                                   << "100000" << Verdict::accepted;
    QTest::newRow("1/5~10 accepts 1") << "1/5~10"
                                      << "1" << Verdict::accepted;
    // The slash separates alternatives, here 1 alone or 5 to 10. 3 lies in neither, so a check
    // against just the lowest and highest number would wrongly accept it.
    QTest::newRow("1/5~10 refuses 3") << "1/5~10"
                                      << "3" << Verdict::outOfRange;
    QTest::newRow("1/5~10 accepts 10") << "1/5~10"
                                       << "10" << Verdict::accepted;
    // An unreadable side is not an open one: read as 1~, the first part would accept 2. The hint
    // still counts as a range, hence outOfRange and not notChecked.
    QTest::newRow("a side that is no number accepts nothing") << "1~x/5"
                                                              << "2" << Verdict::outOfRange;
    // 3 would pass if the first part were cut down to 1~5, so the row proves that the whole part
    // is refused.
    QTest::newRow("two ~ accept nothing") << "1~5~9/20"
                                          << "3" << Verdict::outOfRange;
    QTest::newRow("max:20 runs no check") << "max:20"
                                          << "anything" << Verdict::notChecked;
    QTest::newRow("text hint runs no check") << "abc"
                                             << "70" << Verdict::notChecked;
  }
  void rangeCheck() {
    QFETCH(QString, hint);
    QFETCH(QString, text);
    QFETCH(Verdict, verdict);
    // The text goes first here although the hint is the first column; both are QStrings, so a swap
    // would still compile.
    QCOMPARE(ConfigFormRules::validate(text, hint), verdict);
  }
};

KORVANE_TEST_MAIN(TestConfigFormRules)
#include "test_config_form_rules.moc"
