/*
 * Checks how command records and configuration files turn into JSON and back. The first tests
 * cover CommandConfig: its conversion from and to an Instruction, its defaults, its round trip and
 * the inputs it refuses. The later ones cover ConfigurationFile::fromFile, which takes its
 * metadata from the JSON or from the file name, and the configuration_file_layout writers and
 * reader. The slots share no members, but those that write files do so relative to the current
 * directory, so it must be writable.
 */
#include <QDir>
#include <QFile>

#include "core/api/models/record_json.h"
#include "core/config/command_config.h"
#include "core/config/configuration_file.h"
#include "core/config/configuration_file_layout.h"
#include "support/harness.h"
#include "support/test_files.h"

using testsupport::writeFile;

// Because this Q_OBJECT class is defined in a .cpp file, the .moc include at the end has to stay.
// Qt Test pairs each slot with the one of the same name plus _data and runs it once per row.
class TestCommandConfig : public QObject {
  Q_OBJECT
 private slots:
  void fromInstructionWritesEveryKeyInOrder();
  void fromJsonDefaultsAndRoundTrip();
  void wrongTypesFailTheRead_data();
  void wrongTypesFailTheRead();
  void toInstructionSendsOnlyWhatTheServerKeeps();
  void fromFile_data();
  void fromFile();
  void fromFileOfAVanishedFileHasEmptyDates();
  void layoutWritersAndReader();
};

void TestCommandConfig::fromInstructionWritesEveryKeyInOrder() {
  Instruction instruction;
  instruction.id = 7;
  instruction.instructionName = QStringLiteral("Where");
  instruction.content = QStringLiteral("WHERE#");
  instruction.instructionMsg = QStringLiteral("位置");
  instruction.type = InstructionType::custom;
  const CommandConfig c = CommandConfig::fromInstruction(instruction, QStringLiteral("QS600"));
  // Comparing the dumped text rather than Json values makes key order part of the check. Unset
  // optional fields appear as null instead of being dropped, and an empty flag list is written as
  // [].
  QCOMPARE(json::dump(c.toJson()),
           QStringLiteral(R"({"deviceModelCode":"QS600","id":7,"name":"Where","command":"WHERE#","description":"位置",)"
                          R"("prefix":null,"suffix":null,"commandKey":null,"isConfigCommand":false,"configType":null,)"
                          R"("configTypeId":null,"sort":null,"isNeedResponse":true,"executeFlags":[]})"));
}

void TestCommandConfig::fromJsonDefaultsAndRoundTrip() {
  const CommandConfig empty = CommandConfig::fromJson(Json::object());
  QCOMPARE(empty, CommandConfig());
  QVERIFY(empty.name.isEmpty() && empty.command.isEmpty() && !empty.id && !empty.deviceModelCode);
  QVERIFY(!empty.isConfigCommand && empty.isNeedResponse && empty.executeFlags.isEmpty());

  // The values set here differ from the defaults, isNeedResponse being false for example, so one
  // lost in toJson or fromJson would come back as its default and break the comparison.
  CommandConfig full;
  full.deviceModelCode = QStringLiteral("QS600");
  full.name = QStringLiteral("cmd_12");
  full.command = QStringLiteral("APN,internet#");
  full.description = QStringLiteral("cmd_12 auto generated");
  full.prefix = QStringLiteral("*");
  full.suffix = QStringLiteral("#");
  full.commandKey = QStringLiteral("cmd_12");
  full.isConfigCommand = true;
  full.configType = QStringLiteral("Network");
  full.configTypeId = 3;
  full.sort = 4;
  full.isNeedResponse = false;
  full.executeFlags = {QStringLiteral("OK"), QStringLiteral("SET")};
  QCOMPARE(CommandConfig::fromJson(full.toJson()), full);
  // Null reads as the default too.
  QCOMPARE(CommandConfig::fromJson(Json{{"isNeedResponse", nullptr}, {"executeFlags", nullptr}}), CommandConfig());
}

// Each row breaks one thing only. The text must also be valid as an array element, since the test
// splices it into a list.
void TestCommandConfig::wrongTypesFailTheRead_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::newRow("text id") << QByteArray(R"({"id":"7"})");
  QTest::newRow("text flag") << QByteArray(R"({"isConfigCommand":"true"})");
  QTest::newRow("number name") << QByteArray(R"({"name":5})");
  QTest::newRow("flag list of numbers") << QByteArray(R"({"executeFlags":[1]})");
  // 1.5 has to be refused, not cut down to 1.
  QTest::newRow("fractional sort") << QByteArray(R"({"sort":1.5})");
  QTest::newRow("not an object") << QByteArray(R"(["name"])");
}

