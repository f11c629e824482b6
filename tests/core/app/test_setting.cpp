/*
 * Checks that a typed setting gives its stored value when that is usable and its default
 * otherwise, with a state naming the reason. A table row passes a variant to storeRaw(), which
 * writes it under one fixed key in the shared store; after a reload, readAs() builds the setting
 * for that key and returns value and state as a pair. Variants let a single test body cover text,
 * integer, boolean and list settings. A second test goes the other way, writing through settings
 * and reading back through both them and the store's own getters.
 */
#include "core/app/preferences.h"
#include "core/app/setting.h"
#include "support/harness.h"

namespace {
// Stores value under key with the type it holds; an invalid value removes the key.
void storeRaw(const QString& key, const QVariant& value) {
  Preferences& prefs = Preferences::instance();
  // The switch looks at the variant's exact type. QVariant(5LL) holds a LongLong and is stored,
  // while QVariant(5) holds an Int, would reach the default branch and remove the key; integer
  // rows therefore need the LL suffix.
  switch (value.typeId()) {
    case QMetaType::QString: prefs.setString(key, value.toString()); break;
    case QMetaType::LongLong: prefs.setInt(key, value.toLongLong()); break;
    case QMetaType::Bool: prefs.setBool(key, value.toBool()); break;
    case QMetaType::Double: prefs.setDouble(key, value.toDouble()); break;
    case QMetaType::QStringList: prefs.setStringList(key, value.toStringList()); break;
    default: prefs.remove(key); break;
  }
}

// Each Setting<T> has its own nested State type, so the state is cast to int to fit one return
// type. fromValue() keeps T as the variant's type, so an int setting compares with QVariant(60),
// not QVariant(60LL).
template <typename T>
std::pair<QVariant, int> readBack(const Setting<T>& setting) {
  return {QVariant::fromValue(setting.read()), static_cast<int>(setting.state())};
}

// Builds a setting on the key that the test stores under, with a default that the rows must repeat
// as their expected value: "fallback", 3600, true or {"x"}. Only text and int have a check, so
// only they can be refused by one. Any other kind falls through to the list.
std::pair<QVariant, int> readAs(const QString& kind) {
  const QString key = QStringLiteral("a_setting");
  if (kind == "text")
    return readBack(
        Setting<QString>(Preferences::instance(), key, "fallback", [](const QString& v) { return !v.isEmpty(); }));
  if (kind == "int")
    return readBack(Setting<int>(Preferences::instance(), key, 3600, [](const int& v) { return v > 0; }));
  if (kind == "bool") return readBack(Setting<bool>(Preferences::instance(), key, true));
  return readBack(Setting<QStringList>(Preferences::instance(), key, {"x"}));
}

// These numbers come from Setting<int> but are compared with states of the other settings too, so
// the enumerators must have the same values for each T used here.
constexpr int kAbsent = static_cast<int>(Setting<int>::State::Absent);
constexpr int kUsable = static_cast<int>(Setting<int>::State::Usable);
constexpr int kWrongType = static_cast<int>(Setting<int>::State::WrongType);
constexpr int kRefused = static_cast<int>(Setting<int>::State::Refused);
}  // namespace

