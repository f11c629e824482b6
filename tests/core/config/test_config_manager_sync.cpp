/*
 * Runs one shared command store against a local fake server and compares the requests the server
 * recorded, the lists in memory and the stored file. A test picks a device, marks the server's
 * record, awaits a store call and then reads the paths and bodies sent since the mark. The server
 * is reset before each test but the store is not, so what an earlier test left in the store lasts
 * until a device change or a sync replaces it. Three table-driven tests call the merge rules
 * directly, writing commands as short text entries. Offline mode, the base URL and the token are
 * process-wide settings, so a test that changes one has to put it back.
 */
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
#include "core/api/instruction_api_service.h"
#include "core/config/command_list_rules.h"
#include "core/config/config_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

// The command stores against the fake configuration server: edits, synchronisation, merge, import and upload.
using testsupport::readFile;
using testsupport::writeFile;

namespace {
// The same text stands as a folder name in the korvane_configs paths written below, so both have
// to change together.
const QString kSyncModel = QStringLiteral("QS600");

// Keeps list order, so comparisons made with it check the position of each command as well as its
// presence.
QStringList syncedNamesOf(const CommandList& commands) {
  QStringList names;
  for (const CommandConfig& c : commands) names.append(c.name);
  return names;
}

// Sets no id, which is how the store recognises a command the server has not yet held. A
// configuration command gets its name as its key, so a test that needs the two to differ
// overwrites the key afterwards.
CommandConfig syncCommand(const QString& name, const QString& text, bool isConfig = false) {
  CommandConfig c;
  c.name = name;
  c.command = text;
  c.isConfigCommand = isConfig;
  if (isConfig) c.commandKey = name;
  return c;
}

// One instance serves every test in the process, so lists and settings carry over from test to
// test.
ConfigManager& store() { return ConfigManager::instance(); }

// "name [text=T] [id=N] [desc=D] [key=K] [prefix=P] [sort=S] [config]"; the text defaults to name + "#".
CommandConfig parsed(const QString& entry) {
  // A single space separates the parts, so neither a name nor a value can hold one. An entry that
  // starts with a space has an empty first part and so describes a command with an empty name.
  const QStringList parts = entry.split(QLatin1Char(' '));
  CommandConfig c;
  c.name = parts.first();
  // Set before the loop so that a text= part can override it: "C" gives the text "C#", "X text=A#"
  // gives "A#".
  c.command = c.name + QLatin1Char('#');
  // The first part is the name and is skipped. Each mid() below drops exactly the length of its
  // prefix, 5 for "text=" and 7 for "prefix=", so a renamed prefix needs a new number. Parts that
  // match nothing are ignored without a word, so a typing error in a row goes unreported here.
  for (const QString& part : parts.mid(1)) {
    if (part == QLatin1String("config")) c.isConfigCommand = true;
    if (part.startsWith(QLatin1String("text="))) c.command = part.mid(5);
    if (part.startsWith(QLatin1String("id="))) c.id = part.mid(3).toLongLong();
    if (part.startsWith(QLatin1String("desc="))) c.description = part.mid(5);
    if (part.startsWith(QLatin1String("key="))) c.commandKey = part.mid(4);
    if (part.startsWith(QLatin1String("prefix="))) c.prefix = part.mid(7);
    if (part.startsWith(QLatin1String("sort="))) c.sort = part.mid(5).toLongLong();
  }
  // Fields without a part in the entry stay unset, and the merge rules treat an unset id
  // differently from a set one.
  return c;
}

// Entry order becomes list order, which decides who keeps a name and where new commands land in
// the merge rules.
CommandList parsedList(const QStringList& entries) {
  CommandList commands;
  for (const QString& entry : entries) commands << parsed(entry);
  return commands;
}

// name, then " id=N", " desc=D" and " config" where they apply.
QStringList rendered(const CommandList& commands) {
  // The command text and the key are left out. A row that depends on the text therefore needs
  // another check, as captureMergeRule has.
  QStringList out;
  for (const CommandConfig& c : commands) {
    QString line = c.name;
    if (c.id) line += QStringLiteral(" id=%1").arg(*c.id);
    if (c.description) line += QStringLiteral(" desc=") + *c.description;
    if (c.prefix) line += QStringLiteral(" prefix=") + *c.prefix;
    if (c.sort) line += QStringLiteral(" sort=%1").arg(*c.sort);
    if (c.isConfigCommand) line += QStringLiteral(" config");
    out << line;
  }
  return out;
}
}  // namespace

// Qt Test runs the private slots in the order declared here: initTestCase once, then init, the
// test and cleanup for each test and each data row. A slot ending in _data fills the table for the
// test of the same name.
class TestConfigManagerSync : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  // Runs after a failed test too. QCOMPARE and QVERIFY return early from a test, so a switch back
  // at the end of the test alone could be skipped and leave later tests offline.
  void cleanup() { ApiConfig::instance().setOfflineMode(false); }
  void customEditsSendTheirBodiesAndTakeTheServersList();
  void quickEditsSendNoImei();
  void syncMergesServerCommandsWithLocalConfigCommands();
  void mergeRule_data();
  void mergeRule();
  void captureMergeRule_data();
  void captureMergeRule();
  void importMergeRule_data();
  void importMergeRule();
  void offlineCommandsReachTheServerAtTheNextSync();
  void syncFailsWhileTheServerIsDown();
  void configCommandWithAStoredKey();
  void refusedAndFailedCalls_data();
  void refusedAndFailedCalls();
  void nothingIsSentWithoutAnImeiOrAnId();
  void offlineReachesNoServer();
  void importFiltersRenamesAndRecordsUnchanged();
  void importRefusesWhatIsNoCommandList_data();
  void importRefusesWhatIsNoCommandList();
  void importWithoutAnImeiPushesNothing();
  void importUploadsCommandsTheServerLost();
  void importReportsRefusedUploads();
  void importedConfigurationWaitsForTheDevice();

 private:
  // The server's record from here on; reset() would also put its command lists back.
  void mark() { m_mark = m_server.requests().size(); }
  // The clamp matters when the record has become shorter than the mark: with a mark of 6 and an
  // empty record, the start would otherwise lie beyond the end.
  Json since() {
    const Json all = m_server.requests();
    return Json(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_mark, all.size())), all.end());
  }
  // Paths (without "/client") of the requests since the mark.
  QStringList paths() {
    // "/client" has 7 characters, so "/client/shortcuts/list" becomes "/shortcuts/list".
    QStringList out;
    for (const Json& r : since()) out.append(QString::fromStdString(r.value("path", "")).mid(7));
    return out;
  }
  // Counts from the mark, so 0 is the first request after it. at() throws when fewer requests came
  // in, which makes a request that was not sent show up as a failure.
  QString body(int index) { return QString::fromStdString(since().at(static_cast<size_t>(index)).value("body", "")); }
  // The IMEI is set before the model, so the model change already works with the new device. Tests
  // that need stored commands write the "<imei>_custom_commands.json" file before this call and
  // find them in the store after it. An empty IMEI stands for no device.
  void useDevice(const QString& imei) {
    store().setCurrentDeviceImei(imei);
    testsupport::await(store().setCurrentDeviceModel(kSyncModel));
  }
  // Nothing in this class starts the process explicitly; initTestCase only checks that it runs.
  FakeServerProcess m_server;
  // Index into the server's record of requests; 0 takes the record from its beginning.
  size_t m_mark = 0;
};

