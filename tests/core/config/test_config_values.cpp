// Reply parsing, change tracking and command generation of the configuration page, as tables of cases: the
// codec's rules alone (config_codec: values into command texts, command texts into values, replies into values;
// no page, device or server) and the page's parse around them.
#include <QScopeGuard>
#include <algorithm>

#include "config_page_fixture.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_codec.h"
#include "core/config/config_file_commands.h"

namespace {

// The instructions of the cases, by name.
InstructionDetailVO instructionOf(const QString& name) {
  // The fixture file is read and parsed on the first call only and then shared by the whole run.
  // If it can't be opened, an empty object stands in, so later lookups still work but find no
  // instruction.
  static const Json all = [] {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/config/value_instructions.json")));
    return file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()) : Json::object();
  }();
  // A name the fixture lacks is no error here: it gives an instruction built from an empty object,
  // without the id, parameters or template a row counts on.
  return InstructionDetailVO::fromJson(all.value(name.toStdString(), Json::object()));
}

// The order of the names is the order of the instructions, and valuesIntoCommandTexts compares its
// commands in that order. Names are not trimmed, so a list is written as "cmd,led", without a
// blank after the comma.
QList<InstructionDetailVO> instructionsOf(const QString& names) {
  QList<InstructionDetailVO> instructions;
  for (const QString& name : names.split(QLatin1Char(','))) instructions << instructionOf(name);
  return instructions;
}

}  // namespace

