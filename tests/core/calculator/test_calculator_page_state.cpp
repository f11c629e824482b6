/*
 * Qt tests that drive the calculator page without a window: they write a configuration file, build
 * a page state on the shared services, change form values, run the calculation and read back the
 * cards, the failure signal and the stored records. The smaller helpers under the page (range
 * hints, number display, box checks, option lists, initial values) are tested on their own in
 * table-driven cases. The page tests follow one order: the configuration must be on disk before
 * the state is initialized, and the calculation is a task that has to be awaited before its
 * results are read. The services are singletons shared by the tests, so the setup step renews them
 * and rewrites the default configuration each time.
 */
#include <QDir>
#include <QFile>

#include "core/app/window_host_client.h"
#include "core/calculator/calc_form.h"
#include "core/calculator/calc_results_record_state.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/calculation_result.h"
#include "core/calculator/device_calculator_page_state.h"
#include "core/calculator/options_service.h"
#include "core/calculator/range_hint.h"
#include "core/calculator/translation_service.h"
#include "core/util/json.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

namespace {

// Device "Tracker": mode "Main" exercises every conversion and formula rule, "NoMatch" has a formula without a
// default candidate, "Cycle" two formulas that use each other. Device "Bare" has no modes.
const char* const kPageConfig = R"([
 {"name": "Tracker", "modes": [
  {"name": "Main", "constants": {"zero": 0, "k": 3},
   "ui": [
    {"id": "a", "type": "input", "order": 1, "variables": ["a"],
     "config": {"labelKey": "A", "default": 50, "rangeHint": "10~100", "unitKey": "mAh"}},
    {"id": "b", "type": "input", "order": 2, "variables": ["b", "b2"], "config": {"labelKey": "B", "default": 7}},
    {"id": "s", "type": "switch", "order": 3, "variables": ["s"], "config": {"labelKey": "S", "default": true}},
    {"id": "d", "type": "dropdown", "order": 4, "variables": ["d"],
     "config": {"labelKey": "D", "default": 0.5, "options": [{"label": "half", "value": 0.5}]}},
    {"id": "t", "type": "radio", "order": 5, "variables": ["t"], "config": {"labelKey": "T", "default": "4.5"}},
    {"id": "c", "type": "comboRadioInput", "order": 6, "variables": ["c"],
     "config": {"labelKey": "C", "default": "x", "options": {
      "x": {"label": "X", "inputs": [
        {"variable": "xi", "labelKey": "XI", "type": "input", "rangeHint": "1~5", "default": 2, "unitKey": "s"},
        {"variable": "xu", "labelKey": "XU", "type": "input", "default": 9}]},
      "y": {"label": "Y", "inputs": [
        {"variable": "yi", "labelKey": "YI", "type": "input", "rangeHint": ">=0", "default": 1, "unitKey": "m"}]}}}}
   ],
   "formulas": {
    "shown": [{"expression": "hidden * 2 + s", "unitKey": "mAh", "tip": "tip1"}],
    "hidden": [{"expression": "a + b + d + t", "showResult": false}],
    "cond": [{"condition": "shown > 200", "expression": "1"}, {"expression": "2"}],
    "dash": [{"expression": "--"}],
    "afterDash": [{"expression": "dash + 1", "round": 0}],
    "half": [{"expression": "2.5", "round": 0}],
    "inf": [{"expression": "1 / zero"}],
    "combo": [{"condition": "c == 'y'", "expression": "yi"}, {"expression": "xi + xu"}]
   }},
  {"name": "NoMatch", "constants": {},
   "ui": [{"id": "a", "type": "input", "order": 1, "variables": ["a"], "config": {"labelKey": "A", "default": 5}}],
   "formulas": {"m": [{"condition": "a > 1000", "expression": "1"}]}},
  {"name": "Cycle", "constants": {}, "formulas": {"p": [{"expression": "q + 1"}], "q": [{"expression": "p + 1"}]}}
 ]},
 {"name": "Bare", "modes": []}
])";

// Joins each result to "name=text", for example "shown=125.00", so one list comparison checks
// which cards exist, their order and their rounding together.
QStringList cards(const QList<CalculationResult>& results) {
  QStringList out;
  for (const CalculationResult& r : results) out.append(r.name + QLatin1Char('=') + r.displayValue());
  return out;
}

// An element as the configuration spells it ("order" 1 unless given).
UIElement elementOf(const char* text) {
  Json json = Json::parse(text);
  if (!json.contains("order")) json["order"] = 1;
  return UIElement::fromJson(json);
}

}  // namespace