// Address and token are set before the store is initialised, so no call can go out with other
// values. If a check fails here, Qt Test runs none of the tests.
void TestConfigManagerSync::initTestCase() {
  QVERIFY(m_server.isRunning());
  ApiClient::instance().updateBaseUrl(m_server.baseUrl());
  ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
  // An empty string means success, here and in the add, update and sync calls below; other text is
  // the error.
  QCOMPARE(testsupport::await(store().init()), QString());
}

// The reset puts the fake server's command lists back and empties its record, so the mark has to
// return to 0 with it. The store keeps its own lists.
void TestConfigManagerSync::init() {
  m_server.reset();
  m_mark = 0;
}

// Each edit is followed by a fresh list request, and the store takes over what the server answers
// instead of its own idea of the result.
void TestConfigManagerSync::customEditsSendTheirBodiesAndTakeTheServersList() {
  useDevice(QStringLiteral("861234567890123"));
  testsupport::await(store().syncWithServer());
  // These are the fake server's starting lists. The positions and ids used further down depend on
  // them.
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"Fast upload"}));
  QCOMPARE(syncedNamesOf(*store().currentQuickCommands()), QStringList({"Where", "Reboot"}));
  mark();

  QCOMPARE(
      testsupport::await(store().addCustomCommand(syncCommand(QStringLiteral("Locate"), QStringLiteral("WHERE,1#")))),
      QString());
  QCOMPARE(paths(), QStringList({"/shortcuts/addOrUpdate", "/shortcuts/list"}));
  // Bodies are compared as text, so field order counts too. Type 2 marks a custom command and type
  // 1 a quick one; a new command carries no instructionId.
  QCOMPARE(body(0),
           QStringLiteral(R"({"instructionName":"Locate","content":"WHERE,1#","type":2,"imei":"861234567890123"})"));
  QCOMPARE(body(1), QStringLiteral(R"({"type":2,"imei":"861234567890123"})"));
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"Fast upload", "Locate"}));
  // The server assigned this id and the store learned it from the list request; the update below
  // must send it back.
  const qint64 id = *store().currentCustomCommands()->at(1).id;
  mark();

  QCOMPARE(testsupport::await(
               store().updateCustomCommand(1, syncCommand(QStringLiteral("Locate 2"), QStringLiteral("WHERE,2#")))),
           QString());
  // The replacement passed in has no id. The store adds the one it held at index 1, otherwise the
  // server would take the edit for a new command.
  QCOMPARE(
      body(0),
      QStringLiteral(
          R"({"instructionName":"Locate 2","content":"WHERE,2#","type":2,"instructionId":%1,"imei":"861234567890123"})")
          .arg(id));
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"Fast upload", "Locate 2"}));
  mark();

  testsupport::await(store().removeCustomCommand(0));
  QCOMPARE(paths(), QStringList({"/shortcuts/delete", "/shortcuts/list"}));
  // A delete sends a bare array of ids. 303 belongs to "Fast upload", the command at index 0.
  QCOMPARE(body(0), QStringLiteral("[303]"));
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"Locate 2"}));
  // The stored file follows the edits: one command was removed and one is left.
  QCOMPARE(json::parse(readFile(store().configFilePath())).size(), 1u);
}