// Most cases are pairs: a _data slot fills a table of rows and the slot of the same name runs once
// for each row. The cases share one fixture and one list of toasts, which init() resets before
// each row; the language is not reset there, so a case that changes it has to put it back itself.
// Cases that go through the page build their own BaseConfigPageState, so no form values pass from
// one row to the next.
class TestConfigValues : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // A failed check here makes Qt Test skip the test functions, so they never run on a half-built
    // fixture.
    QVERIFY(m_world.setUp());
    m_world.loadInstructionTexts();
    // The signal carries only an identity, so the message is looked up among the toasts shown at
    // that moment and kept as text. The cases can then compare it later, whatever has become of
    // the toast itself.
    connect(&m_world.toasts, &ToastNotificationManager::toastCreated, this, [this](const QString& identity) {
      for (const ToastNotificationManager::Shown& shown : m_world.toasts.shown()) {
        if (shown.identity == identity) m_toasts << shown.data.message();
      }
    });
  }
  void cleanupTestCase() { m_world.tearDown(); }
  // Qt Test calls this before each row, not just once per test function. generatedCommandMaps
  // leaves no current device behind and the parsing cases compare the toast list exactly, so both
  // have to start afresh.
  void init() {
    m_world.device.setCurrentDevice(ConfigPageFixture::deviceOf(QStringLiteral("Kqs600-Lite")));
    m_world.flags.resetConfigFlags();
    m_toasts.clear();
  }

  // Placeholders count from 0 while the parameters of the cmd rows count from 1: parameter 1 fills
  // {0}, 2 fills {1} and 3 fills {2}. The missing column lists placeholder numbers, not parameter
  // ids.
  void templateFilling_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<qint64>>("missing");  // placeholders without a value: the command is not sent
    const QList<qint64> none;
    const QString cmd = QStringLiteral("cmd");
    const QString t = QStringLiteral("CMD,{0},{1},{2}#");
    QTest::newRow("all three") << cmd << t << QByteArray(R"({"1": "ON", "2": "10", "3": "20"})") << "CMD,ON,10,20#"
                               << none;
    // An off-word in the switch ends the command after that value, though the text behind the last
    // placeholder stays: CMD,OFF,10,20# becomes CMD,OFF#, even with 10 and 20 given.
    QTest::newRow("switched off drops the others")
        << cmd << t << QByteArray(R"({"1": "OFF", "2": "10", "3": "20"})") << "CMD,OFF#" << none;
    QTest::newRow("off in lower case switches off")
        << cmd << t << QByteArray(R"({"1": "off", "2": "10"})") << "CMD,off#" << none;
    // This row runs the 0; FALSE is run further down, in the row whose other parameters are
    // missing.
    QTest::newRow("0 and FALSE switch off") << cmd << t << QByteArray(R"({"1": "0", "2": "10"})") << "CMD,0#" << none;
    QTest::newRow("NO does not switch off")
        << cmd << t << QByteArray(R"({"1": "NO", "2": "10", "3": "20"})") << "CMD,NO,10,20#" << none;
    // Parameter 2 is absent, so {1} stays in the text and 1 is reported as missing. Closing the
    // gap would give CMD,ON,20#, which a device would read as 20 in the second place.
    QTest::newRow("no b: not generated, 20 never moves into its place")
        << cmd << t << QByteArray(R"({"1": "ON", "3": "20"})") << "CMD,ON,{1},20#" << QList<qint64>{1};
    QTest::newRow("null b is no value") << cmd << t << QByteArray(R"({"1": "ON", "2": null, "3": "20"})")
                                        << "CMD,ON,{1},20#" << QList<qint64>{1};
    // An empty text counts as a value and an absent parameter does not: {1} is filled with
    // nothing, which leaves two commas side by side, while {2} stays and is the only one reported.
    QTest::newRow("b empty, no c: not generated")
        << cmd << t << QByteArray(R"({"1": "ON", "2": ""})") << "CMD,ON,,{2}#" << QList<qint64>{2};
    QTest::newRow("b empty, c 20: kept as filled")
        << cmd << t << QByteArray(R"({"1": "ON", "2": "", "3": "20"})") << "CMD,ON,,20#" << none;
    // Missing placeholders have to be found in the template, not in the filled text. A search of
    // the result would take the typed {3} for a placeholder and hold back a complete command.
    QTest::newRow("a typed {3} is a value, never a placeholder")
        << cmd << t << QByteArray(R"({"1": "ON", "2": "{3}", "3": "20"})") << "CMD,ON,{3},20#" << none;
    // The template has to be filled in one pass. Replacing one placeholder after another would put
    // {2} into the second place and then overwrite it with x, giving CMD,ON,x,x#.
    QTest::newRow("a typed {2} stays though {2} comes later")
        << cmd << t << QByteArray(R"({"1": "ON", "2": "{2}", "3": "x"})") << "CMD,ON,{2},x#" << none;
    // Parameters 2 and 3 have no value, yet nothing is reported: their placeholders are dropped
    // with the switch before they could count as missing.
    QTest::newRow("switched off: missing others do not matter")
        << cmd << t << QByteArray(R"({"1": "FALSE"})") << "CMD,FALSE#" << none;
    QTest::newRow("no parameter of that sort") << QStringLiteral("plain") << QStringLiteral("CMD,{0},{5}#")
                                               << QByteArray(R"({"1": "7"})") << "CMD,7,{5}#" << QList<qint64>{5};
    // The switch is found by its sort, not by its place in the parameter list. Taking the first in
    // the list would test 10 for an off-word and give CMD,OFF,10#.
    QTest::newRow("sort 1 chosen though not first")
        << QStringLiteral("switchSecondInList") << QStringLiteral("CMD,{0},{1}#")
        << QByteArray(R"({"1": "OFF", "2": "10"})") << "CMD,OFF#" << none;
    // Both parameters claim {0}. The later one wins and the value "first" is dropped without being
    // reported as missing.
    QTest::newRow("two parameters with one sort: the later fills")
        << QStringLiteral("oneSortTwice") << QStringLiteral("CMD,{0}#")
        << QByteArray(R"({"1": "first", "2": "second"})") << "CMD,second#" << none;
    // One placeholder takes the whole list: each ticked text is turned into its choice's code, or
    // into the sort where the choice has no code, and the codes are joined with commas.
    QTest::newRow("a check-box list as option codes, sort without a code")
        << QStringLiteral("events") << QStringLiteral("EV,{0}#")
        << QByteArray(R"({"1": ["Ignition", "Motion", "SOS"]})") << "EV,1,2,3#" << none;
  }
  void templateFilling() {
    QFETCH(QString, instruction);
    QFETCH(QString, templateText);
    QFETCH(QByteArray, parameters);
    QFETCH(QString, command);
    QFETCH(QList<qint64>, missing);
    // The language is handed over because a value may be the text of a choice as the form shows
    // it, as in the check-box row, and has to be matched to its choice before a code can be
    // written.
    const config_codec::FilledCommand filled = config_codec::fillTemplate(templateText, instructionOf(instruction),
                                                                          json::parse(parameters), &m_world.language);
    QCOMPARE(filled.text, command);
    QCOMPARE(filled.missing, missing);
  }

  // A switch reads as on only for an on-word as the whole value.
  void switchReading_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("state");
    // Case and surrounding blanks do not matter: "True" and " ON " read as on just like "1".
    for (const char* on : {"1", "ON", "on", "True", "TRUE", " ON "}) QTest::newRow(on) << on << "true";
    // NONE, CONNECTED, DISCONNECTED, ONLINE and ON1 all contain the letters ON, so a search inside
    // the value would read them as on. The 2 shows that a number other than 0 is not on either,
    // and an empty value is off.
    for (const char* off : {"0", "OFF", "false", "NONE", "CONNECTED", "DISCONNECTED", "ONLINE", "2", "", "ON1"}) {
      QTest::newRow(off) << off << "false";
    }
  }
  void switchReading() {
    QFETCH(QString, value);
    QFETCH(QString, state);
    // The state comes back as the text "true" or "false", not as a boolean, the same form in which
    // the switch items of the later tables are expected.
    QCOMPARE(config_codec::switchState(value), state);
  }

  // Form values into the command texts sent or stored: each instruction that got values fills its template
  // (choices as their codes, a switch by its choices); one whose template keeps an empty placeholder gives no
  // command and is named instead.
  void valuesIntoCommandTexts_data() {
    // An item key is cmd_, the instruction's id, an underscore and the parameter's id: cmd_58_402
    // is parameter 402 of instruction 58. The incomplete column holds whole messages for the user,
    // not keys.
    QTest::addColumn<QString>("instructions");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("incomplete");
    const QStringList none;
    const QString cmdAndLed = QStringLiteral("cmd,led");
    const QString led = QStringLiteral("led");
    // This is the English text with the names of the instruction and the parameter filled in, so
    // the rows that use it depend on the texts loaded in initTestCase.
    const QString noLevel = QStringLiteral("Indicator light: Brightness has no value, so this setting was left out");
    // For the second command the switch's "true" becomes its choice's code ON and High becomes 2,
    // which gives LED,ON,2#.
    QTest::newRow("each instruction its own command")
        << cmdAndLed
        << QByteArray(R"({"cmd_9_1":"ON","cmd_9_2":"10","cmd_9_3":"20","cmd_58_401":"true","cmd_58_402":"High"})")
        << QStringList{"CMD,ON,10,20#", "LED,ON,2#"} << none;
    // Keys that are bare parameter ids are brought into item form first, so 401 counts as
    // cmd_58_401 and the result is the same as with full keys.
    QTest::newRow("parameter form is read in item form")
        << led << QByteArray(R"({"401":"true","402":"Low"})") << QStringList{"LED,ON,1#"} << none;
    // The off-word is looked for after the choice has been turned into its code: "false" becomes
    // OFF, and that drops the brightness although High was given.
    QTest::newRow("switch off by its choice drops the rest")
        << led << QByteArray(R"({"cmd_58_401":"false","cmd_58_402":"High"})") << QStringList{"LED,OFF#"} << none;
    // The cmd instruction is left out silently: without any value it was not being set, so it is
    // not named as incomplete either. The switch is a JSON boolean here and gives the same ON as
    // the text "true".
    QTest::newRow("an instruction without values gives none")
        << cmdAndLed << QByteArray(R"({"cmd_58_401":true,"cmd_58_402":"High"})") << QStringList{"LED,ON,2#"} << none;
    QTest::newRow("a text no choice shows goes as it is")
        << led << QByteArray(R"({"cmd_58_401":"true","cmd_58_402":"Medium"})") << QStringList{"LED,ON,Medium#"} << none;
    // One incomplete instruction does not hold back the rest: the null brightness stops only the
    // LED command, and the message tells which setting was left out.
    QTest::newRow("no value: no command, the others still go")
        << cmdAndLed
        << QByteArray(R"({"cmd_9_1":"ON","cmd_9_2":"1","cmd_9_3":"2","cmd_58_401":"true","cmd_58_402":null})")
        << QStringList{"CMD,ON,1,2#"} << QStringList{noLevel};
    // An empty value for a parameter with choices counts as missing, because no choice stands
    // behind it. LED,ON,# must not come out, unlike the free text two rows below, which may be
    // empty.
    QTest::newRow("an empty choice: no command, named")
        << led << QByteArray(R"({"cmd_58_401":"true","cmd_58_402":""})") << none << QStringList{noLevel};
    QTest::newRow("switched off: an empty choice is not used")
        << led << QByteArray(R"({"cmd_58_401":"false","cmd_58_402":""})") << QStringList{"LED,OFF#"} << none;
    // Parameter 2 has no choices, so an empty text is a real value and its place is kept between
    // the commas. The 20 stays in the third place.
    QTest::newRow("an empty free text goes as it is")
        << QStringLiteral("cmd") << QByteArray(R"({"cmd_9_1":"ON","cmd_9_2":"","cmd_9_3":"20"})")
        << QStringList{"CMD,ON,,20#"} << none;
    QTest::newRow("no values at all") << cmdAndLed << QByteArray("{}") << none << none;
  }
  void valuesIntoCommandTexts() {
    QFETCH(QString, instructions);
    QFETCH(QByteArray, values);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, incomplete);
    const config_codec::GeneratedCommands generated =
        config_codec::generateCommands(json::parse(values), instructionsOf(instructions), &m_world.language);
    // Only the texts are compared here; the other fields of a generated command are checked in
    // generatedCommandMaps.
    QStringList texts;
    for (const config_codec::GeneratedCommand& command : generated.commands) texts << command.commandContent;
    QCOMPARE(texts, commands);
    QCOMPARE(generated.incomplete, incomplete);
  }

  // A stored command text read back by its instruction's template: the values as stored (item form), what the
  // form shows of them, and the text those stored values give again.
  // What a page keeps is the device's: each choice by its value (a check-box list by its choices' values, or sorts),
  // so the same values read in English show in Chinese and give the same command there; a value no choice shows
  // stays as it is.
  void valuesKeptInTheDevicesTerms_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QByteArray>("shown");  // the form's values in English
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QString>("command");  // "" when the instruction has no template
    const QString led = QStringLiteral("led");
    const QString boxes = QStringLiteral("checkboxes");
    QTest::newRow("a choice by its value") << led << QByteArray(R"({"cmd_58_401":"true","cmd_58_402":"High"})")
                                           << QByteArray(R"({"cmd_58_401":"true","cmd_58_402":"2"})") << "LED,ON,2#";
    // A switch is kept as "true" or "false" and not as its code OFF; only the other choice is
    // turned into its value, Low into 1.
    QTest::newRow("a switch as it is") << led << QByteArray(R"({"cmd_58_401":"false","cmd_58_402":"Low"})")
                                       << QByteArray(R"({"cmd_58_401":"false","cmd_58_402":"1"})") << "LED,OFF#";
    QTest::newRow("a value no choice shows stays") << led << QByteArray(R"({"cmd_58_401":"true","cmd_58_402":"7"})")
                                                   << QByteArray(R"({"cmd_58_401":"true","cmd_58_402":"7"})") << "";
    // Ignition is kept as 1 and SOS as 3: a choice is kept by its value, or by its sort if it has
    // none. The result stays a list even with a single tick, as the next row shows.
    QTest::newRow("ticks by value and by sort")
        << boxes << QByteArray(R"({"cmd_5_1":["Ignition","SOS"]})") << QByteArray(R"({"cmd_5_1":["1","3"]})") << "";
    QTest::newRow("one tick") << boxes << QByteArray(R"({"cmd_5_1":["Ignition"]})")
                              << QByteArray(R"({"cmd_5_1":["1"]})") << "";
    QTest::newRow("nothing ticked") << boxes << QByteArray(R"({"cmd_5_1":[]})") << QByteArray(R"({"cmd_5_1":[]})")
                                    << "";
    // Choices are looked up through the item's own instruction. No instruction 99 is given, so
    // High stays as it is although led has a choice of that name.
    QTest::newRow("an item of no instruction stays")
        << led << QByteArray(R"({"cmd_99_1":"High"})") << QByteArray(R"({"cmd_99_1":"High"})") << "";
  }
  void valuesKeptInTheDevicesTerms() {
    QFETCH(QString, instruction);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, kept);
    QFETCH(QString, command);
    const QList<InstructionDetailVO> instructions{instructionOf(instruction)};
    const Json keptValues = config_codec::deviceTerms(json::parse(shown), instructions, &m_world.language);
    // Both sides go through the same parse and dump, so blanks in the row's JSON do not matter and
    // a failure prints two readable texts.
    QCOMPARE(json::dump(keptValues), json::dump(json::parse(kept)));
    // The guard has to be set before the language changes. A failing check returns from the
    // function at once, and without the guard the following rows would look for English texts in a
    // Chinese table.
    const auto english = qScopeGuard([this] { m_world.loadInstructionTexts(); });
    testsupport::useServerTexts(m_world.language, QStringLiteral("zh"));
    const Json chinese = config_codec::shownTerms(keptValues, instructions, &m_world.language);
    // The values must have changed with the language, unless there was nothing to translate. High
    // is kept as 2, so the Chinese form must no longer say High; the value 7 is kept as 7, so it
    // may stay the same.
    QVERIFY2(chinese != json::parse(shown) || json::parse(shown) == keptValues, qPrintable(json::dump(chinese)));
    QCOMPARE(json::dump(config_codec::deviceTerms(chinese, instructions, &m_world.language)), json::dump(keptValues));
    // A row with an empty command ends here, after the check that the Chinese values lead back to
    // the same kept ones.
    if (command.isEmpty()) return;
    const config_codec::GeneratedCommands again =
        config_codec::generateCommands(chinese, instructions, &m_world.language);
    QCOMPARE(again.commands.value(0).commandContent, command);
  }

  // The stored column holds the pieces cut out of the text, the shown column what the form makes
  // of them. The last column is made from the stored values again, not from the shown ones.
  void commandTextsIntoValues_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QString>("regenerated");
    const QString cmd = QStringLiteral("cmd");
    const QString led = QStringLiteral("led");
    QTest::newRow("every value") << cmd << "CMD,ON,10,20#"
                                 << QByteArray(R"({"cmd_9_1":"ON","cmd_9_2":"10","cmd_9_3":"20"})")
                                 << QByteArray(R"({"cmd_9_1":"true","cmd_9_2":"10","cmd_9_3":"20"})")
                                 << "CMD,ON,10,20#";
    // The text has fewer commas than the template, so it is filled up to CMD,OFF,,# before it is
    // cut, which gives the two empty values. Writing it again drops them, because OFF switches the
    // command off.
    QTest::newRow("switched off: filled up with commas")
        << cmd << "CMD,OFF#" << QByteArray(R"({"cmd_9_1":"OFF","cmd_9_2":"","cmd_9_3":""})")
        << QByteArray(R"({"cmd_9_1":"false","cmd_9_2":"","cmd_9_3":""})") << "CMD,OFF#";
    // The stored 2 is already the code. It is shown as High, and when written again it passes
    // through unchanged.
    QTest::newRow("a choice's code shows its text")
        << led << "LED,ON,2#" << QByteArray(R"({"cmd_58_401":"ON","cmd_58_402":"2"})")
        << QByteArray(R"({"cmd_58_401":"true","cmd_58_402":"High"})") << "LED,ON,2#";
    // The form has to show some choice and takes the first, Low, but the stored value stays empty.
    // Generating from it gives no command, so the choice that is merely shown does not reach the
    // device as if it had been set.
    QTest::newRow("an empty choice shows the first, but is never written back empty")
        << led << "LED,ON,#" << QByteArray(R"({"cmd_58_401":"ON","cmd_58_402":""})")
        << QByteArray(R"({"cmd_58_401":"true","cmd_58_402":"Low"})") << "";
    QTest::newRow("the trailing literal missing")
        << QStringLiteral("plain") << "CMD,7" << QByteArray(R"({"cmd_9_1":"7"})") << QByteArray(R"({"cmd_9_1":"7"})")
        << "CMD,7#";
    // The text does not fit the template, so nothing is stored. The form then falls back to off
    // and empty fields, and without stored values there is no command to write.
    QTest::newRow("a text of another command: defaults shown")
        << cmd << "OTHER,1#" << QByteArray("{}") << QByteArray(R"({"cmd_9_1":"false","cmd_9_2":"","cmd_9_3":""})")
        << "";
  }
  void commandTextsIntoValues() {
    QFETCH(QString, instruction);
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, shown);
    QFETCH(QString, regenerated);
    const InstructionDetailVO detail = instructionOf(instruction);
    CommandConfig command;
    // The name is built from the instruction's id in the same cmd_ form as the item keys; this
    // ties the stored command to its instruction.
    command.name = QStringLiteral("cmd_%1").arg(detail.id.value_or(0));
    command.command = text;
    command.isConfigCommand = true;
    const Json values = config_file_commands::readCommands({command}, {{5, {detail}}}).values;
    QCOMPARE(json::dump(values), json::dump(json::parse(stored)));
    QCOMPARE(json::dump(config_codec::shownFileValues(values, {detail}, &m_world.language)),
             json::dump(json::parse(shown)));
    const config_codec::GeneratedCommands again = config_codec::generateCommands(values, {detail}, &m_world.language);
    // value(0) gives an empty command when the list is empty, so the rows that expect no command
    // compare "" with "" instead of reading past the end.
    QCOMPARE(again.commands.value(0).commandContent, regenerated);
  }

  void normalizing_data() {
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("normalized");
    // The template has three commas and the command one, so two are added. They go before the
    // closing #, not after it; otherwise the # would end up inside the first value.
    QTest::newRow("commas filled up before the literal") << "CMD,{0},{1},{2}#"
                                                         << "CMD,OFF#"
                                                         << "CMD,OFF,,#";
    QTest::newRow("the trailing literal put back") << "CMD,{0}#"
                                                   << "CMD,7"
                                                   << "CMD,7#";
    QTest::newRow("a whole text stays") << "CMD,{0},{1}#"
                                        << "CMD,1,2#"
                                        << "CMD,1,2#";
    // With no text after the last placeholder there is nothing to insert before: the missing comma
    // goes at the very end.
    QTest::newRow("no literal after the last placeholder") << "T,{0},{1}"
                                                           << "T,OFF"
                                                           << "T,OFF,";
    // Commas are only ever added here. The command has two where the template has one, and it
    // stays as it is, since the extra one may belong to a value such as a list of ticks.
    QTest::newRow("more commas than the template") << "A,{0}#"
                                                   << "A,1,2#"
                                                   << "A,1,2#";
  }
  void normalizing() {
    QFETCH(QString, templateText);
    QFETCH(QString, command);
    QFETCH(QString, normalized);
    QCOMPARE(config_file_commands::normalizeCommand(templateText, command), normalized);
  }

  // A query run's replies into form values (item form), each instruction from its own reply alone.
  void repliesIntoValues_data() {
    QTest::addColumn<QString>("instructions");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<bool>("parseFailed");
    const QString gpsAndLed = QStringLiteral("gps,led");
    // The reply of gps is found under its id, 57, and that of led under its query command. A reply
    // is read in full even when the switch is off: the 2 still gives High, where a generated
    // command would drop it.
    QTest::newRow("under its id or its query command")
        << gpsAndLed << QByteArray(R"({"57":"GPS?..GPS:ON,30..OK..","LED?":"LED:OFF,2"})")
        << QByteArray(R"({"cmd_57_301":"true","cmd_57_302":"30","cmd_58_401":"false","cmd_58_402":"High"})") << false;
    // A missing reply is not a failed one: led simply has no items in the result and parseFailed
    // stays false. The next row shows the other case, a reply that is there but does not fit.
    QTest::newRow("no reply of its own: no values")
        << gpsAndLed << QByteArray(R"({"57":"GPS:ON,30"})") << QByteArray(R"({"cmd_57_301":"true","cmd_57_302":"30"})")
        << false;
    QTest::newRow("a reply that cannot be cut spoils only its own")
        << gpsAndLed << QByteArray(R"({"57":"garbage","LED?":"LED:ON,1"})")
        << QByteArray(R"({"cmd_58_401":"true","cmd_58_402":"Low"})") << true;
    // The first instruction has no reply and takes its defaults, while gps in the same call is
    // still read from its own reply.
    QTest::newRow("never queried: its defaults")
        << QStringLiteral("defaults,gps") << QByteArray(R"({"57":"GPS:OFF,5"})")
        << QByteArray(R"({"cmd_5_1":"true","cmd_5_2":"SOS","cmd_5_3":"x1","cmd_57_301":"false","cmd_57_302":"5"})")
        << false;
    // The 3 is kept as the value instead of being dropped or replaced by the first choice, so the
    // form does not claim a setting the device does not have.
    QTest::newRow("a code no choice has stays the device's")
        << QStringLiteral("led") << QByteArray(R"({"LED?":"LED:ON,3"})")
        << QByteArray(R"({"cmd_58_401":"true","cmd_58_402":"3"})") << false;
  }
  void repliesIntoValues() {
    QFETCH(QString, instructions);
    QFETCH(QByteArray, replies);
    QFETCH(QByteArray, values);
    QFETCH(bool, parseFailed);
    QMap<QString, QString> replyMap;
    const Json table = json::parse(replies);
    for (auto it = table.begin(); it != table.end(); ++it)
      replyMap.insert(json::toQString(it.key()), json::toQString(it.value()));
    const config_codec::RepliesRead read =
        config_codec::parseReplies(replyMap, instructionsOf(instructions), &m_world.language);
    QCOMPARE(json::dump(read.values), json::dump(json::parse(values)));
    QCOMPARE(read.parseFailed, parseFailed);
  }

  // A value is read only from a line of the reply in its instruction's format: another command's line, the echo,
  // "OK" or chatter around it give nothing (the instruction is not read), however much they look like values.
  void valuesOnlyFromALineInTheirFormat_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QByteArray>("values");  // item form; {} when not read
    const QByteArray none("{}");
    const QByteArray gpsRead(R"({"cmd_57_301":"true","cmd_57_302":"30"})");
    const QString gps = QStringLiteral("gps");
    const QString buzzer = QStringLiteral("buzzer");
    const QString apn = QStringLiteral("apn");
    const QString keyless = QStringLiteral("keyless");
    const QString noFormat = QStringLiteral("checkboxes");
    // The LED line holds enough values to fill the BUZZER format, so counting values is not
    // enough: the key in front of the colon has to match as well.
    QTest::newRow("BUZZER from a LED line") << buzzer << "LED:1,G,1,2..OK.." << none;
    QTest::newRow("BUZZER from its echo and a LED line") << buzzer << "BUZZER?..LED:1,G,1,2..OK.." << none;
    QTest::newRow("GPS from the log command's answer") << gps << "LOG,1..OK.." << none;
    // The echo begins with GPS and even contains ON, but the key has to be followed by the
    // format's colon.
    QTest::newRow("GPS from a wake-up's echo") << gps << "GPSON..OK.." << none;
    QTest::newRow("APN from a SIGNAL line") << apn << "SIGNAL:7,60,depot,80..OK.." << none;
    // The key has to match from the start of the line; a search for "APN:" anywhere in the reply
    // would take iot from the XAPN line.
    QTest::newRow("APN from a line of another key ending in APN") << apn << "XAPN:iot..OK.." << none;
    QTest::newRow("only OK") << gps << "OK.." << none;
    QTest::newRow("only the echo") << gps << "GPS?.." << none;
    QTest::newRow("its key with too few values") << gps << "GPS:ON..OK.." << none;
    // The format wants two values and the line has one. Reading on across the line end would make
    // 30 the second value, though it belongs to another line.
    QTest::newRow("values never run into the next line") << gps << "GPS:ON..30,5..OK.." << none;
    QTest::newRow("echo, line, OK") << gps << "GPS?..GPS:ON,30..OK.." << gpsRead;
    QTest::newRow("its line amid chatter") << gps << "LOG,1..LED:1,G,1,2..GPS:ON,30..OK..SIGNAL:7.." << gpsRead;
    // Here # ends the line instead of the dots: the value is 30, not 30#OK.
    QTest::newRow("its line without line ends, in the device's framing") << gps << "GPS:ON,30#OK#" << gpsRead;
    // There are three dots: two are the line end, and the one left over in front of GPS must not
    // keep the key from being found.
    QTest::newRow("its line after a stray byte") << gps << "GPS?...GPS:ON,30..OK.." << gpsRead;
    QTest::newRow("raw line ends") << gps << "GPS?\r\nGPS:ON,30\r\nOK\r\n" << gpsRead;
    QTest::newRow("the first line in its format")
        << gps << "GPS:OFF,5..GPS:ON,30.." << QByteArray(R"({"cmd_57_301":"false","cmd_57_302":"5"})");
    QTest::newRow("BUZZER from its own line") << buzzer << "BUZZER?..LED:1,G..BUZZER:1,0..OK.."
                                              << QByteArray(R"({"cmd_60_310":"true","cmd_60_312":"false"})");
    QTest::newRow("APN from its own line") << apn << "APN?..APN:cmnet..OK.." << QByteArray(R"({"cmd_61_311":"cmnet"})");
    // The device's "#" framing is no part of the value, whatever follows it.
    for (const char* framed : {"APN:cmnet#", "APN:cmnet#..", "APN:cmnet#\r\n", "*QS,APN?#APN:cmnet#",
                               "APN?#..APN:cmnet#..OK#..", "APN:cmnet##"})
      QTest::newRow(framed) << apn << framed << QByteArray(R"({"cmd_61_311":"cmnet"})");
    // Without a key nothing in the line tells whose it is. It is accepted only because, apart from
    // the echo and OK, it is the one line in the reply; in the next row a LOG line stands beside
    // it and nothing is read.
    QTest::newRow("a format without a key: its one line")
        << keyless << "K?..12,34..OK.." << QByteArray(R"({"cmd_72_721":"12","cmd_72_722":"34"})");
    QTest::newRow("a format without a key: not amid another line") << keyless << "LOG,1..12,34..OK.." << none;
    // The instruction has no format at all, so the same rule of one line applies. The codes 1 and
    // 3 become the ticks Ignition and SOS.
    QTest::newRow("no format: its one line")
        << noFormat << "1,3;2..OK.." << QByteArray(R"({"cmd_5_1":["Ignition","SOS"]})");
    QTest::newRow("no format: not amid another line") << noFormat << "LOG,1..1,3;2..OK.." << none;
  }
  void valuesOnlyFromALineInTheirFormat() {
    QFETCH(QString, instruction);
    QFETCH(QString, reply);
    QFETCH(QByteArray, values);
    const InstructionDetailVO detail = instructionOf(instruction);
    const QMap<QString, QString> replies{{QString::number(detail.id.value_or(0)), reply}};
    const config_codec::RepliesRead read = config_codec::parseReplies(replies, {detail}, &m_world.language);
    QCOMPARE(json::dump(read.values), json::dump(json::parse(values)));
    // A reply that holds no line to read says so.
    QCOMPARE(read.parseFailed, read.values.empty());
  }

  // The generated command's fields and defaults; none without a current device.
  void generatedCommandMaps() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Page"), 5);
    const InstructionDetailVO plain = instructionOf(QStringLiteral("plain"));
    // The page's own wrapper is called here rather than the codec, because it adds the rule tested
    // at the end: it makes commands only while there is a current device.
    const QList<config_codec::GeneratedCommand> commands = page._generateCommands(Json{{"cmd_9_1", "7"}}, {plain});
    // A failed check returns from the function, so commands[0] below is never read from an empty
    // list.
    QCOMPARE(commands.size(), 1);
    const config_codec::GeneratedCommand& command = commands[0];
    QCOMPARE(command.commandContent, QStringLiteral("CMD,7#"));
    QCOMPARE(command.commandKey, QStringLiteral("cmd_9"));
    QCOMPARE(command.commandId, qint64(9));
    QVERIFY(!command.responseFormat);
    QCOMPARE(command.isQueryCommand, false);
    QCOMPARE(command.isNeedResponse, false);
    QCOMPARE(command.executeFlags, QStringList{"OK"});
    QCOMPARE(command.showQueryCmd, false);
    QCOMPARE(command.sort, qint64(4));
    // The parameter form is brought into item form first.
    QCOMPARE(page._generateCommands(Json{{"1", "8"}}, {plain}).value(0).commandContent, QStringLiteral("CMD,8#"));
    // The same page made commands just before, so the device is looked up at each call and not
    // kept from construction. init() sets a device again before the next case.
    m_world.device.setCurrentDevice(nullptr);
    QVERIFY(page._generateCommands(Json{{"cmd_9_1", "7"}}, {plain}).isEmpty());
  }

  void cleaning_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("cleaned");
    // The reply is split at its double dots, and the first piece after the echo that is not blank
    // is the answer. The OK behind it is not looked at.
    QTest::newRow("echo, line, OK") << "GPS?..GPS:ON,30..OK.."
                                    << "GPS:ON,30";
    // The only piece after the line end is empty, so there is no answer behind an echo and the
    // first piece itself is taken.
    QTest::newRow("one line end") << "GPS:ON,30.."
                                  << "GPS:ON,30";
    QTest::newRow("three dots") << "..."
                                << "";
    QTest::newRow("begins with #") << "#GPS:ON"
                                   << "";
    // Everything from the # on is cut off, the line end is removed without leaving a gap and the
    // leading blank goes too, so A and B join.
    QTest::newRow("cut at #, CR LF removed") << " A\r\nB#tail"
                                             << "AB";
    // The pieces after the first are a blank and an empty one, so the whole reply is used with its
    // dots taken out. The blank between the dots stays, hence the one at the end of the result.
    QTest::newRow("all later pieces blank: whole, dots removed") << "GPS:1.. .."
                                                                 << "GPS:1 ";
  }
  void cleaning() {
    QFETCH(QString, reply);
    QFETCH(QString, cleaned);
    QCOMPARE(BaseConfigPageState::_cleanResponseText(reply), cleaned);
  }

  // Replies into form values (parameter id → value) through the page's parse; a failure changes nothing.
  // A check box's ticks written into a command, then read back by the page from the device's reply (the command's
  // values as the device reports them) and from a file holding the command: the same ticks, whatever their count
  // and wherever the check box stands; the values after it never move. Where the ticks of two check boxes cannot be
  // told apart, they and the values after them are not read (null in the file's values, absent from the device's)
  // and no command is made of them. form empty: the command is the device's or the file's own.
  void ticksComeBackAsWritten_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("read");
    // A null read means that the form's own values are expected back. A row with an empty form has
    // to give its own read, because there would be nothing to expect otherwise.
    const auto row = [](const char* name, const char* instruction, const char* form, const char* command,
                        const char* read) {
      QTest::newRow(name) << instruction << QByteArray(form) << command << QByteArray(read ? read : form);
    };
    // A check box without a tick still keeps its place as an empty value; without it the 1 of Low
    // would be read as the tick Ignition.
    row("first, no tick", "ticksFirst", R"({"cmd_81_811":[],"cmd_81_812":"Low"})", "EVT,,1#", nullptr);
    row("first, one tick", "ticksFirst", R"({"cmd_81_811":["Motion"],"cmd_81_812":"Low"})", "EVT,2,1#", nullptr);
    // The two ticks take two places, so the command has one value more than the template has
    // placeholders. Reading it back, the one other parameter takes the last value, 2 for High, and
    // the rest, 1 and 3, are the ticks.
    row("first, two ticks", "ticksFirst", R"({"cmd_81_811":["Ignition","SOS"],"cmd_81_812":"High"})", "EVT,1,3,2#",
        nullptr);
    // The code 1 stands for Ignition at the start and for Low at the end. Only its position tells
    // them apart.
    row("first, every tick", "ticksFirst", R"({"cmd_81_811":["Ignition","Motion","SOS"],"cmd_81_812":"Low"})",
        "EVT,1,2,3,1#", nullptr);
    row("middle, no tick", "ticksMiddle", R"({"cmd_82_821":"a","cmd_82_822":[],"cmd_82_823":"Low"})", "MID,a,,1#",
        nullptr);
    row("middle, one tick", "ticksMiddle", R"({"cmd_82_821":"a","cmd_82_822":["SOS"],"cmd_82_823":"High"})",
        "MID,a,3,2#", nullptr);
    row("middle, two ticks", "ticksMiddle",
        R"({"cmd_82_821":"a","cmd_82_822":["Ignition","Motion"],"cmd_82_823":"Low"})", "MID,a,1,2,1#", nullptr);
    // The values are counted from both ends: a is the first, the last 2 is High, and the 1,2,3
    // between them are the ticks. The check box therefore does not take the last 2 for a second
    // Motion.
    row("middle, every tick", "ticksMiddle",
        R"({"cmd_82_821":"a","cmd_82_822":["Ignition","Motion","SOS"],"cmd_82_823":"High"})", "MID,a,1,2,3,2#",
        nullptr);
    row("last, no tick", "ticksLast", R"({"cmd_83_831":"High","cmd_83_832":[]})", "ALM,2,#", nullptr);
    row("last, one tick", "ticksLast", R"({"cmd_83_831":"Low","cmd_83_832":["Motion"]})", "ALM,1,2#", nullptr);
    row("last, every tick", "ticksLast", R"({"cmd_83_831":"Low","cmd_83_832":["Ignition","Motion","SOS"]})",
        "ALM,1,1,2,3#", nullptr);
    // Ticks are written and read back in the order in which they were made, 3 before 1, and are
    // not sorted by the list of choices.
    row("ticks in the order ticked", "ticksLast", R"({"cmd_83_831":"Low","cmd_83_832":["SOS","Ignition"]})",
        "ALM,1,3,1#", nullptr);
    row("a format without placeholders", "ticksUnformatted", R"({"cmd_85_851":["Ignition","Motion"],"cmd_85_852":"5"})",
        "EVS,1,2,5#", nullptr);
    // Three values for three parameters leave only one way to share them out, so both check boxes
    // can be read.
    row("two check boxes, one tick each", "twoBoxes",
        R"({"cmd_84_841":["Ignition"],"cmd_84_842":["SOS"],"cmd_84_843":"x"})", "DUO,1,3,x#", nullptr);
    row("two check boxes, none ticked", "twoBoxes", R"({"cmd_84_841":[],"cmd_84_842":[],"cmd_84_843":"x"})", "DUO,,,x#",
        nullptr);
    // Four values for three parameters: the 2 may belong to the first check box or to the second.
    // Even the x is not read, although it is the last value.
    row("two check boxes that cannot be told apart", "twoBoxes",
        R"({"cmd_84_841":["Ignition","Motion"],"cmd_84_842":["SOS"],"cmd_84_843":"x"})", "DUO,1,2,3,x#",
        R"({"cmd_84_841":null,"cmd_84_842":null,"cmd_84_843":null})");
    row("the second of two check boxes ticked twice", "twoBoxes", "", "DUO,,1,2,x#",
        R"({"cmd_84_841":null,"cmd_84_842":null,"cmd_84_843":null})");
    // The 9 names no choice, so the whole check box is left unread, including its valid tick 1.
    // Its extent is still known, so a and the last 2, High, are read.
    row("a tick no choice has: that check box not read", "ticksMiddle", "", "MID,a,1,9,2#",
        R"({"cmd_82_821":"a","cmd_82_822":null,"cmd_82_823":"High"})");
  }
  void ticksComeBackAsWritten() {
    QFETCH(QString, instruction);
    QFETCH(QByteArray, form);
    QFETCH(QString, command);
    QFETCH(QByteArray, read);
    const InstructionDetailVO detail = instructionOf(instruction);
    const Json expected = json::parse(read);
    // A null among the expected values marks a row that cannot be read in full; such a row must
    // not give a command at the end.
    const bool told = std::none_of(expected.begin(), expected.end(), [](const Json& v) { return v.is_null(); });
    if (!form.isEmpty()) {
      const config_codec::GeneratedCommands written =
          config_codec::generateCommands(json::parse(form), {detail}, &m_world.language);
      QCOMPARE(written.commands.value(0).commandContent, command);
    }
    // The device holds the command's values and reports them after its key.
    const QString values = command.section(QLatin1Char(','), 1).chopped(1);
    // With a result format the reply is the command's key, a colon and the values: EVT,1,3,2#
    // comes back as EVT:1,3,2. An instruction without a format gets the bare values.
    const QString reply = detail.resultContent ? command.section(QLatin1Char(','), 0, 0) + ":" + values : values;
    BaseConfigPageState page(m_world.services(), QStringLiteral("Page"), 5);
    // The reply is filed under the query command, so the instructions used in these rows need one
    // in the fixture.
    const QMap<QString, QString> replies{{*detail.queryCmd, reply}};
    testsupport::await(page._parseResponseAndUpdateUI(replies, {detail}, false));
    Json readFromDevice = Json::object();
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      // The two ways of reading differ in how they report an unread item: the file's values hold
      // null, while the page's form has no such key. Nulls are therefore taken out of what is
      // expected from the device.
      if (!it.value().is_null()) readFromDevice[it.key()] = it.value();
    }
    QCOMPARE(json::dump(page.formValues()), json::dump(readFromDevice));
    CommandConfig stored;
    stored.name = QStringLiteral("cmd_%1").arg(*detail.id);
    stored.command = command;
    stored.isConfigCommand = true;
    const Json fileValues = config_file_commands::readCommands({stored}, {{5, {detail}}}).values;
    const Json shown = config_codec::shownFileValues(fileValues, {detail}, &m_world.language);
    QCOMPARE(json::dump(shown), json::dump(expected));
    // Read back and written again, the same command; one that cannot be told is not written at all.
    const config_codec::GeneratedCommands again = config_codec::generateCommands(shown, {detail}, &m_world.language);
    // Writing starts from the shown values, where an unread item is null and so counts as missing.
    // The row with the 9 thus gives no command, although two of its three values were read.
    QCOMPARE(again.commands.value(0).commandContent, told ? command : QString());
  }

  // A switch is written with the choice that means its state, by the choice's name or value wherever the server
  // lists it, by its sort only when nothing else tells; the device's reply and a file read it back through the same
  // choices.
  void switchesComeBackAsWritten_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    // Going by the order of the list would write the code of Off for on. The choice's name or
    // value has to decide before its place does.
    QTest::newRow("Off listed first (sort 1), On second") << "switchOffListedFirst"
                                                          << "SW,1#"
                                                          << "SW,0#";
    QTest::newRow("on and off by translation keys") << "switchWords"
                                                    << "SW,ON#"
                                                    << "SW,OFF#";
    QTest::newRow("nothing says on or off: by sort") << "switchBySortOnly"
                                                     << "SW,A#"
                                                     << "SW,B#";
    // The two states may take their codes from different sources: on uses its value 1, while off
    // has no value and is written by its sort, 2.
    QTest::newRow("on coded 1, off without a value: its sort") << "switchOneCoded"
                                                               << "SW,1#"
                                                               << "SW,2#";
    // Here the device's 1 means off. A reading by on-words alone would show the switch as on, so
    // the reply has to be matched to the choices first.
    QTest::newRow("a device coding off as 1") << "switchOffCodedOne"
                                              << "SW,2#"
                                              << "SW,1#";
    QTest::newRow("named in Chinese, off first") << "switchChinese"
                                                 << "SW,K#"
                                                 << "SW,G#";
    // Without choices there are no codes to use, and the state goes out as the word true or false.
    QTest::newRow("no choices") << "switchWithoutChoices"
                                << "SW,true#"
                                << "SW,false#";
  }
  void switchesComeBackAsWritten() {
    QFETCH(QString, instruction);
    QFETCH(QString, on);
    QFETCH(QString, off);
    const InstructionDetailVO detail = instructionOf(instruction);
    // The switch is the first parameter of its instruction, so every instruction in the table
    // needs an id and at least one parameter.
    const std::string key = QStringLiteral("cmd_%1_%2").arg(*detail.id).arg(*detail.params->first().id).toStdString();
    // Each row runs both states, because a mix-up of the two choices could pass unnoticed if only
    // one were tested.
    for (const bool state : {true, false}) {
      const QString command = state ? on : off;
      const config_codec::GeneratedCommands written =
          config_codec::generateCommands(Json{{key, state}}, {detail}, &m_world.language);
      QCOMPARE(written.commands.value(0).commandContent, command);
      const QString shownState = state ? QStringLiteral("true") : QStringLiteral("false");
      BaseConfigPageState page(m_world.services(), QStringLiteral("Page"), 5);
      // mid(3) skips "SW," and chopped(1) the closing #, so SW,1# is reported as SW:1. This fits
      // only commands with a key of two letters, as all rows have.
      const QMap<QString, QString> replies{{"SW?", "SW:" + command.mid(3).chopped(1)}};
      testsupport::await(page._parseResponseAndUpdateUI(replies, {detail}, false));
      // For the device that codes off as 1, the reply SW:1 has to come back as "false" here.
      QCOMPARE(json::stringOr(page.formValues(), key.c_str()), shownState);
      CommandConfig stored;
      stored.name = QStringLiteral("cmd_%1").arg(*detail.id);
      stored.command = command;
      stored.isConfigCommand = true;
      const Json fileValues = config_file_commands::readCommands({stored}, {{5, {detail}}}).values;
      QCOMPARE(json::stringOr(config_codec::shownFileValues(fileValues, {detail}, &m_world.language), key.c_str()),
               shownState);
    }
  }

  void parsing_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("replyKey");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("values");  // the page's form values after the parse, "" when unchanged
    QTest::addColumn<QString>("toast");
    const QString gps = QStringLiteral("gps");
    // The echo and the OK line are passed over; ON gives "true" for the switch and 30 stays as it
    // is.
    QTest::newRow("worked example") << gps << "57"
                                    << "GPS?..GPS:ON,30..OK.."
                                    << R"({"cmd_57_301":"true","cmd_57_302":"30"})"
                                    << "";
    // A device may add a status in brackets and a unit. ON(1) still reads as on, and 30s(OK) is
    // reduced to the number 30.
    QTest::newRow("composite values") << gps << "GPS?"
                                      << "GPS:ON(1),30s(OK)"
                                      << R"({"cmd_57_301":"true","cmd_57_302":"30"})"
                                      << "";
    QTest::newRow("status 0 of a composite") << gps << "GPS?"
                                             << "GPS:OFF(0),5"
                                             << R"({"cmd_57_301":"false","cmd_57_302":"5"})"
                                             << "";
    QTest::newRow("NONE is not an on-word") << gps << "GPS?"
                                            << "GPS:NONE,1"
                                            << R"({"cmd_57_301":"false","cmd_57_302":"1"})"
                                            << "";
    QTest::newRow("CONNECTED is not an on-word") << gps << "GPS?"
                                                 << "GPS:CONNECTED,1"
                                                 << R"({"cmd_57_301":"false","cmd_57_302":"1"})"
                                                 << "";
    QTest::newRow("OFFLINE is off") << gps << "GPS?"
                                    << "GPS:OFFLINE,1"
                                    << R"({"cmd_57_301":"false","cmd_57_302":"1"})"
                                    << "";
    // The key has to equal the id or the query command; one that merely begins with GPS? does not
    // count. As there is then no reply to this instruction, the form stays empty and no toast
    // appears.
    QTest::newRow("another command's key is not its reply") << gps << "GPS?x"
                                                            << "GPS:1,2"
                                                            << ""
                                                            << "";
    QTest::newRow("another reply holding the prefix is not its reply") << gps << "other"
                                                                       << "x GPS:1,2"
                                                                       << ""
                                                                       << "";
    QTest::newRow("the run's last reply is not its reply") << gps << "_lastResponse"
                                                           << "GPS:0,9"
                                                           << ""
                                                           << "";
    // This reply does belong to the instruction, under its id, but it does not fit the format.
    // That is a failure the user is told of, unlike a reply that never came.
    QTest::newRow("fewer parts than placeholders") << gps << "57"
                                                   << "garbage"
                                                   << ""
                                                   << "gui_parseResponseFailed";
    QTest::newRow("nothing found: no change, no toast") << gps << "other"
                                                        << "XYZ"
                                                        << ""
                                                        << "";
    // The placeholder's number must be checked against the values in the reply before it is used
    // as an index. The whole reply then counts as unreadable, and ON and 30 are not shown either.
    QTest::newRow("a placeholder numbered far beyond the reply: not read") << QStringLiteral("farSlot") << "GPS?"
                                                                           << "GPS:ON,30"
                                                                           << ""
                                                                           << "gui_parseResponseFailed";
    QTest::newRow("format beginning with +: fallback cut") << QStringLiteral("plusFormat") << "CSQ"
                                                           << "+CSQ:21,99"
                                                           << R"({"cmd_5_1":"21","cmd_5_2":"99"})"
                                                           << "";
    // The format's first placeholder is {1}, so 7 goes to parameter 2. Nothing fills slot 0, and
    // parameter 1 gets no item at all rather than an empty one.
    QTest::newRow("placeholders from 1: slot 0 empty") << QStringLiteral("fromOne") << "V?"
                                                       << "V:7,8"
                                                       << R"({"cmd_5_2":"7"})"
                                                       << "";
    // A check box without choices has nothing to tick: its value is not read, never shown as no ticks.
    QTest::newRow("check boxes 1,3 by value and sort; 2 names no choice") << QStringLiteral("checkboxes") << "EV?"
                                                                          << "1,3;2"
                                                                          << R"({"cmd_5_1":["Ignition","SOS"]})"
                                                                          << "";
    // No reply belongs to this instruction, yet it is not left out as gps is above: an instruction
    // that is not queried shows its defaults, and there is no toast.
    QTest::newRow("not queried: defaults") << QStringLiteral("defaults") << "none"
                                           << ""
                                           << R"({"cmd_5_1":"true","cmd_5_2":"SOS","cmd_5_3":"x1"})"
                                           << "";
  }
  void parsing() {
    QFETCH(QString, instruction);
    QFETCH(QString, replyKey);
    QFETCH(QString, reply);
    QFETCH(QString, values);
    QFETCH(QString, toast);
    BaseConfigPageState page(m_world.services(), QStringLiteral("Page"), 5);
    QMap<QString, QString> replies{{replyKey, reply}};
    testsupport::await(page._parseResponseAndUpdateUI(replies, {instructionOf(instruction)}, false));
    // The row's text is compared as it stands, without being parsed first as in the tables above.
    // New rows must spell the JSON just as the dump does: no blanks, and the keys in its order.
    QCOMPARE(json::dump(page.formValues()), values.isEmpty() ? QStringLiteral("{}") : values);
    // The whole list is compared, so a row without a toast also proves that none appeared, and a
    // row with one that it appeared only once.
    QCOMPARE(m_toasts, toast.isEmpty() ? QStringList() : QStringList{m_world.language.translate(toast)});
  }

  // Each instruction is parsed alone: a reply that cannot be cut spoils only its own instruction, whose items
  // then show as not read, and the toast still says so.
  void oneBadReplySpoilsOnlyItsInstruction() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Page"), 5);
    const QMap<QString, QString> replies{{"57", "garbage"}, {"CSQ", "+CSQ:21,99"}};
    testsupport::await(page._parseResponseAndUpdateUI(
        replies, {instructionOf(QStringLiteral("gps")), instructionOf(QStringLiteral("plusFormat"))}, false));
    // The bad reply leaves no gps items behind, not even empty ones, while the values of the other
    // instruction arrive in full.
    QCOMPARE(json::dump(page.formValues()), QStringLiteral(R"({"cmd_5_1":"21","cmd_5_2":"99"})"));
    QCOMPARE(m_toasts, QStringList{m_world.language.translate(QStringLiteral("gui_parseResponseFailed"))});
  }

 private:
  // Shared by all cases. A case may change the device or the flags, since init() sets them again,
  // but it has to put the language back itself.
  ConfigPageFixture m_world;
  // Filled by the connection made in initTestCase with the messages as shown, that is, already
  // translated.
  QStringList m_toasts;
};

KORVANE_TEST_MAIN(TestConfigValues)
#include "test_config_values.moc"