class TestSetting : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    Preferences::instance().setFilePath(testsupport::workDir() + QStringLiteral("/setting-%1.json").arg(m_n++));
  }

  // A value that cannot be used reads as the default, and the state says why.
  void readsTheStoredValueOrTheDefault_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<int>("state");
    const QVariant none;
    // An invalid variant makes storeRaw() remove the key, which leads to the Absent state.
    QTest::newRow("text absent") << "text" << none << QVariant("fallback") << kAbsent;
    QTest::newRow("text stored") << "text" << QVariant("abc") << QVariant("abc") << kUsable;
    QTest::newRow("text stored as an integer") << "text" << QVariant(5LL) << QVariant("fallback") << kWrongType;
    QTest::newRow("text refused by the check") << "text" << QVariant("") << QVariant("fallback") << kRefused;
    QTest::newRow("int stored") << "int" << QVariant(60LL) << QVariant(60) << kUsable;
    QTest::newRow("int stored as text") << "int" << QVariant("60") << QVariant(3600) << kWrongType;
    // A whole number does not help: 60.0 was stored as a double, and the type must survive the
    // file for this row to hold.
    QTest::newRow("int stored as a double") << "int" << QVariant(60.0) << QVariant(3600) << kWrongType;
    QTest::newRow("int refused by the check") << "int" << QVariant(-1LL) << QVariant(3600) << kRefused;
    // 1LL << 40 is 1,099,511,627,776, above the int limit of 2,147,483,647. The stored type is
    // right, so the state is Refused and not WrongType.
    QTest::newRow("int beyond the range of int") << "int" << QVariant(1LL << 40) << QVariant(3600) << kRefused;
    // The stored false differs from the default true, so a fallback to the default would show.
    QTest::newRow("bool stored") << "bool" << QVariant(false) << QVariant(false) << kUsable;
    QTest::newRow("bool stored as an integer") << "bool" << QVariant(0LL) << QVariant(true) << kWrongType;
    QTest::newRow("list stored") << "list" << QVariant(QStringList{"a", "b"}) << QVariant(QStringList{"a", "b"})
                                 << kUsable;
    QTest::newRow("list stored as text") << "list" << QVariant("a") << QVariant(QStringList{"x"}) << kWrongType;
  }
  void readsTheStoredValueOrTheDefault() {
    QFETCH(QString, kind);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    QFETCH(int, state);
    storeRaw(QStringLiteral("a_setting"), stored);
    // Read from the file, as the next start does.
    Preferences::instance().reload();
    const auto [value, actualState] = readAs(kind);
    QCOMPARE(value, expected);
    QCOMPARE(actualState, state);
  }

  // A written value is stored with the setting's type: it reads back through the setting and through the plain
  // typed getters that older versions used.
  void writeThenRead() {
    const Setting<QString> text(Preferences::instance(), QStringLiteral("t"), QString());
    const Setting<int> number(Preferences::instance(), QStringLiteral("n"), 0);
    // A 64-bit setting must carry 1LL << 41, or 2,199,023,255,552, which an int setting could not
    // hold.
    const Setting<qint64> stamp(Preferences::instance(), QStringLiteral("s"), 0);
    const Setting<bool> flag(Preferences::instance(), QStringLiteral("b"), false);
    const Setting<double> ratio(Preferences::instance(), QStringLiteral("d"), 0.0);
    const Setting<QStringList> list(Preferences::instance(), QStringLiteral("l"), {});
    // The && chain stops at the first failed write. Each value written differs from its setting's
    // default, so a later read that fell back would be caught.
    QVERIFY(text.write("zh") && number.write(15000) && stamp.write(1LL << 41) && flag.write(true) &&
            ratio.write(0.25) && list.write({"a"}));
    Preferences& prefs = Preferences::instance();
    prefs.reload();
    QCOMPARE(text.read(), QString("zh"));
    QCOMPARE(number.read(), 15000);
    QCOMPARE(stamp.read(), 1LL << 41);
    QCOMPARE(flag.read(), true);
    QCOMPARE(ratio.read(), 0.25);
    QCOMPARE(list.read(), QStringList{"a"});
    QCOMPARE(prefs.getString("t"), std::optional<QString>("zh"));
    QCOMPARE(prefs.getInt("n"), std::optional<qint64>(15000));
    QCOMPARE(prefs.getBool("b"), std::optional<bool>(true));
    // Removal shows at once, with no reload in between.
    QVERIFY(number.remove());
    QCOMPARE(number.state(), Setting<int>::State::Absent);
    QVERIFY(!number.isStored());
  }

 private:
  int m_n = 0;
};

KORVANE_TEST_MAIN(TestSetting)
#include "test_setting.moc"