// A device is selected, yet neither the edit nor the list request for quick commands may name it.
void TestConfigManagerSync::quickEditsSendNoImei() {
  useDevice(QStringLiteral("861234567890123"));
  mark();
  QCOMPARE(testsupport::await(store().addQuickCommand(syncCommand(QStringLiteral("Ping"), QStringLiteral("PING#")))),
           QString());
  // Only name, text and type 1 are sent; the custom counterpart would end with the IMEI.
  QCOMPARE(body(0), QStringLiteral(R"({"instructionName":"Ping","content":"PING#","type":1})"));
  QCOMPARE(body(1), QStringLiteral(R"({"type":1})"));
  QCOMPARE(syncedNamesOf(*store().currentQuickCommands()), QStringList({"Where", "Reboot", "Ping"}));

  mark();
  QCOMPARE(testsupport::await(
               store().updateQuickCommand(0, syncCommand(QStringLiteral("Where now"), QStringLiteral("WHERE#")))),
           QString());
  // Index 0 is "Where", which the server holds under 301.
  QCOMPARE(body(0),
           QStringLiteral(R"({"instructionName":"Where now","content":"WHERE#","type":1,"instructionId":301})"));
  mark();
  // After the update the list reads Reboot, Ping, Where now, so index 0 is Reboot. An index is
  // valid only for the list as the last server answer left it.
  testsupport::await(store().removeQuickCommand(0));
  QCOMPARE(body(0), QStringLiteral("[302]"));  // the update moved 301 behind the others on the server
  QCOMPARE(syncedNamesOf(*store().currentQuickCommands()), QStringList({"Ping", "Where now"}));

  // Ping leads the quick list by now. The custom list may hold the server's own commands besides
  // the copy, so only its presence is checked.
  QCOMPARE(testsupport::await(store().copyQuickCommandToCustom(0)), QString());
  QVERIFY(syncedNamesOf(*store().currentCustomCommands()).contains(QStringLiteral("Ping")));
}

void TestConfigManagerSync::syncMergesServerCommandsWithLocalConfigCommands() {
  // Server: A (id a, no description), B; local: A2 (id a, description x), C (no id), K (configuration).
  // C was never on the server: the sync keeps it and sends it.
  auto& api = InstructionApiService::instance();
  // Both commands go to the server directly through the API service, so the store knows nothing of
  // them before its sync.
  for (const char* name : {"A", "B"}) {
    Instruction i;
    i.instructionName = QString::fromLatin1(name);
    i.content = i.instructionName + QLatin1Char('#');
    i.imei = QStringLiteral("777");
    i.type = InstructionType::custom;
    QCOMPARE(testsupport::await(api.addOrUpdateInstruction(i)).data->code, 0);
  }
  const auto server = testsupport::await(api.getInstructions(InstructionType::custom, QStringLiteral("777")));
  // The local A2 has to carry the id the server gave to A, because the merge pairs the two by id
  // and not by name.
  const qint64 a = *server.data->at(0).id;
  // Has to be on disk before useDevice below, which makes the store take up this device's
  // commands.
  writeFile(QStringLiteral("korvane_configs/QS600/777_custom_commands.json"),
            QByteArray::fromStdString(Json::array({Json{{"name", "A2"}, {"id", a}, {"description", "x"}},
                                                   Json{{"name", "C"}}, Json{{"name", "K"}, {"isConfigCommand", true}}})
                                          .dump()));
  useDevice(QStringLiteral("777"));
  QSignalSpy changed(&store(), &ConfigManager::changed);
  // A2 pairs with A by id, so the server's name wins and the local description fills the gap. B is
  // new, and C and K follow in their local order, which gives A, B, C, K.
  QCOMPARE(testsupport::await(store().syncWithServer()), QString());
  const CommandList& merged = *store().currentCustomCommands();
  QCOMPARE(syncedNamesOf(merged), QStringList({"A", "B", "C", "K"}));
  QCOMPARE(merged[0].description, QStringLiteral("x"));
  // Neither the file nor the instructions sent above name a model; the store fills in the current
  // one.
  QCOMPARE(merged[0].deviceModelCode, kSyncModel);
  // C had no id before, so having one now shows that it was uploaded and read back.
  QVERIFY(merged[2].id);
  // Listeners hear of the sync once, even though it also uploads C on the way.
  QCOMPARE(changed.count(), 1);
  // K is in the file as well, although the server does not hold it.
  QCOMPARE(json::parse(readFile(store().configFilePath())).size(), 4u);
}

// Rows use the entry form of parsed() for the input and the shorter form of rendered() for the
// result, which shows no command text.
void TestConfigManagerSync::mergeRule_data() {
  QTest::addColumn<QStringList>("local");
  QTest::addColumn<QStringList>("server");
  QTest::addColumn<QStringList>("merged");
  // Id 1 pairs A2 with A: the name comes from the server, the description x from the local copy. C
  // and K have no id to look up, so they are kept and placed after the server's commands.
  QTest::newRow("server first, then configuration and unsent commands")
      << QStringList{"A2 id=1 desc=x", "C", "K config"} << QStringList{"A id=1", "B id=2"}
      << QStringList{"A id=1 desc=x", "B id=2", "C", "K config"};
  // With nothing on the server, configuration and unsent commands stay mixed as they were; they
  // are not sorted into groups.
  QTest::newRow("local order kept") << QStringList{"U1", "K1 config", "U2"} << QStringList()
                                    << QStringList{"U1", "K1 config", "U2"};
  // The local command has no id, but name and text both match id 5, so it counts as that command.
  // Without this rule a sync would upload it a second time.
  QTest::newRow("unsent, already held by the server (same name and text)")
      << QStringList{"Ping text=PING#"} << QStringList{"Ping text=PING# id=5"} << QStringList{"Ping id=5"};
  // The text differs, so this is another command. Both stay, and the one without an id is still to
  // be sent.
  QTest::newRow("same name, other text: still unsent")
      << QStringList{"Ping text=PING,1#"} << QStringList{"Ping text=PING# id=5"} << QStringList{"Ping id=5", "Ping"};
  // D has an id, so the server once held it, and its absence means it was deleted there. E has
  // none and was never sent, so it stays.
  QTest::newRow("a command the server no longer holds goes")
      << QStringList{"D id=9", "E"} << QStringList{"B id=2"} << QStringList{"B id=2", "E"};
  // The local description only fills an empty one; here the server's s beats the local x.
  QTest::newRow("the server's description stays")
      << QStringList{"A id=1 desc=x"} << QStringList{"A id=1 desc=s"} << QStringList{"A id=1 desc=s"};
}

// Works on plain lists and needs neither the server nor the store's state.
void TestConfigManagerSync::mergeRule() {
  QFETCH(QStringList, local);
  QFETCH(QStringList, server);
  QFETCH(QStringList, merged);
  CommandList localList;
  CommandList serverList;
  for (const QString& c : local) localList << parsed(c);
  for (const QString& c : server) serverList << parsed(c);
  // The order of the arguments matters: local first, server second. Swapped, the local names would
  // win.
  QCOMPARE(rendered(ConfigManager::_mergeCommands(localList, serverList)), merged);
}

// A page's captured configuration commands merged into the stored list (ConfigManager::mergeConfigCommands).
void TestConfigManagerSync::captureMergeRule_data() {
  QTest::addColumn<QStringList>("stored");
  QTest::addColumn<QStringList>("captured");
  QTest::addColumn<QStringList>("merged");
  // Only the content is taken from the capture. The stored sort 3 wins over the captured 9, and
  // the entry keeps its place before "mine".
  QTest::newRow("a stored key is replaced in place, its id, prefix and sort kept")
      << QStringList{"cmd_1 text=OLD id=7 key=cmd_1 prefix=P sort=3 config", "mine sort=1"}
      << QStringList{"cmd_1 text=NEW key=cmd_1 sort=9 config"}
      << QStringList{"cmd_1 id=7 prefix=P sort=3 config", "mine sort=1"};
  // The first capture gets 0 + 2 + 1 = 3. The list then holds three commands, so the second gets 1
  // + 3 + 1 = 5. The size is read anew for each command, which is why 4 is skipped.
  QTest::newRow("new keys appended: position + size held + 1")
      << QStringList{"a sort=1", "b sort=2"} << QStringList{"cmd_1 key=cmd_1 config", "cmd_2 key=cmd_2 config"}
      << QStringList{"a sort=1", "b sort=2", "cmd_1 sort=3 config", "cmd_2 sort=5 config"};
  // The entry with id 1 comes first and takes the new text; the one with id 3 is dropped. cmd_2 is
  // not captured and stays as it was.
  QTest::newRow("later entries of a key go, the first is the one updated")
      << QStringList{"cmd_1 id=1 key=cmd_1 config", "cmd_2 key=cmd_2 config", "cmd_1 id=3 key=cmd_1 config"}
      << QStringList{"cmd_1 text=NEW key=cmd_1 config"} << QStringList{"cmd_1 id=1 config", "cmd_2 config"};
  // The text A is kept. The result column cannot show that, but the text check in captureMergeRule
  // does. The sort is 0 + 0 + 1 = 1.
  QTest::newRow("a key captured twice: the first one taken")
      << QStringList() << QStringList{"cmd_1 text=A key=cmd_1 config", "cmd_1 text=B key=cmd_1 config"}
      << QStringList{"cmd_1 sort=1 config"};
}

void TestConfigManagerSync::captureMergeRule() {
  QFETCH(QStringList, stored);
  QFETCH(QStringList, captured);
  QFETCH(QStringList, merged);
  CommandList list = parsedList(stored);
  const CommandList commands = parsedList(captured);
  // Changes the list in place, so the stored column is no longer available in this form
  // afterwards.
  command_list_rules::mergeConfigCommands(list, commands);
  QCOMPARE(rendered(list), merged);
  // The captured text is what the store holds under each key.
  for (const CommandConfig& c : list) {
    // find_if stops at the first captured command of a key, which matches the rule that the first
    // capture wins.
    const auto taken = std::find_if(commands.begin(), commands.end(),
                                    [&](const CommandConfig& k) { return k.commandKey == c.commandKey; });
    // Commands without a key are skipped, because two unset keys would compare as equal. Stored
    // keys that were not captured have no text to compare with.
    if (c.commandKey && taken != commands.end()) QCOMPARE(c.command, taken->command);
  }
}

// An import's commands against the stored ones (command_list_rules::mergeImported): every imported command that
// clashes takes a name that no other command holds, stored or imported.
void TestConfigManagerSync::importMergeRule_data() {
  // Stored commands keep their names; only imported ones are renamed. The results therefore list
  // the surviving stored commands first, then the imported ones in their own order.
  QTest::addColumn<QStringList>("stored");
  QTest::addColumn<QStringList>("imported");
  // name=text, " config" for a configuration command; then "unchanged: text" for each imported configuration command
  // whose text the store already holds (an apply need not send it)
  QTest::addColumn<QStringList>("merged");
  // A name given to one imported command is taken for the next: B# gets X(1), so C# gets X(2).
  QTest::newRow("two clashes of one name take two names")
      << QStringList{"X text=A#"} << QStringList{"X text=B#", "X text=C#"} << QStringList{"X=A#", "X(1)=B#", "X(2)=C#"};
  // X(1) is not stored, but a later imported command already has it. B# moves on to X(2) and the
  // import's own X(1) keeps its name.
  QTest::newRow("a name the import brings is not given again")
      << QStringList{"X text=A#"} << QStringList{"X text=B#", "X(1) text=D#"}
      << QStringList{"X=A#", "X(2)=B#", "X(1)=D#"};
  // Numbering goes on from the highest copy, 4 + 1 = 5; the free numbers 1 to 3 are not filled.
  QTest::newRow("after the highest stored copy") << QStringList{"X text=A#", "X(4) text=Q#"} << QStringList{"X text=B#"}
                                                 << QStringList{"X=A#", "X(4)=Q#", "X(5)=B#"};
  // "X(6)" is found within "Old_X(6)_copy", so the next number is 7 even though no command is
  // named exactly X(6).
  QTest::newRow("a copy inside a longer name counts")
      << QStringList{"X text=A#", "Old_X(6)_copy text=Z#"} << QStringList{"X text=B#"}
      << QStringList{"X=A#", "Old_X(6)_copy=Z#", "X(7)=B#"};
  QTest::newRow("a stored configuration command's name is taken")
      << QStringList{"X text=A# config"} << QStringList{"X text=B#"} << QStringList{"X=A# config", "X(1)=B#"};
  // The highest number among ordinary commands is none, so the search starts at 1. That name
  // belongs to the configuration command, which leads to 2.
  QTest::newRow("a configuration command's number does not count, its name is still taken")
      << QStringList{"X text=A#", "X(1) text=N# config"} << QStringList{"X text=B#"}
      << QStringList{"X=A#", "X(1)=N# config", "X(2)=B#"};
  QTest::newRow("two imported commands of one name, none stored")
      << QStringList() << QStringList{"Y text=1#", "Y text=2#"} << QStringList{"Y=1#", "Y(1)=2#"};
  // Name and text both match, so the second is a repeat and not a clash.
  QTest::newRow("an imported command given twice: once")
      << QStringList() << QStringList{"Y text=1#", "Y text=1#"} << QStringList{"Y=1#"};
  QTest::newRow("an ordinary command after an imported configuration command of its name")
      << QStringList() << QStringList{"cmd_5 text=A# config", "cmd_5 text=B#"}
      << QStringList{"cmd_5=A# config", "cmd_5(1)=B#"};
  QTest::newRow("same name and text: left out")
      << QStringList{"X text=A#"} << QStringList{"X text=A#"} << QStringList{"X=A#"};
  // The stored X(1) is removed and the configuration command goes to the end, not into the gap. X
  // and X(2) are left alone.
  QTest::newRow("a configuration command replaces its name only")
      << QStringList{"X text=A#", "X(1) text=B#", "X(2) text=C#"} << QStringList{"X(1) text=D# config"}
      << QStringList{"X=A#", "X(2)=C#", "X(1)=D# config"};
  // Numbers at and beyond the end of 64 bits, numbers the rule does not read, and unusual names: a renamed
  // command still takes a free name, never an empty one.
  QTest::newRow("two clashes next to the end of 64 bits")
      << QStringList{"A text=a#", "A(9223372036854775806) text=z#"} << QStringList{"A text=b#", "A text=c#"}
      << QStringList{"A=a#", "A(9223372036854775806)=z#", "A(9223372036854775807)=b#", "A(9223372036854775808)=c#"};
  // One past the stored number is taken by the configuration command, so the count goes on to
  // ...808. That no longer fits a signed 64-bit integer and must not wrap to a negative number.
  QTest::newRow("the next number held by a configuration command")
      << QStringList{"A text=a#", "A(9223372036854775806) text=z#", "A(9223372036854775807) text=y# config"}
      << QStringList{"A text=b#"}
      << QStringList{"A=a#", "A(9223372036854775806)=z#", "A(9223372036854775807)=y# config",
                     "A(9223372036854775808)=b#"};
  // The stored number is the largest signed 64-bit value, and the next name still counts up by
  // one.
  QTest::newRow("the end of 64 bits stored")
      << QStringList{"A text=a#", "A(9223372036854775807) text=z#"} << QStringList{"A text=b#"}
      << QStringList{"A=a#", "A(9223372036854775807)=z#", "A(9223372036854775808)=b#"};
  // Twenty digits are too many to be read as a number, so 2 is the highest copy and 3 comes next.
  QTest::newRow("a number beyond 64 bits is not read")
      << QStringList{"A text=a#", "A(99999999999999999999) text=z#", "A(2) text=y#"} << QStringList{"A text=b#"}
      << QStringList{"A=a#", "A(99999999999999999999)=z#", "A(2)=y#", "A(3)=b#"};
  // "-1" and empty brackets do not count as copy numbers, while "01" counts as 1, so the next is
  // 2.
  QTest::newRow("signs, empty brackets and leading zeros")
      << QStringList{"A text=a#", "A(-1) text=x#", "A() text=y#", "A(01) text=w#"} << QStringList{"A text=b#"}
      << QStringList{"A=a#", "A(-1)=x#", "A()=y#", "A(01)=w#", "A(2)=b#"};
  // "(4)" is copy 4 of the empty name, so the clash becomes "(5)".
  QTest::newRow("an empty name") << QStringList{" text=a#", "(4) text=x#"} << QStringList{" text=b#"}
                                 << QStringList{"=a#", "(4)=x#", "(5)=b#"};
  // The second stored name holds the long name twice, and the copy number 7 follows the inner one.
  // The search has to find it there and go on with 8.
  const QString longName = QString(QLatin1Char('a')).repeated(5000);
  QTest::newRow("a very long name") << QStringList{longName + " text=a#", longName + "(" + longName + "(7) text=x#"}
                                    << QStringList{longName + " text=b#"}
                                    << QStringList{longName + "=a#", longName + "(" + longName + "(7)=x#",
                                                   longName + "(8)=b#"};
  // The command is stored once and also reported as unchanged.
  QTest::newRow("a configuration command the store holds: unchanged")
      << QStringList{"cmd_57 text=GPS,ON,30# config"} << QStringList{"cmd_57 text=GPS,ON,30# config"}
      << QStringList{"cmd_57=GPS,ON,30# config", "unchanged: GPS,ON,30#"};
  // GPS,ON,30# was held only by cmd_57, which the import changes to 40. The device setting
  // therefore has to be sent again, and gps is not reported as unchanged.
  QTest::newRow("a text the import replaced by name is no longer held")
      << QStringList{"cmd_57 text=GPS,ON,30# config"}
      << QStringList{"cmd_57 text=GPS,ON,40# config", "gps text=GPS,ON,30# config"}
      << QStringList{"cmd_57=GPS,ON,40# config", "gps=GPS,ON,30# config"};
  // Here "old" still holds GPS,ON,30# after cmd_57 is replaced, so the text of gps does count as
  // unchanged.
  QTest::newRow("a text held twice, one copy replaced by name")
      << QStringList{"cmd_57 text=GPS,ON,30# config", "old text=GPS,ON,30# config"}
      << QStringList{"cmd_57 text=GPS,ON,40# config", "gps text=GPS,ON,30# config"}
      << QStringList{"old=GPS,ON,30# config", "cmd_57=GPS,ON,40# config", "gps=GPS,ON,30# config",
                     "unchanged: GPS,ON,30#"};
}

void TestConfigManagerSync::importMergeRule() {
  QFETCH(QStringList, stored);
  QFETCH(QStringList, imported);
  QFETCH(QStringList, merged);
  const command_list_rules::ImportMerge merge =
      command_list_rules::mergeImported(parsedList(stored), parsedList(imported));
  QStringList seen;
  // Collects each name once, so a size below that of the merged list reveals a name given twice,
  // even if a row's expected result had the same mistake.
  QSet<QString> names;
  for (const CommandConfig& c : merge.merged) {
    seen << c.name + QLatin1Char('=') + c.command + (c.isConfigCommand ? QStringLiteral(" config") : QString());
    names.insert(c.name);
  }
  for (const Json& c : merge.unchanged) seen << QStringLiteral("unchanged: ") + json::stringOr(c, "command");
  // Joined into one string so that a failure prints both results whole instead of only the first
  // entry that differs.
  QCOMPARE(seen.join(QStringLiteral(" | ")), merged.join(QStringLiteral(" | ")));
  QVERIFY2(names.size() == merge.merged.size(), qPrintable(seen.join(QStringLiteral(", "))));
}

// Custom and quick commands added offline are stored, survive the next sync and are sent by it, once; a refused
// one stays stored for the next sync.
void TestConfigManagerSync::offlineCommandsReachTheServerAtTheNextSync() {
  // Starts from a synced state, so what the later sync sends can only come from the commands added
  // offline.
  useDevice(QStringLiteral("862000000000001"));
  QCOMPARE(testsupport::await(store().syncWithServer()), QString());
  ApiConfig::instance().setOfflineMode(true);
  QCOMPARE(testsupport::await(store().addCustomCommand(syncCommand(QStringLiteral("Away"), QStringLiteral("AWAY#")))),
           QString());
  QCOMPARE(
      testsupport::await(store().addQuickCommand(syncCommand(QStringLiteral("Quick away"), QStringLiteral("QA#")))),
      QString());
  // Already on the server: the sync recognises it and does not send it again.
  QCOMPARE(testsupport::await(store().addQuickCommand(syncCommand(QStringLiteral("Where"), QStringLiteral("WHERE#")))),
           QString());
  ApiConfig::instance().setOfflineMode(false);
  mark();

  QCOMPARE(testsupport::await(store().syncWithServer()), QString());
  // Quick commands come first, then custom ones. Each kind asks for the list, uploads what is
  // unsent and asks again to learn the new ids.
  QCOMPARE(paths(), QStringList({"/shortcuts/list", "/shortcuts/addOrUpdate", "/shortcuts/list", "/shortcuts/list",
                                 "/shortcuts/addOrUpdate", "/shortcuts/list"}));
  // The upload is the second request, index 1; the custom one follows at index 4.
  QCOMPARE(body(1), QStringLiteral(R"({"instructionName":"Quick away","content":"QA#","type":1})"));
  QCOMPARE(body(4),
           QStringLiteral(R"({"instructionName":"Away","content":"AWAY#","type":2,"imei":"862000000000001"})"));
  // "Where" appears once: the copy added offline matched the server's command by name and text and
  // took no place of its own.
  QCOMPARE(syncedNamesOf(*store().currentQuickCommands()), QStringList({"Where", "Reboot", "Quick away"}));
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"Away"}));
  // An id on every command shows that none is left waiting for upload.
  for (const CommandConfig& c : *store().currentQuickCommands() + *store().currentCustomCommands()) QVERIFY(c.id);
  QVERIFY(readFile(store().configFilePath()).contains("\"Away\""));

  // Nothing left to send.
  mark();
  QCOMPARE(testsupport::await(store().syncWithServer()), QString());
  // One list request for each kind; without an upload there is no need for a second.
  QCOMPARE(paths(), QStringList({"/shortcuts/list", "/shortcuts/list"}));

  // Refused: reported, kept, sent again next time.
  ApiConfig::instance().setOfflineMode(true);
  QCOMPARE(testsupport::await(store().addCustomCommand(syncCommand(QStringLiteral("Later"), QStringLiteral("LATER#")))),
           QString());
  ApiConfig::instance().setOfflineMode(false);
  // The rule is used up after one request, so the second sync below gets through without removing
  // it.
  m_server.rule(Json{{"path", "/client/shortcuts/addOrUpdate"}, {"body", {{"code", 1}, {"msg", "no"}}}, {"times", 1}});
  // The result lists the names of refused commands, each followed by a comma.
  QCOMPARE(testsupport::await(store().syncWithServer()), QStringLiteral("Later,"));
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"Away", "Later"}));
  // Still without an id, which is what makes the next sync send it again.
  QVERIFY(!store().currentCustomCommands()->at(1).id);
  QCOMPARE(testsupport::await(store().syncWithServer()), QString());
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"Away", "Later"}));
  QVERIFY(store().currentCustomCommands()->at(1).id);
}

