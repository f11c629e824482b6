/*
 * Checks the two-way path between instruction records and the settings form. JSON text is parsed
 * into instruction and parameter records, which the bridge turns into sections and items. The
 * values entered for those items, keyed by item id, are then turned back into command templates
 * with their parameter values. The id, cmd_ plus the instruction id and the parameter id, links
 * both directions. The tests share one language provider, which has to be filled before the first
 * conversion, since labels, units and the matching of choices depend on its table.
 */
#include "core/api/language_provider.h"
#include "core/config/instruction_config_bridge.h"
#include "support/harness.h"

// Lets the enum travel in a QVariant, which the data tables use to carry a cell from addColumn to
// QFETCH. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(ConfigItemType)

namespace {

// Builds the record through the same fromJson that parses the parameters, so a field left out of
// the text is absent in the record rather than set by hand.
InstructionDetailVO instructionDetail(const char* text) {
  return InstructionDetailVO::fromJson(json::parse(QByteArray(text)));
}

// The instruction-57 example: a select with its choices out of order and a text parameter with unit and range.
const char* kInstruction57 = R"({
  "id": 57, "name": "instruction_gps", "msg": "instruction_gpsMsg", "content": "GPS,{0},{1}", "queryCmd": "GPS?",
  "waitRespond": 1, "resultContent": "GPS:{0},{1}", "showQueryCmd": 1,
  "params": [
    {"id": 301, "type": "select", "name": "instruction_gpsMode", "defaultVal": "2",
     "paramItemVO": [{"sort": 2, "name": "instruction_auto", "value": "1"},
                     {"sort": 1, "name": "instruction_manual", "value": "0"}]},
    {"id": 302, "type": "input", "name": "instruction_gpsInterval", "unit": "ms",
     "dataRangeVO": [{"minValue": "1", "maxValue": "64"}]}
  ]})";

