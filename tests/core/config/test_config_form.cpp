#include <QSignalSpy>

#include "core/config/config_form.h"
#include "core/util/clock.h"
#include "support/harness.h"

namespace {

using Colour = ConfigForm::RangeTextColor;

ConfigSectionList formSections(QList<ConfigItem> items) {
  ConfigSection section;
  section.title = QStringLiteral("Section");
  section.items = std::move(items);
  return std::make_shared<const QList<ConfigSection>>(QList<ConfigSection>{section});
}

ConfigItem formItem(const QString& id, ConfigItemType type, const QString& value, const QStringList& options = {}) {
  ConfigItem item;
  item.id = id;
  item.type = type;
  item.value = value;
  item.options = options;
  return item;
}

// Records what the form reports for the item after each change, in order.
void recordReports(ConfigForm& form, const QString& itemId, QStringList& reports) {
  QObject::connect(&form, &ConfigForm::valuesChanged, &form, [&form, &reports, itemId] {
    const Json value = form.values()[itemId.toStdString()];
    reports << (value.is_null() ? QStringLiteral("null") : json::toQString(value.get<std::string>()));
  });
}

}  // namespace

class TestConfigForm : public QObject {
  Q_OBJECT
 private slots:
  // Corrections fall due after a tenth of their time, so the table runs quickly; the rule is the same.
  void initTestCase() { clock_source::setTimeScale(0.1); }
  void cleanupTestCase() { clock_source::setTimeScale(1.0); }

  // The first values: switches on only for "true", choices by sort number or option text, ticks by sort numbers
  // and texts; no value for an item not read or a choice no option has; a text no longer than its limit.
  void firstValues() {
    ConfigItem radio = formItem("cmd_1_3", ConfigItemType::radio, "2", {"Red", "Green"});
    radio.extra = Json{{"sortedItems", {{{"name", "r"}, {"sort", 1}}, {{"name", "g"}, {"sort", 2}}}}};
    ConfigItem ticks = formItem("cmd_1_6", ConfigItemType::checkbox, "3, A", {"A", "B", "C"});
    ticks.extra = Json{{"sortedItems", {{{"sort", 1}}, {{"sort", 2}}, {{"sort", 3}}}}};
    ConfigItem unreadSwitch = formItem("cmd_1_7", ConfigItemType::toggleSwitch, "true");
    unreadSwitch.unread = true;
    ConfigItem unreadText = formItem("cmd_1_8", ConfigItemType::input, "30");
    unreadText.unread = true;
    ConfigItem limited = formItem("cmd_1_9", ConfigItemType::unitInput, "abcdef");
    limited.rangeHint = QStringLiteral("max:4");
    const ConfigForm form(formSections({formItem("cmd_1_1", ConfigItemType::toggleSwitch, "true"),
                                        formItem("cmd_1_2", ConfigItemType::toggleSwitch, "True"), radio,
                                        formItem("cmd_1_4", ConfigItemType::dropdown, "Green", {"Red", "Green"}),
                                        formItem("cmd_1_5", ConfigItemType::dropdown, "Blue", {"Red", "Green"}), ticks,
                                        unreadSwitch, unreadText, limited}));
    QCOMPARE(json::dump(form.values()),
             QStringLiteral(R"({"cmd_1_1":true,"cmd_1_2":false,"cmd_1_3":"Green","cmd_1_4":"Green",)"
                            R"("cmd_1_5":null,"cmd_1_6":["C","A"],"cmd_1_7":null,"cmd_1_8":null,"cmd_1_9":"abcd"})"));
    QVERIFY(!form.hasValue("cmd_1_5"));
    QCOMPARE(form.text("cmd_1_8"), QString());
    QCOMPARE(form.sectionOf("cmd_1_9"), 0);
    QCOMPARE(form.sectionOf("cmd_2_1"), -1);
    QCOMPARE(json::dump(form.sectionValues(1)), QStringLiteral("{}"));
    QCOMPARE(json::dump(form.sectionValues(-1)), QStringLiteral("{}"));
  }