// With the server down the sync says so and the lists stay as they were.
void TestConfigManagerSync::syncFailsWhileTheServerIsDown() {
  useDevice(QStringLiteral("861234567890123"));
  QCOMPARE(testsupport::await(store().syncWithServer()), QString());
  // Copied by value, so the comparison below does not look at the store's own list.
  const CommandList custom = *store().currentCustomCommands();
  const CommandList quick = *store().currentQuickCommands();
  QVERIFY(!custom.isEmpty() && !quick.isEmpty());
  ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
  const QString error = testsupport::await(store().syncWithServer());
  // Put back before the checks, because a failed check leaves the test at once and would leave
  // later tests with a dead address.
  ApiClient::instance().updateBaseUrl(m_server.baseUrl());
  // Only the start is fixed, as the rest depends on the network error. Quick commands are synced
  // first, so they are the ones reported.
  QVERIFY2(error.startsWith(QStringLiteral("Error syncing quick commands: ")), qPrintable(error));
  QCOMPARE(*store().currentCustomCommands(), custom);
  QCOMPARE(*store().currentQuickCommands(), quick);
  // Without an IMEI the custom commands cannot be brought in step.
  useDevice(QString());
  QCOMPARE(testsupport::await(store().syncWithServer()), QStringLiteral("current device IMEI not set"));
}