// Returns the keys in iteration order, not sorted, so a comparison with its result checks the
// order of the entries as well as their presence.
QStringList keysOf(const Json& object) {
  QStringList keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys << QString::fromStdString(it.key());
  return keys;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, and initTestCase runs once before them all.
class TestInstructionConfigBridge : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // What is missing from this table matters as much as what is in it: tip_unknown, UTC+8, Server
    // or the unit s must stay out, because rows below rely on them having no translation. The
    // position_ entries translate to bare digits so that a section title can be read back as a
    // number.
    m_language.setLanguageTable(QStringLiteral("en"), Json{{"instruction_gps", "GPS"},
                                                           {"instruction_gpsMsg", "Positioning"},
                                                           {"instruction_gpsMode", "Mode"},
                                                           {"instruction_gpsInterval", "Interval"},
                                                           {"instruction_auto", "Auto"},
                                                           {"instruction_manual", "Manual"},
                                                           {"ms", "millisecond"},
                                                           {"tip_known", "A known tip"},
                                                           {"unnamed_instruction", "Unnamed"},
                                                           {"position_1", "1"},
                                                           {"position_2", "2"},
                                                           {"position_3", "3"},
                                                           {"position_4", "4"}});
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
  }

  // Follows one complete record through the conversion. The select and the input differ in item
  // type, in the handling of unit and range, and in the entries they put in extra.
  void instruction57Example() {
    const QList<ConfigSection> sections =
        InstructionConfigBridge::convertToConfigSections({instructionDetail(kInstruction57)}, m_language);
    QCOMPARE(sections.size(), 1);
    QCOMPARE(sections[0].title, QStringLiteral("GPS"));
    QCOMPARE(sections[0].description, QStringLiteral("Positioning"));
    QVERIFY(sections[0].isExpanded);
    QCOMPARE(sections[0].items.size(), 2);

    const ConfigItem& mode = sections[0].items[0];
    QCOMPARE(mode.id, QStringLiteral("cmd_57_301"));
    QCOMPARE(mode.type, ConfigItemType::dropdown);
    QCOMPARE(mode.label, QStringLiteral("Mode"));
    // Options follow the sort field, not the array: the record lists Auto (sort 2) first, yet
    // Manual (sort 1) leads.
    QCOMPARE(mode.options, QStringList({"Manual", "Auto"}));
    // The default is handed over as it stands. Here "2" equals neither choice's value, which are
    // "1" and "0", and it is not replaced by an option's label.
    QCOMPARE(mode.value, QStringLiteral("2"));
    QCOMPARE(mode.rangeHint, QString());
    // The order is part of the check. A select carries sortedItems and no isNeedResponse; the
    // input further down has it the other way round.
    QCOMPARE(keysOf(mode.extra), QStringList({"instructionId", "paramId", "queryCmd", "content", "waitRespond",
                                              "resultContent", "resultSplit", "enabledFlag", "executeFlag",
                                              "resultParamVOS", "showQueryCmd", "sortedItems"}));
    // The stored choices are sorted like the options but keep their raw names and values, so
    // translation affects only what is displayed.
    QCOMPARE(json::dump(mode.extra["sortedItems"]),
             QStringLiteral(R"([{"name":"instruction_manual","sort":1,"value":"0"},)"
                            R"({"name":"instruction_auto","sort":2,"value":"1"}])"));
    QCOMPARE(json::dump(mode.extra["paramId"]), QStringLiteral("301"));
    // The record has no resultSplit, and the key is still written, with null. A reader of extra
    // finds the key but must expect null under it.
    QCOMPARE(json::dump(mode.extra["resultSplit"]), QStringLiteral("null"));

    const ConfigItem& interval = sections[0].items[1];
    QCOMPARE(interval.id, QStringLiteral("cmd_57_302"));
    // The parameter's type is plain input; the unit is what turns it into a unitInput. Without one
    // it would stay an input, as the rows of itemsByParameterType show.
    QCOMPARE(interval.type, ConfigItemType::unitInput);
    QCOMPARE(interval.unit, QStringLiteral("millisecond"));
    QCOMPARE(interval.rangeHint, QStringLiteral("1~64"));
    QCOMPARE(interval.value, QString());
    QCOMPARE(keysOf(interval.extra), QStringList({"instructionId", "paramId", "queryCmd", "content", "waitRespond",
                                                  "resultContent", "resultSplit", "isNeedResponse", "enabledFlag",
                                                  "executeFlag", "resultParamVOS", "showQueryCmd"}));
    // The record has no field of this name, so the entry is supplied by the conversion, as a
    // number and not as a boolean.
    QCOMPARE(json::dump(interval.extra["isNeedResponse"]), QStringLiteral("1"));
  }

  void sectionsSortStably_data() {
    QTest::addColumn<QString>("sorts");  // one per instruction, "-" for absent; titles are 1, 2, …
    QTest::addColumn<QList<int>>("order");
    // Instructions 2 and 4 have sort 1 and come first, then 1 and 3 with sort 3. Within each pair
    // the given order stays, which an unstable sort would not guarantee.
    QTest::newRow("equal sorts keep their order") << "3,1,3,1" << QList<int>{2, 4, 1, 3};
    // The sorts count as 1, 0, -1, 0: instruction 3 leads, 2 and 4 tie at 0 and keep their order,
    // and 1 ends the list.
    QTest::newRow("absent sorts as 0: after -1, before 1") << "1,-,-1,0" << QList<int>{3, 2, 4, 1};
    QTest::newRow("no instruction") << "" << QList<int>{};
  }
  void sectionsSortStably() {
    QFETCH(QString, sorts);
    QFETCH(QList<int>, order);
    QList<InstructionDetailVO> list;
    // Splitting an empty text would otherwise give one empty piece, and the "no instruction" row
    // would build one instruction instead of none.
    for (const QString& sort : sorts.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      InstructionDetailVO vo;
      // The size is read before the append, so ids and titles count from 1, matching the numbers
      // in the order column.
      vo.id = list.size() + 1;
      vo.name = QStringLiteral("position_%1").arg(list.size() + 1);
      if (sort != QLatin1String("-")) vo.sort = sort.toLongLong();
      list << vo;
    }
    // A copy taken before the call, to prove that the sorting works on the bridge's own list and
    // leaves the caller's order alone.
    const QList<InstructionDetailVO> given = list;
    const QList<ConfigSection> sections = InstructionConfigBridge::convertToConfigSections(list, m_language);
    QCOMPARE(list, given);
    QList<int> seen;
    for (const ConfigSection& section : sections) {
      // An instruction without parameters still gives a section, just one with no items.
      QVERIFY(section.items.isEmpty());
      seen << section.title.toInt();
    }
    QCOMPARE(seen, order);
  }

  // Each row is one parameter and the item expected from it. The hasExtra column tells the items
  // that carry command data in extra from those that leave it empty.
  void itemsByParameterType_data() {
    QTest::addColumn<QString>("param");
    QTest::addColumn<ConfigItemType>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("hasExtra");
    const QStringList none;
    // A JSON fragment without outer braces, put into several rows through %1, so that those rows
    // differ only in type, default and unit.
    const char* choices = R"("paramItemVO": [{"sort": 1, "name": "instruction_manual", "value": "0"}])";
    QTest::newRow("switch without default")
        << R"({"type": "switch"})" << ConfigItemType::toggleSwitch << "false" << none << ""
        << "" << false;
    QTest::newRow("boolean keeps its default")
        << R"({"type": "boolean", "defaultVal": "true"})" << ConfigItemType::toggleSwitch << "true" << none << ""
        << "" << false;
    // Type names are matched with their case. An unmatched type falls back to a text item that
    // drops the default and the range too, so the value is empty although defaultVal is "true".
    QTest::newRow("Switch with a capital S is a plain text item")
        << R"({"type": "Switch", "defaultVal": "true", "dataRangeVO": [{"minValue": "1", "maxValue": "2"}]})"
        << ConfigItemType::input << "" << none << ""
        << "" << false;
    QTest::newRow("unknown type ignores its default")
        << R"({"type": "number", "defaultVal": "7", "unit": "ms"})" << ConfigItemType::input << "" << none << ""
        << "" << false;
    QTest::newRow("absent type") << R"({"defaultVal": "7"})" << ConfigItemType::input << "" << none << ""
                                 << "" << false;
    // With an empty choice list the default "3" is dropped and extra stays empty, though the item
    // remains a dropdown.
    QTest::newRow("select without choices")
        << R"({"type": "select", "defaultVal": "3", "paramItemVO": []})" << ConfigItemType::dropdown << "" << none << ""
        << "" << false;
    QTest::newRow("select with a unit")
        << QString(R"({"type": "select", "defaultVal": "0", "unit": "ms", %1})").arg(choices)
        << ConfigItemType::dropdown << "0" << QStringList{"Manual"} << ""
        << "millisecond" << true;
    QTest::newRow("radio") << QString(R"({"type": "radio", %1})").arg(choices) << ConfigItemType::radio << ""
                           << QStringList{"Manual"} << ""
                           << "" << true;
    QTest::newRow("a choice named by a plain text shows that text")
        << R"({"type": "select", "paramItemVO": [{"sort": 1, "name": "UTC+8", "value": "8"}, {"sort": 2, "name": "UTC-5", "value": "-5"}]})"
        << ConfigItemType::dropdown << "" << QStringList{"UTC+8", "UTC-5"} << ""
        << "" << true;
    QTest::newRow("checkbox") << QString(R"({"type": "checkbox", "defaultVal": "1", %1})").arg(choices)
                              << ConfigItemType::checkbox << "1" << QStringList{"Manual"} << ""
                              << "" << true;
    QTest::newRow("input 0~100") << R"({"type": "input", "dataRangeVO": [{"minValue": "0", "maxValue": "100"}]})"
                                 << ConfigItemType::input << "" << none << "0~100"
                                 << "" << true;
    // A range whose two ends are equal shrinks to a single number, and several ranges are joined
    // with a slash: 1 to 1 and 5 to 10 give 1/5~10.
    QTest::newRow("input 1/5~10")
        << R"({"type": "input", "defaultVal": "5", "dataRangeVO": [{"minValue": "1", "maxValue": "1"}, {"minValue": "5", "maxValue": "10"}]})"
        << ConfigItemType::input << "5" << none << "1/5~10"
        << "" << true;
    QTest::newRow("absent minimum: open side")
        << R"({"type": "input", "dataRangeVO": [{"maxValue": "100"}]})" << ConfigItemType::input << "" << none << "~100"
        << "" << true;
    QTest::newRow("absent maximum: open side")
        << R"({"type": "input", "dataRangeVO": [{"minValue": "5"}]})" << ConfigItemType::input << "" << none << "5~"
        << "" << true;
    QTest::newRow("input with unit, no range")
        << R"({"type": "input", "unit": "ms"})" << ConfigItemType::unitInput << "" << none << ""
        << "millisecond" << true;
    // An empty unit counts as no unit, so the type stays input. Extra is filled all the same,
    // because that depends on the type and not on the unit.
    QTest::newRow("input with an empty unit")
        << "{\"type\": \"input\", \"unit\": \"\"}" << ConfigItemType::input << "" << none << ""
        << "" << true;
  }
  // Wraps the single parameter in an instruction with id 9 and no content; the conversion to items
  // does not need a command template.
  void itemsByParameterType() {
    QFETCH(QString, param);
    QFETCH(ConfigItemType, type);
    QFETCH(QString, value);
    QFETCH(QStringList, options);
    QFETCH(QString, hint);
    QFETCH(QString, unit);
    QFETCH(bool, hasExtra);
    InstructionDetailVO vo;
    vo.id = 9;
    vo.params = QList<InstructionParamVO>{InstructionParamVO::fromJson(json::parse(param))};
    const QList<ConfigItem> items = InstructionConfigBridge::convertInstructionsToConfigItem(vo, m_language);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].type, type);
    QCOMPARE(items[0].value, value);
    QCOMPARE(items[0].options, options);
    QCOMPARE(items[0].rangeHint, hint);
    QCOMPARE(items[0].unit, unit);
    QCOMPARE(!items[0].extra.empty(), hasExtra);
  }

  // Which parameters a command cannot take empty: the ones whose item holds a number (a unit, a range of numbers)
  // and choices among options; free texts, ticks and switches may be empty or have their own off value.
  void whichParametersNeedAValue_data() {
    QTest::addColumn<QString>("param");
    QTest::addColumn<bool>("needsValue");
    const char* choices = R"("paramItemVO": [{"sort": 1, "name": "instruction_manual", "value": "0"}])";
    QTest::newRow("input 1~64") << R"({"type": "input", "dataRangeVO": [{"minValue": "1", "maxValue": "64"}]})" << true;
    // One bound is enough to make the range numeric; the missing minimum does not turn the item
    // into free text.
    QTest::newRow("input up to 100") << R"({"type": "input", "dataRangeVO": [{"maxValue": "100"}]})" << true;
    QTest::newRow("input with a unit only") << R"({"type": "input", "unit": "s"})" << true;
    // The bounds are texts such as max:20 and not numbers, so they do not make the item numeric,
    // and an empty text remains allowed.
    QTest::newRow("text of at most 20")
        << R"({"type": "input", "dataRangeVO": [{"minValue": "max:20", "maxValue": "max:20"}]})" << false;
    QTest::newRow("free text") << R"({"type": "input"})" << false;
    QTest::newRow("radio with choices") << QString(R"({"type": "radio", %1})").arg(choices) << true;
    // With no option to pick, demanding a value could never be met, so a select needs one only
    // when it has choices.
    QTest::newRow("select without choices") << R"({"type": "select", "paramItemVO": []})" << false;
    QTest::newRow("checkbox") << QString(R"({"type": "checkbox", %1})").arg(choices) << false;
    QTest::newRow("switch") << R"({"type": "switch"})" << false;
    QTest::newRow("unknown type with a unit: a plain text item") << R"({"type": "number", "unit": "ms"})" << false;
  }
  void whichParametersNeedAValue() {
    QFETCH(QString, param);
    QFETCH(bool, needsValue);
    // The answer comes from the parameter record alone: neither an instruction nor a language is
    // passed, so it cannot depend on translated names.
    QCOMPARE(InstructionConfigBridge::needsValue(InstructionParamVO::fromJson(json::parse(param))), needsValue);
  }

  // The fake server's QS600 names its instructions, parameters and units in plain text: they show as they are,
  // beside names that are translation keys; a tooltip still shows only a translated message.
  void plainTextNamesShowAsTheyAre() {
    const InstructionDetailVO server = instructionDetail(R"({
      "id": 501, "name": "Server", "msg": "Server address and port",
      "params": [
        {"id": 1, "type": "select", "name": "Mode", "unit": "kind", "msg": "Address kind",
         "paramItemVO": [{"sort": 1, "name": "IP", "value": "0"}]},
        {"id": 2, "type": "input", "name": "Host"},
        {"id": 7, "type": "input", "name": "Moving", "unit": "s"},
        {"id": 8, "type": "input", "name": "instruction_gpsInterval", "unit": "ms"}
      ]})");
    const QList<ConfigSection> sections = InstructionConfigBridge::convertToConfigSections({server}, m_language);
    QCOMPARE(sections.size(), 1);
    QCOMPARE(sections[0].title, QStringLiteral("Server"));
    QCOMPARE(sections[0].description, QStringLiteral("Server address and port"));
    QStringList labels;
    QStringList units;
    // Collects the texts in item order, so the comparisons below also check that items keep the
    // order of the parameters.
    for (const ConfigItem& item : sections[0].items) {
      labels << item.label;
      units << item.unit;
    }
    // Only the last name is a key of the language table and becomes Interval; the other three have
    // no entry and are shown raw.
    QCOMPARE(labels, QStringList({"Mode", "Host", "Moving", "Interval"}));
    QCOMPARE(units, QStringList({"kind", "", "s", "millisecond"}));
    QCOMPARE(sections[0].items[0].options, QStringList{"IP"});
    // The parameter's msg, "Address kind", has no translation and gives an empty tooltip, while
    // the section's equally untranslated msg is shown above as its description.
    QCOMPARE(sections[0].items[0].tooltip, QString());
  }

  // Rows leave out the type, since id, label and tooltip are formed without it.
  void labelsTooltipsAndIds_data() {
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("translated tip") << R"({"id": 4, "name": "instruction_gpsMode", "msg": "tip_known"})"
                                    << "cmd_9_4"
                                    << "Mode"
                                    << "A known tip";
    QTest::newRow("tip without translation") << R"({"id": 4, "name": "instruction_gpsMode", "msg": "tip_unknown"})"
                                             << "cmd_9_4"
                                             << "Mode"
                                             << "";
    // A missing id is written as 0 in the item id, a missing name takes the text of
    // unnamed_instruction, and a null msg gives no tooltip.
    QTest::newRow("no name, no id") << R"({"msg": null})"
                                    << "cmd_9_0"
                                    << "Unnamed"
                                    << "";
  }
  void labelsTooltipsAndIds() {
    QFETCH(QString, param);
    QFETCH(QString, id);
    QFETCH(QString, label);
    QFETCH(QString, tooltip);
    InstructionDetailVO vo;
    vo.id = 9;
    vo.params = QList<InstructionParamVO>{InstructionParamVO::fromJson(json::parse(param))};
    // Taken as a copy, because the returned list does not outlive this statement. first() also
    // requires a non-empty list, which holds as one parameter gives one item.
    const ConfigItem item = InstructionConfigBridge::convertInstructionsToConfigItem(vo, m_language).first();
    QCOMPARE(item.id, id);
    QCOMPARE(item.label, label);
    QCOMPARE(item.tooltip, tooltip);
  }

  // Value and expected result are JSON texts so that types stay distinct: true is a boolean, while
  // "TRUE" in quotes is a string.
  void commandValues_data() {
    QTest::addColumn<QString>("param");     // id 5 of instruction 7
    QTest::addColumn<QString>("value");     // JSON
    QTest::addColumn<QString>("expected");  // JSON of the command value
    // Sort 1 stands for on and sort 2 for off. The off choice has no value on purpose, so that
    // rows reaching it show the fallback to the sort number.
    const char* onOff = R"("paramItemVO": [{"sort": 2}, {"sort": 1, "value": "1"}])";
    const QString sw = QStringLiteral(R"({"id": 5, "type": "switch", %1})");
    QTest::newRow("ON unchanged despite choices") << sw.arg(onOff) << R"("ON")"
                                                  << R"("ON")";
    QTest::newRow("OFF unchanged") << sw.arg(onOff) << R"("OFF")"
                                   << R"("OFF")";
    QTest::newRow("true: value of sort 1") << sw.arg(onOff) << "true"
                                           << R"("1")";
    QTest::newRow("false: empty value of sort 2 gives the sort") << sw.arg(onOff) << "false"
                                                                 << R"("2")";
    QTest::newRow("text TRUE counts as on") << sw.arg(onOff) << R"("TRUE")"
                                            << R"("1")";
    // Of the texts other than ON and OFF, "1" does not mean on: it selects the choice of sort 2,
    // which has no value and so gives "2".
    QTest::newRow("text 1 counts as off") << sw.arg(onOff) << R"("1")"
                                          << R"("2")";
    QTest::newRow("choice holding # is a whole command")
        << sw.arg("\"paramItemVO\": [{\"sort\": 1, \"value\": \"LED,ON#\"}]") << "true"
        << "\"LED,ON#\"";
    QTest::newRow("no choice of the needed sort: boolean passed on")
        << sw.arg(R"("paramItemVO": [{"sort": 3, "value": "x"}])") << "true"
        << "true";
    QTest::newRow("boolean switch without choices") << R"({"id": 5, "type": "boolean"})"
                                                    << "false"
                                                    << "false";
    // The three choices cover a name without translation, a translated name with a value, and a
    // translated name without a value. The %1 takes the type, as radio and select are resolved
    // alike.
    const QString choice = QStringLiteral(
        R"({"id": 5, "type": "%1", "paramItemVO": [{"sort": 1, "name": "Plain", "value": "0"},
           {"sort": 2, "name": "instruction_auto", "value": "1"}, {"sort": 3, "name": "instruction_manual"}]})");
    QTest::newRow("radio by name") << choice.arg("radio") << R"("Plain")"
                                   << R"("0")";
    QTest::newRow("select by translation") << choice.arg("select") << R"("Auto")"
                                           << R"("1")";
    QTest::newRow("choice without value gives its sort") << choice.arg("select") << R"("Manual")"
                                                         << R"("3")";
    // The raw name is accepted besides its translation: instruction_auto finds the second choice
    // and gives "1", just as Auto does.
    QTest::newRow("untranslated name matches by name only") << choice.arg("radio") << R"("instruction_auto")"
                                                            << R"("1")";
    QTest::newRow("no match: unchanged") << choice.arg("radio") << R"("Other")"
                                         << R"("Other")";
    QTest::newRow("empty choice names no option") << choice.arg("radio") << "\"\""
                                                  << "\"\"";
    const QString text = QStringLiteral(R"({"id": 5, "type": "input"})");
    QTest::newRow("20(on) gives 20") << text << "\"20(on)\""
                                     << "\"20\"";
    // The kept text runs to the last opening bracket, not the first: a(b)(c) loses only (c).
    QTest::newRow("greedy first group") << text << "\"a(b)(c)\""
                                        << "\"a(b)\"";
    QTest::newRow("one bracket only: unchanged") << text << "\"a(b\""
                                                 << "\"a(b\"";
    QTest::newRow("check-box list unchanged") << R"({"id": 5, "type": "checkbox"})"
                                              << R"(["A", "B"])"
                                              << R"(["A", "B"])";
  }
  void commandValues() {
    QFETCH(QString, param);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    InstructionDetailVO vo;
    vo.id = 7;
    // The template is needed for a result at all; an instruction without content gives no command,
    // as the next test shows with instruction 13.
    vo.content = QStringLiteral("SET,{0}#");
    vo.params = QList<InstructionParamVO>{InstructionParamVO::fromJson(json::parse(param))};
    // The key joins instruction id 7 and parameter id 5, so the ids here and in the rows must
    // agree with it, or the value would not reach the parameter.
    const QList<InstructionCommandParams> result = InstructionConfigBridge::convertConfigValuesToCommandParams(
        Json{{"cmd_7_5", json::parse(value)}}, {vo}, m_language);
    QCOMPARE(result.size(), 1);
    QCOMPARE(result[0].templateText, QStringLiteral("SET,{0}#"));
    // Values come back under the bare parameter id. Comparing the dumped texts keeps "1" and 1
    // apart.
    QCOMPARE(json::dump(result[0].values), json::dump(Json{{"5", json::parse(expected)}}));
  }

  void commandParamsPerInstruction() {
    // Example 57: the auto choice by its translation and a plain number.
    const InstructionDetailVO i57 = instructionDetail(kInstruction57);
    // The form hands back the displayed text, so Auto has to be resolved to its choice's value
    // "1", while 20 has no brackets to strip and passes unchanged.
    QList<InstructionCommandParams> result = InstructionConfigBridge::convertConfigValuesToCommandParams(
        Json{{"cmd_57_301", "Auto"}, {"cmd_57_302", "20"}}, {i57}, m_language);
    QCOMPARE(result.size(), 1);
    QCOMPARE(json::dump(result[0].values), QStringLiteral(R"({"301":"1","302":"20"})"));
    // An item without a value (null) gives no command value: its placeholder stays without one.
    result = InstructionConfigBridge::convertConfigValuesToCommandParams(
        Json{{"cmd_57_301", nullptr}, {"cmd_57_302", "20"}}, {i57}, m_language);
    // value(0) gives an empty entry when the list is empty, so a missing result shows up as a
    // failed comparison instead of an out-of-range access.
    QCOMPARE(json::dump(result.value(0).values), QStringLiteral(R"({"302":"20"})"));

    // Keys of instruction 12 are not taken for instruction 1; an item of parameter id 0 reaches nothing; a key
    // of more pieces is skipped.
    const InstructionDetailVO i1 =
        instructionDetail(R"({"id": 1, "content": "ONE,{0}", "params": [{"id": 2, "type": "input"}]})");
    const InstructionDetailVO i12 =
        instructionDetail(R"({"id": 12, "content": "TWELVE,{0}", "params": [{"id": 2, "type": "input"}]})");
    const InstructionDetailVO noTemplate = instructionDetail(R"({"id": 13, "params": [{"id": 2, "type": "input"}]})");
    result = InstructionConfigBridge::convertConfigValuesToCommandParams(
        Json{{"cmd_12_2", "x"}, {"cmd_1_0", "y"}, {"cmd_1_2_3", "z"}, {"cmd_13_2", "w"}}, {i1, i12, noTemplate},
        m_language);
    // Instruction 1 is left without a usable value and so gives no entry, and instruction 13 has a
    // value but no template, which leaves only instruction 12.
    QCOMPARE(result.size(), 1);
    QCOMPARE(result[0].templateText, QStringLiteral("TWELVE,{0}"));
    QCOMPARE(json::dump(result[0].values), QStringLiteral(R"({"2":"x"})"));

    // A later instruction with the same template replaces the earlier one in its place.
    const InstructionDetailVO a =
        instructionDetail(R"({"id": 3, "content": "SAME", "params": [{"id": 1, "type": "input"}]})");
    const InstructionDetailVO b =
        instructionDetail(R"({"id": 4, "content": "OTHER", "params": [{"id": 1, "type": "input"}]})");
    const InstructionDetailVO c =
        instructionDetail(R"({"id": 5, "content": "SAME", "params": [{"id": 1, "type": "input"}]})");
    result = InstructionConfigBridge::convertConfigValuesToCommandParams(
        Json{{"cmd_3_1", "a"}, {"cmd_4_1", "b"}, {"cmd_5_1", "c"}}, {a, b, c}, m_language);
    // Three instructions give two results, because the template text identifies an entry and
    // instructions 3 and 5 share SAME.
    QCOMPARE(result.size(), 2);
    QCOMPARE(result[0].templateText, QStringLiteral("SAME"));
    // The whole entry is replaced, not only its values: the instruction is now 5, yet it keeps the
    // first position that instruction 3 had, ahead of OTHER.
    QCOMPARE(result[0].instruction.id, std::optional<qint64>(5));
    QCOMPARE(json::dump(result[0].values), QStringLiteral(R"({"1":"c"})"));
    QCOMPARE(result[1].templateText, QStringLiteral("OTHER"));
  }

 private:
  // Shared by all tests and filled only in initTestCase; a test that changed its table or language
  // would affect the ones that run after it.
  LanguageProvider m_language{testsupport::services()};
};

// The class with Q_OBJECT is defined in this .cpp file, so the moc output has to be included after
// it; without that the slots could not be found and run.
KORVANE_TEST_MAIN(TestInstructionConfigBridge)
#include "test_instruction_config_bridge.moc"