  // An edit gives an item its value and is reported at once; ticks keep the order they were given in.
  void editsGiveValues() {
    ConfigItem toggle = formItem("cmd_2_1", ConfigItemType::toggleSwitch, "true");
    toggle.unread = true;
    ConfigForm form(formSections({toggle, formItem("cmd_2_2", ConfigItemType::radio, "Blue", {"Red", "Green"}),
                                  formItem("cmd_2_3", ConfigItemType::checkbox, "A", {"A", "B", "C"})}));
    QSignalSpy reports(&form, &ConfigForm::valuesChanged);
    QCOMPARE(json::dump(form.values()), QStringLiteral(R"({"cmd_2_1":null,"cmd_2_2":null,"cmd_2_3":["A"]})"));
    form.setOn("cmd_2_1", false);
    form.choose("cmd_2_2", "Green");
    form.setTicked("cmd_2_3", "C", true);
    form.setTicked("cmd_2_3", "B", true);
    form.setTicked("cmd_2_3", "C", true);
    form.setTicked("cmd_2_3", "A", false);
    QCOMPARE(reports.size(), 6);
    QCOMPARE(json::dump(form.values()), QStringLiteral(R"({"cmd_2_1":false,"cmd_2_2":"Green","cmd_2_3":["C","B"]})"));
  }