void TestConfigManagerSync::configCommandWithAStoredKey() {
  // The stored command has id 55 and the key cmd_3, the same key as the one captured below.
  writeFile(QStringLiteral("korvane_configs/QS600/888_custom_commands.json"),
            R"([{"name":"cmd_3","command":"OLD#","commandKey":"cmd_3","isConfigCommand":true,"id":55}])");
  useDevice(QStringLiteral("888"));
  testsupport::DiagCapture diag;
  CommandConfig captured = syncCommand(QStringLiteral("cmd_3"), QStringLiteral("NEW#"), true);
  QCOMPARE(testsupport::await(store().addCustomCommand(captured)), QString());
  QCOMPARE(store().currentCustomCommands()->size(), 1);
  QCOMPARE(store().currentCustomCommands()->at(0).command, QStringLiteral("NEW#"));
  // Name, text and key come from the new command, but the id of the stored one survives the
  // replacement.
  QCOMPARE(store().currentCustomCommands()->at(0).id, std::optional<qint64>(55));
  QVERIFY(diag.contains(QStringLiteral("Found command with same commandKey, updating instead of adding: cmd_3")));

  ApiConfig::instance().setOfflineMode(true);
  QCOMPARE(testsupport::await(store().addCustomCommand(captured)), QString());
  QCOMPARE(store().currentCustomCommands()->size(), 2);
  QVERIFY(m_server.requests().empty());  // configuration commands never leave this computer
}

// Each row is only the answer part of a server rule; the test adds the path and how often it
// applies.
void TestConfigManagerSync::refusedAndFailedCalls_data() {
  QTest::addColumn<QByteArray>("rule");
  QTest::addColumn<QString>("expected");  // "*" for any non-empty text
  QTest::newRow("refused with a message") << QByteArray(R"({"body":{"code":500,"msg":"refused"}})") << "refused";
  // An empty message is reported as the word "null", so that the result is not mistaken for
  // success.
  QTest::newRow("refused without a message") << QByteArray(R"({"body":{"code":7,"msg":""}})") << "null";
  // The body is not JSON, so the error text is not fixed and only has to be there.
  QTest::newRow("no record") << QByteArray(R"({"status":500,"rawBody":"oops"})") << "*";
}

void TestConfigManagerSync::refusedAndFailedCalls() {
  QFETCH(QByteArray, rule);
  QFETCH(QString, expected);
  useDevice(QStringLiteral("861234567890123"));
  // The sync provides at least one custom command, which the update and the removal at index 0
  // need.
  testsupport::await(store().syncWithServer());
  const CommandList before = *store().currentCustomCommands();
  const QByteArray fileBefore = readFile(store().configFilePath());

  Json ruleJson = json::parse(rule);
  ruleJson["path"] = "/client/shortcuts/addOrUpdate";
  // One refusal each for the add, the update and the quick add that follow.
  ruleJson["times"] = 3;
  m_server.rule(ruleJson);
  const QString added =
      testsupport::await(store().addCustomCommand(syncCommand(QStringLiteral("X"), QStringLiteral("X#"))));
  const QString updated =
      testsupport::await(store().updateCustomCommand(0, syncCommand(QStringLiteral("Y"), QStringLiteral("Y#"))));
  const QString quick =
      testsupport::await(store().addQuickCommand(syncCommand(QStringLiteral("Z"), QStringLiteral("Z#"))));
  for (const QString& result : {added, updated, quick}) {
    if (expected == QLatin1String("*")) {
      QVERIFY(!result.isEmpty());
    } else {
      QCOMPARE(result, expected);
    }
  }
  // A refused edit must leave no trace in memory or on disk, otherwise the store would show
  // commands the server does not have.
  QCOMPARE(*store().currentCustomCommands(), before);
  QCOMPARE(readFile(store().configFilePath()), fileBefore);

  // A refused delete is followed by a synchronisation: the command stays, as the server keeps it.
  ruleJson["path"] = "/client/shortcuts/delete";
  ruleJson["times"] = 1;
  m_server.rule(ruleJson);
  testsupport::DiagCapture diag;
  testsupport::await(store().removeCustomCommand(0));
  QVERIFY(diag.contains(QStringLiteral("Error deleting custom command from server: ")));
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), syncedNamesOf(before));
}