// The private slots are the test cases. QtTest pairs a slot with the one named like it plus
// "_data" and runs the slot once for each row of that table.
class TestCalculatorPageState : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls this before each test function and again before each data row, so a row that
  // overwrites the configuration cannot affect the next one.
  void init() {
    // The path is relative, so it depends on the working directory. Removing the whole folder also
    // drops whatever an earlier test left beside the configuration file.
    QDir(QStringLiteral("CalcConfig")).removeRecursively();
    // The checks for exactly one record, and the option checks made before labels are loaded, hold
    // only when the singletons start afresh.
    testsupport::renewServices();
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), kPageConfig);
  }

  // A hint is a comma-separated list of parts, and a number is in range as soon as one part
  // accepts it. Text that is not a number counts as in range here, because reporting it is the job
  // of checkBox.
  void rangeHint_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inRange");
    QTest::newRow("range middle") << "10~100"
                                  << "50" << true;
    QTest::newRow("range low end") << "10~100"
                                   << "10" << true;
    QTest::newRow("range high end") << "10~100"
                                    << "100" << true;
    QTest::newRow("range below") << "10~100"
                                 << "5" << false;
    QTest::newRow("range just above") << "10~100"
                                      << "100.5" << false;
    // The parts are alternatives, not joint limits: 5 meets >=0 and -20 meets <=-10, while -5
    // meets neither and is refused.
    QTest::newRow("either bound, above") << ">=0,<=-10"
                                         << "5" << true;
    QTest::newRow("either bound, below") << ">=0,<=-10"
                                         << "-20" << true;
    QTest::newRow("either bound, between") << ">=0,<=-10"
                                           << "-5" << false;
    // 1 sits exactly on the strict bound, so ">1" refuses it, and "<0" does too.
    QTest::newRow("strict bounds") << ">1, <0"
                                   << "1" << false;
    QTest::newRow("lone number") << "5"
                                 << "5" << true;
    // A lone number is compared by value and not by spelling, so "5.0" equals "5".
    QTest::newRow("lone number as real") << "5"
                                         << "5.0" << true;
    QTest::newRow("lone number, other") << "5"
                                        << "6" << false;
    // With no usable part there is nothing to accept a number, so an empty hint refuses 3. It does
    // not mean "no limit"; a box without a limit has no hint at all.
    QTest::newRow("empty hint, number") << ""
                                        << "3" << false;
    QTest::newRow("empty hint, text") << ""
                                      << "abc" << true;
    QTest::newRow("letters hint, number") << "abc"
                                          << "3" << false;
    QTest::newRow("letters hint, text") << "abc"
                                        << "x" << true;
    // 2 would lie inside both 1~2 and 1~3, so the refusal shows that a part with three ends is
    // dropped and not cut down to a shorter range.
    QTest::newRow("three ends skipped") << "1~2~3"
                                        << "2" << false;
    // One malformed part does not spoil the hint: 1~2~3 is skipped and the lone 7 after it still
    // matches.
    QTest::newRow("three ends skipped, next part") << "1~2~3,7"
                                                   << "7" << true;
    // A missing low end does not mean "no lower limit". 3 would fit below 5, yet the part is
    // skipped and the number refused.
    QTest::newRow("open range skipped") << "~5"
                                        << "3" << false;
    // In boxCheck the same text and hint give notNumber, so this true must not be read as "the box
    // is valid".
    QTest::newRow("not a number") << "10~100"
                                  << "12a" << true;
    QTest::newRow("empty text") << "10~100"
                                << "" << true;
    QTest::newRow("blanks around parts") << " 1 ~ 2 "
                                         << " 2 " << true;
  }
  void rangeHint() {
    QFETCH(QString, hint);
    QFETCH(QString, text);
    QFETCH(bool, inRange);
    // The text goes first and the hint second, the reverse of the columns. Both are QString, so
    // swapping them would still compile.
    QCOMPARE(range_hint::validateRange(text, hint), inRange);
  }

  // "round" is the number of decimals. Ties go away from zero, judged on the exact binary value of
  // the double, and out-of-range counts are pulled back to a limit.
  void displayValue_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("round");
    QTest::addColumn<QString>("shown");
    QTest::newRow("half away from zero") << 2.5 << 0 << "3";
    QTest::newRow("negative half") << -2.5 << 0 << "-3";
    // 0.125 is exact in binary and therefore a real tie. Rounding half to even would give 0.12
    // instead of 0.13.
    QTest::newRow("exact binary half") << 0.125 << 2 << "0.13";
    QTest::newRow("below half in binary") << 1.005 << 2 << "1.00";  // 1.00499999999999989...
    // The carry runs through every nine and adds a digit in front: 9.999 becomes 10.00.
    QTest::newRow("carry through nines") << 9.999 << 2 << "10.00";
    QTest::newRow("two decimals") << 1.0 / 3 << 2 << "0.33";
    // 1e20 does not fit a 64-bit integer and still has to appear in plain digits without an
    // exponent, so rounding cannot go through such an integer.
    QTest::newRow("large") << 1e20 << 1 << "100000000000000000000.0";
    // Asking for 40 decimals gives 20. The digits 555 at the end belong to the double nearest to
    // 0.1, not to a rounding mistake.
    QTest::newRow("round clamped high") << 0.1 << 40 << "0.10000000000000000555";
    // A negative count is taken as 0, so 7.6 is rounded to 8 and not to tens or hundreds.
    QTest::newRow("round clamped low") << 7.6 << -3 << "8";
    QTest::newRow("infinite") << qInf() << 2 << "Infinity";
    QTest::newRow("negative infinite") << -qInf() << 2 << "-Infinity";
    QTest::newRow("not a number") << qQNaN() << 2 << "NaN";
  }
  void displayValue() {
    QFETCH(double, value);
    QFETCH(int, round);
    QFETCH(QString, shown);
    CalculationResult result;
    result.value = value;
    result.round = round;
    QCOMPARE(result.displayValue(), shown);
    // Without a value the text is "--" whatever the decimals. That keeps "no result" apart from a
    // NaN result, which is shown as "NaN".
    result.value.reset();
    QCOMPARE(result.displayValue(), QStringLiteral("--"));
  }

  // Initial values: input defaults as texts, every variable of an element, combo sub-inputs included.
  void initialValues() {
    // The elements differ in what their default looks like: whole number, real, missing on an
    // input, number on a switch, missing on a dropdown, and a combo whose two options each bring a
    // sub-input of their own.
    const QList<UIElement> elements = {
        elementOf(
            R"({"id": "i", "type": "input", "variables": ["i1", "i2"], "config": {"labelKey": "", "default": 5}})"),
        elementOf(R"({"id": "r", "type": "input", "variables": ["r"], "config": {"labelKey": "", "default": 2.5}})"),
        elementOf(R"({"id": "n", "type": "input", "variables": ["n"], "config": {"labelKey": ""}})"),
        elementOf(R"({"id": "w", "type": "switch", "variables": ["w"], "config": {"labelKey": "", "default": 1}})"),
        elementOf(R"({"id": "dd", "type": "dropdown", "variables": ["dd"], "config": {"labelKey": ""}})"),
        elementOf(R"({"id": "c", "type": "comboRadioInput", "variables": ["c"], "config": {"labelKey": "",
           "default": "a", "options": {"a": {"label": "A", "inputs": [{"variable": "ci", "labelKey": "", "default": 3}]},
           "b": {"label": "B", "inputs": [{"variable": "cs", "labelKey": "", "type": "switch", "default": false}]}}}})"),
    };
    const OrderedMap<Json> values = calc_form::initializeValues(elements);
    // Input defaults become text (5 gives "5") and a missing one becomes empty text, while switch
    // and list values keep their JSON type and a missing list default is null. ci names no type
    // and is treated as an input. cs is filled although its option b is not the chosen one.
    QCOMPARE(calc_print::map(values, [](const Json& v) { return QString::fromStdString(v.dump()); }),
             QStringLiteral(R"({i1: "5", i2: "5", r: "2.5", n: "", w: 1, dd: null, c: "a", ci: "3", cs: false})"));
  }

  // A switch is on for true, the text "true" and the number 1, whole or real. This is not the C++
  // idea of truth: 2 is off, and so is the text "1".
  void switchReading_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("text 1") << R"("1")" << false;
    QTest::newRow("number 1") << "1" << true;
    QTest::newRow("real 1") << "1.0" << true;
    QTest::newRow("number 2") << "2" << false;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("text true") << R"("true")" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("null") << "null" << false;
  }
  void switchReading() {
    QFETCH(QString, value);
    QFETCH(bool, on);
    // The column holds JSON source, so the quotes inside a row decide whether the function gets a
    // text or a number.
    QCOMPARE(calc_form::readSwitch(Json::parse(value.toStdString())), on);
  }

  void regexFilter() {
    // The matches are kept and joined in order: "1", "2", "." and "3" out of "1a2.b3" give "12.3".
    QCOMPARE(calc_form::filterByRegex(QStringLiteral("1a2.b3"), QStringLiteral("[0-9.]")), QStringLiteral("12.3"));
    // A valid pattern that matches nothing leaves an empty text.
    QCOMPARE(calc_form::filterByRegex(QStringLiteral("ab12cd"), QStringLiteral("[A-Z]")), QString());
    // "[0-9" lacks its closing bracket and is no valid pattern. The text then comes back
    // unchanged, so a bad pattern in the configuration does not wipe what was typed.
    QCOMPARE(calc_form::filterByRegex(QStringLiteral("a(1"), QStringLiteral("[0-9")), QStringLiteral("a(1"));
  }

  // Where option lists come from, with and without labels.
  void optionSources() {
    // The lists must be loaded before the named ones are looked up below. The labels are left
    // unloaded on purpose until the first half of the test is done.
    OptionsService::instance().loadOptions();
    TranslationService& labels = TranslationService::instance();
    // Prints each option as label=value, the value as JSON, so a label that changes while its
    // value stays the same can be seen in the comparison.
    auto describe = [](const QList<Json>& options) {
      QStringList out;
      for (const Json& o : options)
        out.append(calc_form::optionLabel(o) + QLatin1Char('=') + calc_print::json(o["value"]));
      return out.join(QLatin1Char(','));
    };
    // One label is the number 7 and not a text, to check that optionLabel copes with it.
    const UIElement inline_ = elementOf(R"({"id": "networkType", "type": "dropdown", "variables": ["v"],
        "config": {"labelKey": "", "options": [{"label": "NB-IoT", "value": "nbiot"}, {"label": 7, "value": 1}]}})");
    const UIElement named = elementOf(
        R"({"id": "gnssSystem", "type": "radio", "variables": ["v"], "config": {"labelKey": "", "optionsKey": "gnssSystems"}})");
    const UIElement userMode = elementOf(
        R"({"id": "u", "type": "radio", "variables": ["v"], "config": {"labelKey": "", "optionsKey": "deviceUserMode"}})");
    const UIElement both = elementOf(R"({"id": "u", "type": "radio", "variables": ["v"],
        "config": {"labelKey": "", "optionsKey": "WorkModePowerSaving"}})");
    const UIElement none = elementOf(R"({"id": "u", "type": "radio", "variables": ["v"], "config": {"labelKey": ""}})");
    const OptionsService& lists = OptionsService::instance();
    // Labels not loaded: the lists' own labels.
    QCOMPARE(describe(calc_form::elementOptions(inline_, labels, lists)), QStringLiteral("NB-IoT=nbiot,7=1"));
    // Checked first because two empty lists would also compare equal on the next line and prove
    // nothing.
    QVERIFY(!lists.getOptions(QStringLiteral("gnssSystems")).isEmpty());
    // While labels are not loaded, a named list is passed on exactly as the options service holds
    // it.
    QCOMPARE(calc_form::elementOptions(named, labels, lists), lists.getOptions(QStringLiteral("gnssSystems")));
    QCOMPARE(describe(calc_form::elementOptions(userMode, labels, lists)),
             QStringLiteral("Normal=Normal,EcoMode=EcoMode,PerformanceMode=PerformanceMode"));
    QCOMPARE(describe(calc_form::elementOptions(both, labels, lists)), QStringLiteral("true=true,false=false"));
    QCOMPARE(describe(calc_form::elementOptions(none, labels, lists)), QStringLiteral("选项1=option1,选项2=option2"));
    // Labels loaded: inline options looked up by label, the other lists by value.
    labels.loadTranslations(QStringLiteral("en"));
    // The part after the first comma is compared, so the translated wording of the first option is
    // not tied down here. The label 7 stays as it is.
    QCOMPARE(describe(calc_form::elementOptions(inline_, labels, lists)).section(QLatin1Char(','), 1),
             QStringLiteral("7=1"));
    // The lookup now goes by value, so the label becomes "option1" in place of the list's own
    // Chinese one. The value stays the same, so a stored choice still fits.
    QCOMPARE(describe(calc_form::elementOptions(none, labels, lists)),
             QStringLiteral("option1=option1,option2=option2"));
    // The labels may differ from the service's list once translations are in use, so the two are
    // compared by size alone.
    QCOMPARE(calc_form::elementOptions(named, labels, lists).size(),
             lists.getOptions(QStringLiteral("gnssSystems")).size());
    // The element's label key is empty, so the caption falls back to its id.
    QCOMPARE(calc_form::caption(none, labels), QStringLiteral("u"));
    // The search is by value and not by label. The index counts from 0, and a value that is not in
    // the list gives -1.
    QCOMPARE(calc_form::indexOfValue(calc_form::elementOptions(none, labels, lists), "option2"), 1);
    QCOMPARE(calc_form::indexOfValue(calc_form::elementOptions(none, labels, lists), "other"), -1);
  }

  void startChoosesTheFirstDeviceAndMode() {
    DeviceCalculatorPageState state(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(),
                                    QStringLiteral("en"));
    // A plain call and not an awaited one: errorText, loading and mode can be read as soon as it
    // returns.
    state._initializeServices();
    QVERIFY2(state.errorText().isEmpty(), qPrintable(state.errorText()));
    QVERIFY(!state.loading());
    QCOMPARE(state.devices().size(), 2);
    // mode() is a pointer that is null when nothing is chosen, so a failed load must be caught by
    // the checks above before it is dereferenced.
    QCOMPARE(state.mode()->name, QStringLiteral("Main"));
    // Before the first calculation there is a placeholder card for each formula, "hidden"
    // included. That makes eight cards, while the calculated list in the next tests has seven
    // because the hidden one is left out.
    QCOMPARE(cards(state.results()), (QStringList{"shown=--", "hidden=--", "cond=--", "dash=--", "afterDash=--",
                                                  "half=--", "inf=--", "combo=--"}));
  }

  // The words in front of the cause follow the page language, while the cause itself stays in
  // English.
  void brokenConfigShowsTheError_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("en") << "en"
                        << "Loading the configuration failed: Error loading config: ";
    QTest::newRow("zh") << "zh"
                        << "加载配置失败: Error loading config: ";
  }
  void brokenConfigShowsTheError() {
    QFETCH(QString, language);
    QFETCH(QString, prefix);
    // Replaces the good file from init() with JSON that breaks off after its first brace, before
    // the state reads it.
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), "[{");
    DeviceCalculatorPageState state(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(), language);
    state._initializeServices();
    // The prefix alone is compared because the parser's own message follows it.
    QVERIFY2(state.errorText().startsWith(prefix), qPrintable(state.errorText()));
    QVERIFY(!state.mode());
    // The retry reads the files again.
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), kPageConfig);
    // Initializing the same state a second time is allowed. It must clear the old error as well as
    // load the devices.
    state._initializeServices();
    QVERIFY(state.errorText().isEmpty());
    QVERIFY(state.mode());
  }

  // Evaluation order, hidden results feeding later ones, "--", rounding, the infinite result and its record.
  void calculation() {
    DeviceCalculatorPageState state(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(),
                                    QStringLiteral("en"));
    state._initializeServices();
    // The other cards: 125 is not above 200, so cond takes its candidate without a condition and
    // gives 2; dash has no value and counts as 0 in dash + 1; 2.5 with 0 decimals becomes 3.
    // Formulas that give no "round" show two decimals.
    testsupport::await(state._calculateResults());
    // a 50 + b 7 + d 0.5 + t 4.5 = 62 hidden; shown = 62 * 2 + 1 (switch on); combo x: 2 + 9.
    QCOMPARE(cards(state.results()), (QStringList{"shown=125.00", "cond=2.00", "dash=--", "afterDash=1", "half=3",
                                                  "inf=Infinity", "combo=11.00"}));
    const QList<CalculationRecord> records = CalculationRecordService::getInstance().getRecords();
    QCOMPARE(records.size(), 1);
    const CalculationRecord& record = records.first();
    QCOMPARE(record.deviceName, QStringLiteral("Tracker"));
    QCOMPARE(record.modeName, QStringLiteral("Main"));
    // The inputs are stored as the form holds them, in form order: box texts stay texts, the
    // switch a boolean, the list value a number. One element can fill two variables (b and b2). Of
    // the combo's inputs, those of option x are stored and yi is not.
    QCOMPARE(QString::fromStdString(record.inputValues.dump()),
             QStringLiteral(R"({"a":"50","b":"7","b2":"7","s":true,"d":0.5,"t":"4.5","c":"x","xi":"2","xu":"9"})"));
    // A variable whose configuration names no unit, such as b or xu, gets no entry instead of an
    // empty one.
    QCOMPARE(QString::fromStdString(record.inputUnits.dump()), QStringLiteral(R"({"a":"mAh","xi":"s"})"));
    // JSON cannot write infinity as a number, so the value is null and the display text alone
    // tells this result from the "--" of dash.
    QCOMPARE(QString::fromStdString(record.results["inf"].dump()),
             QStringLiteral(R"({"value":null,"displayValue":"Infinity","unit":null})"));
    QCOMPARE(QString::fromStdString(record.results["dash"].dump()),
             QStringLiteral(R"({"value":null,"displayValue":"--","unit":null})"));
    QCOMPARE(QString::fromStdString(record.results["shown"].dump()),
             QStringLiteral(R"({"value":125.0,"displayValue":"125.00","unit":"mAh"})"));
    QVERIFY(!record.results.contains("hidden"));

    // Another combo option: its own inputs only; a condition sees an earlier result.
    state._onValueChanged(QStringLiteral("c"), "y");
    // Values set from the form are JSON texts, as typed. Option y must be chosen for this one to
    // be used, since combo tests c == 'y'.
    state._onValueChanged(QStringLiteral("yi"), "4");
    QVERIFY(state.values().value(QStringLiteral("xi")) == Json("2"));  // the other option's values stay
    // hidden becomes 100 + 7 + 0.5 + 4.5 = 112 and shown 112 * 2 + 1 = 225. That is above 200, so
    // cond now takes its first candidate.
    state._onValueChanged(QStringLiteral("a"), "100");
    // Changing a value puts the placeholders back, so old results cannot stand beside new inputs
    // until the next calculation.
    QCOMPARE(state.results().first().displayValue(), QStringLiteral("--"));
    testsupport::await(state._calculateResults());
    QCOMPARE(cards(state.results()).mid(0, 2), (QStringList{"shown=225.00", "cond=1.00"}));
    // combo has switched to its first candidate and shows yi, 4, in place of xi + xu.
    QCOMPARE(cards(state.results()).last(), QStringLiteral("combo=4.00"));
    // The newest record comes first. It is copied and not bound to a reference, so it does not
    // depend on how long the returned list lives.
    const CalculationRecord second = CalculationRecordService::getInstance().getRecords().first();
    QCOMPARE(QString::fromStdString(second.inputValues.dump()),
             QStringLiteral(R"({"a":"100","b":"7","b2":"7","s":true,"d":0.5,"t":"4.5","c":"y","yi":"4"})"));
    // The units follow the chosen option: the "m" of yi takes the place of the "s" of xi.
    QCOMPARE(QString::fromStdString(second.inputUnits.dump()), QStringLiteral(R"({"a":"mAh","yi":"m"})"));
  }

  // How form values become numbers: defaults for empty unhinted boxes, switches and list values (a list value that
  // is a text without a number counts as 0; a box's text never does, see blockedCalculation).
  void conversion_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("hidden");  // a + b + d + t, seen through shown = hidden * 2 + s
    // With every default in place hidden is 50 + 7 + 0.5 + 4.5 = 62. The other rows change one
    // term of that sum or the switch.
    QTest::newRow("empty unhinted box: default") << "b"
                                                 << R"("")"
                                                 << "62";
    // The blanks are trimmed before the number is read: 50 + 8 + 0.5 + 4.5 = 63.
    QTest::newRow("blanks around a number") << "b"
                                            << R"(" 8 ")"
                                            << "63";
    // The switch is no part of hidden, which stays 62. Its effect is on shown, which drops from
    // 125 to 124.
    QTest::newRow("switch off") << "s"
                                << "false"
                                << "62";
    QTest::newRow("list value number") << "d"
                                       << "2"
                                       << "63.5";
    // Option values may be numbers written as text, and "1.5" counts as 1.5: 50 + 7 + 0.5 + 1.5 =
    // 59.
    QTest::newRow("list value text") << "t"
                                     << R"("1.5")"
                                     << "59";
    // "x" counts as 0, which leaves 50 + 7 + 0.5 = 57.5.
    QTest::newRow("list value bad text") << "t"
                                         << R"("x")"
                                         << "57.5";
    QTest::newRow("list value null: left out, nothing that uses it computed") << "t"
                                                                              << "null"
                                                                              << "-";
  }
  void conversion() {
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, hidden);
    DeviceCalculatorPageState state(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(),
                                    QStringLiteral("en"));
    state._initializeServices();
    // Parsing the column as JSON keeps an empty text, a null and a number apart, which the rows
    // depend on.
    state._onValueChanged(variable, Json::parse(value.toStdString()));
    testsupport::await(state._calculateResults());
    const CalculationResult& shown = state.results().first();
    if (hidden == QLatin1String("-")) {
      // A name left out makes hidden's expression fail: shown, which uses it, has no value either.
      QVERIFY(!shown.value);
      QCOMPARE(shown.error, QStringLiteral("uses hidden, which could not be computed"));
      return;
    }
    // Read from the form and not assumed to be 1, because one row turns the switch off.
    const double s = state.values().value(QStringLiteral("s")).get<bool>() ? 1 : 0;
    // The expected values are all positive, so -1 for a missing value makes the comparison fail
    // instead of reading an empty optional.
    QCOMPARE(shown.value.value_or(-1), hidden.toDouble() * 2 + s);
  }

  // A formula that cannot be evaluated gives no number: its card says why, and so does every formula that uses it
  // in an expression or a condition (a hidden one too); the snack bar names the shown ones; the record holds null
  // and the cause for them, while the results that were computed keep their usual shape.
  void resultsThatCannotBeComputed_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("cause");  // its start
    // 201 pairs of parentheses go past the nesting limit. The expression is otherwise valid, so
    // the depth alone makes it fail.
    QTest::newRow("nested too deeply") << QString(201, QLatin1Char('(')) + "a" + QString(201, QLatin1Char(')'))
                                       << "Expression nested too deeply";
    // Integer division by zero is an error, unlike the 1 / zero of the page configuration, which
    // gives Infinity as a result.
    QTest::newRow("integer division by zero") << "7 ~/ 0"
                                              << "Integer division by zero";
    // % binds tighter than +, so just the right-hand part fails, and that is enough to fail the
    // whole expression.
    QTest::newRow("integer remainder of zero") << "a + 7 % 0"
                                               << "Integer division by zero";
    // 9223372036854775807 is the largest signed 64-bit integer. Adding 1 must be reported and not
    // wrap round to a negative number.
    QTest::newRow("integer overflow") << "9223372036854775807 + 1"
                                      << "Integer overflow";
    // The literal is 2^64 - 1, which does not fit a signed 64-bit integer. It is refused and not
    // read as -1.
    QTest::newRow("integer literal out of range") << "0xffffffffffffffff"
                                                  << "Integer out of range";
    // An unknown name is read as null, and the operator then refuses it, so the message speaks of
    // * and not of the name.
    QTest::newRow("unknown name") << "missing * a"
                                  << "Operator * cannot take null";
  }
  void resultsThatCannotBeComputed() {
    QFETCH(QString, expression);
    QFETCH(QString, cause);
    // The order in which the formulas are added here is the order expected later for the cards,
    // the indexes into the results and the names in the message.
    Json formulas = Json::object();
    formulas["bad"] = Json::array({{{"expression", expression.toStdString()}, {"unitKey", "mAh"}}});
    // The same failing expression without a card. Its failure can be seen only through usesHidden.
    formulas["hiddenBad"] = Json::array({{{"expression", expression.toStdString()}, {"showResult", false}}});
    formulas["usesBad"] = Json::array({{{"expression", "bad * 2"}}});
    formulas["usesHidden"] = Json::array({{{"expression", "hiddenBad + 1"}}});
    // The second candidate has no condition and would give 2. A condition that cannot be evaluated
    // must fail the formula and not fall through to it.
    formulas["conditionOnBad"] = Json::array({{{"condition", "bad > 1"}, {"expression", "1"}}, {{"expression", "2"}}});
    // This one uses none of the failing formulas and gives 5 + 1 = 6, which shows that one failure
    // does not stop the rest.
    formulas["fine"] = Json::array({{{"expression", "a + 1"}}});
    const Json config = Json::array({{{"name", "Tracker"},
                                      {"modes", Json::array({{{"name", "Failing"},
                                                              {"constants", Json::object()},
                                                              {"ui", Json::parse(R"([{"id": "a", "type": "input",
          "order": 1, "variables": ["a"], "config": {"labelKey": "A", "default": 5}}])")},
                                                              {"formulas", formulas}}})}}});
    // Takes the place of the file init() wrote. It must happen before _initializeServices, which
    // reads it.
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), QByteArray::fromStdString(config.dump()));
    DeviceCalculatorPageState state(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(),
                                    QStringLiteral("en"));
    state._initializeServices();
    QVERIFY2(state.errorText().isEmpty(), qPrintable(state.errorText()));
    // Attached after the load, so the count below covers the calculation alone.
    QSignalSpy failed(&state, &DeviceCalculatorPageState::calculationFailed);
    testsupport::await(state._calculateResults());

    QStringList shown;
    for (const CalculationResult& r : state.results()) {
      shown.append(r.name + QLatin1Char('=') + (r.failed() ? QStringLiteral("failed") : r.displayValue()));
      // A failed result must hold no value, or code that looks at the value alone would take it
      // for a computed one.
      if (r.failed()) QVERIFY2(!r.value, qPrintable(r.name));
    }
    QCOMPARE(shown,
             (QStringList{"bad=failed", "usesBad=failed", "usesHidden=failed", "conditionOnBad=failed", "fine=6.00"}));
    const QList<CalculationResult>& results = state.results();
    // The start is enough, since the message may go on with details of the expression.
    QVERIFY2(results[0].error.startsWith(cause), qPrintable(results[0].error));
    // A dependent formula names the formula it uses directly and does not repeat the underlying
    // cause.
    QCOMPARE(results[1].error, QStringLiteral("uses bad, which could not be computed"));
    QCOMPARE(results[2].error, QStringLiteral("uses hiddenBad, which could not be computed"));
    QCOMPARE(results[3].error, QStringLiteral("uses bad, which could not be computed"));
    // One signal lists the failures together. A signal per formula would be four here.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toString(),
             QStringLiteral("These results could not be computed: bad, usesBad, usesHidden, conditionOnBad"));

    const QList<CalculationRecord> records = CalculationRecordService::getInstance().getRecords();
    // A calculation in which some formulas fail is still recorded, unlike one that is blocked by
    // its inputs.
    QCOMPARE(records.size(), 1);
    const Json& stored = records.first().results;
    // The five formulas with a card. hiddenBad is left out although it failed.
    QCOMPARE(stored.size(), 5u);
    // The unit is kept even though there is no value. The cause is dumped as JSON before it is
    // inserted, so that quotes or backslashes in it are escaped just as they are in the stored
    // text.
    QCOMPARE(QString::fromStdString(stored["bad"].dump()),
             QStringLiteral(R"({"value":null,"displayValue":"--","unit":"mAh","error":%1})")
                 .arg(QString::fromStdString(Json(results[0].error.toStdString()).dump())));
    QCOMPARE(QString::fromStdString(stored["usesBad"].dump()),
             QStringLiteral(R"({"value":null,"displayValue":"--","unit":null,)"
                            R"("error":"uses bad, which could not be computed"})"));
    // A computed result carries no "error" key at all, not even an empty one.
    QCOMPARE(QString::fromStdString(stored["fine"].dump()),
             QStringLiteral(R"({"value":6.0,"displayValue":"6.00","unit":null})"));

    // The record window says so in its own language, never with a number.
    TranslationService::instance().loadTranslations(QStringLiteral("zh"));
    CalcResultsRecordState window(TranslationService::instance(), OptionsService::instance(),
                                  CalculationRecordService::instance(), nullptr, QStringLiteral("zh"));
    window._initializeServices();
    QCOMPARE(window.shownRecords().size(), 1);
    // The first cell is the input a, and the others are the five results. The stored causes are in
    // English, so the window writes its own wording for a failed result instead of passing them
    // on.
    QCOMPARE(window.cellTexts(window.shownRecords().first(), window.table()),
             (QStringList{"5", "无法计算", "无法计算", "无法计算", "无法计算", "6.00"}));
  }

  // A mode's formulas are one JSON object of the configuration, so they stop at its 20,000 keys: a chain of 20,000
  // loads and computes to its end, one more fails the load and says why.
  void formulasAtTheKeyCap_data() {
    // The two rows lie on either side of the limit: exactly 20,000 keys are accepted and one more
    // is not.
    QTest::addColumn<int>("count");
    QTest::newRow("20,000 formulas") << 20000;
    QTest::newRow("20,001 formulas") << 20001;
  }
  void formulasAtTheKeyCap() {
    QFETCH(int, count);
    QByteArray formulas;
    // Builds the chain f0 = x + 1, f1 = f0 + 1 and so on. Each formula depends on the one before
    // it, so the last needs all of them computed in the right order.
    for (int i = 0; i < count; ++i) {
      const QByteArray used = i == 0 ? QByteArray("x") : "f" + QByteArray::number(i - 1);
      // The comma goes in front of every entry but the first, and every entry but the last is
      // hidden. Building the text by hand lets the row with too many keys reach the parser as
      // plain bytes.
      formulas += (i ? ",\"f" : "\"f") + QByteArray::number(i) + "\": [{\"expression\": \"" + used + " + 1\"" +
                  (i + 1 < count ? ", \"showResult\": false" : "") + "}]";
    }
    // The raw string is closed around the formulas and opened again by the plain literal that ends
    // the brackets.
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"),
                           R"([{"name": "Chain", "modes": [{"name": "Long", "constants": {},
      "ui": [{"id": "x", "type": "input", "order": 1, "variables": ["x"], "config": {"labelKey": "X", "default": 5}}],
      "formulas": {)" + formulas +
                               "}}]}]");
    DeviceCalculatorPageState state(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(),
                                    QStringLiteral("en"));
    state._initializeServices();
    // The comparison is strict, in line with the "more than" in the message. The rest of the test
    // runs for the row at the limit.
    if (count > json::kMaxObjectKeys) {
      QCOMPARE(state.errorText(), QStringLiteral("Loading the configuration failed: Error loading config: JSON object "
                                                 "with more than 20000 keys"));
      return;
    }
    QVERIFY2(state.errorText().isEmpty(), qPrintable(state.errorText()));
    testsupport::await(state._calculateResults());
    // One card is left. x is 5 and each formula adds 1, so three formulas would give 8 and 20,000
    // give f19999=20005.00.
    QCOMPARE(cards(state.results()), QStringList{QStringLiteral("f%1=%2.00").arg(count - 1).arg(5 + count)});
  }

  // Empty or out-of-range hinted boxes and boxes holding no number stop Calculate, also in the combo option that is
  // not chosen; the message names every such box, the hidden ones with their option. Nothing is recorded.
  void blockedCalculation_data() {
    // "lines" are the diagnostic messages, which stay in Chinese although the page runs in
    // English. "message" is what the signal carries, in the page's language.
    QTest::addColumn<QString>("changes");  // variable → text
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message");
    QTest::newRow("out of range") << R"({"a": "5"})" << QStringList{"输入框 a 超出范围"}
                                  << "Cannot calculate — a: out of range";
    QTest::newRow("empty") << R"({"a": ""})" << QStringList{"输入框 a 为空"} << "Cannot calculate — a: empty";
    // The box has a range too, but the text is no number, so that is what gets reported and not
    // "out of range".
    QTest::newRow("no number in a hinted box")
        << R"({"a": "50..0"})" << QStringList{"输入框 a 不是数字"} << "Cannot calculate — a: not a number";
    QTest::newRow("no number in a box without hint")
        << R"({"b": "abc"})" << QStringList{"输入框 b 不是数字"} << "Cannot calculate — b: not a number";
    // 1e999 is written like a number but is larger than a double can hold. It is refused instead
    // of being calculated with as infinity.
    QTest::newRow("too large for a number")
        << R"({"b": "1e999"})" << QStringList{"输入框 b 不是数字"} << "Cannot calculate — b: not a number";
    // The range is 1~5. The message adds the option in brackets, since the box belongs to the
    // combo's option x.
    QTest::newRow("chosen option out of range")
        << R"({"xi": "6"})" << QStringList{"输入框 xi 超出范围"} << "Cannot calculate — xi (x): out of range";
    // yi has a hint, so an empty text is an error for it even while option x is chosen. "Not
    // chosen" in the message tells the user where to look.
    QTest::newRow("unchosen option empty")
        << R"({"yi": ""})" << QStringList{"输入框 yi 为空"} << "Cannot calculate — yi (y, not chosen): empty";
    QTest::newRow("unchosen option, no number") << R"({"yi": "1..2"})" << QStringList{"输入框 yi 不是数字"}
                                                << "Cannot calculate — yi (y, not chosen): not a number";
    // The message lists the boxes in form order, not in the order they were changed. xu has no
    // hint, yet "-" still stops the calculation because it is no number.
    QTest::newRow("several boxes") << R"({"yi": "", "a": "x", "xu": "-"})"
                                   << QStringList{"输入框 a 不是数字", "输入框 xu 不是数字", "输入框 yi 为空"}
                                   << "Cannot calculate — a: not a number; xu (x): not a number; "
                                      "yi (y, not chosen): empty";
  }
  void blockedCalculation() {
    QFETCH(QString, changes);
    QFETCH(QStringList, lines);
    QFETCH(QString, message);
    DeviceCalculatorPageState state(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(),
                                    QStringLiteral("en"));
    state._initializeServices();
    // A first run with valid defaults, so there is one record that the blocked run must neither
    // add to nor remove.
    testsupport::await(state._calculateResults());
    const Json changed = Json::parse(changes.toStdString());
    for (const auto& [variable, value] : changed.items()) {
      state._onValueChanged(QString::fromStdString(variable), value);
    }
    // Taken after the changes, since changing a value already resets the cards. The comparison
    // below then shows what the blocked run itself did.
    const QStringList before = cards(state.results());
    QSignalSpy failed(&state, &DeviceCalculatorPageState::calculationFailed);
    // Created just before the second calculation, so messages from loading and from the first run
    // are not captured.
    testsupport::DiagCapture diag;
    testsupport::await(state._calculateResults());
    QCOMPARE(cards(state.results()), before);
    for (const QString& line : lines) QVERIFY2(diag.contains(line), qPrintable(line));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toString(), message);
    // The single record is the one from the first run with valid inputs.
    QCOMPARE(CalculationRecordService::getInstance().getRecords().size(), 1);
  }

  // The boxes and Calculate share one rule for a box's text.
  void boxCheck_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");  // "-": no hint
    QTest::addColumn<int>("check");
    using calc_form::BoxCheck;
    QTest::newRow("number in range") << "50"
                                     << "10~100" << int(BoxCheck::ok);
    QTest::newRow("blanks around a number") << " 50 "
                                            << "10~100" << int(BoxCheck::ok);
    QTest::newRow("out of range") << "5"
                                  << "10~100" << int(BoxCheck::outOfRange);
    // An empty box is an error when it has a hint. Without one, as in the next row, it is fine
    // because the default is used in its place.
    QTest::newRow("empty, hinted") << ""
                                   << "10~100" << int(BoxCheck::empty);
    QTest::newRow("empty, no hint: its default") << ""
                                                 << "-" << int(BoxCheck::ok);
    // The number check comes before the range check. validateRange lets a text that is no number
    // pass, so the range check alone would accept it.
    QTest::newRow("two points") << "50..0"
                                << "10~100" << int(BoxCheck::notNumber);
    QTest::newRow("trailing letter") << "12a"
                                     << "10~100" << int(BoxCheck::notNumber);
    QTest::newRow("letters, no hint") << "abc"
                                      << "-" << int(BoxCheck::notNumber);
    QTest::newRow("only a point") << "."
                                  << "-" << int(BoxCheck::notNumber);
    // Blanks around a number are trimmed, but a box with nothing else in it is not treated as
    // empty: it does not get the default.
    QTest::newRow("blanks only") << " "
                                 << "-" << int(BoxCheck::notNumber);
    // Read as infinity it would meet >=0, so the word has to be turned down as no number before
    // the range is looked at.
    QTest::newRow("infinity") << "inf"
                              << ">=0" << int(BoxCheck::notNumber);
    QTest::newRow("not a number") << "nan"
                                  << "-" << int(BoxCheck::notNumber);
    // A sign and an exponent are part of a valid number: this one is -2500.
    QTest::newRow("number, no hint") << "-2.5e3"
                                     << "-" << int(BoxCheck::ok);
  }
  void boxCheck() {
    QFETCH(QString, text);
    QFETCH(QString, hint);
    QFETCH(int, check);
    // "No hint" needs a mark of its own, because an empty hint is something else: validateRange
    // refuses numbers for it.
    const std::optional<QString> rangeHint = hint == QLatin1String("-") ? std::nullopt : std::optional(hint);
    QCOMPARE(int(calc_form::checkBox(text, rangeHint)), check);
  }

  // A cycle and a formula without a matching candidate end in the snack-bar text, in the page's language;
  // nothing is recorded.
  void calculationErrors_data() {
    // Each row holds two messages: one for formulas that need each other, one for a formula whose
    // conditions all fail and that has no candidate without a condition.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("cycle");
    QTest::addColumn<QString>("noCandidate");
    QTest::newRow("en") << "en"
                        << "Calculation error: Formula p depends on itself (circular reference)"
                        << "Calculation error: No formula matched conditions and no default formula found";
    // The cycle message is translated in full. The other has a Chinese prefix followed by the
    // English cause.
    QTest::newRow("zh") << "zh"
                        << "计算错误: 检测到循环依赖: p 形成了循环引用"
                        << "计算错误: No formula matched conditions and no default formula found";
  }
  void calculationErrors() {
    QFETCH(QString, language);
    QFETCH(QString, cycle);
    QFETCH(QString, noCandidate);
    DeviceCalculatorPageState state(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(), language);
    state._initializeServices();
    // Connected before a mode is chosen, because choosing one can already emit the signal.
    QSignalSpy failed(&state, &DeviceCalculatorPageState::calculationFailed);
    state._onModeChanged(2);
    testsupport::await(state._calculateResults());
    // Choosing the mode Cycle and calculating it give one signal together, not one each.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.last().at(0).toString(), cycle);
    // A failure of this kind leaves no cards at all, unlike a formula that cannot be evaluated,
    // which keeps its card and shows the cause.
    QVERIFY(state.results().isEmpty());

    // The placeholders already fail when the mode is chosen; Calculate fails the same way.
    state._onModeChanged(1);
    QCOMPARE(failed.count(), 2);
    // a is 5 and the one candidate asks for a > 1000, so nothing matches even for the
    // placeholders.
    QCOMPARE(failed.last().at(0).toString(), noCandidate);
    QVERIFY(state.results().isEmpty());
    testsupport::await(state._calculateResults());
    QCOMPARE(failed.count(), 3);
    // Covers both modes: neither the cycle nor the unmatched formula left a record behind.
    QVERIFY(CalculationRecordService::getInstance().getRecords().isEmpty());
  }

  // A device without modes leaves nothing chosen, so nothing is calculated or recorded under it.
  void deviceWithoutModes() {
    DeviceCalculatorPageState state(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(),
                                    QStringLiteral("en"));
    state._initializeServices();
    // The second mode is chosen first, so the device change has an index to forget. Device "Bare"
    // has no modes and the index would point at nothing.
    state._onModeChanged(1);
    state._onDeviceChanged(1);
    QCOMPARE(state.device()->name, QStringLiteral("Bare"));
    // The mode is null although a device is chosen, so a caller has to check it separately.
    QVERIFY(!state.mode());
    QVERIFY(state.results().isEmpty());
    // Calculating with no mode has to end quietly, without a crash and without a record under the
    // earlier mode.
    testsupport::await(state._calculateResults());
    QVERIFY(CalculationRecordService::getInstance().getRecords().isEmpty());
    // Back to the first device: its first mode with fresh defaults.
    state._onDeviceChanged(0);
    // The return goes to the first mode and not to "NoMatch", which was chosen before the device
    // was left.
    QCOMPARE(state.mode()->name, QStringLiteral("Main"));
    // "50" is the default of a in "Main" as box text. "NoMatch" has a variable of the same name
    // with default 5, so this also shows that its value was not carried over.
    QVERIFY(state.values().value(QStringLiteral("a")) == Json("50"));
  }
};

// Q_OBJECT is used in a .cpp file here, so the code that moc generates has to be included at the
// end, after the class is fully declared. Without it the signals and slots data would be missing
// at link time.
KORVANE_TEST_MAIN(TestCalculatorPageState)
#include "test_calculator_page_state.moc"