  // A typed text is reported at once, a rejected one as what its correction gives; the field is corrected later
  // only while the item still holds the text.
  void typedTextRangeCheck_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("value");  // the item's value
    QTest::addColumn<bool>("unread");
    QTest::addColumn<QStringList>("typed");    // the texts the item holds, one after the other
    QTest::addColumn<QStringList>("reports");  // the item's value in each report, in order
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<bool>("errorColour");
    QTest::newRow("70 above 1~64: emptied once")
        << "1~64"
        << "" << false << QStringList{"7", "70"} << QStringList{"7", "", ""} << "" << true;
    QTest::newRow("150 inside 100~200: the corrections of 1 and 15 find another text")
        << "100~200"
        << "" << false << QStringList{"1", "15", "150"} << QStringList{"", "", "150"} << "150" << false;
    QTest::newRow("a lone minus returns to the item's value")
        << "1~64"
        << "12" << false << QStringList{"-"} << QStringList{"12", "12"} << "12" << false;
    QTest::newRow("an item not read returns to no value")
        << "1~64"
        << "12" << true << QStringList{"-"} << QStringList{"null", "null"} << "" << false;
    QTest::newRow("hint 1/5~10 refuses 3") << "1/5~10"
                                           << "" << false << QStringList{"3"} << QStringList{"", ""} << "" << true;
    QTest::newRow("hint ~100 accepts negatives")
        << "~100"
        << "" << false << QStringList{"-", "-5", "-50"} << QStringList{"", "-5", "-50"} << "-50" << false;
    QTest::newRow("emptying is never checked") << "1~64"
                                               << "30" << false << QStringList{""} << QStringList{""} << "" << false;
    QTest::newRow("a hint without numbers checks nothing")
        << "max:20"
        << "" << false << QStringList{"abc"} << QStringList{"abc"} << "abc" << false;
  }
  void typedTextRangeCheck() {
    QFETCH(QString, hint);
    QFETCH(QString, value);
    QFETCH(bool, unread);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, reports);
    QFETCH(QString, finalText);
    QFETCH(bool, errorColour);
    ConfigItem item = formItem("cmd_1_2", ConfigItemType::input, value);
    item.rangeHint = hint;
    item.unread = unread;
    ConfigForm form(formSections({item}));
    QStringList seen;
    recordReports(form, "cmd_1_2", seen);
    QSignalSpy corrected(&form, &ConfigForm::textCorrected);
    for (const QString& text : typed) form.typeText("cmd_1_2", text);
    // Every correction of the row has fallen due once the last report is in; one more moment for one that must not.
    QTRY_COMPARE(seen, reports);
    QTest::qWait(clock_source::scaledMs(ConfigForm::kCorrectionDelayMs) + 50);
    QCOMPARE(seen, reports);
    QCOMPARE(form.text("cmd_1_2"), finalText);
    QCOMPARE(corrected.size(), reports.size() - typed.size());
    QCOMPARE(form.rangeTextColor("cmd_1_2"), errorColour ? Colour::errorColor : Colour::defaultColor);
  }

  // A rejected text never leaves the form: read before its correction is shown (an apply right after typing), the
  // values already hold what the correction gives, while the field still shows the text until the delay passes.
  void valuesHoldTheCorrectionAtOnce_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("unread");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("value");  // the item's value in values() and sectionValues(), as JSON
    QTest::addColumn<QString>("finalText");
    QTest::newRow("99 above 1~64 is emptied") << "1~64" << false << "99"
                                              << "\"\""
                                              << "";
    QTest::newRow("3 outside 1/5~10 is emptied") << "1/5~10" << false << "3"
                                                 << "\"\""
                                                 << "";
    QTest::newRow("a lone minus is the device's value") << "1~64" << false << "-"
                                                        << "\"30\""
                                                        << "30";
    QTest::newRow("not a whole number is the device's value") << "1~64" << false << "6-4"
                                                              << "\"30\""
                                                              << "30";
    QTest::newRow("not a number on an item not read is no value") << "1~64" << true << "-"
                                                                  << "null"
                                                                  << "";
    QTest::newRow("a number in range is itself") << "1~64" << false << "12"
                                                 << "\"12\""
                                                 << "12";
  }
  void valuesHoldTheCorrectionAtOnce() {
    QFETCH(QString, hint);
    QFETCH(bool, unread);
    QFETCH(QString, typed);
    QFETCH(QString, value);
    QFETCH(QString, finalText);
    ConfigItem item = formItem("cmd_1_2", ConfigItemType::input, "30");
    item.rangeHint = hint;
    item.unread = unread;
    ConfigForm form(formSections({formItem("cmd_1_1", ConfigItemType::toggleSwitch, "true"), item}));
    const QString expected = QStringLiteral(R"({"cmd_1_1":true,"cmd_1_2":%1})").arg(value);
    form.typeText("cmd_1_2", typed);
    QCOMPARE(form.text("cmd_1_2"), typed);
    QCOMPARE(json::dump(form.values()), expected);
    QCOMPARE(json::dump(form.sectionValues(0)), expected);
    QTRY_COMPARE(form.text("cmd_1_2"), finalText);
    QCOMPARE(json::dump(form.values()), expected);
  }

  // An emptied item keeps the error colour until a number passes.
  void errorColourLastsUntilANumberPasses() {
    ConfigItem item = formItem("cmd_1_2", ConfigItemType::input, "30");
    item.rangeHint = QStringLiteral("1~64");
    ConfigForm form(formSections({item}));
    QSignalSpy colours(&form, &ConfigForm::rangeTextColorChanged);
    form.typeText("cmd_1_2", "99");
    QTRY_COMPARE(form.rangeTextColor("cmd_1_2"), Colour::errorColor);
    form.typeText("cmd_1_2", "");
    QCOMPARE(form.rangeTextColor("cmd_1_2"), Colour::errorColor);
    form.typeText("cmd_1_2", "12");
    QCOMPARE(form.rangeTextColor("cmd_1_2"), Colour::defaultColor);
    QCOMPARE(colours.size(), 2);
  }

  // A correction that falls due after the form has gone does nothing.
  void correctionAfterTheFormIsGone() {
    ConfigItem item = formItem("cmd_1_2", ConfigItemType::input, "");
    item.rangeHint = QStringLiteral("1~64");
    auto* form = new ConfigForm(formSections({item}));
    int reports = 0;
    QObject::connect(form, &ConfigForm::valuesChanged, [&reports] { ++reports; });
    form->typeText("cmd_1_2", "99");
    delete form;
    QTest::qWait(clock_source::scaledMs(ConfigForm::kCorrectionDelayMs) + 50);
    QCOMPARE(reports, 1);
  }
};

KORVANE_TEST_MAIN(TestConfigForm)
#include "test_config_form.moc"