// Covers the calls that stop before the server, and those that turn into a different request
// because the command has no id.
void TestConfigManagerSync::nothingIsSentWithoutAnImeiOrAnId() {
  useDevice(QString());
  QCOMPARE(testsupport::await(store().addCustomCommand(syncCommand(QStringLiteral("X"), QStringLiteral("X#")))),
           QStringLiteral("current device IMEI not set"));
  // The add is turned down before any request goes out, and nothing is stored either.
  QVERIFY(m_server.requests().empty());
  QCOMPARE(store().currentCustomCommands()->size(), 0);
  // Without an IMEI no synchronisation either: the server would hand out every device's commands.
  testsupport::await(store().syncWithServer());
  // The single request is for the quick commands, which need no IMEI.
  QCOMPARE(paths(), QStringList({"/shortcuts/list"}));

  // A command the server never held: the edit is kept and the command goes to the server as a new one.
  writeFile(QStringLiteral("korvane_configs/QS600/999_custom_commands.json"), R"([{"name":"local only"}])");
  useDevice(QStringLiteral("999"));
  // Clears the record of the sync above. The mark is still 0, so the update's first request
  // becomes index 0.
  m_server.reset();
  testsupport::DiagCapture diag;
  QCOMPARE(
      testsupport::await(store().updateCustomCommand(0, syncCommand(QStringLiteral("renamed"), QStringLiteral("R#")))),
      QString());
  QVERIFY(diag.contains(QStringLiteral("Updated command missing ID, uploading it as a new command")));
  QCOMPARE(paths(), QStringList({"/shortcuts/addOrUpdate", "/shortcuts/list"}));
  QCOMPARE(body(0), QStringLiteral(R"({"instructionName":"renamed","content":"R#","type":2,"imei":"999"})"));
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"renamed"}));
  QVERIFY(store().currentCustomCommands()->at(0).id);

  // Removing a command the server never held is a local change; nothing is deleted on the server.
  ApiConfig::instance().setOfflineMode(true);
  QCOMPARE(testsupport::await(store().addCustomCommand(syncCommand(QStringLiteral("gone soon"), QStringLiteral("G#")))),
           QString());
  ApiConfig::instance().setOfflineMode(false);
  mark();
  // "gone soon" was added last and so stands at index 1, behind "renamed".
  testsupport::await(store().removeCustomCommand(1));
  // No delete request appears; the list request alone brings the store in step again.
  QCOMPARE(paths(), QStringList({"/shortcuts/list"}));
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"renamed"}));
}

