/*
 * Runs the configuration file manager on real files in the working directory and checks what a
 * call returns, what it reports and which bytes it leaves on disk. Table rows carry short words
 * such as "edit 1", "delete other" or "server 404", which the test function of the same name turns
 * into a call or a preparation. The sample file is rewritten before each row, so edits do not add
 * up; the tests that create files share the folders configs and temp and empty them first. Refused
 * calls are checked as strictly as successful ones: the file has to stay as it was. Downloads run
 * against a fake server process, with the date fixed so that the created names can be foretold.
 */
#include <QDir>
#include <QFile>
#include <QUrl>

#include "core/api/fake_server_process.h"
#include "core/config/config_file_manager.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

// Operations on single configuration files: custom commands beside configuration commands and unflagged entries,
// the comparison of working copies, the naming rule of new files and the check of typed file names.
using testsupport::readFile;
using testsupport::writeFile;

namespace {
const QString kFile = QStringLiteral("cfg.json");
// A marker for the test table, not file content: unusableFiles() compares the content column with
// it and makes a FIFO instead of writing the text.
const char* const kFifo = "<a FIFO>";

// The flag is JSON rather than a bool so that a text flag can be stored too; nullopt leaves the
// key out, which is a different case from false. entry("A", true) has the text "A#".
Json entry(const std::string& name, std::optional<Json> flag) {
  Json e = {{"name", name}, {"command", name + "#"}};
  if (flag) e["isConfigCommand"] = *flag;
  return e;
}

// A configuration command, two custom commands around one without the flag (a custom command, as a command reads
// a missing flag), and an entry with a text flag (neither kind: never counted, never dropped).
QByteArray mixedFile() {
  // The order matters to the expected lists: A, c1, loose, c2, odd. Counting custom commands only,
  // c1 is 0, loose is 1 and c2 is 2. "extra" is a key the manager has no use for, there to show
  // that a write carries it along.
  const Json file = {{"meta", {{"name", "cfg"}, {"modelCode", "QS600"}}},
                     {"commands", Json::array({entry("A", true), entry("c1", false), entry("loose", std::nullopt),
                                               entry("c2", false), entry("odd", "false")})},
                     {"extra", 7}};
  return json::dumpIndented(file);
}

// Builds a file from "name=text" items; a name starting with u gets the flag false, so "u1=U#"
// becomes the custom command u1 with the text "U#". Each item needs its "=", as the second part is
// read without a check.
QByteArray configFile(const QStringList& commands) {
  Json list = Json::array();
  for (const QString& c : commands) {
    const QStringList parts = c.split(QLatin1Char('='));
    list.push_back({{"name", parts[0].toStdString()},
                    {"command", parts[1].toStdString()},
                    {"isConfigCommand", !parts[0].startsWith(QLatin1Char('u'))}});
  }
  return json::dumpIndented(Json{{"meta", Json::object()}, {"commands", list}});
}

// Names of all entries of whatever kind, in file order, so that a comparison shows moved entries
// as well as lost ones.
QStringList namesIn(const QString& path) {
  QStringList names;
  const Json file = json::parse(readFile(path));
  for (const Json& c : file["commands"]) names.append(json::stringOr(c, "name"));
  return names;
}

// Sets the name and a text derived from it and leaves the flag at the type's default.
CommandConfig custom(const QString& name) {
  CommandConfig c;
  c.name = name;
  c.command = name + QLatin1Char('#');
  return c;
}

// The second code holds path separators for modelCodeStaysInsideTheFolder(). QS601 must stay out
// of this map, since unknownModelMakesNoFile() relies on its absence.
const ConfigurationFile::ModelCodeMap kModels = {{1, QStringLiteral("QS600")}, {2, QStringLiteral("M/../x")}};

// The name of a new file depends on what is already there, so a file left by an earlier row would
// change the number the next row expects.
void clearFolders() {
  QDir(QStringLiteral("configs")).removeRecursively();
  QDir(QStringLiteral("temp")).removeRecursively();
}
}  // namespace

// Qt Test runs the private slots as tests, pairs each with the slot of the same name plus "_data",
// and calls init() before and cleanup() after every row.
class TestConfigFileManager : public QObject {
  Q_OBJECT
 private slots:
  void init() { writeFile(kFile, mixedFile()); }
  // Runs even when a check has ended the test early, so a fixed date never reaches the next test.
  void cleanup() { clock_source::setNowFunction({}); }

