// The configuration page on a configuration file instead of a device: the file's commands into the form, every
// edit written at once, and the explicit save that publishes the file (working copy, new file, cloud file).
// Runs in the test's own working directory against the fake server.
#include <QDir>
#include <QFileInfo>

#include "config_page_fixture.h"
#include "core/apply/config_command_plan.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_file_commands.h"
#include "core/config/config_file_manager.h"
#include "support/test_files.h"

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A model only these tests know, served by a rule: one instruction type (1) whose instructions show each
// reading rule.
const QString kFileModel = QStringLiteral("FM1");

Json param(int id, int sort, const char* type, std::optional<std::string> defaultVal, Json options = nullptr) {
  Json p = {{"id", id}, {"sort", sort}, {"type", type}, {"name", "p" + std::to_string(id)}, {"paramItemVO", options}};
  if (defaultVal) p["defaultVal"] = *defaultVal;
  return p;
}

Json option(const char* value, const char* name, int sort) {
  return {{"value", value}, {"name", name}, {"sort", sort}};
}

Json instruction(int id, const char* content, Json params) {
  return {{"id", id},
          {"content", content},
          {"name", "i" + std::to_string(id)},
          {"params", std::move(params)},
          {"typeId", "1"},
          {"sort", id},
          {"waitRespond", 1},
          {"showQueryCmd", 1},
          {"executeFlag", "OK"}};
}

Json fm1Instructions() {
  // A switch's choice of sort 1 is what "on" sends, sort 2 what "off" sends.
  const Json onOff = Json::array({option("ON", "On", 1), option("OFF", "Off", 2)});
  return Json::array({
      instruction(901, "CMD,{0},{1},{2}#",
                  {param(11, 1, "switch", "OFF", onOff), param(12, 2, "input", "5"), param(13, 3, "input", "6")}),
      instruction(902, "SW,{0}#", {param(21, 1, "switch", "ON", onOff)}),
      // The list order differs from the sorts: placeholder j still takes parameter j of the list.
      instruction(903, "P,{0},{1}#", {param(31, 2, "input", "a"), param(32, 1, "input", "b")}),
      instruction(904, "CK,{0}#",
                  {param(41, 1, "checkbox", "1",
                         {option("1", "Ignition", 1), option("2", "Motion", 2), option("3", "SOS", 3)})}),
      instruction(905, "IN,{0}#", {param(51, 1, "input", std::nullopt)}),
      instruction(906, "MODE,{0}#", {param(61, 1, "radio", "1", {option("1", "Eco", 1), option("2", "Sport", 2)})}),
      instruction(907, "T,{0},{1}", {param(71, 1, "input", "x"), param(72, 2, "input", "y")}),
      instruction(908, "Q,{0}#", Json::array()),
  });
}

// A second model of these tests: check boxes first, in the middle, last and two in one command, from the page
// value fixtures, and a switch whose server lists Off (sort 1, value 0) before On (sort 2, value 1).
const QString kTicksModel = QStringLiteral("FM2");

Json ticksModelInstructions() {
  QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/config/value_instructions.json")));
  const Json all = file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()) : Json::object();
  Json list = Json::array();
  for (const char* name : {"ticksFirst", "ticksMiddle", "ticksLast", "twoBoxes"}) {
    Json one = all.value(name, Json::object());
    one["typeId"] = "1";
    list.push_back(one);
  }
  const Json offFirst = Json::array({option("0", "Off", 1), option("1", "On", 2)});
  Json limit = param(9212, 2, "input", "120");
  limit["unit"] = "km/h";
  list.push_back(instruction(921, "SPEED,{0},{1}#", {param(9211, 1, "switch", "0", offFirst), limit}));
  return list;
}

Json command(const std::string& name, const std::string& text, bool config) {
  return {{"name", name}, {"command", text}, {"isConfigCommand", config}, {"commandKey", config ? Json(name) : Json()}};
}

QByteArray fileOf(const Json& commands) {
  const Json meta = {{"name", "work.json"},
                     {"description", ""},
                     {"modelCode", kFileModel.toStdString()},
                     {"imei", ""},
                     {"createtimestamp", "2025-01-01"}};
  return json::dumpIndented(Json{{"meta", meta}, {"commands", commands}});
}

Json commandsIn(const QString& path) { return json::parse(readFile(path)).value("commands", Json::array()); }

// The command text stored under name, or "<none>".
QString storedText(const QString& path, const std::string& name) {
  for (const Json& entry : commandsIn(path)) {
    if (json::stringOr(entry, "name") == QString::fromStdString(name)) return json::stringOr(entry, "command");
  }
  return QStringLiteral("<none>");
}

bool isTwoSpaceJson(const QByteArray& bytes) { return bytes == json::dumpIndented(json::parse(bytes)); }

}  // namespace