// Shows that adds still reach memory and file while the server sees nothing; cleanup switches back
// online.
void TestConfigManagerSync::offlineReachesNoServer() {
  useDevice(QStringLiteral("861234567890123"));
  ApiConfig::instance().setOfflineMode(true);
  testsupport::DiagCapture diag;
  QCOMPARE(testsupport::await(store().addCustomCommand(syncCommand(QStringLiteral("Off"), QStringLiteral("OFF#")))),
           QString());
  QCOMPARE(testsupport::await(store().addQuickCommand(syncCommand(QStringLiteral("Off"), QStringLiteral("OFF#")))),
           QString());
  testsupport::await(store().syncWithServer());
  QVERIFY(diag.contains(QStringLiteral("Skipping server sync in offline mode")));
  QVERIFY(m_server.requests().empty());
  QCOMPARE(store().currentCustomCommands()->last().name, QStringLiteral("Off"));
  QVERIFY(readFile(store().configFilePath()).contains("\"Off\""));
}

void TestConfigManagerSync::importFiltersRenamesAndRecordsUnchanged() {
  // Stored: a/A#, b/B#, configuration cmd_1/Z#. Imported: a/A# (same), b/B2# (other text), cmd_1/Z# (unchanged).
  writeFile(QStringLiteral("korvane_configs/QS600/555_custom_commands.json"),
            R"([{"name":"a","command":"A#"},{"name":"b","command":"B#"},)"
            R"({"name":"cmd_1","command":"Z#","isConfigCommand":true,"commandKey":"cmd_1"}])");
  useDevice(QStringLiteral("555"));
  writeFile(QStringLiteral("import.json"),
            R"({"meta":{"name":"f"},"commands":[{"name":"a","command":"A#"},{"name":"b","command":"B2#"},)"
            R"({"name":"cmd_1","command":"Z#","isConfigCommand":true,"commandKey":"cmd_1"}]})");
  ApiConfig::instance().setOfflineMode(true);
  // Cleared first, so that a value found after the import can only come from it.
  store().setUnchangedImportedConfigCommands(std::nullopt);
  // Created after useDevice, so changes made by the device switch are not counted.
  QSignalSpy changed(&store(), &ConfigManager::changed);

  // The message reports one filtered duplicate, a/A#. The unchanged cmd_1 is a configuration
  // command and does not add to that number.
  QCOMPARE(testsupport::await(store().importCustomCommands(QStringLiteral("import.json"))),
           QStringLiteral("导入成功，过滤了") + QStringLiteral("1") + QStringLiteral("个重复指令"));
  // The stored configuration command stays; the imported one waits for the device (unchanged here).
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"a", "b", "cmd_1", "b(1)"}));
  QCOMPARE(store().currentCustomCommands()->at(3).command, QStringLiteral("B2#"));
  QVERIFY(store().importedConfigCommands());
  QCOMPARE(syncedNamesOf(*store().importedConfigCommands()), QStringList({"cmd_1"}));
  for (const CommandConfig& c : *store().currentCustomCommands()) QCOMPARE(c.deviceModelCode, kSyncModel);
  QVERIFY(store().unchangedImportedConfigCommands());
  QCOMPARE(store().unchangedImportedConfigCommands()->size(), 1);
  QCOMPARE(json::stringOr(store().unchangedImportedConfigCommands()->at(0), "command"), QStringLiteral("Z#"));
  // a, b, cmd_1 and the renamed b(1); the waiting configuration command does not add a fifth.
  QCOMPARE(json::parse(readFile(store().configFilePath())).size(), 4u);
  QCOMPARE(changed.count(), 1);
  QVERIFY(m_server.requests().empty());
  QVERIFY(store().checkImportedConfigCommands());

  // The message says that the file does not exist.
  QCOMPARE(testsupport::await(store().importCustomCommands(QStringLiteral("missing.json"))),
           QStringLiteral("文件不存在"));
}

// The second column is a piece of text the error has to contain, so the message points at what is
// wrong with the file.
void TestConfigManagerSync::importRefusesWhatIsNoCommandList_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("naming");
  QTest::newRow("object without meta") << QByteArray(R"({"commands":[{"name":"x"}]})") << "Map";
  QTest::newRow("meta not an object") << QByteArray(R"({"meta":"m","commands":[{"name":"x"}]})") << "meta";
  QTest::newRow("not JSON") << QByteArray("[{") << "not valid JSON";
  // The first element is valid, but an id given as text in the second one refuses the whole file.
  QTest::newRow("bad element") << QByteArray(R"([{"name":"x"},{"id":"1"}])") << "\"id\"";
}

void TestConfigManagerSync::importRefusesWhatIsNoCommandList() {
  QFETCH(QByteArray, content);
  QFETCH(QString, naming);
  useDevice(QStringLiteral("861234567890123"));
  const CommandList before = *store().currentCustomCommands();
  const QByteArray fileBefore = readFile(store().configFilePath());
  writeFile(QStringLiteral("bad_import.json"), content);
  const QString result = testsupport::await(store().importCustomCommands(QStringLiteral("bad_import.json")));
  QVERIFY2(result.contains(naming), qPrintable(result));
  // Nothing is taken over in part: list, file and server are as they were before the import.
  QCOMPARE(*store().currentCustomCommands(), before);
  QCOMPARE(readFile(store().configFilePath()), fileBefore);
  QVERIFY(m_server.requests().empty());
}

// The server is reachable here; the lack of an IMEI alone keeps the command local, and the import
// still reports success.
void TestConfigManagerSync::importWithoutAnImeiPushesNothing() {
  useDevice(QString());
  writeFile(QStringLiteral("plain.json"), R"([{"name":"p","command":"P#"}])");
  QCOMPARE(testsupport::await(store().importCustomCommands(QStringLiteral("plain.json"))),
           QStringLiteral("导入成功，过滤了0个重复指令"));
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"p"}));
  QVERIFY(m_server.requests().empty());
}