  // The result column holds different things: the number of commands for load, the index of the
  // new command for add, and success as 1 or 0 for the others.
  void unflaggedEntries_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("names");  // empty: the file is unchanged, byte for byte
    QTest::newRow("load lists the unflagged one too") << "load" << 3 << QStringList();
    // Saving replaces the whole set of custom commands: c1, loose and c2 go, A and odd stay in
    // their order, and the given X comes last.
    QTest::newRow("save keeps what is no custom command") << "save" << 1 << QStringList{"A", "odd", "X"};
    // Adding regroups the file: first the entries that are no custom commands (A, odd), then c1,
    // loose, c2 and the new X. The result 3 is the index of X among the custom commands, not its
    // place in the file, which is 5.
    QTest::newRow("add keeps every entry") << "add" << 3 << QStringList{"A", "odd", "c1", "loose", "c2", "X"};
    // The index counts custom commands, so 1 means loose although it is the third entry of the
    // file. Unlike an addition, an edit leaves the order alone.
    QTest::newRow("edit 1 is the unflagged one") << "edit 1" << 1 << QStringList{"A", "c1", "X", "c2", "odd"};
    QTest::newRow("delete 1 is the unflagged one") << "delete 1" << 1 << QStringList{"A", "c1", "c2", "odd"};
    QTest::newRow("edit 2 skips the text flag") << "edit 2" << 1 << QStringList{"A", "c1", "loose", "X", "odd"};
    QTest::newRow("edit 0") << "edit 0" << 1 << QStringList{"A", "X", "loose", "c2", "odd"};
    // Three custom commands have the indexes 0 to 2, so 3 is the first one past the end.
    QTest::newRow("edit 3 of three writes nothing") << "edit 3" << 0 << QStringList();
    QTest::newRow("delete 3 of three writes nothing") << "delete 3" << 0 << QStringList();
    QTest::newRow("edit -1 writes nothing") << "edit -1" << 0 << QStringList();
    // Updating by name ignores the flag: loose, A or any other kind can be hit, and the
    // replacement stands where the old entry stood.
    QTest::newRow("update replaces unflagged") << "update loose" << 1 << QStringList{"A", "c1", "X", "c2", "odd"};
    QTest::newRow("update first of any kind") << "update A" << 1 << QStringList{"X", "c1", "loose", "c2", "odd"};
    QTest::newRow("update unknown writes nothing") << "update nope" << 0 << QStringList();
    // The blank after the verb stays in the row, so the verb is "update" and the argument is
    // empty.
    QTest::newRow("update empty name") << "update " << 0 << QStringList();
  }
  void unflaggedEntries() {
    QFETCH(QString, operation);
    QFETCH(int, result);
    QFETCH(QStringList, names);
    ConfigFileManager& manager = ConfigFileManager::instance();
    // The verb is the text before the first blank and the argument all that follows: "edit -1"
    // gives "edit" and "-1", while "load" gives an empty argument.
    const QString verb = operation.section(QLatin1Char(' '), 0, 0);
    const QString argument = operation.section(QLatin1Char(' '), 1);
    const CommandConfig x = custom(QStringLiteral("X"));
    // No row expects -2, so a misspelt verb that enters none of the branches fails the comparison
    // below.
    int got = -2;
    if (verb == "load") {
      const CommandList loaded = manager.loadCustomCommands(kFile);
      got = static_cast<int>(loaded.size());
      // value() gives a default command for an index past the end, so a list that is too short
      // fails the comparison instead of stopping the program.
      QCOMPARE(loaded.value(0).name, QStringLiteral("c1"));
      QCOMPARE(loaded.value(1).name, QStringLiteral("loose"));
      QCOMPARE(loaded.value(2).name, QStringLiteral("c2"));
    } else if (verb == "save") {
      got = manager.saveCustomCommands(kFile, {x});
    } else if (verb == "add") {
      got = manager.addCustomCommand(kFile, x);
    } else if (verb == "edit") {
      got = manager.editCustomCommand(kFile, argument.toInt(), x);
    } else if (verb == "delete") {
      got = manager.deleteCustomCommand(kFile, argument.toInt());
    } else if (verb == "update") {
      got = manager.updateCommandByName(kFile, argument, x);
    }
    QCOMPARE(got, result);
    // An empty list stands for "nothing written". The bytes are compared, so even a rewrite with
    // the same meaning but another layout would fail.
    if (names.isEmpty()) {
      QCOMPARE(readFile(kFile), mixedFile());
      return;
    }
    QCOMPARE(namesIn(kFile), names);
    // Everything beside "commands" stays, and the file is two-space JSON.
    const QByteArray written = readFile(kFile);
    const Json file = json::parse(written);
    QCOMPARE(file["extra"].get<int>(), 7);
    QCOMPARE(json::stringOr(file["meta"], "modelCode"), QStringLiteral("QS600"));
    // Checks the indentation and the key order at once: "meta" has to come first, as it did in the
    // sample.
    QVERIFY(written.startsWith("{\n  \"meta\": {\n    \"name\""));
  }

  // The page's writes: one read and one write for all its commands.
  void wholePageWrites_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("commands");  // name=text, all configuration commands
    QTest::addColumn<QStringList>("expected");  // name=text of the file afterwards
    // Both names exist in the file, so nothing is regrouped: loose and c2 keep their places
    // between c1 and odd.
    QTest::newRow("batch: replaced where they stand, nothing dropped")
        << "batch" << QStringList{"loose=L!", "c2=C2!"}
        << QStringList{"A=A#", "c1=c1#", "loose=L!", "c2=C2!", "odd=odd#"};
    // N is unknown, so the file is regrouped as for an addition: A and odd, then c1, loose and c2,
    // then N. The second N finds the one just added and replaces its text, which leaves a single N
    // with "N2#".
    QTest::newRow("batch: the new after the custom commands, a repeated name replaces the added one")
        << "batch" << QStringList{"A=A2#", "N=N1#", "N=N2#"}
        << QStringList{"A=A2#", "odd=odd#", "c1=c1#", "loose=loose#", "c2=c2#", "N=N2#"};
    // Only A has the flag true, so only A is dropped. The others follow the given commands in file
    // order, so odd stays behind c2 and is not moved forward as an addition would do.
    QTest::newRow("replace: the given ones, then every entry that is no configuration command")
        << "replace" << QStringList{"D1=D1#", "D2=D2#"}
        << QStringList{"D1=D1#", "D2=D2#", "c1=c1#", "loose=loose#", "c2=c2#", "odd=odd#"};
  }
  void wholePageWrites() {
    QFETCH(QString, operation);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, expected);
    CommandList list;
    for (const QString& c : commands) {
      CommandConfig command;
      // Splits at the first "=" only, so the text may contain further ones.
      command.name = c.section(QLatin1Char('='), 0, 0);
      command.command = c.section(QLatin1Char('='), 1);
      command.isConfigCommand = true;
      list << command;
    }
    QString error;
    ConfigFileManager& manager = ConfigFileManager::instance();
    QVERIFY(operation == "batch" ? manager.updateCommandsByName(kFile, list, &error)
                                 : manager.replaceConfigCommands(kFile, list, &error));
    QVERIFY(error.isEmpty());
    QStringList got;
    const QByteArray written = readFile(kFile);
    const Json file = json::parse(written);
    for (const Json& c : file["commands"]) got << json::stringOr(c, "name") + "=" + json::stringOr(c, "command");
    QCOMPARE(got, expected);
    QCOMPARE(file["extra"].get<int>(), 7);
    // Formatting the parsed file again has to give the same bytes, which proves the two-space
    // layout of the whole file and not just of its beginning.
    QCOMPARE(written, json::dumpIndented(file));
  }

  // Rows of files that every operation has to refuse. A null QByteArray means that no file is
  // made, which is not the same as an empty one.
  void unusableFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content");  // null: no file
    QTest::newRow("empty path") << "" << QByteArray();
    QTest::newRow("missing file") << "missing.json" << QByteArray();
    QTest::newRow("bad JSON") << "bad.json" << QByteArray("{\"commands\": [");
    // Valid JSON with a readable custom command in it, refused because the outermost value is a
    // list and not an object.
    QTest::newRow("an array") << "list.json" << QByteArray(R"([{"name":"c","command":"C","isConfigCommand":false}])");
    // "commands" of the wrong type is an error, whereas a file with no "commands" at all takes
    // additions, see fileWithoutCommandsTakesAdditions().
    QTest::newRow("commands not a list") << "obj.json" << QByteArray(R"({"meta":{},"commands":{"a":1}})");
    // Beyond the JSON reader's limits, and a FIFO (opening it would wait for a writer for ever).
    QTest::newRow("a meta nested 100,000 deep")
        << "deep.json"
        << "{\"meta\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + ", \"commands\": []}";
    QTest::newRow("a command of 300,000 keys") << "wide.json"
                                               << "{\"commands\": [" + testsupport::wideJson(300000) + "]}";
    QTest::newRow("a FIFO") << "fifo.json" << QByteArray(kFifo);
  }
  void unusableFiles() {
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    const bool fifo = content == kFifo;
    if (fifo) {
      testsupport::makeFifo(path);
    } else if (!content.isNull()) {
      writeFile(path, content);
    }
    // Set up before the first call that touches the path, because a call that opened the FIFO
    // would block and the test would never end by itself.
    testsupport::HangGuard guard;
    // Listed by its file name, as a file without meta.
    if (fifo) QCOMPARE(ConfigurationFile::fromFile(path, kModels).name, QStringLiteral("fifo"));
    ConfigFileManager& manager = ConfigFileManager::instance();
    const CommandConfig x = custom(QStringLiteral("X"));
    // The calls run one after the other on the same file, and the check at the end covers them
    // all: none may have written anything.
    QVERIFY(manager.loadCustomCommands(path).isEmpty());
    QVERIFY(!manager.saveCustomCommands(path, {x}));
    // A failed addition gives -1 because 0 is a valid index, that of the first custom command.
    QCOMPARE(manager.addCustomCommand(path, x), -1);
    QVERIFY(!manager.editCustomCommand(path, 0, x));
    QVERIFY(!manager.deleteCustomCommand(path, 0));
    QVERIFY(!manager.updateCommandByName(path, QStringLiteral("c"), x));
    QString error;
    QVERIFY(!manager.modConfigMeta(path, QStringLiteral("n"), &error));
    QVERIFY(!error.isEmpty());
    // Cleared before each call, so that a text found afterwards comes from that call and not from
    // the one before.
    error.clear();
    QVERIFY(!manager.updateCommandsByName(path, {x}, &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(!manager.replaceConfigCommands(path, {x}, &error));
    QVERIFY(!error.isEmpty());
    // A refused write must not create the missing file either.
    if (content.isNull()) {
      QVERIFY(path.isEmpty() || !QFile::exists(path));
    } else if (fifo) {
      // A write that puts a new file in place of the old one would turn the FIFO into a regular
      // file.
      QVERIFY(!QFileInfo(path).isFile());
    } else {
      QCOMPARE(readFile(path), content);
    }
  }

  // A custom command that cannot be read is neither listed nor lost by an addition.
  void unreadableCustomCommandIsKept() {
    // The name is a number, so the entry has the flag of a custom command but cannot be read as
    // one. The addition is refused as a whole with -1, and the bytes stay.
    const QByteArray content = R"({"commands":[{"name":5,"isConfigCommand":false}]})";
    writeFile(QStringLiteral("shape.json"), content);
    QVERIFY(ConfigFileManager::instance().loadCustomCommands(QStringLiteral("shape.json")).isEmpty());
    QCOMPARE(ConfigFileManager::instance().addCustomCommand(QStringLiteral("shape.json"), custom("X")), -1);
    QCOMPARE(readFile(QStringLiteral("shape.json")), content);
  }

  void fileWithoutCommandsTakesAdditions() {
    writeFile(QStringLiteral("bare.json"), R"({"meta":{"name":"bare"}})");
    // The missing "commands" counts as an empty list, so X becomes custom command 0.
    QCOMPARE(ConfigFileManager::instance().addCustomCommand(QStringLiteral("bare.json"), custom("X")), 0);
    QCOMPARE(namesIn(QStringLiteral("bare.json")), QStringList{"X"});
  }

  // A working copy the editor fills with the model's defaults is one the tool reads back: where two-space JSON
  // would pass the reader's limit it is written compact, and where even that would, the fill is refused and the
  // file left as it was (before, every later read and save of it failed while the form showed values it lacked).
  void filledCopyStaysReadable_data() {
    QTest::addColumn<int>("compactBytes");  // the file's own size, compact
    QTest::addColumn<bool>("filled");
    // 15 MiB compact, made of many small entries: the line breaks and indentation of each one push
    // the two-space form past the limit.
    QTest::newRow("two-space beyond the limit, compact within") << 15 * 1024 * 1024 << true;
    // Only 64 bytes are left below the limit, too few for the fill with one more command, so the
    // call has to fail and write nothing.
    QTest::newRow("compact within the limit only before the fill") << int(json::kMaxBytes) - 64 << false;
  }
  void filledCopyStaysReadable() {
    QFETCH(int, compactBytes);
    QFETCH(bool, filled);
    Json commands = Json::array();
    std::size_t size = 0;
    // An entry takes about 200 bytes, plus one for its comma. Stopping within 1000 bytes of the
    // goal leaves several hundred bytes for "meta", the brackets and the padding entry, so the
    // subtraction for the padding below cannot fall under zero.
    for (int i = 0; size + 1000 < std::size_t(compactBytes); ++i) {
      // Long texts: the reader also counts values, and a file of short commands would pass that limit first.
      commands.push_back(
          {{"name", "c" + std::to_string(i)}, {"command", std::string(150, 'x')}, {"isConfigCommand", false}});
      size += commands.back().dump().size() + 1;
    }
    Json file = {{"meta", {{"name", "big"}}}, {"commands", commands}};
    // The last command's text brings the file to the size of the case.
    file["commands"].push_back({{"name", "pad"}, {"command", ""}, {"isConfigCommand", false}});
    // The size is measured while the padding text is still empty. The letter p needs no escape, so
    // each one adds exactly one byte and the file meets the goal to the byte.
    file["commands"].back()["command"] = std::string(std::size_t(compactBytes) - file.dump().size(), 'p');
    const QByteArray before = QByteArray::fromStdString(file.dump());
    QCOMPARE(before.size(), compactBytes);
    // A condition of both rows: if the two-space form fitted, the test would not reach the choice
    // between compact writing and refusal.
    QVERIFY(json::dumpIndented(file).size() > json::kMaxBytes);
    writeFile(QStringLiteral("big.json"), before);
    ConfigurationFile working;
    working.path = QStringLiteral("big.json");
    CommandConfig timer;
    timer.name = QStringLiteral("cmd_21");
    timer.command = QStringLiteral("TIMER,30#");
    timer.isConfigCommand = true;
    QString fillError;
    // The file holds custom commands only, so the given cmd_21 is missing from it and has to be
    // added.
    QCOMPARE(ConfigFileManager::instance().fillWorkingCopy(working, {timer}, &fillError), filled);
    const QByteArray after = readFile(QStringLiteral("big.json"));
    // Holds for both outcomes, since even a refused fill leaves a file that was within the limit.
    QVERIFY2(after.size() <= json::kMaxBytes, qPrintable(QString::number(after.size())));
    QString error;
    const std::optional<CommandList> read =
        ConfigFileManager::instance().loadConfigCommands(QStringLiteral("big.json"), &error);
    QVERIFY2(read, qPrintable(error));
    // The generated entries all have the flag false, so the configuration commands are just cmd_21
    // after a fill and none after a refusal.
    QCOMPARE(read->size(), filled ? 1 : 0);
    if (!filled) {
      QVERIFY2(fillError.contains(QLatin1String("more than")), qPrintable(fillError));
      QVERIFY(after == before);
    }
    QFile::remove(QStringLiteral("big.json"));
  }

  void metaRenameIsCompact() {
    QVERIFY(ConfigFileManager::instance().modConfigMeta(kFile, QStringLiteral("新名")));
    const QByteArray written = readFile(kFile);
    // No name or text in the sample contains a blank, so a single blank or line break would show
    // an indented layout.
    QVERIFY(!written.contains(' ') && !written.contains('\n'));
    const Json file = json::parse(written);
    QCOMPARE(json::stringOr(file["meta"], "name"), QStringLiteral("新名"));
    // All five entries survive the rename, including odd with its text flag.
    QCOMPARE(file["commands"].size(), size_t(5));
    // Only the meta name changes: a missing "meta" is made, a missing "commands" stays missing.
    writeFile(QStringLiteral("nometa.json"), R"({"x":1})");
    QVERIFY(ConfigFileManager::instance().modConfigMeta(QStringLiteral("nometa.json"), QStringLiteral("n")));
    QCOMPARE(readFile(QStringLiteral("nometa.json")), QByteArray(R"({"x":1,"meta":{"name":"n"}})"));
  }

  // The first list goes to the working copy and the second to the origin. The comparison is not
  // symmetric: a missing origin counts as a change, a missing working copy does not.
  void compare_data() {
    QTest::addColumn<QStringList>("first");  // name=command; names starting with u are custom commands
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QString>(
        "setting");  // "", "delete other", "delete path", "empty other", "empty path", "bad other"
    QTest::addColumn<bool>("same");
    QTest::addColumn<QString>("diagnostic");
    const QStringList base{"a=A#", "b=B#"};
    QTest::newRow("same") << base << base << "" << true << "";
    // The number of configuration commands is compared before their texts, so the message gives
    // the counts 3 and 2 rather than the text that is too many.
    QTest::newRow("one more command") << QStringList{"a=A#", "b=B#", "c=C#"} << base << "" << false
                                      << "配置指令数量不同: file1=3, file2=2";
    // Commands are compared place by place, with places counted from 1 in the message; the same
    // texts in another order are a change.
    QTest::newRow("other order") << QStringList{"b=B#", "a=A#"} << base << "" << false
                                 << "第1条指令内容不同: file1='B#', file2='A#'";
    // Only the texts decide; the names may differ freely.
    QTest::newRow("other names, same texts") << QStringList{"x=A#", "y=B#"} << base << "" << true << "";
    QTest::newRow("custom commands do not count") << QStringList{"u1=U#", "a=A#", "b=B#"} << base << "" << true << "";
    QTest::newRow("origin deleted: changed") << QStringList{"a=A#"} << base << "delete other" << false
                                             << "compareConfigCommands: the origin file is gone: origin.json";
    // The lists differ here and in the next row, one command against two, so the answer "same" can
    // only come from the missing file or the empty path.
    QTest::newRow("working copy deleted") << QStringList{"a=A#"} << base << "delete path" << true << "";
    QTest::newRow("empty other path") << QStringList{"a=A#"} << base << "empty other" << true << "";
    // Here the lists are equal, so the answer "changed" comes from the empty path alone.
    QTest::newRow("empty path") << base << base << "empty path" << false << "";
    // Only the beginning of the message is given, as the rest is the text of the exception.
    QTest::newRow("bad JSON") << base << base << "bad other" << false << "compareConfigCommands exception: ";
  }
  void compare() {
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QString, setting);
    QFETCH(bool, same);
    QFETCH(QString, diagnostic);
    // Both files are written for every row, and the setting then spoils one of them, so a row has
    // a single cause.
    writeFile(QStringLiteral("copy.json"), configFile(first));
    writeFile(QStringLiteral("origin.json"), configFile(second));
    QString path = QStringLiteral("copy.json");
    QString other = QStringLiteral("origin.json");
    if (setting == "delete other") QVERIFY(QFile::remove(other));
    if (setting == "delete path") QVERIFY(QFile::remove(path));
    if (setting == "empty other") other.clear();
    if (setting == "empty path") path.clear();
    if (setting == "bad other") writeFile(other, "{");
    testsupport::DiagCapture diag;
    QCOMPARE(ConfigFileManager::instance().compareConfigCommands(path, other), same);
    // An empty column means that the messages are not checked, not that none may appear.
    if (!diagnostic.isEmpty()) QVERIFY2(diag.contains(diagnostic), qPrintable(diag.lines().join('\n')));
  }

  void checkFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("verdict");  // empty: acceptable
    QTest::newRow("empty") << ""
                           << "illegal";
    // The limit itself, 255, is accepted; one more is refused.
    QTest::newRow("256 characters") << QString(256, QLatin1Char('x')) << "too_long";
    QTest::newRow("255 characters") << QString(255, QLatin1Char('x')) << "";
    // 256 characters with an illegal one at the end: both verdicts would fit, and the length is
    // reported.
    QTest::newRow("length before characters") << QString(255, QLatin1Char('x')) + ":"
                                              << "too_long";
    for (const char* bad : {"a:b", "a\\b", "a/b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"}) {
      QTest::newRow(bad) << bad << "illegal";
    }
    // Names that Windows reserves for devices are refused in any case of letters, but only when
    // they are the whole name; "CON.json" and "lpt10" further down are accepted.
    QTest::newRow("lpt1") << "lpt1"
                          << "illegal";
    QTest::newRow("CON") << "CON"
                         << "illegal";
    QTest::newRow("nul") << "nul"
                         << "illegal";
    QTest::newRow("com9") << "com9"
                          << "illegal";
    // A superscript digit counts like an ordinary one after COM.
    QTest::newRow("COM¹") << QStringLiteral("COM¹") << "illegal";
    QTest::newRow("lpt0") << "lpt0"
                          << "illegal";
    // A right-to-left override shows "report_fdp.exe" as "report_exe.pdf".
    QTest::newRow("right-to-left override") << QStringLiteral("report_\u202Efdp.exe") << "illegal";
    QTest::newRow("first strong isolate") << QStringLiteral("a\u2068b") << "illegal";
    QTest::newRow("left-to-right mark") << QStringLiteral("a\u200Eb") << "illegal";
    // Joiners belong to the words of several scripts (Persian "می‌خواهم").
    QTest::newRow("zero-width non-joiner") << QStringLiteral("می\u200Cخواهم") << "";
    QTest::newRow("lpt10") << "lpt10"
                           << "";
    QTest::newRow("CON.json") << "CON.json"
                              << "";
    QTest::newRow("con.json") << "con.json"
                              << "";
    QTest::newRow("Chinese and blanks") << "夜间 模式.v2"
                                        << "";
    // One and two dots mean the folder itself and its parent; three dots are an ordinary name.
    QTest::newRow(".") << "."
                       << "illegal";
    QTest::newRow("..") << ".."
                        << "illegal";
    QTest::newRow("three dots") << "..."
                                << "";
    // Built with an explicit length of 3, because a plain string literal would end at the NUL and
    // leave just "a".
    QTest::newRow("NUL character") << QString::fromUtf16(u"a\0b", 3) << "illegal";
    QTest::newRow("line feed") << "a\nb"
                               << "illegal";
    QTest::newRow("carriage return") << "a\rb"
                                     << "illegal";
    QTest::newRow("tab") << "a\tb"
                         << "illegal";
    // Measured in the file system's bytes: 85 Chinese characters are 255 bytes of UTF-8, 100 are 300.
    QTest::newRow("255 bytes") << QString(85, QChar(0x591C)) << "";
    QTest::newRow("300 bytes in 100 characters") << QString(100, QChar(0x591C)) << "too_long";
  }
  void checkFileNames() {
    QFETCH(QString, name);
    QFETCH(QString, verdict);
    // An accepted name gives no value, which is turned into the empty string the table uses for
    // it.
    QCOMPARE(checkFileName(name).value_or(QString()), verdict);
  }

  void newFileNames_data() {
    QTest::addColumn<QStringList>("existing");  // files present before, relative to the working directory
    QTest::addColumn<QString>("expected");
    const QString plain = QStringLiteral("configs/QS600_20250101_config.json");
    QTest::newRow("none") << QStringList() << "QS600_20250101_config.json";
    QTest::newRow("only the plain name") << QStringList{plain} << "QS600_20250101_config(1).json";
    // The next number is the highest one found plus 1, not the first gap: (1) and (2) are free
    // here, yet (4) is chosen.
    QTest::newRow("beside (3) comes (4)")
        << QStringList{plain, "configs/QS600_20250101_config(3).json"} << "QS600_20250101_config(4).json";
    // Numbers matter only once the plain name is taken.
    QTest::newRow("numbered only, plain free")
        << QStringList{"configs/QS600_20250101_config(3).json"} << "QS600_20250101_config.json";
    // Each of the four others differs in one part: the date, the model, the text in the brackets
    // or the ending. Had any been counted, the number would be 8, 6 or 3 instead of 1.
    QTest::newRow("other days, models and texts do not count")
        << QStringList{plain, "configs/QS600_20241231_config(7).json", "configs/QS601_20250101_config(5).json",
                       "configs/QS600_20250101_config(x).json", "configs/QS600_20250101_config(2).json.bak"}
        << "QS600_20250101_config(1).json";
    // Only the folder configs is searched for taken names; a file in temp/configs does not push
    // the number up.
    QTest::newRow("an unsaved working copy is replaced")
        << QStringList{"temp/configs/QS600_20250101_config.json"} << "QS600_20250101_config.json";
    // Numbers of any size, sign or spelling: the name given is never one that is there.
    const QString stem = QStringLiteral("configs/QS600_20250101_config");
    // Nothing can be added to the largest 64-bit number: a plain addition would wrap to the
    // negative name that is also present. The search falls back to a free number from 1 upwards,
    // and the next row has (1) taken to show that it goes on to (2).
    QTest::newRow("the largest 64-bit number and the one past it wrapped")
        << QStringList{plain, stem + "(9223372036854775807).json", stem + "(-9223372036854775808).json"}
        << "QS600_20250101_config(1).json";
    QTest::newRow("the largest 64-bit number beside (1)")
        << QStringList{plain, stem + "(1).json", stem + "(9223372036854775807).json"}
        << "QS600_20250101_config(2).json";
    QTest::newRow("one below the largest 64-bit number")
        << QStringList{plain, stem + "(9223372036854775806).json"} << "QS600_20250101_config(9223372036854775807).json";
    QTest::newRow("beyond 64 bits") << QStringList{plain, stem + "(99999999999999999999999).json"}
                                    << "QS600_20250101_config(1).json";
    // The number is read by its value: 007 is 7, so 8 follows.
    QTest::newRow("leading zeros") << QStringList{plain, stem + "(007).json"} << "QS600_20250101_config(8).json";
    QTest::newRow("a gap") << QStringList{plain, stem + "(1).json", stem + "(5).json"}
                           << "QS600_20250101_config(6).json";
    // Neither entry counts as a number; a counted -4 would have led to (-3).
    QTest::newRow("negative and not numbers")
        << QStringList{plain, stem + "(-4).json", stem + "(1a).json"} << "QS600_20250101_config(1).json";
    // A folder copied to a disk that ignores case keeps all its files.
    QTest::newRow("the name in other letters")
        << QStringList{"configs/qs600_20250101_CONFIG.JSON"} << "QS600_20250101_config(1).json";
    // Were the lower-case (2) overlooked, the result would be (2), a name that differs from it in
    // case only.
    QTest::newRow("the next number in other letters")
        << QStringList{plain, stem + "(1).json", "configs/qs600_20250101_config(2).JSON"}
        << "QS600_20250101_config(3).json";
    // Whatever occupies the name counts, not only regular files.
    QTest::newRow("a folder of the name") << QStringList{plain + "/"} << "QS600_20250101_config(1).json";
    // QFile::exists() follows links and reports false for this one, so it alone would not show
    // that the name is taken.
    QTest::newRow("a link that leads nowhere")
        << QStringList{plain + " -> missing.json"} << "QS600_20250101_config(1).json";
  }
  void newFileNames() {
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    clearFolders();
    // Fixes the date that appears both in the file name, as 20250101, and in the
    // "createtimestamp", as 2025-01-01.
    clock_source::setNowFunction([] { return QDateTime(QDate(2025, 1, 1), QTime(23, 59)); });
    // "path/" a folder, "path -> target" a link, else a file.
    for (const QString& path : existing) {
      if (path.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir().mkpath(path));
      } else if (const qsizetype arrow = path.indexOf(QLatin1String(" -> ")); arrow > 0) {
        QVERIFY(QDir().mkpath(QFileInfo(path.left(arrow)).path()));
        // The target comes first and the link second. A relative target is resolved from the
        // link's own folder, so it leads to configs/missing.json, which no row creates. The 4
        // skips the characters of " -> ".
        QVERIFY(QFile::link(path.mid(arrow + 4), path.left(arrow)));
      } else {
        writeFile(path, "{}");
      }
    }
    // Without an address there is nothing to download, and the file is built from the rule alone.
    const auto created = testsupport::await(
        ConfigFileManager::instance().createConfigFileWithRule(std::nullopt, QStringLiteral("QS600"), kModels));
    QVERIFY2(created.file, qPrintable(created.error));
    const QString target = QStringLiteral("./temp/configs/") + expected;
    QCOMPARE(created.file->path, target);
    QVERIFY(created.file->isTemp);
    QVERIFY(created.file->isNew);
    const QByteArray written = readFile(target);
    const Json file = json::parse(written);
    // Compared as text, so the order of the keys counts too. The name in "meta" is the full file
    // name, with its number and ending.
    QCOMPARE(
        QString::fromStdString(file["meta"].dump()),
        QStringLiteral(R"({"name":"%1","description":"","modelCode":"QS600","imei":"","createtimestamp":"2025-01-01"})")
            .arg(expected));
    QVERIFY(file["commands"] == Json::array());
    QVERIFY(written.startsWith("{\n  \"meta\""));
    // The row "none" starts without this folder, so the call has to make it.
    QVERIFY(QDir(QStringLiteral("configs")).exists());
  }

  void unknownModelMakesNoFile() {
    clearFolders();
    const auto created = testsupport::await(
        ConfigFileManager::instance().createConfigFileWithRule(std::nullopt, QStringLiteral("QS601"), kModels));
    QVERIFY(!created.file);
    QVERIFY(!created.error.isEmpty());
    // Hidden files are counted as well, so a half-made file under a dotted name would be noticed.
    QVERIFY(!QDir(QStringLiteral("temp/configs")).exists() ||
            QDir(QStringLiteral("temp/configs")).isEmpty(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot));
  }

  // A model code from the server becomes one path part: it never leaves the folder of working copies.
  void modelCodeStaysInsideTheFolder() {
    clearFolders();
    clock_source::setNowFunction([] { return QDateTime(QDate(2025, 1, 1), QTime(8, 0)); });
    const auto created = testsupport::await(
        ConfigFileManager::instance().createConfigFileWithRule(std::nullopt, QStringLiteral("M/../x"), kModels));
    QVERIFY2(created.file, qPrintable(created.error));
    QCOMPARE(QFileInfo(created.file->path).absolutePath(),
             QFileInfo(QStringLiteral("temp/configs")).absoluteFilePath());
    // Only the file name is adapted; "meta" keeps the code exactly as the server gave it.
    QCOMPARE(json::stringOr(json::parse(readFile(created.file->path))["meta"], "modelCode"), QStringLiteral("M/../x"));
  }

  // A row with false does not expect a failure: the file is still created, with the content of the
  // rule in place of the download.
  void defaultFile_data() {
    // "server 404", "server 17 MB", "refused", "local file", or the content the server sends
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("downloaded");
    QTest::newRow("a JSON object") << R"({"meta":{"name":"default","modelCode":"QS600"},"commands":[]})" << true;
    // The answer has a body, but the status has to decide before the content is looked at.
    QTest::newRow("404 with a JSON body") << "server 404" << false;
    QTest::newRow("refused connection") << "refused" << false;
    QTest::newRow("not an object") << "[1,2]" << false;
    QTest::newRow("not JSON") << "<html>error</html>" << false;
    QTest::newRow("nested 100,000 deep") << QString::fromLatin1(testsupport::deepJson(100000)) << false;
    QTest::newRow("17 MB") << QString::fromLatin1(testsupport::hugeJson(17000000)) << false;
    QTest::newRow("17 MB from the server") << "server 17 MB" << false;
    QTest::newRow("16 MB of zeros from the server") << "server zeros" << false;
    QTest::newRow("a server that drips for ever") << "server drips" << false;
    QTest::newRow("a local file's address") << "local file" << false;
  }
  void defaultFile() {
    QFETCH(QString, source);
    QFETCH(bool, downloaded);
    clearFolders();
    clock_source::setNowFunction([] { return QDateTime(QDate(2025, 1, 1), QTime(8, 0)); });
    FakeServerProcess server;
    QString url;
    if (source == "server 404") {
      QVERIFY(server.isRunning());
      url = server.baseUrl() + QStringLiteral("/files/missing_default.json");
    } else if (source == "server 17 MB") {
      QVERIFY(server.isRunning());
      // A body part is a text and how often it is repeated, so the rule stays short while the
      // answer has 17,000,010 bytes.
      server.rule(Json{{"path", "/files/huge_default.json"},
                       {"bodyParts", Json::array({Json::array({"{\"pad\":\"", 1}), Json::array({"x", 17000000}),
                                                  Json::array({"\"}", 1})})}});
      url = server.baseUrl() + QStringLiteral("/files/huge_default.json");
    } else if (source == "server zeros") {
      QVERIFY(server.isRunning());
      // About 16 MB holding 8,000,001 zeros: this row is refused for its number of values, as the
      // message checked below says, and not for its bytes.
      server.rule(Json{{"path", "/files/zeros_default.json"},
                       {"bodyParts", Json::array({Json::array({"{\"pad\":[", 1}), Json::array({"0,", 8000000}),
                                                  Json::array({"0]}", 1})})}});
      url = server.baseUrl() + QStringLiteral("/files/zeros_default.json");
    } else if (source == "server drips") {
      // A blank every 50 ms keeps the idle time-out away; the download's deadline (shortened) ends it.
      QVERIFY(server.isRunning());
      server.rule(Json{{"path", "/files/drip_default.json"}, {"dripMs", 50}});
      url = server.baseUrl() + QStringLiteral("/files/drip_default.json");
      clock_source::setTimeScale(0.01);
    } else if (source == "refused") {
      url = testsupport::refusedUrl() + QStringLiteral("/default.json");
    } else if (source == "local file") {
      writeFile(QStringLiteral("local/default.json"), R"({"meta":{"name":"local"},"commands":[]})");
      url = QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("local/default.json"))).toString();
    } else {
      QVERIFY(server.isRunning());
      // The remaining rows carry the content itself, which is put on disk and served from there as
      // it is.
      writeFile(QStringLiteral("served/default.json"), source.toUtf8());
      server.files(QDir::current().absoluteFilePath(QStringLiteral("served")));
      url = server.baseUrl() + QStringLiteral("/default.json");
    }
    testsupport::DiagCapture diag;
    const auto created = testsupport::await(
        ConfigFileManager::instance().createConfigFileWithRule(url, QStringLiteral("QS600"), kModels));
    // Reset before the first check, because a failing check leaves the function and cleanup()
    // resets only the date, not the time scale.
    clock_source::setTimeScale(1.0);
    // Holds for every row, whether the download worked or not.
    QVERIFY2(created.file, qPrintable(created.error));
    const QString target = QStringLiteral("./temp/configs/QS600_20250101_config.json");
    QCOMPARE(created.file->path, target);
    QVERIFY(diag.contains(QStringLiteral("Getting default config file modeCodeId: QS600")));
    if (downloaded) {
      // An accepted download is stored byte for byte; its "name" stays "default" and is not
      // changed to the file name.
      QCOMPARE(readFile(target), source.toUtf8());
      QVERIFY(diag.contains(QStringLiteral("Download successful: ") + target));
    } else {
      QVERIFY(diag.contains(QStringLiteral("Failed to download default config file: ")));
      if (source == "server zeros") {
        QVERIFY(diag.contains(QStringLiteral("the answer is refused: JSON text with more than 1000000 values")));
      }
      if (source == "local file") {
        QVERIFY(
            diag.contains(QStringLiteral("Failed to download default config file: not an http or https URL: ") + url));
      }
      if (source == "server drips") {
        QVERIFY(
            diag.contains(QStringLiteral("Failed to download default config file: the download did not end within ")));
      }
      // After a failed download the name in "meta" is the new file's own, which shows that the
      // content comes from the rule and not from the refused answer.
      QCOMPARE(json::stringOr(json::parse(readFile(target))["meta"], "name"),
               QStringLiteral("QS600_20250101_config.json"));
    }
    // No partial download may stay beside the result, not even under a hidden name.
    QCOMPARE(QDir(QStringLiteral("temp/configs")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"QS600_20250101_config.json"});
  }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it has to
// be included here, after the definition.
KORVANE_TEST_MAIN(TestConfigFileManager)
#include "test_config_file_manager.moc"
