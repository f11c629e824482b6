/*
 * Runs the calculator's file-backed services against real files below the current folder and
 * checks what they return, write and log. Before each test function and each data row, init
 * removes the local files and renews the services, so a test starts as on a first run and puts in
 * place the files it needs. The earlier tests cover labels, configuration, option lists and the
 * formulas of the default assets; the later ones cover the calculation records file, using
 * kRecords, makeRecord and recordsText and awaiting each save or clear. The program also acts as
 * the extra process in the test of several windows: its entry function looks at the first argument
 * and either runs a loop of saves or clears in a given folder or starts the test class.
 */
#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <chrono>
#include <ctime>

#include "core/calculator/calc_files.h"
#include "core/calculator/calc_json.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/config_service.h"
#include "core/calculator/formula_service.h"
#include "core/calculator/options_service.h"
#include "core/calculator/translation_service.h"
#include "core/startup/service_owner.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

namespace {

// Gives the bytes of a built-in asset, used as the expected value when a service should have
// copied that asset to disk. An unreadable asset ends the whole program through qFatal instead of
// failing one test, so an empty result is never compared by mistake.
QByteArray asset(const QString& path) {
  QString error;
  const QByteArray text = calc_files::readAsset(path, &error);
  if (!error.isEmpty()) qFatal("%s", qPrintable(error));
  return text;
}

// Short names for the element kinds, used only in the text that summary builds. The switch has no
// default, so a compiler that warns about unhandled enumerators points here when a kind is added.
QString typeText(UIControlType type) {
  switch (type) {
    case UIControlType::input: return QStringLiteral("input");
    case UIControlType::dropdown: return QStringLiteral("dropdown");
    case UIControlType::radio: return QStringLiteral("radio");
    case UIControlType::switch_: return QStringLiteral("switch");
    case UIControlType::comboRadioInput: return QStringLiteral("combo");
  }
  // Reached only with a value that is none of the enumerators; the empty name then shows up as a
  // mismatch in the compared summary.
  return QString();
}

// The same for the inputs inside a combo choice, which have a type of their own with four kinds: a
// combo cannot hold another combo.
QString typeText(ComboInputType type) {
  switch (type) {
    case ComboInputType::input: return QStringLiteral("input");
    case ComboInputType::dropdown: return QStringLiteral("dropdown");
    case ComboInputType::switch_: return QStringLiteral("switch");
    case ComboInputType::radio: return QStringLiteral("radio");
  }
  return QString();
}

// A mode as one line: its elements (kind, inline options, combo choices with their sub-inputs' kinds), its
// constants and its candidates ('condition'/round/showResult).
QString summary(const Mode& mode) {
  // Example: an element k of the combo kind whose choice o has a switch and a radio gives
  // "k:combo{o=switch/radio}", and a radio with one inline option gives "k:radio(1)". The whole
  // line is compared as text, so the order of elements, constants and formulas is checked along
  // with their content.
  QStringList ui;
  for (const UIElement& e : mode.ui) {
    QString text = e.id + QLatin1Char(':') + typeText(e.type);
    // An absent list adds nothing, while an empty one adds "(0)", so the two cases can be told
    // apart.
    if (e.config.options) text += QStringLiteral("(%1)").arg(e.config.options->size());
    if (e.config.comboOptions) {
      QStringList choices;
      for (const auto& [key, option] : *e.config.comboOptions) {
        QStringList inputs;
        for (const ComboInput& input : option.inputs) inputs.append(typeText(input.type));
        choices.append(key + QLatin1Char('=') + inputs.join(QLatin1Char('/')));
      }
      text += QLatin1Char('{') + choices.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    ui.append(text);
  }
  QStringList constants;
  // Constants are printed as reals, so a whole number shows its point: 3 in the file becomes
  // "n=3.0".
  for (const auto& [name, value] : mode.constants) constants.append(name + QLatin1Char('=') + calc_print::real(value));
  QStringList formulas;
  for (const auto& [name, items] : mode.formulas) {
    QStringList candidates;
    for (const FormulaItem& item : items) {
      // The condition stands in quotes so that an empty one stays visible: a candidate with only
      // an expression reads ''/2/true. A formula without candidates ends up as "Z[]".
      candidates.append(
          QStringLiteral("'%1'/%2/%3").arg(item.condition).arg(item.round).arg(item.showResult ? "true" : "false"));
    }
    formulas.append(name + QLatin1Char('[') + candidates.join(QLatin1Char(',')) + QLatin1Char(']'));
  }
  return QStringLiteral("ui ") + ui.join(QLatin1Char(',')) + QStringLiteral("; constants ") +
         constants.join(QLatin1Char(',')) + QStringLiteral("; formulas ") + formulas.join(QLatin1Char(','));
}

// Builds the one record shape the records tests share. Everything but the id, device and mode is
// fixed, including the time with its 123 milliseconds, so tests can compare against literal text
// such as "2026-12-15T09:30:05.123". Changing a default here changes what the clear calls for
// GT-100 and Periodic match.
CalculationRecord makeRecord(const QString& id, const QString& device = QStringLiteral("GT-100"),
                             const QString& mode = QStringLiteral("Periodic")) {
  CalculationRecord record;
  record.id = id;
  record.deviceName = device;
  record.modeName = mode;
  record.timestamp = QDateTime(QDate(2026, 12, 15), QTime(9, 30, 5, 123));
  record.inputValues = Json::object({{"batteryCapacity", "5000"}, {"motionSensor", true}});
  record.inputUnits = Json::object({{"batteryCapacity", "mAh"}});
  // The order of the keys matters to tests that search the file's text: "value" is followed by
  // "displayValue", which is why they can look for the number with a comma behind it.
  record.results =
      Json::object({{"batteryLifeDays", Json::object({{"value", 351.8}, {"displayValue", "352"}, {"unit", "days"}})}});
  return record;
}

// A records file of the given length with the ids "0", "1" and so on. The file lists the newest
// record first, so id 0 counts as the newest and the highest id as the oldest, the first to go
// when the list is trimmed. All of them carry the same timestamp; only their position gives the
// order.
QByteArray recordsText(int count, const QString& device = QStringLiteral("GT-100")) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(makeRecord(QString::number(i), device).toJson());
  return QByteArray::fromStdString(list.dump());
}

// Relative to the current folder, so it means the same file in a child process only after that
// process has changed to the parent's folder.
const QString kRecords = QStringLiteral("CalcConfig/data/calculation_records.json");

Json readRecordsFile() { return json::parse(testsupport::readFile(kRecords)); }

// The test program run again as one of the windows sharing the records file: "--save-records <folder> <device>
// <count>" saves that many records of the device (mode "M"); "--clear-records <folder> <device> <mode> <times>"
// clears that device and mode again and again. Exit code 0 when every operation gave true.
QCoro::Task<bool> saveMany(QString device, int count) {
  // The device is a by-value parameter because this is a coroutine: a reference could outlive its
  // argument while the body is suspended at a co_await.
  CalculationRecordService& records = CalculationRecordService::getInstance();
  bool all = true;
  for (int i = 0; i < count; ++i) {
    // The ids are the device and a running number, A0 to A499 for 500 records of A. The test that
    // starts this process takes the number back out of the id to check the order.
    const bool saved =
        co_await records.saveRecord(makeRecord(device + QString::number(i), device, QStringLiteral("M")));
    // The save is awaited in a statement of its own, before the &&. Written inside that
    // expression, it would be skipped after the first failure and the remaining records would
    // never be saved.
    all = all && saved;
  }
  co_return all;
}

QCoro::Task<bool> clearMany(QString device, QString mode, int times) {
  CalculationRecordService& records = CalculationRecordService::getInstance();
  bool all = true;
  for (int i = 0; i < times; ++i) {
    const bool cleared = co_await records.clearRecordsByDeviceAndMode(device, mode);
    all = all && cleared;
    // The pause spreads the clears out, so they fall between the saves of the other processes
    // instead of all running at the start. It is real time: 25 rounds take at least half a second.
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  }
  co_return all;
}

// Positions in the arguments: 1 is the operation, 2 the folder and 3 the device. Then come the
// count for a save, or the mode and the number of times for a clear. Nothing checks how many were
// given, so the caller has to pass them all.
int recordWindowMain(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Has to come before initInstance, because the service finds its file from the current folder.
  // In the other order this process would work on a different file from the other windows.
  QDir::setCurrent(args.at(2));
  clock_source::setTimeScale(0.001);
  CalculationRecordService::initInstance();
  // The wait limit is smaller than the 150000 ms the parent test gives the process, so that a
  // stuck operation can end here with exit code 1 before the parent gives up.
  const bool ok = args.at(1) == QLatin1String("--save-records")
                      ? testsupport::await(saveMany(args.at(3), args.at(4).toInt()), 120000)
                      : testsupport::await(clearMany(args.at(3), args.at(4), args.at(5).toInt()), 120000);
  // The service is released while the application object still exists, since app is destroyed only
  // when this function returns.
  CalculationRecordService::freeInstance();
  return ok ? 0 : 1;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared; a slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row. A failing QVERIFY
// or QCOMPARE returns from the slot at once, so anything that must be undone in every case belongs
// in init or in a scope guard, not at the end of a test.
class TestCalculatorFiles : public QObject {
  Q_OBJECT
 private slots:
  // Runs once, before the first test. The child processes do not pass through here, so
  // recordWindowMain sets the same scale itself.
  void initTestCase() { clock_source::setTimeScale(0.001); }

  // CalcConfig is removed both as a folder and as a file, because the fallback test puts a plain
  // file in its place. That test also leaves calculation_records.json in the current folder, hence
  // the third removal.
  void init() {
    QDir(QStringLiteral("CalcConfig")).removeRecursively();
    QFile::remove(QStringLiteral("CalcConfig"));
    QFile::remove(QStringLiteral("calculation_records.json"));
    // Comes after the removals, so that the renewed services cannot pick up files or state left by
    // the previous test.
    testsupport::renewServices();
  }

  // With no local folder, the labels and the configuration come from the assets and are written back.
  void assetsWrittenWhenMissing() {
    testsupport::DiagCapture diag;
    TranslationService& labels = TranslationService::instance();
    labels.loadTranslations(QStringLiteral("zh"));
    QVERIFY(diag.contains(QStringLiteral("✓ Created lang directory: ")));
    // The local copy has to equal the asset byte for byte; parsing the asset and writing it out
    // again in another layout would fail here.
    QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfig/lang/deviceCalculation_zh.json")),
             asset(QStringLiteral("assets/lang/deviceCalculation_zh.json")));
    QCOMPARE(labels.getPageText(QStringLiteral("Calculate")), QStringLiteral("计算"));

    // The configuration service is used as a temporary, so each load starts without anything
    // remembered from an earlier one and the second load below has to get its result from the
    // disk.
    const ConfigService::Load load = ConfigService().loadDevices();
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfig/config.json")),
             asset(QStringLiteral("assets/config/config.json")));
    QVERIFY(load.devices.size() >= 2);

    // Later loads read the local copy.
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"),
                           R"([{"name": "Local", "modes": [{"name": "M", "constants": {}, "formulas": {}}]}])");
    QCOMPARE(ConfigService().loadDevices().devices.constFirst().name, QStringLiteral("Local"));
  }

  // Each row gives a language code, an optional local English file, the text expected for
  // "Calculate" and whether the CalcConfig folder exists afterwards. The last column tells whether
  // something was written: "fr" has no asset of its own and falls back to English without leaving
  // a copy, while "en" has one and its copy creates the folder.
  void labelFallbacks_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("localEnglish");  // empty: none
    QTest::addColumn<QString>("calculate");        // getPageText("Calculate")
    QTest::addColumn<bool>("folderCreated");
    QTest::newRow("no label file anywhere: English asset") << "fr" << QByteArray() << "Calculate" << false;
    // A code that could lead out of the label folder is not used in a path at all; the service
    // goes straight to the English asset. The next row does the same with a code of 21 letters.
    QTest::newRow("unsafe code touches no file") << "../x" << QByteArray() << "Calculate" << false;
    QTest::newRow("code too long") << QString(21, QLatin1Char('a')) << QByteArray() << "Calculate" << false;
    // The local English file wins over the English asset for a language without labels, so a text
    // edited by the user ("Go") is shown. The folder exists here because the test itself wrote
    // that file.
    QTest::newRow("local English first") << "fr" << QByteArray(R"({"Page": {"Calculate": "Go"}})") << "Go" << true;
    QTest::newRow("broken local English: asset") << "fr" << QByteArray("{") << "Calculate" << true;
    QTest::newRow("English with an asset") << "en" << QByteArray() << "Calculate" << true;
  }
  void labelFallbacks() {
    QFETCH(QString, language);
    QFETCH(QByteArray, localEnglish);
    QFETCH(QString, calculate);
    QFETCH(bool, folderCreated);
    // An empty value stands for no file, so a row cannot use it to ask for an empty label file.
    if (!localEnglish.isEmpty()) {
      testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_en.json"), localEnglish);
    }
    TranslationService& labels = TranslationService::instance();
    labels.loadTranslations(language);
    QVERIFY(labels.hasLabels());
    QCOMPARE(labels.getPageText(QStringLiteral("Calculate")), calculate);
    QCOMPARE(QFileInfo::exists(QStringLiteral("CalcConfig")), folderCreated);
    // These are places where a file could turn up if "../x" were joined to a path.
    QVERIFY(!QFileInfo::exists(QStringLiteral("x")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("CalcConfig/deviceCalculation_x.json")));
  }

  void brokenLocalConfigFails() {
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), "[{broken");
    testsupport::DiagCapture diag;
    const ConfigService::Load load = ConfigService().loadDevices();
    QVERIFY(load.error.startsWith(QStringLiteral("Error loading config: ")));
    // The prefix alone is not enough: some description of the parse error has to follow it.
    QVERIFY(load.error.size() > QStringLiteral("Error loading config: ").size());
    QVERIFY(load.devices.isEmpty());
    QVERIFY(diag.contains(QStringLiteral("Error parsing ")));
    // A broken local configuration is an error and is not replaced by the asset, so the user's
    // file is still there to be repaired. The option lists and the English labels act differently:
    // they fall back to their assets.
    QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfig/config.json")), QByteArray("[{broken"));
  }

  // The rows show that a local file is taken or refused as a whole. With {"a": []} the key
  // gnssSystems gives 0 entries, because the asset lists are not mixed in, whereas one element
  // that is not an object brings back all the asset lists. A member that is no array, such as "b":
  // 5, is only skipped and logs no error.
  void optionLists_data() {
    QTest::addColumn<QByteArray>("local");  // empty: no local file
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("errorLine");
    QTest::newRow("missing: asset lists") << QByteArray() << "gnssSystems" << 2 << false;
    QTest::newRow("broken: asset lists") << QByteArray("{x") << "gnssSystems" << 2 << true;
    QTest::newRow("element not an object: asset lists") << QByteArray(R"({"a": [1]})") << "gnssSystems" << 2 << true;
    QTest::newRow("local lists replace") << QByteArray(R"({"a": [{"label": "x", "value": 1}], "b": 5})") << "a" << 1
                                         << false;
    QTest::newRow("local lists only") << QByteArray(R"({"a": []})") << "gnssSystems" << 0 << false;
    QTest::newRow("non-array value skipped") << QByteArray(R"({"b": 5})") << "b" << 0 << false;
  }
  void optionLists() {
    QFETCH(QByteArray, local);
    QFETCH(QString, key);
    QFETCH(int, count);
    QFETCH(bool, errorLine);
    if (!local.isEmpty()) testsupport::writeFile(QStringLiteral("CalcConfig/ui_options.json"), local);
    testsupport::DiagCapture diag;
    OptionsService& options = OptionsService::instance();
    // The result is an empty text even for a broken local file, since the asset lists stand in for
    // it. The broken file is reported in the log only, which errorLine checks.
    QCOMPARE(options.loadOptions(), QString());
    QCOMPARE(options.getOptions(key).size(), count);
    QCOMPARE(diag.contains(QStringLiteral("Error loading options: ")), errorLine);
    // The file is never touched: a missing one is not created from the asset, unlike the
    // configuration, and a broken one stays as it was. "<missing>" is what readFile gives for a
    // file that does not exist.
    QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfig/ui_options.json")),
             local.isEmpty() ? QByteArray("<missing>") : local);
  }

  // Each row holds the members of a single mode as raw JSON text, and the test wraps them in one
  // device "D" with one mode "M". Rows that should load give the line built by summary; rows that
  // should fail give the start of the message.
  void parsing_data() {
    QTest::addColumn<QString>("mode");      // the members of one mode after "name"
    QTest::addColumn<QString>("expected");  // summary(), or the start of the error after "Error loading config: "
    // The smallest valid members, reused by the rows: a formula F with one candidate that has only
    // an expression, and no constants. The defaults of such a candidate are an empty condition, 2
    // decimals and a shown result, hence F[''/2/true] in most expected lines.
    const QString f = QStringLiteral(R"("formulas": {"F": [{"expression": "1"}]})");
    const QString c = QStringLiteral(R"("constants": {})");
    // Builds one form element. The config argument is pasted behind "labelKey" inside the config
    // object, so it has to start with a comma, as in ', "options": []'. It is filled in last,
    // after the id, type and order.
    const auto el = [](const QString& id, const QString& type, int order, const QString& config = QString()) {
      return QStringLiteral(
                 R"({"id": "%1", "type": "%2", "order": %3, "variables": ["%1"], "config": {"labelKey": "L"%4}})")
          .arg(id, type)
          .arg(order)
          .arg(config);
    };
    QTest::newRow("no ui: empty form") << c + "," + f << "ui ; constants ; formulas F[''/2/true]";
    QTest::newRow("no formulas") << c << "Missing required key \"formulas\"";
    QTest::newRow("no constants") << f << "Missing required key \"constants\"";
    // Only a JSON number counts as a constant's value: the text "5" and the boolean true are both
    // read as 0.0, without an error.
    QTest::newRow("constants as text and number") << R"("constants": {"t": "5", "n": 3, "b": true},)" + f
                                                  << "ui ; constants t=0.0,n=3.0,b=0.0; formulas F[''/2/true]";
    QTest::newRow("candidate defaults")
        << c + R"(, "formulas": {"F": [{"condition": null, "expression": "1"}, {"condition": "x", "expression": "--", "round": 0, "showResult": false}]})"
        << "ui ; constants ; formulas F[''/2/true,'x'/0/false]";
    QTest::newRow("kind in capitals") << c + "," + f + ", \"ui\": [" + el("k", "COMBORADIOINPUT", 1) + "]"
                                      << "ui k:combo; constants ; formulas F[''/2/true]";
    // An unknown kind of element fails the whole load, and the message repeats it as the file
    // spells it. Compare the sub-input kinds below, where an unknown one is read as a plain input.
    QTest::newRow("unknown kind as written") << c + "," + f + ", \"ui\": [" + el("k", "Slider", 1) + "]"
                                             << "Unknown UI control type: Slider";
    QTest::newRow("combo options as a list")
        << c + "," + f + ", \"ui\": [" + el("k", "comboRadioInput", 1, R"(, "options": [])") + "]"
        << "\"options\": expected Map, got List";
    // An object where a dropdown expects a list is ignored: the element loads without inline
    // options, so no "(n)" follows its kind. For a combo, the row above shows the opposite
    // mistake, a list instead of an object, to be an error.
    QTest::newRow("dropdown options as an object")
        << c + "," + f + ", \"ui\": [" + el("k", "dropdown", 1, R"(, "options": {"a": 1})") + "]"
        << "ui k:dropdown; constants ; formulas F[''/2/true]";
    QTest::newRow("dropdown inline options")
        << c + "," + f + ", \"ui\": [" + el("k", "radio", 1, R"(, "options": [{"label": "A", "value": 1}])") + "]"
        << "ui k:radio(1); constants ; formulas F[''/2/true]";
    QTest::newRow("option that is not an object")
        << c + "," + f + ", \"ui\": [" + el("k", "dropdown", 1, R"(, "options": [1])") + "]"
        << "\"options\": expected Map, got int";
    // Four sub-inputs in file order: "Switch" is matched regardless of case, a missing type and
    // the unknown "knob" both become an input, and "RADIO" becomes a radio. This gives
    // switch/input/input/radio.
    QTest::newRow("sub-input kinds")
        << c + "," + f + ", \"ui\": [" +
               el("k", "comboRadioInput", 1,
                  R"(, "options": {"o": {"label": "O", "inputs": [{"variable": "a", "labelKey": "A", "type": "Switch"}, {"variable": "b", "labelKey": "B"}, {"variable": "c", "labelKey": "C", "type": "knob"}, {"variable": "d", "labelKey": "D", "type": "RADIO"}]}})") +
               "]"
        << "ui k:combo{o=switch/input/input/radio}; constants ; formulas F[''/2/true]";
    // The file order is c(2), a(1), d(2), b(1). Sorting by order puts a and b first, and elements
    // with equal order keep their places relative to each other, so the result is a, b, c, d. An
    // unstable sort could swap either pair.
    QTest::newRow("sorted by order, stably")
        << c + "," + f + ", \"ui\": [" + el("c", "input", 2) + "," + el("a", "switch", 1) + "," + el("d", "input", 2) +
               "," + el("b", "switch", 1) + "]"
        << "ui a:switch,b:switch,c:input,d:input; constants ; formulas F[''/2/true]";
    // Names out of alphabetical order show that constants and formulas keep the order of the file;
    // a sorted map would list a before z.
    QTest::newRow("file order kept") << R"("constants": {"z": 1, "a": 2}, "formulas": {"Z": [], "A": []})"
                                     << "ui ; constants z=1.0,a=2.0; formulas Z[],A[]";
    // Turns the number 1 into the text "1" in the finished element, because the helper can write
    // the order only as a number. Numbers given as text are not converted.
    QTest::newRow("order as text") << c + "," + f + ", \"ui\": [" +
                                          el("k", "input", 1).replace("\"order\": 1", "\"order\": \"1\"") + "]"
                                   << "\"order\": expected int, got String";
    QTest::newRow("candidates not a list") << c + R"(, "formulas": {"F": {"expression": "1"}})"
                                           << "\"F\": expected List, got Map";
    QTest::newRow("candidate without expression") << c + R"(, "formulas": {"F": [{"condition": ""}]})"
                                                  << "Missing required key \"expression\"";
  }
  void parsing() {
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"),
                           (QStringLiteral(R"([{"name": "D", "modes": [{"name": "M", )") + mode + "}]}]").toUtf8());
    const ConfigService::Load load = ConfigService().loadDevices();
    // The outcome of the load picks the comparison. A row that expects an error but loads still
    // fails, because its expected text cannot equal a summary, which starts with "ui ".
    if (load.ok()) {
      QCOMPARE(summary(load.devices.constFirst().modes.constFirst()), expected);
    } else {
      // Only as much of the message as the row spells out is compared, so details behind it, such
      // as a position, may vary.
      QCOMPARE(load.error.left(QStringLiteral("Error loading config: ").size() + expected.size()),
               QStringLiteral("Error loading config: ") + expected);
    }
  }

  // Rows for looking up a dotted path in the label table. A value that is not text is printed: the
  // number 3 gives "3" and an object gives its members in braces. Null, a missing name and a path
  // that goes on past a text all give the fallback.
  void translate_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << "Page.Title"
                          << "Power";
    QTest::newRow("number") << "Page.Count"
                            << "3";
    QTest::newRow("through a text") << "Page.Title.More"
                                    << "fallback";
    QTest::newRow("to an object") << "UI.a"
                                  << "{Label: A, Options: {x: 1.5}}";
    QTest::newRow("null") << "Page.Null"
                          << "fallback";
    QTest::newRow("missing") << "Nothing"
                             << "fallback";
    // The table written by the test does hold a member named "a.b", but the path is cut at every
    // dot, so the search goes from UI to a and finds no b there. A label name with a dot in it can
    // therefore not be reached.
    QTest::newRow("name with a dot is split") << "UI.a.b.Label"
                                              << "fallback";
  }
  void translate() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    TranslationService& labels = TranslationService::instance();
    QCOMPARE(labels.translate(path, QStringLiteral("fallback")), QStringLiteral("fallback"));  // no table yet
    testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_en.json"),
                           R"({"Page": {"Title": "Power", "Count": 3, "Null": null},
                               "UI": {"a": {"Label": "A", "Options": {"x": 1.5}}, "a.b": {"Label": "AB"}}})");
    labels.loadTranslations(QStringLiteral("en"));
    QCOMPARE(labels.translate(path, QStringLiteral("fallback")), expected);
  }

  // The key is trimmed before the lookup and also when it is returned for want of a translation,
  // so " Cold " finds "Below zero" and "  Wet " comes back as "Wet". The two log lines appear only
  // if a table is loaded and lacks the key; without a table the miss is silent.
  void tipMissWritesTwoLines() {
    testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_en.json"),
                           R"({"Tip": {"Cold": "Below zero", "Hot": "Above 40"}})");
    TranslationService& labels = TranslationService::instance();
    testsupport::DiagCapture diag;
    QCOMPARE(labels.getTip(QStringLiteral(" Cold ")), QStringLiteral("Cold"));  // no table: no lines
    QVERIFY(diag.lines().isEmpty());
    labels.loadTranslations(QStringLiteral("en"));
    QCOMPARE(labels.getTip(QStringLiteral(" Cold ")), QStringLiteral("Below zero"));
    QVERIFY(diag.lines().isEmpty());
    QCOMPARE(labels.getTip(QStringLiteral("  Wet ")), QStringLiteral("Wet"));
    // Compares the full list of lines, so an extra line fails as well as a missing one.
    QCOMPARE(diag.lines(),
             (QStringList{"⚠️ Translation not found for tip: \"Wet\"", "   Available Tip keys: (Cold, Hot)"}));
  }

  // The default assets: complete labels in both languages, a default for every hinted input, and every mode
  // computing at its defaults without a formula or condition error.
  void defaultAssetsAreComplete() {
    const ConfigService::Load load = ConfigService().loadDevices();
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(OptionsService::instance().loadOptions(), QString());
    // The texts looked up under "Page". A key has to be found in both languages, so a new entry
    // here needs a label in each label asset.
    const QStringList pageKeys{"Title",
                               "CalcRecord",
                               "InputParameters",
                               "Mode",
                               "Calculate",
                               "CalculationError",
                               "DependencyCycle",
                               "NoDeviceConfig",
                               "LoadConfigFailed",
                               "Retry",
                               "On",
                               "Off",
                               "请输入",
                               "RecordNotSaved",
                               "NoRecords",
                               "NoRecordsForMode",
                               "NoRecordsToClear",
                               "NoRecordsToExport",
                               "Export",
                               "ExportedOneRecord",
                               "ExportedRecords",
                               "ExportError",
                               "Clear",
                               "ConfirmClear",
                               "ConfirmClearModeMessage",
                               "Confirm",
                               "Cancel",
                               "ClearFailed",
                               "RecordsCleared",
                               "ClearError",
                               "CannotCalculate",
                               "InputEmpty",
                               "InputNotNumber",
                               "InputOutOfRange",
                               "OptionNotChosen"};
    // Collect the kinds met in the default configuration. The counts checked after the loops make
    // sure that the assets use every kind at least once, so this test exercises all of them.
    QSet<UIControlType> kinds;
    QSet<ComboInputType> subKinds;
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
      const Json table = json::parse(asset(QStringLiteral("assets/lang/deviceCalculation_") + language + ".json"));
      // Walks the table piece by piece, as a dotted label path is looked up. Each name is checked
      // with contains before the step into it, and only a text at the end counts: an object or a
      // number under the path is treated as a missing label.
      const auto has = [&table](const QString& path) {
        const Json* current = &table;
        for (const QString& piece : path.split(QLatin1Char('.'))) {
          if (!current->is_object() || !current->contains(piece.toStdString())) return false;
          current = &(*current)[piece.toStdString()];
        }
        return current->is_string();
      };
      for (const QString& key : pageKeys) QVERIFY2(has("Page." + key), qPrintable(language + ": Page." + key));
      for (const Device& device : load.devices) {
        for (const Mode& mode : device.modes) {
          QVERIFY2(has("Mode." + mode.name), qPrintable(language + ": Mode." + mode.name));
          for (const auto& [name, items] : mode.formulas) {
            QVERIFY2(has("Formula." + name), qPrintable(language + ": Formula." + name));
            for (const FormulaItem& item : items) {
              if (item.unitKey) QVERIFY2(has("Unit." + *item.unitKey), qPrintable(language + ": " + *item.unitKey));
              if (item.tip) QVERIFY2(has("Tip." + item.tip->trimmed()), qPrintable(language + ": " + *item.tip));
            }
          }
          for (const UIElement& e : mode.ui) {
            kinds.insert(e.type);
            QVERIFY2(has("UI." + e.id + ".Label"), qPrintable(language + ": " + e.id));
            if (e.config.unitKey) QVERIFY(has("Unit." + *e.config.unitKey));
            // An input with a range hint needs a default value. The computation further down
            // starts from the defaults, and one that is missing would count as 0 there.
            if (e.config.rangeHint) QVERIFY2(!e.config.defaultValue.is_null(), qPrintable(e.id));
            // Inline options are labelled by their "label" member, while the shared lists reached
            // through optionsKey just below are labelled by their "value". calc_print::json turns
            // either into the text used as the last piece of the path.
            for (const Json& option : e.config.options.value_or(QList<Json>())) {
              QVERIFY(has("UI." + e.id + ".Options." + calc_print::json(option["label"])));
            }
            if (e.config.optionsKey && !OptionsService::instance().getOptions(*e.config.optionsKey).isEmpty()) {
              for (const Json& option : OptionsService::instance().getOptions(*e.config.optionsKey)) {
                QVERIFY2(has("UI." + e.id + ".Options." + calc_print::json(option["value"])), qPrintable(e.id));
              }
            }
            if (!e.config.comboOptions) continue;
            for (const auto& [key, option] : *e.config.comboOptions) {
              QVERIFY(has("UI." + e.id + ".Options." + key + ".Label"));
              for (const ComboInput& input : option.inputs) {
                subKinds.insert(input.type);
                QVERIFY(has("UI." + e.id + ".Options." + key + ".Inputs." + input.variable + ".Label"));
                if (input.unitKey) QVERIFY(has("Unit." + *input.unitKey));
                if (input.rangeHint) QVERIFY2(!input.defaultValue.is_null(), qPrintable(input.variable));
              }
            }
          }
        }
      }
    }
    // Five and four are the numbers of enumerators handled by the two typeText functions. Whoever
    // adds a kind has to raise the count here and use the kind in the default configuration.
    QCOMPARE(kinds.size(), 5);
    QCOMPARE(subKinds.size(), 4);

    // The second half computes every mode at its defaults. The log is captured only from here on,
    // after the assets were loaded and written back, because the final check wants no line at all.
    FormulaService formulas;
    testsupport::DiagCapture diag;
    for (const Device& device : load.devices) {
      for (const Mode& mode : device.modes) {
        // Two views of the same values: numbers feeds the expressions and holds only reals, while
        // selection feeds the conditions and keeps the JSON values, so that a condition can still
        // see a text. The constants go into selection here, but reach compute as a map of their
        // own.
        OrderedMap<double> numbers;
        OrderedMap<Json> selection;
        for (const auto& [name, value] : mode.constants) selection.insert(name, value);
        const auto addDefault = [&](const QString& variable, const Json& value) {
          selection.insert(variable, value);
          // A number is taken as it is, a boolean becomes 1 or 0, and a text or null becomes 0. A
          // choice stored as text thus counts as 0 in an expression.
          const double number = value.is_number()    ? value.get<double>()
                                : value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0)
                                                     : 0.0;
          numbers.insert(variable, number);
        };
        for (const UIElement& e : mode.ui) {
          for (const QString& variable : e.variables) addDefault(variable, e.config.defaultValue);
          if (!e.config.comboOptions) continue;
          // The sub-inputs of every choice are added, not just those of the chosen one, since a
          // formula may name a variable of a choice that is not selected.
          for (const auto& [key, option] : *e.config.comboOptions) {
            for (const ComboInput& input : option.inputs) addDefault(input.variable, input.defaultValue);
          }
        }
        // Gives the formula names in an order where each one comes after those it depends on. A
        // cycle is reported as an error and fails the test.
        const auto order = formulas.analyzeFormulaDependencies(mode.formulas, mode.constants.keys(), numbers.keys());
        QVERIFY2(order.ok(), qPrintable(order.error));
        for (const QString& name : *order.value) {
          const auto chosen = formulas.selectFormula(*mode.formulas.find(name), selection);
          QVERIFY2(chosen.ok(), qPrintable(name));
          const std::optional<double> value = formulas.compute(chosen.value->expression, mode.constants, numbers);
          // A formula may give no value at its defaults; that is accepted. A value that is
          // infinite or not a number is a failure.
          QVERIFY2(!value || std::isfinite(*value), qPrintable(name));
          // Each result goes into both maps under the formula's name, so that later formulas and
          // conditions can use it. This is why the loop has to follow the dependency order. A
          // result without a value is carried on as 0.
          numbers.insert(name, value.value_or(0));
          selection.insert(name, value.value_or(0));
        }
      }
    }
    QVERIFY2(diag.lines().isEmpty(), qPrintable(diag.lines().join('\n')));
  }
  void newFileThenFirstSave() {
    testsupport::DiagCapture diag;
    QString error;
    CalculationRecordService& records = CalculationRecordService::getInstance(&error);
    // The first getInstance call creates the folder and a file holding "[]", and reports no error.
    // The later tests call it before they write a records file of their own.
    QCOMPARE(error, QString());
    QCOMPARE(testsupport::readFile(kRecords), QByteArray("[]"));
    QVERIFY(diag.contains(QStringLiteral("✓ Created data directory: ")));
    QVERIFY(diag.contains(QStringLiteral("✓ Created new records file: ")));
    QVERIFY(diag.contains(QStringLiteral("✓ Calculation records service initialized: ")));
    // The same object is returned on every call, so the reference held above stays the one in use.
    QCOMPARE(&CalculationRecordService::getInstance(), &records);

    QVERIFY(
        testsupport::await(records.saveRecord(makeRecord(QStringLiteral("1797327005123"), QStringLiteral("追踪器")))));
    const QByteArray text = testsupport::readFile(kRecords);
    QVERIFY2(text.startsWith(R"([{"id":"1797327005123","deviceName":"追踪器","modeName":"Periodic",)"),
             text.constData());
    QVERIFY(text.contains(R"("value":351.8,)"));
    const Json list = json::parse(text);
    QCOMPARE(list.size(), size_t(1));
    QStringList keys;
    for (const auto& [key, value] : list[0].items()) keys.append(QString::fromStdString(key));
    QCOMPARE(keys, (QStringList{"id", "deviceName", "modeName", "timestamp", "inputValues", "inputUnits", "results"}));
    QCOMPARE(list[0]["timestamp"].get<std::string>(), std::string("2026-12-15T09:30:05.123"));
    const QList<CalculationRecord> read = records.getRecords();
    QCOMPARE(read.size(), 1);
    // What is read back, turned into JSON again, has to equal the element in the file, so nothing
    // is lost on the way through the record type.
    QVERIFY(read[0].toJson() == list[0]);
  }

  // Each real is written with the fewest digits that read back as the same double: 0.1 + 0.2 needs
  // 0.30000000000000004, while 351.8 needs no more than its four digits. Whole reals keep ".0", so
  // they are still reals when read again.
  void numbersInShortestForm_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain") << 351.8 << QByteArray("351.8");
    QTest::newRow("a digit shorter than the usual writer") << 110.95073164155 << QByteArray("110.95073164155");
    QTest::newRow("sum of tenths") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    QTest::newRow("whole real keeps its point") << 3.0 << QByteArray("3.0");
    QTest::newRow("large") << 1e21 << QByteArray("1e+21");
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
  }
  void numbersInShortestForm() {
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    CalculationRecordService& records = CalculationRecordService::getInstance();
    CalculationRecord record = makeRecord(QStringLiteral("1"));
    record.results["batteryLifeDays"]["value"] = value;
    // A note with quotes, a line break, a tab and Chinese letters goes along in each row to check
    // that texts are escaped and read back unchanged.
    record.inputValues["note"] = "a \"quoted\"\nline\t电池";
    QVERIFY(testsupport::await(records.saveRecord(record)));
    const QByteArray file = testsupport::readFile(kRecords);
    // The comma belongs to the searched text: without it "351.8" would also match a longer number
    // such as 351.80000001.
    QVERIFY2(file.contains("\"value\":" + text + ","), file.constData());
    const QList<CalculationRecord> read = records.getRecords();
    QCOMPARE(read.size(), 1);
    // QCOMPARE compares doubles with a small tolerance, so it would take 0.3 for 0.1 + 0.2. The
    // check of the file's text above is the one that pins the exact digits.
    QCOMPARE(read[0].results["batteryLifeDays"]["value"].get<double>(), value);
    QCOMPARE(read[0].inputValues["note"].get<std::string>(), std::string("a \"quoted\"\nline\t电池"));
  }

  void keepsTheNewest1000() {
    CalculationRecordService& records = CalculationRecordService::getInstance();
    // The file is full with the ids 0 to 999. The new record goes to the front and makes it 1001,
    // so the oldest, 999, is dropped and 998 becomes the last.
    testsupport::writeFile(kRecords, recordsText(1000));
    testsupport::DiagCapture diag;
    QVERIFY(testsupport::await(records.saveRecord(makeRecord(QStringLiteral("new")))));
    const Json list = readRecordsFile();
    QCOMPARE(list.size(), size_t(1000));
    QCOMPARE(list[0]["id"].get<std::string>(), std::string("new"));
    QCOMPARE(list[1]["id"].get<std::string>(), std::string("0"));
    QCOMPARE(list[999]["id"].get<std::string>(), std::string("998"));
    QVERIFY(diag.contains(QStringLiteral("✂ Trimmed to 1000 records")));
  }

  // Rows of file content with the number of records that can be read and whether the load as a
  // whole is reported as failed. The units may be missing or null; the other malformed members in
  // the rows make that one record unreadable but not the file.
  void reading_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("failureLine");
    const Json good = makeRecord(QStringLiteral("1")).toJson();
    const auto list = [](Json record) { return QByteArray::fromStdString(Json::array({std::move(record)}).dump()); };
    // Takes a copy of the good record with one member replaced, so each such row differs from a
    // readable record in a single point.
    const auto with = [&good](const char* key, Json value) {
      Json record = good;
      record[key] = std::move(value);
      return record;
    };
    Json noUnits = good;
    noUnits.erase("inputUnits");
    QTest::newRow("empty list") << QByteArray("[]") << 0 << false;
    QTest::newRow("empty file") << QByteArray() << 0 << false;
    QTest::newRow("empty list with blanks") << QByteArray("[ ]") << 0 << false;
    QTest::newRow("one record") << list(good) << 1 << false;
    QTest::newRow("no inputUnits") << list(noUnits) << 1 << false;
    QTest::newRow("null inputUnits") << list(with("inputUnits", nullptr)) << 1 << false;
    QTest::newRow("microseconds") << list(with("timestamp", "2026-12-15T09:30:05.123456")) << 1 << false;
    QTest::newRow("time with a zone") << list(with("timestamp", "2026-12-15T09:30:05Z")) << 1 << false;
    // An element that is no readable record is kept as it is (a line says so); only a text that is no list fails.
    QTest::newRow("timestamp not a date") << list(with("timestamp", "yesterday")) << 0 << false;
    QTest::newRow("impossible date") << list(with("timestamp", "2026-02-30T10:00:00.000")) << 0 << false;
    QTest::newRow("unit not a text") << list(with("inputUnits", Json::object({{"a", 1}}))) << 0 << false;
    QTest::newRow("id not a text") << list(with("id", 5)) << 0 << false;
    QTest::newRow("results a list") << list(with("results", Json::array())) << 0 << false;
    QTest::newRow("not a list") << QByteArray(R"({"id": "1"})") << 0 << true;
    QTest::newRow("bad JSON") << QByteArray("[{") << 0 << true;
    QTest::newRow("element not a record") << QByteArray("[1]") << 0 << false;
    QTest::newRow("null inputValues") << list(with("inputValues", nullptr)) << 0 << false;
    QTest::newRow("unit a map") << list(with("inputUnits", Json::object({{"a", Json::object()}}))) << 0 << false;
    // With a repeated key the last value counts: id is first the number 5, which alone would make
    // the record unreadable, and then the text "7".
    QTest::newRow("repeated id, the last a text")
        << QByteArray(R"([{"id":5,"id":"7","deviceName":"D","modeName":"M","timestamp":"2026-12-15T09:30:05.123",)"
                      R"("inputValues":{},"results":{}}])")
        << 1 << false;
    QTest::newRow("keys in another order, unknown keys, nested values")
        << QByteArray(R"([{"results":{"r":{"value":null,"displayValue":"--","unit":null}},"extra":[1,{"a":[]}],)"
                      R"("timestamp":"2026-12-15 09:30","inputValues":{"a":[1,2.5,"x"],"b":{"c":false},"a":-3},)"
                      R"("modeName":"M","note":null,"deviceName":"D\u00e9","id":"1"}])")
        << 1 << false;
    QTest::newRow("second record broken")
        << QByteArray::fromStdString(Json::array({good, with("results", "none")}).dump()) << 1 << false;
  }
  // The records read as a JSON tree of the same text gives them, in the same order.
  void reading() {
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QFETCH(bool, failureLine);
    CalculationRecordService& records = CalculationRecordService::getInstance();
    testsupport::writeFile(kRecords, content);
    testsupport::DiagCapture diag;
    const QList<CalculationRecord> read = records.getRecords();
    QCOMPARE(read.size(), count);
    QCOMPARE(diag.contains(QStringLiteral("✗ Failed to load calculation records: ")), failureLine);
    const Json parsed = json::parse(content);
    // True when the content is a list with more elements than readable records: [1] has one
    // element and no record, so the line is expected. Content that is no list is covered by
    // failureLine instead.
    const bool someUnreadable = parsed.is_array() && parsed.size() > size_t(count);
    QCOMPARE(diag.contains(QStringLiteral("records cannot be read and stay in the file as they are")), someUnreadable);
    for (int i = 0; i < count; ++i) {
      // Element i of the file is compared with record i, which works because the unreadable
      // element in the mixed row comes last. A row with a broken record in front of a good one
      // would need another way to pair them.
      const Json expected = CalculationRecord::fromJson(json::parse(content)[size_t(i)]).toJson();
      QCOMPARE(QByteArray::fromStdString(read[i].toJson().dump()), QByteArray::fromStdString(expected.dump()));
    }
  }

  // Local times on the days around a change of the clocks read as the same moments as ever and are written back
  // alike; one in the hour the clocks skip (a record made in another zone) reads as the day before's offset
  // gives it, and is written back as it was.
  void localTimesAroundAClockChange_data() {
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<bool>("valid");
    QTest::newRow("day before") << "2026-03-28T02:30:00.000" << true;
    QTest::newRow("before the change") << "2026-03-29T01:30:00.000" << true;
    QTest::newRow("skipped hour") << "2026-03-29T02:30:00.000" << true;
    QTest::newRow("after the change") << "2026-03-29T03:30:00.000123" << true;
    QTest::newRow("day after") << "2026-03-30T02:30:00.000" << true;
    QTest::newRow("last day of summer time") << "2026-10-25T01:30:00.000" << true;
    QTest::newRow("hour passed twice") << "2026-10-25T02:30:00.000" << true;
  }
  void localTimesAroundAClockChange() {
    QFETCH(QString, timestamp);
    QFETCH(bool, valid);
    // The rows rely on the clock changes of this zone, 29 March and 25 October 2026, so the test
    // is skipped on a system that does not have its data.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin"))) QSKIP("no zone data");
    const QByteArray zone = qgetenv("TZ");
    // An unset TZ and an empty one both read as an empty text, so whether it was set is remembered
    // apart from its value.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library takes over a changed TZ for local times with this call; the same holds when
    // the old value is put back.
    tzset();
    // A guard, because a failing check leaves the function early and would otherwise let the
    // remaining tests run in the Berlin zone.
    const auto restore = qScopeGuard([&] {
      if (hadZone)
        qputenv("TZ", zone);
      else
        qunsetenv("TZ");
      tzset();
    });
    CalculationRecordService& records = CalculationRecordService::getInstance();
    Json record = makeRecord(QStringLiteral("1")).toJson();
    record["timestamp"] = timestamp.toStdString();
    // The same record stands in the file twice, so the second one is read after the first has gone
    // through the same local time. Both have to give the same moment.
    testsupport::writeFile(kRecords, QByteArray::fromStdString(Json::array({record, record}).dump()));
    const QList<CalculationRecord> read = records.getRecords();
    QCOMPARE(read.size(), valid ? 2 : 0);
    if (!valid) return;
    QDateTime expected;
    int micros = 0;
    QVERIFY(CalculationRecord::parseTimestamp(timestamp, &expected, &micros));
    for (const CalculationRecord& r : read) {
      QCOMPARE(r.timestamp.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
      // Formatting the moment has to return the very text that was read, with the microseconds
      // held apart: .000123 is 0 ms and 123 µs.
      QCOMPARE(CalculationRecord::formatTimestamp(r.timestamp, r.timestampMicros), timestamp);
    }
    // A save writes them back as they were.
    QVERIFY(testsupport::await(records.saveRecord(makeRecord(QStringLiteral("2")))));
    QCOMPARE(testsupport::readFile(kRecords).count(("\"timestamp\":\"" + timestamp + "\"").toUtf8()), 2);
  }

  // Every record keeps the time text it was read with when a save or a clear rewrites the file, in a zone whose
  // clocks change: a time with a zone, in the hour passed twice or skipped, or in another spelling is never moved
  // or respelt. Both ways the file is read (the usual one, and the JSON tree that a repeated key calls for).
  void aRecordsTimeIsWrittenBackAsItWasRead_data() {
    QTest::addColumn<QString>("timestamp");
    // On 25 October 2026 clocks in Berlin go back from 03:00 to 02:00. 00:30Z is 02:30 at +02:00
    // and 01:30Z is 02:30 at +01:00, so the two rows share one local time, and a file rewritten in
    // local time could not tell them apart.
    QTest::newRow("UTC, first 02:30 of the day") << "2026-10-25T00:30:00Z";
    QTest::newRow("UTC, second 02:30 of the day") << "2026-10-25T01:30:00Z";
    QTest::newRow("summer offset") << "2026-10-25T02:30:00+02:00";
    QTest::newRow("winter offset") << "2026-10-25T02:30:00+01:00";
    QTest::newRow("offset without a colon") << "2026-10-25T02:30:00-0330";
    QTest::newRow("blank, no seconds") << "2026-10-25 02:30";
    QTest::newRow("the hour passed twice") << "2026-10-25T02:30:00.000";
    QTest::newRow("the hour skipped") << "2026-03-29T02:30:00.000";
    QTest::newRow("a comma before the fraction") << "2026-10-25T02:30:00,5";
    QTest::newRow("one digit of fraction") << "2026-06-01T12:00:00.5";
    QTest::newRow("microseconds") << "2026-10-25T02:30:00.123456";
    QTest::newRow("a date alone") << "2026-10-25";
    QTest::newRow("the written form on a steady day") << "2026-06-01T12:00:00.000";
  }
  void aRecordsTimeIsWrittenBackAsItWasRead() {
    QFETCH(QString, timestamp);
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin"))) QSKIP("no zone data");
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const auto restore = qScopeGuard([&] {
      if (hadZone)
        qputenv("TZ", zone);
      else
        qunsetenv("TZ");
      tzset();
    });
    CalculationRecordService& records = CalculationRecordService::getInstance();
    const QByteArray text = "\"timestamp\":\"" + timestamp.toUtf8() + '"';
    // Each pass uses a fresh file with two records of the same time: the one of GT-100 stays
    // throughout, and the one of GT-200 is removed by the clear.
    for (const bool throughTree : {false, true}) {
      Json kept = makeRecord(QStringLiteral("1"), QStringLiteral("GT-100")).toJson();
      kept["timestamp"] = timestamp.toStdString();
      Json cleared = makeRecord(QStringLiteral("2"), QStringLiteral("GT-200")).toJson();
      cleared["timestamp"] = timestamp.toStdString();
      QByteArray file = QByteArray::fromStdString(Json::array({kept, cleared}).dump());
      // A repeated key sends the whole file through the JSON tree.
      if (throughTree) file.replace("{\"id\":\"1\"", "{\"id\":\"0\",\"id\":\"1\"");
      testsupport::writeFile(kRecords, file);
      const QString how = throughTree ? QStringLiteral("through the tree") : QStringLiteral("usual read");
      QCOMPARE(records.getRecords().size(), 2);

      QVERIFY(testsupport::await(records.saveRecord(makeRecord(QStringLiteral("3")))));
      QByteArray written = testsupport::readFile(kRecords);
      // The searched text includes the key and both quotes, so a time that was changed or respelt
      // in any way is not counted. The new record has a different time and cannot add to the
      // count.
      QVERIFY2(written.count(text) == 2, qPrintable(how + QStringLiteral(", after a save: ") + written));
      // The new record is written in the tool's own form.
      QVERIFY2(written.contains("\"timestamp\":\"2026-12-15T09:30:05.123\""), qPrintable(written));

      QVERIFY(testsupport::await(
          records.clearRecordsByDeviceAndMode(QStringLiteral("GT-200"), QStringLiteral("Periodic"))));
      written = testsupport::readFile(kRecords);
      QVERIFY2(written.count(text) == 1, qPrintable(how + QStringLiteral(", after a clear: ") + written));
      // The record of GT-100 and the newly saved one are left.
      QCOMPARE(records.getRecords().size(), 2);
    }
  }

  // A save over a file beyond the cap builds only the records it keeps and logs the file's count and oldest record;
  // a record that cannot be read stays at its place among the kept ones, or goes with the oldest beyond the cap.
  void saveOverALongFile_data() {
    QTest::addColumn<int>("brokenAt");  // -1: none
    QTest::newRow("sound") << -1;
    QTest::newRow("broken among the kept") << 10;
    QTest::newRow("broken beyond the kept") << 1400;
  }
  void saveOverALongFile() {
    QFETCH(int, brokenAt);
    CalculationRecordService& records = CalculationRecordService::getInstance();
    Json list = json::parse(recordsText(1500));
    // The broken record has the 30th of February as its date: it is sound JSON, but no readable
    // record.
    if (brokenAt >= 0) list[size_t(brokenAt)]["timestamp"] = "2026-02-30T10:00:00.000";
    testsupport::writeFile(kRecords, QByteArray::fromStdString(list.dump()));
    testsupport::DiagCapture diag;
    QVERIFY(testsupport::await(records.saveRecord(makeRecord(QStringLiteral("new")))));
    const Json saved = readRecordsFile();
    QVERIFY(!diag.contains(QStringLiteral("⚠ Unreadable records file kept aside: ")));
    // After the save, old element n stands at n + 1, so the old elements 0 to 998 are kept. The
    // broken one from 10 is found at 11, unchanged; the one from 1400 is gone.
    if (brokenAt >= 0 && brokenAt < 999) {
      QVERIFY(saved[size_t(brokenAt) + 1] == list[size_t(brokenAt)]);
    }
    // The log speaks of the file as it was found, before the new record is added and the list is
    // cut: 1500 records, the last with id 1499.
    QVERIFY(diag.contains(QStringLiteral("📊 Current record count: 1500")));
    QVERIFY(diag.contains(QStringLiteral("   Oldest: GT-100-Periodic (id 1499...)")));
    QVERIFY(diag.contains(QStringLiteral("✂ Trimmed to 1000 records")));
    QCOMPARE(saved.size(), size_t(1000));
    QCOMPARE(saved[0]["id"].get<std::string>(), std::string("new"));
    QCOMPARE(saved[999]["id"].get<std::string>(), std::string("998"));
  }

  // Records read from a file are written back byte for byte as the file held them.
  void recordsKeepTheirBytes() {
    CalculationRecordService& records = CalculationRecordService::getInstance();
    Json list = Json::array();
    for (int i = 0; i < 3; ++i) {
      // The records differ in what is hard to write back alike: quotes and Chinese letters in the
      // name, microseconds of 0, 7 and 14, reals with long fractions and a null input.
      CalculationRecord record = makeRecord(QString::number(i), QStringLiteral("追踪器 \"%1\"").arg(i));
      record.timestampMicros = i * 7;
      record.results["batteryLifeDays"]["value"] = 0.1 + 0.2 * i;
      record.inputValues["none"] = nullptr;
      list.push_back(record.toJson());
    }
    const QByteArray before = calc_json::compactText(list);
    testsupport::writeFile(kRecords, before);
    QVERIFY(testsupport::await(records.saveRecord(makeRecord(QStringLiteral("new")))));
    const QByteArray after = testsupport::readFile(kRecords);
    // The old text without its opening bracket has to follow the new record's closing brace and a
    // comma: from [A,B] the file becomes [new,A,B], with the bytes of A and B untouched.
    QVERIFY2(after.endsWith("}," + before.mid(1)), after.constData());
  }

  // Another writer's change since this window's last save is never lost, even one that keeps the file's size and
  // modification time.
  void otherWritersChangesKept_data() {
    QTest::addColumn<bool>("sameSize");
    QTest::newRow("a record added") << false;
    QTest::newRow("an id changed in place") << true;
  }
  void otherWritersChangesKept() {
    QFETCH(bool, sameSize);
    CalculationRecordService& records = CalculationRecordService::getInstance();
    testsupport::writeFile(kRecords, recordsText(3));
    QVERIFY(testsupport::await(records.saveRecord(makeRecord(QStringLiteral("mine1")))));
    QByteArray text = testsupport::readFile(kRecords);
    const QDateTime modified = QFileInfo(kRecords).lastModified();
    if (sameSize) {
      // One letter for one digit keeps the length. Together with the time put back below, the file
      // looks unchanged from outside, so only a save that looks at the content can notice the
      // change.
      text.replace(R"("id":"1")", R"("id":"X")");
    } else {
      // Puts the other writer's record at the front: the new opening bracket replaces the old one,
      // which mid(1) cuts off.
      text = "[" + QByteArray::fromStdString(makeRecord(QStringLiteral("theirs")).toJson().dump()) + "," + text.mid(1);
    }
    testsupport::writeFile(kRecords, text);
    QFile file(kRecords);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Sets the modification time back to the value from before the other writer's change.
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(testsupport::await(records.saveRecord(makeRecord(QStringLiteral("mine2")))));
    QStringList ids;
    for (const CalculationRecord& r : records.getRecords()) ids.append(r.id);
    // The newest record comes first. The other writer's record was added after mine1 and before
    // mine2, so it has to stand between them; the changed id stays in its place.
    QCOMPARE(ids, sameSize ? QStringList({"mine2", "mine1", "0", "X", "2"})
                           : QStringList({"mine2", "theirs", "mine1", "0", "1", "2"}));
  }

  void timestampKeepsMicroseconds() {
    QDateTime time;
    int micros = 0;
    QVERIFY(CalculationRecord::parseTimestamp(QStringLiteral("2026-12-15T09:30:05.123456"), &time, &micros));
    // The fraction is split: the time holds the first three digits, 123 ms, and micros the other
    // three, 456. With micros 0 only three digits are written.
    QCOMPARE(micros, 456);
    QCOMPARE(CalculationRecord::formatTimestamp(time, micros), QStringLiteral("2026-12-15T09:30:05.123456"));
    QCOMPARE(CalculationRecord::formatTimestamp(time, 0), QStringLiteral("2026-12-15T09:30:05.123"));
    // The call also has to set micros back to 0, since the variable still holds 456 from above. A
    // date alone means midnight.
    QVERIFY(CalculationRecord::parseTimestamp(QStringLiteral("2026-12-15"), &time, &micros));
    QCOMPARE(CalculationRecord::formatTimestamp(time, micros), QStringLiteral("2026-12-15T00:00:00.000"));
  }

  // A file that holds no list is kept aside before a save or a clear writes a new one.
  void brokenFileKeptAside_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("save") << true;
    QTest::newRow("clear") << false;
  }
  void brokenFileKeptAside() {
    QFETCH(bool, save);
    CalculationRecordService& records = CalculationRecordService::getInstance();
    const QByteArray broken =
        "[{\"id\": \"1\", \"deviceName\": \"D\", \"modeName\": \"M\", \"timestamp\": \"2026-12";  // cut
    testsupport::writeFile(kRecords, broken);
    QCOMPARE(records.getRecords().size(), 0);
    QCOMPARE(testsupport::readFile(kRecords), broken);  // reading changes nothing
    // The clock is held at a fixed moment because the name of the file kept aside is made from it:
    // 09:30:05 and 123 ms give the ending 20261215-093005-123.
    clock_source::setNowFunction([] { return QDateTime(QDate(2026, 12, 15), QTime(9, 30, 5, 123)); });
    testsupport::DiagCapture diag;
    const bool done =
        save ? testsupport::await(records.saveRecord(makeRecord(QStringLiteral("2"))))
             : testsupport::await(records.clearRecordsByDeviceAndMode(QStringLiteral("D"), QStringLiteral("M")));
    // Takes the fixed clock away before the first check on the result, since a failing check would
    // return and leave it in force for the tests that follow.
    clock_source::setNowFunction({});
    QVERIFY(done);
    QCOMPARE(testsupport::readFile(kRecords + QStringLiteral(".broken-20261215-093005-123")), broken);
    QVERIFY(diag.contains(QStringLiteral("⚠ Unreadable records file kept aside: ")));
    // The save writes a list with only the new record. The clear finds nothing to keep and writes
    // an empty list, yet gives true.
    QCOMPARE(readRecordsFile().size(), size_t(save ? 1 : 0));
  }

  // A FIFO (or a link to one) or a huge file as the records file or its lock never freezes the window: the records
  // file is unreadable and kept aside at the next save; a lock that is no plain small file fails the save and the
  // clear, unread (a lock is read whole).
  void specialFilesNeverFreezeTheRecords_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failure");  // "": the save goes through
    const QString lock = kRecords + QStringLiteral(".lock");
    QTest::newRow("records file a FIFO") << kRecords << QStringLiteral("fifo") << QString();
    QTest::newRow("records file a link to a FIFO") << kRecords << QStringLiteral("link") << QString();
    QTest::newRow("records file of 2 GiB") << kRecords << QStringLiteral("huge") << QString();
    QTest::newRow("lock a FIFO") << lock << QStringLiteral("fifo") << QStringLiteral("not a regular file: ");
    QTest::newRow("lock a link to a FIFO") << lock << QStringLiteral("link") << QStringLiteral("a link, not a file: ");
    QTest::newRow("lock of 2 GiB") << lock << QStringLiteral("huge")
                                   << QStringLiteral("larger than 65536 bytes (2147483648 bytes): ");
  }
  void specialFilesNeverFreezeTheRecords() {
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(QString, failure);
    // The guard covers the whole test, because opening or reading a FIFO with nobody at its other
    // end can block without end.
    testsupport::HangGuard guard;
    CalculationRecordService& records = CalculationRecordService::getInstance();
    // Creating the service has already made this file, and a FIFO or a link cannot be made where a
    // file exists. In the lock rows the records file then stays missing.
    QFile::remove(kRecords);
    if (kind == QLatin1String("link")) {
      testsupport::makeFifo(QStringLiteral("CalcConfig/pipe"));
      // The target is an absolute path because a relative link target is resolved from the folder
      // of the link, CalcConfig/data, and not from the current folder.
      QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("CalcConfig/pipe")), path));
    } else if (kind == QLatin1String("huge")) {
      testsupport::writeFile(path, QByteArray());
      // The first factor is made a qint64 so that the product, 2147483648, does not overflow an
      // int. The same number appears in the expected message of the lock row.
      QVERIFY(QFile(path).resize(qint64(2) * 1024 * 1024 * 1024));  // sparse: no disk room needed
    } else {
      testsupport::makeFifo(path);
    }
    testsupport::DiagCapture diag;
    QCOMPARE(records.getRecords().size(), 0);
    QCOMPARE(testsupport::await(records.saveRecord(makeRecord(QStringLiteral("1")))), failure.isEmpty());
    QCOMPARE(testsupport::await(records.clearRecordsByDeviceAndMode(QStringLiteral("X"), QStringLiteral("M"))),
             failure.isEmpty());
    if (failure.isEmpty()) {
      QVERIFY(diag.contains(QStringLiteral("⚠ Unreadable records file kept aside: ")));
      // The clear for X and M matched nothing, so the record just saved is still there.
      QCOMPARE(records.getRecords().size(), 1);
    } else {
      QVERIFY(diag.contains(QStringLiteral("✗ Failed to save calculation record: cannot use the lock file: ") +
                            failure + records.filePath() + QStringLiteral(".lock")));
    }
  }

  void clearing() {
    CalculationRecordService& records = CalculationRecordService::getInstance();
    Json list = Json::array();
    // Two records match A and M and both have to go. The others differ in the device, in the mode,
    // or only in the case of the device name, and stay in their order: 5 become 3.
    for (const auto& [device, mode] : {std::pair{"A", "M"}, {"B", "M"}, {"A", "N"}, {"A", "M"}, {"a", "M"}}) {
      list.push_back(makeRecord(QStringLiteral("%1/%2").arg(device, mode), device, mode).toJson());
    }
    testsupport::writeFile(kRecords, QByteArray::fromStdString(list.dump()));
    testsupport::DiagCapture diag;
    QVERIFY(testsupport::await(records.clearRecordsByDeviceAndMode(QStringLiteral("A"), QStringLiteral("M"))));
    QVERIFY(diag.contains(QStringLiteral("📊 Record count: 5 -> 3")));
    QVERIFY(diag.contains(QStringLiteral("✓ Records for A - M cleared successfully")));
    QStringList ids;
    for (const CalculationRecord& r : records.getRecords()) ids.append(r.id);
    QCOMPARE(ids, (QStringList{"B/M", "A/N", "a/M"}));

    // Nothing of that device and mode: the file is rewritten as it was, and the result is true.
    const QByteArray before = testsupport::readFile(kRecords);
    QVERIFY(testsupport::await(records.clearRecordsByDeviceAndMode(QStringLiteral("X"), QStringLiteral("M"))));
    QCOMPARE(testsupport::readFile(kRecords), before);
  }

  // Either the folder is gone or the value has no form in JSON, which knows neither infinity nor
  // NaN. Both have to make the save give false and log why.
  void refusedWrites_data() {
    QTest::addColumn<bool>("removeFolder");
    QTest::addColumn<double>("value");
    QTest::newRow("folder moved away") << true << 1.0;
    QTest::newRow("infinite value") << false << std::numeric_limits<double>::infinity();
    QTest::newRow("undefined value") << false << std::numeric_limits<double>::quiet_NaN();
  }
  void refusedWrites() {
    QFETCH(bool, removeFolder);
    QFETCH(double, value);
    CalculationRecordService& records = CalculationRecordService::getInstance();
    const QByteArray before = recordsText(2);
    testsupport::writeFile(kRecords, before);
    if (removeFolder) QVERIFY(QDir(QStringLiteral("CalcConfig")).removeRecursively());
    CalculationRecord record = makeRecord(QStringLiteral("x"));
    record.results["batteryLifeDays"]["value"] = value;
    testsupport::DiagCapture diag;
    QVERIFY(!testsupport::await(records.saveRecord(record)));
    QVERIFY(diag.contains(QStringLiteral("✗ Failed to save calculation record: ")));
    // Reads as (the clear failed) == removeFolder: without the folder the clear fails too, while
    // in the other rows it works, because the infinite or undefined value was never written to the
    // file.
    QVERIFY(!testsupport::await(records.clearRecordsByDeviceAndMode(QStringLiteral("GT-100"),
                                                                    QStringLiteral("Periodic"))) == removeFolder);
    if (removeFolder) {
      // A failed save or clear does not create the folder again.
      QVERIFY(!QFileInfo::exists(QStringLiteral("CalcConfig")));
      QCOMPARE(records.getRecords().size(), 0);
    } else {
      QCOMPARE(testsupport::readFile(kRecords), QByteArray("[]"));  // the clear went through, the save did not
    }
  }

  void fallbackPathWhenTheFolderCannotBeMade() {
    // A plain file with the folder's name makes it impossible to create CalcConfig/data. The
    // service then uses a file in the current folder, which appears only with the first save.
    testsupport::writeFile(QStringLiteral("CalcConfig"), "not a folder");
    testsupport::DiagCapture diag;
    CalculationRecordService& records = CalculationRecordService::getInstance();
    QCOMPARE(records.filePath(), QDir::current().filePath(QStringLiteral("calculation_records.json")));
    QVERIFY(diag.contains(QStringLiteral("✗ Failed to initialize calculation record service: ")));
    QVERIFY(diag.contains(QStringLiteral("⚠ Fallback to current directory: ")));
    QVERIFY(!QFileInfo::exists(records.filePath()));
    QVERIFY(testsupport::await(records.saveRecord(makeRecord(QStringLiteral("1")))));
    QCOMPARE(records.getRecords().size(), 1);
  }

  // Two windows save at once while a third clears another device and mode: no write is lost.
  void windowsShareTheFileUnderALock() {
    CalculationRecordService::getInstance();
    // These five records have the mode Periodic, so the clears for C and M never match them; each
    // clear still reads and rewrites the file between the saves of the others. The five disappear
    // through the cap instead: with 1000 saves there are 1005 records, and the oldest five are
    // cut.
    testsupport::writeFile(kRecords, recordsText(5, QStringLiteral("C")));
    // The test starts its own program again, which works because runCalculatorFileTests looks for
    // these arguments before it starts any tests.
    const QString self = QCoreApplication::applicationFilePath();
    const QString folder = QDir::currentPath();
    QProcess saveA, saveB, clearC;
    // Their console lines would fill a pipe nobody reads while the test waits for another of them.
    for (QProcess* process : {&saveA, &saveB, &clearC}) process->setStandardOutputFile(QProcess::nullDevice());
    saveA.start(self, {"--save-records", folder, "A", "500"});
    saveB.start(self, {"--save-records", folder, "B", "500"});
    clearC.start(self, {"--clear-records", folder, "C", "M", "25"});
    for (QProcess* process : {&saveA, &saveB, &clearC}) {
      QVERIFY(process->waitForFinished(150000));
      QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
               process->readAllStandardError().constData());
    }
    const QList<CalculationRecord> records = CalculationRecordService::instance().getRecords();
    // Two times 500 records fill the cap exactly. If one save were lost, 999 of them would be left
    // and a record of C would still be among the 1000, so the checks below would fail.
    QCOMPARE(records.size(), 1000);
    QSet<QString> ids;
    // Holds the last number seen for each device and starts at 500, one above the highest. In a
    // list with the newest first, the numbers of A have to fall from 499 to 0, however they are
    // mixed with those of B.
    QHash<QString, int> lastIndex{{"A", 500}, {"B", 500}};
    for (const CalculationRecord& r : records) {
      QVERIFY2(r.deviceName != QLatin1String("C"), qPrintable(r.id));
      ids.insert(r.id);
      // Newest first within each window.
      const int index = r.id.mid(1).toInt();
      QVERIFY(index < lastIndex[r.deviceName]);
      lastIndex[r.deviceName] = index;
    }
    // With 1000 different ids no record was written twice, which the count of the list alone would
    // not show.
    QCOMPARE(ids.size(), 1000);
  }
};

static int runCalculatorFileTests(int argc, char** argv) {
  // argc is checked first, as there may be no argument at all. A process started as a window goes
  // to recordWindowMain and never reaches the tests, so it cannot start further processes.
  if (argc > 1 && (qstrcmp(argv[1], "--save-records") == 0 || qstrcmp(argv[1], "--clear-records") == 0)) {
    return recordWindowMain(argc, argv);
  }
  return testsupport::runTests<TestCalculatorFiles>(argc, argv, __FILE__);
}

KORVANE_TEST_ENTRY(runCalculatorFileTests)
#include "test_calculator_files.moc"