void TestConfigManagerSync::importUploadsCommandsTheServerLost() {
  // The server does not know id 999, so the command looks as if it had been deleted there.
  writeFile(QStringLiteral("korvane_configs/QS600/444_custom_commands.json"),
            R"([{"name":"gone","command":"G#","id":999}])");
  useDevice(QStringLiteral("444"));
  writeFile(QStringLiteral("same.json"), R"([{"name":"gone","command":"G#"}])");
  // The imported command equals the stored one and is filtered, yet it still leads to an upload. A
  // plain sync would drop a command whose id the server lacks, as the mergeRule row with D shows.
  QCOMPARE(testsupport::await(store().importCustomCommands(QStringLiteral("same.json"))),
           QStringLiteral("导入成功，过滤了1个重复指令"));
  QCOMPARE(paths(), QStringList({"/shortcuts/list", "/shortcuts/addOrUpdate", "/shortcuts/list"}));
  // The old id is not sent, so the server creates the command anew.
  QCOMPARE(body(1), QStringLiteral(R"({"instructionName":"gone","content":"G#","type":2,"imei":"444"})"));
  QCOMPARE(store().currentCustomCommands()->size(), 1);
  const auto id = store().currentCustomCommands()->at(0).id;
  // The id the server just gave has replaced 999.
  QVERIFY(id && *id != 999);
}

void TestConfigManagerSync::importReportsRefusedUploads() {
  writeFile(QStringLiteral("korvane_configs/QS600/333_custom_commands.json"), "[]");
  useDevice(QStringLiteral("333"));
  // Two refusals, one for each imported command.
  m_server.rule(Json{{"path", "/client/shortcuts/addOrUpdate"}, {"body", {{"code", 1}, {"msg", "no"}}}, {"times", 2}});
  writeFile(QStringLiteral("two.json"), R"([{"name":"n1","command":"N1#"},{"name":"n2","command":"N2#"}])");
  // The names of the refused commands take the place of the success message. The commands are kept
  // all the same, in memory and in the file.
  QCOMPARE(testsupport::await(store().importCustomCommands(QStringLiteral("two.json"))), QStringLiteral("n1,n2,"));
  QCOMPARE(syncedNamesOf(*store().currentCustomCommands()), QStringList({"n1", "n2"}));
  QVERIFY(readFile(store().configFilePath()).contains("\"n2\""));
}

// The stored configuration commands are what the device holds: an import's configuration commands wait until the
// device accepts each (recordImportedConfigCommand, which the sidebar's apply calls); one it never accepts is never
// stored, and the device's own stays.
void TestConfigManagerSync::importedConfigurationWaitsForTheDevice() {
  writeFile(QStringLiteral("korvane_configs/QS600/556_custom_commands.json"),
            R"([{"name":"cmd_61","command":"APN,cmnet#","isConfigCommand":true,"commandKey":"cmd_61"},)"
            R"({"name":"cmd_58","command":"LED,1#","isConfigCommand":true,"commandKey":"cmd_58"},)"
            R"({"name":"p","command":"P#"}])");
  useDevice(QStringLiteral("556"));
  // The first command has no key and can meet the stored cmd_61 only through its name; gps has a
  // name and a key the store does not hold.
  writeFile(QStringLiteral("import_config.json"),
            R"({"meta":{"name":"f"},"commands":[{"name":"cmd_61","command":"APN,iotnet#","isConfigCommand":true},)"
            R"({"name":"gps","command":"GPS,ON,20#","isConfigCommand":true,"commandKey":"cmd_57"},)"
            R"({"name":"q","command":"Q#"}]})");
  ApiConfig::instance().setOfflineMode(true);
  const auto online = qScopeGuard([] { ApiConfig::instance().setOfflineMode(false); });
  const auto texts = [](const CommandList& commands) {
    QStringList out;
    for (const CommandConfig& c : commands) out << c.command;
    return out;
  };
  QCOMPARE(testsupport::await(store().importCustomCommands(QStringLiteral("import_config.json"))),
           QStringLiteral("导入成功，过滤了0个重复指令"));
  // Only the ordinary Q# is added at once. APN,cmnet# stays, as it is what the device still has.
  QCOMPARE(texts(*store().currentCustomCommands()), QStringList({"APN,cmnet#", "LED,1#", "P#", "Q#"}));
  QVERIFY(readFile(store().configFilePath()).contains("APN,cmnet#"));
  QVERIFY(!readFile(store().configFilePath()).contains("iotnet"));
  // Held as a copy, because the commands are recorded from it one by one while the store changes.
  const std::optional<CommandList> imported = store().importedConfigCommands();
  QVERIFY(imported);
  QCOMPARE(texts(*imported), QStringList({"APN,iotnet#", "GPS,ON,20#"}));
  for (const CommandConfig& c : *imported) QCOMPARE(c.deviceModelCode, kSyncModel);
  // What the apply sends: the stored ones the import does not replace by name, then the imported ones.
  QCOMPARE(texts(command_list_rules::configCommandsToApply(*store().currentCustomCommands(), imported)),
           QStringList({"LED,1#", "APN,iotnet#", "GPS,ON,20#"}));
  // Without an import only the stored configuration commands are sent; P# and Q# are ordinary and
  // left out.
  QCOMPARE(texts(command_list_rules::configCommandsToApply(*store().currentCustomCommands(), std::nullopt)),
           QStringList({"APN,cmnet#", "LED,1#"}));

  // The device took the GPS command and refused the APN one.
  QCOMPARE(store().recordImportedConfigCommand(imported->at(1)), QString());
  QCOMPARE(texts(*store().currentCustomCommands()), QStringList({"APN,cmnet#", "LED,1#", "P#", "Q#", "GPS,ON,20#"}));
  // Had it taken the APN, that would replace the stored command of its name; a command of a stored key replaces
  // that setting's command.
  QCOMPARE(store().recordImportedConfigCommand(imported->at(0)), QString());
  CommandConfig led = syncCommand(QStringLiteral("light"), QStringLiteral("LED,0#"), true);
  // syncCommand made "light" the key as well. With cmd_58 the command matches the stored LED,1# by
  // key although the names differ.
  led.commandKey = QStringLiteral("cmd_58");
  QCOMPARE(store().recordImportedConfigCommand(led), QString());
  // Both replaced commands left their places and their successors were appended in the order
  // recorded, so P# now leads the list.
  QCOMPARE(texts(*store().currentCustomCommands()), QStringList({"P#", "Q#", "GPS,ON,20#", "APN,iotnet#", "LED,0#"}));
  QCOMPARE(json::parse(readFile(store().configFilePath())).size(), 5u);

  // An import that fails hands no configuration on.
  QCOMPARE(testsupport::await(store().importCustomCommands(QStringLiteral("missing.json"))),
           QStringLiteral("文件不存在"));
  // The commands of the earlier successful import are gone too, so a later apply cannot send them
  // by mistake.
  QVERIFY(!store().importedConfigCommands());
}

// Supplies the program's entry point. The .moc include has to follow because the Q_OBJECT class is
// defined in this source file and not in a header.
KORVANE_TEST_MAIN(TestConfigManagerSync)
#include "test_config_manager_sync.moc"