class TestConfigFileMode : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_world.setUp());
    connect(&m_world.toasts, &ToastNotificationManager::toastCreated, this, [this](const QString& identity) {
      for (const ToastNotificationManager::Shown& shown : m_world.toasts.shown()) {
        if (shown.identity == identity) m_toasts << toastTypeText(shown.data.toastType()) + ": " + shown.data.message();
      }
    });
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
  }
  void cleanupTestCase() { m_world.tearDown(); }

  void init() {
    m_world.server.reset();
    m_world.server.rule(Json{{"path", "/client/instruction/detail/" + kFileModel.toStdString()},
                             {"body", {{"code", 0}, {"data", fm1Instructions()}}},
                             {"times", -1}});
    m_world.server.rule(Json{{"path", "/client/instruction/detail/" + kTicksModel.toStdString()},
                             {"body", {{"code", 0}, {"data", ticksModelInstructions()}}},
                             {"times", -1}});
    QDir(QStringLiteral("configs")).removeRecursively();
    QDir(QStringLiteral("temp")).removeRecursively();
    useModel(kFileModel, {1});
    m_world.device.setIsConfigFileMode(true);
    m_world.flags.resetConfigFlags();
    m_world.flags.setHasInitialQuery(false);
    m_world.flags.setHasModConfigChanged(false);
    for (const ToastData& toast : QList<ToastData>(m_world.toasts.toasts())) m_world.toasts.removeToast(toast);
    m_toasts.clear();
  }

  // Stored command texts into values by their instruction's template, or skipped.
  void storedCommandsIntoValues_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("values");
    QTest::newRow("fits the template") << "cmd_901"
                                       << "CMD,ON,7,8#"
                                       << QByteArray(R"({"cmd_901_11":"ON","cmd_901_12":"7","cmd_901_13":"8"})");
    QTest::newRow("OFF# is filled up with commas")
        << "cmd_901"
        << "CMD,OFF#" << QByteArray(R"({"cmd_901_11":"OFF","cmd_901_12":"","cmd_901_13":""})");
    QTest::newRow("OFF rule without a trailing literal")
        << "cmd_907"
        << "T,OFF" << QByteArray(R"({"cmd_907_71":"OFF","cmd_907_72":""})");
    // Filling the template put the value of sort 1 (parameter 32) at {0}: it is read back there, whatever the
    // list's order.
    QTest::newRow("placeholder N takes the parameter of sort N + 1, as filling gave it")
        << "cmd_903"
        << "P,first,second#" << QByteArray(R"({"cmd_903_32":"first","cmd_903_31":"second"})");
    QTest::newRow("no parameter: the placeholder's own text") << "cmd_908"
                                                              << "Q,7#" << QByteArray(R"({"cmd_908_0":"7"})");
    // The device acts on the text: a command is read by its text wherever the file keeps it.
    QTest::newRow("a name without cmd_ and digits: read by its text")
        << "server"
        << "CMD,ON,1,2#" << QByteArray(R"({"cmd_901_11":"ON","cmd_901_12":"1","cmd_901_13":"2"})");
    QTest::newRow("an instruction the model does not have: read by its text")
        << "cmd_999"
        << "CMD,ON,1,2#" << QByteArray(R"({"cmd_901_11":"ON","cmd_901_12":"1","cmd_901_13":"2"})");
    QTest::newRow("a text that fits in none of the three ways") << "cmd_902"
                                                                << "OTHER,1#" << QByteArray("{}");
    QTest::newRow("a bare command word under another key sets nothing") << "cmd_21"
                                                                        << "CMD#" << QByteArray("{}");
  }
  void storedCommandsIntoValues() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QByteArray, values);
    const auto page = loadedPage(fileOf(Json::array({command("cmd_902", "SW,1#", true)})));
    CommandConfig stored;
    stored.name = name;
    stored.command = text;
    stored.isConfigCommand = true;
    QCOMPARE(json::dump(page->parseCommandsToFormValues({stored})), json::dump(json::parse(values)));
  }

  // What the form shows for a stored text (or for a parameter the file does not cover).
  void valuesShownInTheForm_data() {
    QTest::addColumn<QString>("stored");  // name=text of the file's one configuration command
    QTest::addColumn<QString>("paramId");
    QTest::addColumn<QByteArray>("value");   // in formValues and the baseline
    QTest::addColumn<QString>("itemValue");  // the form item's text
    for (const char* on : {"1", "ON", "on", "TRUE"}) {
      QTest::addRow("switch %s shows on", on)
          << QStringLiteral("cmd_902=SW,%1#").arg(on) << "21" << QByteArray(R"("true")") << "true";
    }
    for (const char* off : {"0", "OFF", "yes"}) {
      QTest::addRow("switch %s shows off", off)
          << QStringLiteral("cmd_902=SW,%1#").arg(off) << "21" << QByteArray(R"("false")") << "false";
    }
    QTest::newRow("switch absent follows its default ON") << "cmd_903=P,a,b#"
                                                          << "21" << QByteArray(R"("true")") << "true";
    QTest::newRow("CMD,OFF#: the switch off") << "cmd_901=CMD,OFF#"
                                              << "11" << QByteArray(R"("false")") << "false";
    QTest::newRow("CMD,OFF#: the second value empty") << "cmd_901=CMD,OFF#"
                                                      << "12" << QByteArray(R"("")") << "";
    QTest::newRow("CMD,OFF#: the third value empty") << "cmd_901=CMD,OFF#"
                                                     << "13" << QByteArray(R"("")") << "";
    QTest::newRow("check boxes 1,3 by value") << "cmd_904=CK,1,3#"
                                              << "41" << QByteArray(R"(["Ignition","SOS"])") << "Ignition,SOS";
    QTest::newRow("a single check box reads as its choice") << "cmd_904=CK,3#"
                                                            << "41" << QByteArray(R"(["SOS"])") << "SOS";
    QTest::newRow("input not covered, no default: empty, not null") << "cmd_902=SW,1#"
                                                                    << "51" << QByteArray(R"("")") << "";
    QTest::newRow("input not covered: its default") << "cmd_902=SW,1#"
                                                    << "71" << QByteArray(R"("x")") << "x";
    QTest::newRow("radio by value") << "cmd_906=MODE,2#"
                                    << "61" << QByteArray(R"("Sport")") << "Sport";
    QTest::newRow("radio empty: the first option") << "cmd_906=MODE,#"
                                                   << "61" << QByteArray(R"("Eco")") << "Eco";
  }
  void valuesShownInTheForm() {
    QFETCH(QString, stored);
    QFETCH(QString, paramId);
    QFETCH(QByteArray, value);
    QFETCH(QString, itemValue);
    const QStringList parts = stored.split(QLatin1Char('='));
    const auto page = loadedPage(fileOf(Json::array({command(parts[0].toStdString(), parts[1].toStdString(), true)})));
    QCOMPARE(json::dump(page->formValues().value(itemOf(*page, paramId).id.toStdString(), Json("<absent>"))),
             json::dump(json::parse(value)));
    QCOMPARE(json::dump(page->baselineValues()), json::dump(page->formValues()));
    QCOMPARE(itemOf(*page, paramId).value, itemValue);
  }

  // The form waits for the file's values: shown before them, while every type's instructions are still fetched,
  // it would take edits over blanks and write them into the file. A reload meanwhile (the form's refresh, a
  // group shown again) waits for the same fetch.
  void formWaitsForTheFileValues_data() {
    QTest::addColumn<bool>("reloaded");
    QTest::newRow("first show") << false;
    QTest::newRow("reloaded while every type's instructions are fetched") << true;
  }
  void formWaitsForTheFileValues() {
    QFETCH(bool, reloaded);
    const QByteArray content = fileOf(Json::array({command("cmd_901", "CMD,ON,5,6#", true)}));
    const Json expected = loadedPage(content)->formValues();
    QVERIFY(!expected.empty());
    m_world.flags.setHasInitialQuery(false);
    // The instructions come slowly: the type's first, then every type's.
    m_world.server.reset();
    m_world.server.rule(Json{{"path", "/client/instruction/detail/" + kFileModel.toStdString()},
                             {"body", {{"code", 0}, {"data", fm1Instructions()}}},
                             {"delayMs", 300},
                             {"times", -1}});
    m_world.device.setConfigFile(m_file);
    BaseConfigPageState page(m_world.services(), QStringLiteral("Network"), 1);
    QStringList early;
    connect(&page, &BaseConfigPageState::changed, this, [&] {
      if (!page.isLoading() && !page.sections()->isEmpty() && page.formValues() != expected)
        early << QStringLiteral("form shown with %1").arg(json::dump(page.formValues()));
    });
    QCoro::Task<bool> first = page._loadData(false);
    if (reloaded) {
      QTRY_VERIFY_WITH_TIMEOUT(m_world.flags.hasInitialQuery(), testsupport::kAwaitTimeoutMs);
      QVERIFY(testsupport::await(page._loadData(false)));
    }
    testsupport::await(std::move(first));
    QVERIFY2(early.isEmpty(), qPrintable(early.join(QStringLiteral("; "))));
    QVERIFY(!page.isLoading());
    QCOMPARE(json::dump(page.formValues()), json::dump(expected));
  }

  // Every shape in which a file holds a command that the form's instruction sets: the form shows the value the
  // device ends at (of several copies, the one an apply sends last), an edit leaves exactly one command for the
  // instruction, with the form's values, and the commands no form shows are named and still sent.
  void formShowsWhatTheFileSends_data() {
    QTest::addColumn<QByteArray>("commands");  // the file's "commands"
    QTest::addColumn<QString>("shown");        // cmd_901_12 in the form
    QTest::addColumn<QStringList>("unshown");  // the configuration commands no form shows (earlier copies too)
    QTest::addColumn<QStringList>("kept");     // further texts an apply still sends after the edit
    const auto file = [](const std::vector<Json>& entries) {
      Json list = Json::array();
      for (const Json& entry : entries) list.push_back(entry);
      return QByteArray::fromStdString(list.dump());
    };
    const auto at = [](Json entry, int sort) {
      entry["sort"] = sort;
      return entry;
    };
    const Json own = command("cmd_901", "CMD,ON,7,8#", true);
    QTest::newRow("its own key") << file({own}) << "7" << QStringList() << QStringList();
    QTest::newRow("another instruction's key")
        << file({command("cmd_21", "CMD,ON,7,8#", true)}) << "7" << QStringList() << QStringList();
    QTest::newRow("a name without a key")
        << file({command("Cmd", "CMD,ON,7,8#", true)}) << "7" << QStringList() << QStringList();
    QTest::newRow("small letters") << file({command("cmd_901", "cmd,on,7,8#", true)}) << "7" << QStringList()
                                   << QStringList();
    QTest::newRow("a key with a leading zero")
        << file({command("cmd_0901", "CMD,ON,7,8#", true)}) << "7" << QStringList() << QStringList();
    QTest::newRow("two copies under one key: the later is sent last")
        << file({command("cmd_901", "CMD,ON,1,2#", true), own}) << "7" << QStringList{"CMD,ON,1,2#"} << QStringList();
    QTest::newRow("a copy without a sort is sent after a sorted one")
        << file({command("cmd_21", "CMD,ON,7,8#", true), at(command("cmd_901", "CMD,ON,1,2#", true), 1)}) << "7"
        << QStringList{"CMD,ON,1,2#"} << QStringList();
    QTest::newRow("the higher sort is sent last") << file({at(own, 9), at(command("Cmd", "CMD,ON,1,2#", true), 1)})
                                                  << "7" << QStringList{"CMD,ON,1,2#"} << QStringList();
    QTest::newRow("another instruction's text under this key")
        << file({command("cmd_901", "SW,OFF#", true), own}) << "7" << QStringList() << QStringList{"SW,OFF#"};
    QTest::newRow("a text no instruction takes")
        << file({own, command("cmd_21", "OTHER,1#", true), command("mine", "MINE#", false)}) << "7"
        << QStringList{"OTHER,1#"} << QStringList{"OTHER,1#", "MINE#"};
    QTest::newRow("a bare command word") << file({command("cmd_21", "CMD#", true), own}) << "7" << QStringList{"CMD#"}
                                         << QStringList{"CMD#"};
  }
  void formShowsWhatTheFileSends() {
    QFETCH(QByteArray, commands);
    QFETCH(QString, shown);
    QFETCH(QStringList, unshown);
    QFETCH(QStringList, kept);
    const auto page = loadedPage(fileOf(json::parse(commands)));
    const QString read = json::stringOr(page->formValues(), "cmd_901_12");
    QVERIFY2(read == shown, qPrintable(QStringLiteral("the form shows %1, the device ends at %2").arg(read, shown)));
    const std::optional<CommandList> stored = ConfigFileManager::instance().loadConfigCommands(kWorkingCopy);
    QVERIFY(stored);
    QStringList named;
    for (const CommandConfig& c : config_file_commands::readCommands(*stored, page->instructionsByType()).unshown)
      named << c.command;
    QCOMPARE(named, unshown);

    edit(*page, "cmd_901_12", "9");
    const QString edited = QStringLiteral("CMD,ON,9,%1#").arg(json::stringOr(page->formValues(), "cmd_901_13"));
    QString error;
    const std::optional<config_command_plan::Plan> plan = config_command_plan::fromDocument(
        json::parse(readFile(kWorkingCopy)), config_command_plan::Variant::serial, &error);
    QVERIFY2(plan, qPrintable(error));
    QStringList sent;
    for (const CommandItem& item : plan->items) sent << item.commandContent.value_or(QString());
    // What the device gets of instruction 901: the form's values, once.
    QStringList setting;
    const std::optional<CommandList> written = ConfigFileManager::instance().loadConfigCommands(kWorkingCopy);
    QVERIFY(written);
    for (const CommandConfig& c : *written) {
      const InstructionDetailVO* sets = config_file_commands::instructionOf(c, page->instructionsByType());
      if (sets && sets->id == 901) setting << c.command;
    }
    QVERIFY2(setting == QStringList{edited},
             qPrintable(QStringLiteral("after the edit the file sends %1, the form shows %2")
                            .arg(sent.join(QLatin1Char(' ')), edited)));
    QVERIFY2(sent.contains(edited), qPrintable(sent.join(QLatin1Char(' '))));
    for (const QString& text : kept) QVERIFY2(sent.contains(text), qPrintable(text + " is no longer sent"));
  }

  // A file holding custom commands only gets every instruction type's defaults before them, and the form
  // shows the defaults.
  void onlyCustomCommandsGetTheDefaultsFirst() {
    useModel(QStringLiteral("QS600"), {1, 2, 3});
    const Json customs = Json::array({command("reboot", "RESET#", false), command("note", "NOTE,1#", false)});
    const auto page = loadedPage(fileOf(customs), 1);
    const Json commands = commandsIn(kWorkingCopy);
    QStringList expectedNames;
    QList<qint64> expectedTypes;
    const Json fixture = FakeServerProcess::fixture(QStringLiteral("instructions.json"))["QS600"];
    for (const int type : {1, 2, 3}) {
      for (const Json& i : fixture) {
        if (i["typeId"] != std::to_string(type)) continue;
        expectedNames << QStringLiteral("cmd_%1").arg(i["id"].get<int>());
        expectedTypes << type;
      }
    }
    QCOMPARE(commands.size(), size_t(expectedNames.size() + 2));
    for (int i = 0; i < expectedNames.size(); ++i) {
      const Json& entry = commands[size_t(i)];
      QCOMPARE(json::stringOr(entry, "name"), expectedNames[i]);
      QCOMPARE(json::dump(entry["isConfigCommand"]), QStringLiteral("true"));
      QCOMPARE(entry["configTypeId"].get<qint64>(), expectedTypes[i]);
      QCOMPARE(json::stringOr(entry, "configType"), QStringLiteral("Network"));
    }
    QCOMPARE(json::dump(commands[size_t(expectedNames.size())]), json::dump(customs[0]));
    QCOMPARE(json::dump(commands[size_t(expectedNames.size() + 1)]), json::dump(customs[1]));
    QCOMPARE(storedText(kWorkingCopy, "cmd_503"), QStringLiteral("TIMER,30,3600#"));
    QVERIFY(isTwoSpaceJson(readFile(kWorkingCopy)));
    QCOMPARE(json::stringOr(json::parse(readFile(kWorkingCopy))["meta"], "name"), QStringLiteral("work.json"));
    // The page of type 1 shows its defaults.
    QCOMPARE(json::stringOr(page->formValues(), "cmd_501_2"), QStringLiteral("gps.example.com"));
    QCOMPARE(json::stringOr(page->formValues(), "cmd_501_3"), QStringLiteral("7700"));
  }

  void unreadableFilesLeaveTheForm_data() {
    QTest::addColumn<QByteArray>("content");  // null: no file
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("{\"meta\":");
    QTest::newRow("meta name a number") << QByteArray(R"({"meta":{"name":5},"commands":[]})");
    QTest::newRow("a configuration command of the wrong shape")
        << QByteArray(R"({"meta":{},"commands":[{"name":"cmd_902","command":7,"isConfigCommand":true}]})");
  }
  void unreadableFilesLeaveTheForm() {
    QFETCH(QByteArray, content);
    const auto page = loadedPage(content);
    QVERIFY(!page->_parseConfigFileAndUpdateUI());
    QVERIFY(page->formValues().empty());
    QCOMPARE(readFile(kWorkingCopy), content.isNull() ? QByteArray("<missing>") : content);
  }

  // A differing edit is in the file at once (two-space JSON), becomes the baseline and sets no change flag;
  // the file's other commands stay, a command the file lacked goes after its custom commands.
  void editWrittenAtOnce() {
    const Json stored = Json::array(
        {command("cmd_901", "CMD,ON,5,6#", true), command("mine", "MINE#", false), command("cmd_902", "SW,1#", true)});
    const auto page = loadedPage(fileOf(stored));
    Json form = BaseConfigPageState::_convertToCommandKeyFormat(page->formValues(), page->instructions());
    form["cmd_901_12"] = "9";
    page->_onConfigValueChanged(form);
    QCOMPARE(storedText(kWorkingCopy, "cmd_901"), QStringLiteral("CMD,ON,9,6#"));
    QCOMPARE(storedText(kWorkingCopy, "cmd_902"), QStringLiteral("SW,ON#"));
    QVERIFY(isTwoSpaceJson(readFile(kWorkingCopy)));
    const Json commands = commandsIn(kWorkingCopy);
    QCOMPARE(json::stringOr(commands[0], "name"), QStringLiteral("cmd_901"));
    QCOMPARE(json::stringOr(commands[1], "name"), QStringLiteral("cmd_902"));
    QCOMPARE(json::dump(commands[2]), json::dump(stored[1]));
    QCOMPARE(json::stringOr(commands[3], "name"), QStringLiteral("cmd_903"));
    QCOMPARE(json::stringOr(commands[0], "description"), QStringLiteral("cmd_901 auto generated"));
    QCOMPARE(json::stringOr(page->baselineValues(), "cmd_901_12"), QStringLiteral("9"));
    QVERIFY(!m_world.flags.hasConfigChanged());
    // The same values again are no edit: nothing is written (a write would miss the file and say so).
    QVERIFY(QFile::remove(kWorkingCopy));
    page->_onConfigValueChanged(form);
    QVERIFY(!QFile::exists(kWorkingCopy));
    QVERIFY(m_toasts.isEmpty());
  }

  // Ticks and switches through the editor: one edit writes the command into the file, and the file opened again
  // shows what the form held, for the check box first, in the middle and last, with no, one or several ticks, and
  // for a switch whose server lists Off first. Before, the ticks after the first moved into the next value (or the
  // last value took them), and the switch wrote its On value for off.
  void ticksAndSwitchesThroughTheFile_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("reopened");
    QTest::newRow("first: a second tick") << "EVT,1,1#"
                                          << "cmd_81_811" << QByteArray(R"(["Ignition","Motion"])") << "EVT,1,2,1#"
                                          << QByteArray(R"({"cmd_81_811":["Ignition","Motion"],"cmd_81_812":"Low"})");
    QTest::newRow("middle: every tick cleared")
        << "MID,a,1,2#"
        << "cmd_82_822" << QByteArray("[]") << "MID,a,,2#"
        << QByteArray(R"({"cmd_82_821":"a","cmd_82_822":[],"cmd_82_823":"High"})");
    QTest::newRow("middle: every tick") << "MID,a,,1#"
                                        << "cmd_82_822" << QByteArray(R"(["Ignition","Motion","SOS"])")
                                        << "MID,a,1,2,3,1#"
                                        << QByteArray(
                                               R"({"cmd_82_822":["Ignition","Motion","SOS"],"cmd_82_823":"Low"})");
    QTest::newRow("middle: the value after two ticks changed")
        << "MID,a,1,3,1#"
        << "cmd_82_823" << QByteArray(R"("High")") << "MID,a,1,3,2#"
        << QByteArray(R"({"cmd_82_822":["Ignition","SOS"],"cmd_82_823":"High"})");
    QTest::newRow("last: the value before two ticks changed")
        << "ALM,2,1,3#"
        << "cmd_83_831" << QByteArray(R"("Low")") << "ALM,1,1,3#"
        << QByteArray(R"({"cmd_83_831":"Low","cmd_83_832":["Ignition","SOS"]})");
    QTest::newRow("switch listed Off first: the limit edited keeps it on")
        << "SPEED,1,95#"
        << "cmd_921_9212" << QByteArray(R"("80")") << "SPEED,1,80#"
        << QByteArray(R"({"cmd_921_9211":"true","cmd_921_9212":"80"})");
    QTest::newRow("switch listed Off first: turned off")
        << "SPEED,1,95#"
        << "cmd_921_9211" << QByteArray("false") << "SPEED,0#" << QByteArray(R"({"cmd_921_9211":"false"})");
    // Ticks of two check boxes that cannot be told apart: not read, so an edit of that command writes nothing.
    QTest::newRow("two check boxes that cannot be told apart")
        << "DUO,1,2,3,x#"
        << "cmd_84_841" << QByteArray(R"(["SOS"])") << "DUO,1,2,3,x#"
        << QByteArray(R"({"cmd_84_841":null,"cmd_84_842":null,"cmd_84_843":null})");
  }
  void ticksAndSwitchesThroughTheFile() {
    QFETCH(QString, stored);
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(QString, written);
    QFETCH(QByteArray, reopened);
    useModel(kTicksModel, {1});
    const std::string name = "cmd_" + key.section(QLatin1Char('_'), 1, 1).toStdString();
    const auto page = loadedPage(fileOf(Json::array({command(name, stored.toStdString(), true)})));
    edit(*page, key.toUtf8().constData(), json::parse(value));
    QCOMPARE(storedText(kWorkingCopy, name), written);
    const auto again = loadedPage(readFile(kWorkingCopy));
    const Json expected = json::parse(reopened);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      QCOMPARE(
          QString::fromStdString(it.key()) + " = " + json::dump(again->formValues().value(it.key(), Json("<none>"))),
          QString::fromStdString(it.key()) + " = " + json::dump(it.value()));
    }
  }

  // An edit the file cannot take (a value its command needs has none: the file's brightness 3 is no choice) is
  // told at once, once, and leaving the editor asks until a later edit writes it.
  void editNotWrittenIsToldAtOnce() {
    const ConfigPageFixture::EnglishTexts english(m_world);
    useModel(QStringLiteral("Kqs600-Lite"), {5});
    const auto page = loadedPage(fileOf(Json::array({command("cmd_58", "LED,1,G,1,3#", true)})), 5);
    // The form reports a choice no option has as without a value.
    Json form = BaseConfigPageState::_convertToCommandKeyFormat(page->formValues(), page->instructions());
    form["cmd_58_313"] = nullptr;
    form["cmd_58_305"] = Json::array({"Ignition", "Motion"});
    page->_onConfigValueChanged(form);
    QCOMPARE(storedText(kWorkingCopy, "cmd_58"), QStringLiteral("LED,1,G,1,3#"));
    const QString told = QStringLiteral(
        "ToastType.error: Indicator light: Brightness has no value, so this setting "
        "was left out");
    QCOMPARE(m_toasts, QStringList{told});
    QVERIFY(m_file->unwrittenEdits.contains(58));
    form["cmd_58_304"] = "Red";
    page->_onConfigValueChanged(form);
    QCOMPARE(m_toasts, QStringList{told});
    form["cmd_58_313"] = "High";
    page->_onConfigValueChanged(form);
    QCOMPARE(storedText(kWorkingCopy, "cmd_58"), QStringLiteral("LED,1,R,1,2,2#"));
    QVERIFY(m_file->unwrittenEdits.isEmpty());
  }

  // A field the command needs, emptied in the editor: neither the edit's own write nor the explicit save puts an
  // empty value into the file (it keeps the command it held); the other edit is saved, and the save names the
  // instruction and the field instead of "gui_configSaved".
  void emptiedRequiredFieldIsNotSaved() {
    const ConfigPageFixture::EnglishTexts english(m_world);
    useModel(QStringLiteral("Kqs600-Lite"), {5});
    const Json stored =
        Json::array({command("cmd_57", "GPS,ON,30#", true), command("cmd_59", "SIGNAL,7,45,home,80#", true)});
    const auto page = loadedPage(fileOf(stored), 5);
    const QString origin = QStringLiteral("saved/work.json");
    m_file->originFilePath = origin;
    Json form = Json::object();
    for (auto it = page->formValues().begin(); it != page->formValues().end(); ++it) {
      if (it.key().starts_with("cmd_57_") || it.key().starts_with("cmd_59_")) form[it.key()] = it.value();
    }
    form["cmd_57_302"] = "";
    page->_onConfigValueChanged(form);
    QCOMPARE(storedText(kWorkingCopy, "cmd_57"), QStringLiteral("GPS,ON,30#"));
    QCOMPARE(m_toasts.size(), 1);
    form["cmd_59_307"] = "60";
    page->_onConfigValueChanged(form);
    testsupport::await(page->saveCurrentConfigToFile(false));
    QCOMPARE(storedText(origin, "cmd_57"), QStringLiteral("GPS,ON,30#"));
    QCOMPARE(storedText(origin, "cmd_59"), QStringLiteral("SIGNAL,7,60,home,80#"));
    const ConfigItem interval = itemOf(*page, QStringLiteral("302"));
    QString instruction;
    for (const ConfigSection& section : *page->sections()) {
      for (const ConfigItem& item : section.items) {
        if (item.id == interval.id) instruction = section.title;
      }
    }
    // Told as the edit was made, and again by the save instead of "gui_configSaved".
    const QString leftOut = QStringLiteral("ToastType.error: %1: %2 has no value, so this setting was left out")
                                .arg(instruction, interval.label);
    QCOMPARE(m_toasts, QStringList({leftOut, leftOut}));
    QDir(QStringLiteral("saved")).removeRecursively();
  }

  // A working copy of a saved file is copied over it, its folder made when missing; a save without an edit
  // writes no command and still copies.
  void workingCopyOverItsOrigin() {
    const QString origin = QStringLiteral("saved/deep/work.json");
    const auto page = loadedPage(fileOf(Json::array({command("cmd_902", "SW,1#", true)})));
    m_file->originFilePath = origin;
    const QByteArray unedited = readFile(kWorkingCopy);
    m_world.flags.setHasConfigChanged(true);
    testsupport::await(page->saveCurrentConfigToFile(false));
    QCOMPARE(readFile(kWorkingCopy), unedited);
    QCOMPARE(readFile(origin), unedited);
    QVERIFY(m_world.flags.hasModConfigChanged());
    QVERIFY(!m_world.flags.hasConfigChanged());
    QCOMPARE(m_toasts, QStringList{"ToastType.success: gui_configSaved"});

    edit(*page, "cmd_902_21", Json(false));
    QVERIFY(readFile(origin) != readFile(kWorkingCopy));
    testsupport::await(page->saveCurrentConfigToFile(false));
    QCOMPARE(readFile(origin), readFile(kWorkingCopy));
    QCOMPARE(storedText(origin, "cmd_902"), QStringLiteral("SW,OFF#"));
  }

  // A new file's first save puts it into ./configs under its own name, the second copies over that file.
  void newFileLandsInConfigs() {
    const auto page = loadedPage(fileOf(Json::array({command("cmd_902", "SW,1#", true)})));
    m_file->isNew = true;
    testsupport::await(page->saveCurrentConfigToFile(false));
    const QString saved = QStringLiteral("./configs/work.json");
    QCOMPARE(m_file->originFilePath, saved);
    QVERIFY(!m_file->isNew);
    QCOMPARE(m_file->path, kWorkingCopy);
    QCOMPARE(readFile(saved), readFile(kWorkingCopy));
    QVERIFY(m_world.flags.hasModConfigChanged());

    edit(*page, "cmd_902_21", Json(false));
    testsupport::await(page->saveCurrentConfigToFile(false));
    QCOMPARE(QDir(QStringLiteral("configs")).entryList(QDir::Files), QStringList{"work.json"});
    QCOMPARE(storedText(saved, "cmd_902"), QStringLiteral("SW,OFF#"));
    QCOMPARE(m_toasts, QStringList({"ToastType.success: gui_configSaved", "ToastType.success: gui_configSaved"}));
  }

  // A file of the new file's name appeared in ./configs since it was made: the save takes the next free
  // "(k)" name, writes it into the meta, and leaves the other files alone.
  void nameThatAppearedInConfigs() {
    writeFile(QStringLiteral("configs/work.json"), "theirs");
    writeFile(QStringLiteral("configs/work(2).json"), "theirs too");
    const auto page = loadedPage(fileOf(Json::array({command("cmd_902", "SW,1#", true)})));
    m_file->isNew = true;
    testsupport::await(page->saveCurrentConfigToFile(false));
    const QString saved = QStringLiteral("./configs/work(3).json");
    QCOMPARE(m_file->originFilePath, saved);
    QCOMPARE(readFile(QStringLiteral("configs/work.json")), QByteArray("theirs"));
    QCOMPARE(readFile(QStringLiteral("configs/work(2).json")), QByteArray("theirs too"));
    QCOMPARE(json::stringOr(json::parse(readFile(saved))["meta"], "name"), QStringLiteral("work(3).json"));
    QCOMPARE(readFile(saved), readFile(kWorkingCopy));
    QCOMPARE(storedText(saved, "cmd_902"), QStringLiteral("SW,1#"));
    QCOMPARE(m_toasts, QStringList{"ToastType.success: gui_configSaved"});
  }

  // A copy that cannot be written shows "gui_copyFileFailed" and keeps the change flag.
  void failedCopyKeepsTheFlag_data() {
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("blocker");  // a folder, or with a trailing "=" a file, in the way
    QTest::newRow("the saved file's place is taken by a folder") << "saved/work.json"
                                                                 << "saved/work.json/";
    QTest::newRow("a new file, ./configs is a file") << ""
                                                     << "configs=";
  }
  void failedCopyKeepsTheFlag() {
    QFETCH(QString, origin);
    QFETCH(QString, blocker);
    const auto page = loadedPage(fileOf(Json::array({command("cmd_902", "SW,1#", true)})));
    m_file->originFilePath = origin;
    m_file->isNew = origin.isEmpty();
    if (blocker.endsWith(QLatin1Char('=')))
      writeFile(blocker.chopped(1), "a file");
    else
      QVERIFY(QDir().mkpath(blocker));
    m_world.flags.setHasConfigChanged(true);
    testsupport::await(page->saveCurrentConfigToFile(false));
    QCOMPARE(m_toasts, QStringList{"ToastType.error: gui_copyFileFailed"});
    QVERIFY(m_world.flags.hasConfigChanged());
    QVERIFY(!m_world.flags.hasModConfigChanged());
    QCOMPARE(m_file->originFilePath, origin);
    QCOMPARE(m_file->isNew, origin.isEmpty());
    QFile::remove(QStringLiteral("configs"));
    QDir(QStringLiteral("saved")).removeRecursively();
  }

  // A cloud file: an edit writes only the local file; the explicit save uploads it under its id with its
  // name, then refreshes the file id and the "_origin" copy.
  void cloudSave() {
    const auto page = loadedPage(fileOf(Json::array({command("cmd_902", "SW,1#", true)})));
    m_file->isCloud = true;
    m_file->isTemp = false;
    m_file->id = 801;
    m_file->name = QStringLiteral("Fleet A");
    edit(*page, "cmd_902_21", Json(false));
    for (const Json& request : m_world.server.requests()) QVERIFY(request["path"] != "/client/file/upload");
    m_world.server.rule(
        Json{{"path", "/client/file/upload"}, {"body", {{"code", 0}, {"msg", "ok"}, {"data", {{"id", 9001}}}}}});
    m_world.flags.setHasConfigChanged(true);
    testsupport::await(page->saveCurrentConfigToFile(false));
    Json request;
    for (const Json& r : m_world.server.requests()) {
      if (r["path"] == "/client/file/upload") request = r;
    }
    QVERIFY(request.is_object());
    QMap<QString, QString> parts;
    for (const Json& part : request["multipart"])
      parts.insert(json::stringOr(part, "name"), json::stringOr(part, "value"));
    QCOMPARE(parts.keys(), QStringList({"file", "fileAliasName", "id"}));
    QCOMPARE(parts.value("id"), QStringLiteral("801"));
    QCOMPARE(parts.value("fileAliasName"), QStringLiteral("Fleet A"));
    QCOMPARE(parts.value("file").toUtf8(), readFile(kWorkingCopy));
    QCOMPARE(m_file->id, 9001);
    QCOMPARE(m_file->originFilePath, kWorkingCopy + QStringLiteral("_origin"));
    QCOMPARE(readFile(m_file->originFilePath), readFile(kWorkingCopy));
    QVERIFY(!m_world.flags.hasConfigChanged());
    QCOMPARE(m_toasts, QStringList{"ToastType.success: gui_configSaved"});
  }

  // A cloud update that fails or is refused shows "gui_uploadFailed", keeps the flag and the old origin.
  void refusedCloudUpdate_data() {
    QTest::addColumn<QByteArray>("rule");  // empty: no rule
    QTest::addColumn<int>("fileId");
    QTest::newRow("an id the server does not know") << QByteArray() << 777;
    QTest::newRow("refused with a code") << QByteArray(R"({"body":{"code":500,"msg":"busy","data":null}})") << 801;
    QTest::newRow("HTTP 500") << QByteArray(R"({"status":500,"rawBody":"down"})") << 801;
    QTest::newRow("connection closed") << QByteArray(R"({"close":true})") << 801;
  }
  void refusedCloudUpdate() {
    QFETCH(QByteArray, rule);
    QFETCH(int, fileId);
    const auto page = loadedPage(fileOf(Json::array({command("cmd_902", "SW,1#", true)})));
    m_file->isCloud = true;
    m_file->isTemp = false;
    m_file->id = fileId;
    m_file->originFilePath = QStringLiteral("earlier_origin");
    if (!rule.isEmpty()) {
      Json ruleJson = json::parse(rule);
      ruleJson["path"] = "/client/file/upload";
      m_world.server.rule(ruleJson);
    }
    m_world.flags.setHasConfigChanged(true);
    testsupport::await(page->saveCurrentConfigToFile(false));
    QCOMPARE(m_toasts, QStringList{"ToastType.error: gui_uploadFailed"});
    QVERIFY(m_world.flags.hasConfigChanged());
    QCOMPARE(m_file->id, fileId);
    QCOMPARE(m_file->originFilePath, QStringLiteral("earlier_origin"));
    QVERIFY(!QFile::exists(kWorkingCopy + QStringLiteral("_origin")));
  }

  // An edit is pending, but no file is in use: the error, nothing written or published.
  void saveWithoutAFile() {
    const auto page = loadedPage(fileOf(Json::array({command("cmd_902", "SW,1#", true)})));
    edit(*page, "cmd_902_21", Json(false));
    m_toasts.clear();
    m_world.device.setConfigFile(nullptr);
    testsupport::await(page->saveCurrentConfigToFile(false));
    QCOMPARE(m_toasts, QStringList{"ToastType.error: gui_configFilePathMissing"});
    QVERIFY(!QFile::exists(QStringLiteral("configs")));
  }

 private:
  void useModel(const QString& modelCode, const QList<int>& types) {
    auto device = std::make_shared<DeviceItem>();
    device->modelCode = modelCode;
    m_world.device.setCurrentDevice(device);
    CommonFlagProvider::MenuRows rows;
    for (const int type : types) rows << std::make_shared<Json>(Json{{"type", "item"}, {"id", type}});
    m_world.flags.setCacheMenu(rows);
  }

  // A page of the type in file mode on a working copy holding content (null: no file), loaded.
  std::unique_ptr<BaseConfigPageState> loadedPage(const QByteArray& content, qint64 type = 1) {
    QFile::remove(kWorkingCopy);
    if (!content.isNull()) writeFile(kWorkingCopy, content);
    m_file = std::make_shared<ConfigurationFile>();
    m_file->name = QStringLiteral("work.json");
    m_file->path = kWorkingCopy;
    m_file->isTemp = true;
    m_world.device.setConfigFile(m_file);
    auto page = std::make_unique<BaseConfigPageState>(m_world.services(),
                                                      type == 1 ? QStringLiteral("Network") : QString(), type);
    if (!testsupport::await(page->_loadData(false))) qWarning("page not loaded");
    return page;
  }

  // The form's report after one edit of the item key.
  static void edit(BaseConfigPageState& page, const char* key, const Json& value) {
    Json form = BaseConfigPageState::_convertToCommandKeyFormat(page.formValues(), page.instructions());
    form[key] = value;
    page._onConfigValueChanged(form);
  }

  static ConfigItem itemOf(const BaseConfigPageState& page, const QString& paramId) {
    for (const ConfigSection& section : *page.sections()) {
      for (const ConfigItem& item : section.items) {
        if (item.id.section(QLatin1Char('_'), 2) == paramId) return item;
      }
    }
    return ConfigItem();
  }

  const QString kWorkingCopy = QStringLiteral("temp/configs/work.json");
  ConfigPageFixture m_world;
  ConfigurationFilePtr m_file;
  QStringList m_toasts;
};

KORVANE_TEST_MAIN(TestConfigFileMode)
#include "test_config_file_mode.moc"