void TestCommandConfig::wrongTypesFailTheRead() {
  QFETCH(QByteArray, text);
  QString error;
  // The record is read alone first, where failure must also leave a message. The list check then
  // puts an empty object ahead of it; that one reads fine as all defaults, so the failure can only
  // come from the row's own element.
  QVERIFY(!record_json::tryRead<CommandConfig>(json::parse(text), &error));
  QVERIFY(!error.isEmpty());
  // One bad element fails the whole list.
  QVERIFY(!command_list::fromJson(json::parse("[{}," + text + "]"), &error));
}

// prefix, commandKey and executeFlags are filled in the source but must be missing from the
// output, while name, command, description and id move to the instruction's own keys.
void TestCommandConfig::toInstructionSendsOnlyWhatTheServerKeeps() {
  CommandConfig c =
      CommandConfig::fromJson(json::parse(QByteArray(R"({"id":9,"name":"n","command":"C#","description":"d",)"
                                                     R"("prefix":"p","commandKey":"k","executeFlags":["OK"]})")));
  QCOMPARE(
      json::dump(c.toInstruction(InstructionType::custom, QStringLiteral("861")).toJson()),
      QStringLiteral(
          R"({"instructionName":"n","content":"C#","type":2,"instructionId":9,"instructionMsg":"d","imei":"861"})"));
  // Without an id and an imei both keys are left out, unlike CommandConfig::toJson, which writes
  // null for unset values.
  c.id.reset();
  QCOMPARE(json::dump(c.toInstruction(InstructionType::shortcut, std::nullopt).toJson()),
           QStringLiteral(R"({"instructionName":"n","content":"C#","type":1,"instructionMsg":"d"})"));
}

// The rows cover both sources of metadata. With no usable meta object the file name is split at
// underscores: x_y_z gives model code x, name y and description z. A modelId of -1 means that no
// entry of the model map has the code.
void TestCommandConfig::fromFile_data() {
  QTest::addColumn<QString>("fileName");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("modelCode");
  QTest::addColumn<QString>("description");      // "<null>" for none
  QTest::addColumn<QString>("createtimestamp");  // "<date>" for the modification date
  QTest::addColumn<int>("modelId");

  QTest::newRow("invalid JSON") << "x_y_z.json" << QByteArray("{nope") << "y"
                                << "x"
                                << "z"
                                << "<date>" << -1;
  // The settings ending is dropped and the name is then the third part, not the second: a is the
  // model code, b is skipped, c is the name and the rest, d_e, stays joined as the description.
  QTest::newRow("settings name") << "a_b_c_d_e_settings.json" << QByteArray("[]") << "c"
                                 << "a"
                                 << "d_e"
                                 << "<date>" << -1;
  // With two parts the description is empty but present, whereas a single part gives none at all.
  // That difference is why the column needs the "<null>" marker.
  QTest::newRow("two parts") << "QS600_fleet.json" << QByteArray("{}") << "fleet"
                             << "QS600"
                             << ""
                             << "<date>" << 2;
  QTest::newRow("one part") << "single.json" << QByteArray("[]") << "single"
                            << ""
                            << "<null>"
                            << "<date>" << 5;
  // A meta that is not an object counts as absent, so the file name is used.
  QTest::newRow("meta not an object") << "M1_n_d.json" << QByteArray(R"({"meta":"x","commands":[]})") << "n"
                                      << "M1"
                                      << "d"
                                      << "<date>" << -1;
  // A meta object replaces the file name entirely. The missing model code becomes empty instead of
  // "ignored", and the empty code then matches model 5.
  QTest::newRow("meta with a name only") << "ignored_name_here.json" << QByteArray(R"({"meta":{"name":"Fleet A"}})")
                                         << "Fleet A"
                                         << ""
                                         << "<null>"
                                         << "<date>" << 5;
  // A timestamp found in meta is kept as written, time of day included.
  QTest::newRow("meta with a time of day")
      << "f.json"
      << QByteArray(
             R"({"meta":{"name":"F","description":"d","modelCode":"QS600","imei":"","createtimestamp":"2026-03-04 05:06:07"},"commands":[]})")
      << "F"
      << "QS600"
      << "d"
      << "2026-03-04 05:06:07" << 2;
  // The number 12 is accepted here and read as "12", while CommandConfig refuses a number as its
  // name.
  QTest::newRow("meta values as text")
      << "g.json" << QByteArray(R"({"meta":{"name":12,"modelCode":"TX418N","createtimestamp":"2026-01-02"}})") << "12"
      << "TX418N"
      << "<null>"
      << "2026-01-02" << 7;
}

void TestCommandConfig::fromFile() {
  QFETCH(QString, fileName);
  QFETCH(QByteArray, content);
  QFETCH(QString, name);
  QFETCH(QString, modelCode);
  QFETCH(QString, description);
  QFETCH(QString, createtimestamp);
  QFETCH(int, modelId);
  const QString path = QDir::current().absoluteFilePath(QStringLiteral("configs/") + fileName);
  writeFile(path, content);
  // Read after the write, because the expected dates come from the file's own modification time
  // and not from the clock.
  const QDateTime modified = QFileInfo(path).lastModified();
  // The map's order decides: 2 comes before 9 although both have QS600; 5 has the empty code.
  const ConfigurationFile::ModelCodeMap models = {
      {2, QStringLiteral("QS600")}, {9, QStringLiteral("QS600")}, {5, QString()}, {7, QStringLiteral("TX418N")}};

  const ConfigurationFile file = ConfigurationFile::fromFile(path, models);
  QCOMPARE(file.name, name);
  QCOMPARE(file.modelCode, modelCode);
  QCOMPARE(file.description, description == QLatin1String("<null>") ? std::nullopt : std::optional(description));
  QCOMPARE(file.createtimestamp, createtimestamp == QLatin1String("<date>")
                                     ? modified.toString(QStringLiteral("yyyy-MM-dd"))
                                     : createtimestamp);
  QCOMPARE(file.modelId, modelId);
  QCOMPARE(file.lastModified, modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  QCOMPARE(file.path, path);
  QVERIFY(file.id == -1 && !file.isCloud && !file.isTemp && !file.isNew && file.businessType == 7);
  QVERIFY(file.originFilePath.isEmpty() && file.fileKey.isEmpty());
}

// The file is never created. Name and model code still come from the path, but with no
// modification time to format both dates stay empty.
void TestCommandConfig::fromFileOfAVanishedFileHasEmptyDates() {
  const ConfigurationFile file =
      ConfigurationFile::fromFile(QDir::current().absoluteFilePath(QStringLiteral("gone_x_y_z.json")), {});
  QCOMPARE(file.modelCode, QStringLiteral("gone"));
  QCOMPARE(file.name, QStringLiteral("y"));
  QVERIFY(file.lastModified.isEmpty());
  QVERIFY(file.createtimestamp.isEmpty());
}

void TestCommandConfig::layoutWritersAndReader() {
  configuration_file_layout::Meta meta;
  meta.name = QStringLiteral("Fleet");
  meta.modelCode = QStringLiteral("QS600");
  meta.createtimestamp = QStringLiteral("2026-01-02");
  CommandConfig c;
  c.name = QStringLiteral("a");
  const Json file = configuration_file_layout::make(meta, {c});
  // An unset description is written as an empty string, an unset imei as null.
  QCOMPARE(json::dump(file["meta"]),
           QStringLiteral(
               R"({"name":"Fleet","description":"","modelCode":"QS600","imei":null,"createtimestamp":"2026-01-02"})"));

  QVERIFY(configuration_file_layout::writeCompact(QStringLiteral("compact.json"), file));
  QVERIFY(configuration_file_layout::writeIndented(QStringLiteral("indented.json"), file));
  QFile compact(QStringLiteral("compact.json"));
  QFile indented(QStringLiteral("indented.json"));
  QVERIFY(compact.open(QIODevice::ReadOnly) && indented.open(QIODevice::ReadOnly));
  const QByteArray compactText = compact.readAll();
  const QByteArray indentedText = indented.readAll();
  // The search for a colon followed by a space works only while no value in the sample contains
  // that pair.
  QVERIFY(!compactText.contains('\n') && !compactText.contains(": "));
  QVERIFY(indentedText.startsWith("{\n  \"meta\": {\n    \"name\": \"Fleet\","));
  // The two files may differ in whitespace only, so they must parse to equal values.
  QVERIFY(json::parse(compactText) == json::parse(indentedText));

  QString error;
  // The reader accepts the whole file object as well as the bare command array.
  QCOMPARE(configuration_file_layout::commandsOf(file, &error), std::optional<CommandList>(CommandList{c}));
  QCOMPARE(configuration_file_layout::commandsOf(file["commands"], &error), std::optional<CommandList>(CommandList{c}));
  // The reader is stricter than fromFile: a meta of the wrong type is an error that names the key,
  // with no fallback.
  QVERIFY(!configuration_file_layout::commandsOf(Json{{"meta", 1}, {"commands", Json::array()}}, &error));
  QVERIFY(error.contains(QStringLiteral("meta")));
  // An object without meta is refused too, even though its commands array is valid. Only the
  // result is checked, as error may still hold the previous message.
  QVERIFY(!configuration_file_layout::commandsOf(Json{{"commands", Json::array()}}, &error));
}

KORVANE_TEST_MAIN(TestCommandConfig)
#include "test_command_config.moc"
