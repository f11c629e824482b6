/*
 * Checks how saved calculation records are filtered, tabulated, cleared and exported to an xlsx
 * workbook, and how the workbook writer names sheets, types cells and packs its zip. Before a
 * test, init writes a configuration, two label files and five records under CalcConfig and fixes
 * the clock; tests of the screen state then build a CalcResultsRecordState from the shared
 * services and call _initializeServices before reading it. The expected values follow from that
 * fixture, so changing a record, label or configuration entry changes what several tests expect.
 * Written workbooks are read back by readWorkbook as rows of shown text, while workbookFaults
 * looks for broken or absent parts.
 */
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "core/app/app_services.h"
#include "core/calculator/calc_results_record_state.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/translation_service.h"
#include "core/calculator/xlsx_workbook.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/recording_file_pickers.h"
#include "support/service_set.h"
#include "support/test_files.h"

namespace {

using testsupport::services;

// Device "D" with modes "M1" and "M2", device "E" with mode "N"; records also exist for "D"/"Old" (a mode no
// longer configured) and for "Ghost" (a device not configured). The form of "M1" labels its variables by element
// ids that are not their names, a list by option labels, a combo option's input under the option.
const char* const kConfig = R"([
 {"name": "D", "modes": [{"name": "M1", "constants": {}, "formulas": {}, "ui": [
   {"id": "battery", "type": "input", "order": 1, "variables": ["bat"], "config": {"labelKey": "B", "unitKey": "mAh"}},
   {"id": "network", "type": "dropdown", "order": 2, "variables": ["net"],
    "config": {"labelKey": "N", "options": [{"label": "LTE Cat-M1", "value": "catm"}]}},
   {"id": "satellites", "type": "radio", "order": 3, "variables": ["gnss"],
    "config": {"labelKey": "S", "optionsKey": "gnssSystems"}},
   {"id": "combo", "type": "comboRadioInput", "order": 4, "variables": ["combo"], "config": {"labelKey": "C",
    "options": {"x": {"label": "X", "inputs": [{"variable": "fixes", "labelKey": "F", "unitKey": "times"}]}}}}]},
  {"name": "M2", "constants": {}, "formulas": {}}]},
 {"name": "E", "modes": [{"name": "N", "constants": {}, "formulas": {}}]}
])";

// The gaps matter to the expected texts. "mAh" has no unit entry, so the title keeps the raw unit;
// "network" has no options, so its cell shows the configuration's "LTE Cat-M1"; "Old" has no mode
// label, so its sheet is named "Old"; "q" under "opt" is an object, so the cell keeps the raw
// value "q".
const char* const kLabelsEn = R"({
 "Page": {"On": "On", "Off": "Off", "ExportedRecords": "%1 records exported", "ExportError": "Export failed",
          "NoRecordsToExport": "Nothing to export", "RecordsCleared": "Cleared", "ClearFailed": "Clear failed"},
 "Mode": {"M1": "Mode one", "M2": "Mode two"},
 "UI": {"battery": {"Label": "Battery"}, "network": {"Label": "Network"},
        "satellites": {"Label": "Satellites", "Options": {"gps": "GPS only"}},
        "combo": {"Label": "Combo", "Options": {"x": {"Label": "Ex", "Inputs": {"fixes": {"Label": "Fixes"}}}}},
        "opt": {"Options": {"q": {"b": 1}}}},
 "Formula": {"life": "Life", "extra": "Extra"},
 "Unit": {"d": "days", "times": "times"}
})";

// "mAh" is translated here but not in the English labels, so the same column reads "Battery (mAh)"
// in one language and "电池 (毫安时)" in the other.
const char* const kLabelsZh = R"({
 "Page": {"On": "开"},
 "Mode": {"M1": "模式一"},
 "UI": {"battery": {"Label": "电池"}},
 "Formula": {"life": "寿命"},
 "Unit": {"mAh": "毫安时"}
})";

// Builds one record as JSON text. id, device and mode are put between quotes without escaping,
// while inputs, results and units go in verbatim and must be whole JSON objects. The timestamp is
// the same for all records, so only their position in the array tells newer from older.
QByteArray record(const char* id, const char* device, const char* mode, const char* inputs, const char* results,
                  const char* units = "{}") {
  return QByteArray(R"({"id":")") + id + R"(","deviceName":")" + device + R"(","modeName":")" + mode +
         R"(","timestamp":"2025-03-01T14:05:09.000","inputValues":)" + inputs + R"(,"inputUnits":)" + units +
         R"(,"results":)" + results + "}";
}

// Newest first: the two "D"/"M1" records hold different result sets and input keys.
QByteArray fixtureRecords() {
  // "D" owns records 5, 4, 2 and 1, in the modes "M1", "Old", "M1" and "M2"; record 3 belongs to
  // "Ghost". Record 5 mixes strings, a boolean, a null and a number among its inputs. It has nine
  // input keys, record 2 adds "extraIn", and the results "life" and "extra" bring the "M1" table
  // to twelve columns.
  const QList<QByteArray> records = {
      record("5", "D", "M1",
             R"({"bat":"5000","sw":true,"combo":"x","opt":"q","nul":null,"n":2.5,"net":"catm","gnss":"gps",)"
             R"("fixes":"3"})",
             R"({"life":{"value":12.5,"displayValue":"12.50","unit":"d"}})", R"({"bat":"mAh","fixes":"times"})"),
      record("4", "D", "Old", R"({"a":"1"})", R"({"r":{"value":1,"displayValue":"1","unit":null}})"),
      record("3", "Ghost", "M1", R"({"a":"1"})", R"({})"),
      record(
          "2", "D", "M1", R"({"bat":"3000","sw":false,"extraIn":"7"})",
          R"({"extra":{"value":3,"displayValue":"3","unit":""},"life":{"value":5,"displayValue":"5.00","unit":"d"}})",
          R"({"bat":"mAh"})"),
      record("1", "D", "M2", R"({"k":"1"})", R"({"z":null})"),
  };
  return '[' + records.join(',') + ']';
}

void writeFixture() {
  testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), kConfig);
  testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_en.json"), kLabelsEn);
  testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_zh.json"), kLabelsZh);
  testsupport::writeFile(QStringLiteral("CalcConfig/data/calculation_records.json"), fixtureRecords());
}

// One sheet as read back: rows and kinds run in parallel, so the letter at position c of kinds[r]
// describes the cell rows[r][c].
struct ReadSheet {
  QString name;
  QList<QStringList> rows;  // each cell as a spreadsheet shows it
  // A third letter, "?", marks a cell of some other declared type; no expected string contains it,
  // so such a cell fails the comparison.
  QStringList kinds;        // a letter a cell, a string a row: "s" a shared text, "n" a number
  // The unparsed sheet part, kept so that a test can check exact cell markup, such as the style
  // index, which rows and kinds do not hold.
  QString xml;
};

// The text of a part of the zip at path; empty when it is missing.
QString zipPart(const QString& path, const QString& name) {
  QuaZip zip(path);
  // An unreadable zip, a missing part and an empty part all give the same empty string. The
  // pattern searches then find no match, and the XML reader in workbookFaults reports an error.
  if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name)) return QString();
  // The file object reads whichever entry is current in the zip, so setCurrentFile has to succeed
  // before it is opened.
  QuaZipFile file(&zip);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// The workbook's sheets in order, read back from its XML parts.
QList<ReadSheet> readWorkbook(const QString& path) {
  // Resolves cells in the order their references need: first the shared texts, then the decimals
  // of each cell style, then the sheets, whose cells point into both lists by index. The patterns
  // expect the element and attribute layout the writer produces; this is no general xlsx reader.
  QList<ReadSheet> sheets;
  const auto part = [&path](const QString& name) { return zipPart(path, name); };
  // The ampersand is replaced last. Done first, it would turn the escaped text "&amp;lt;" into
  // "&lt;" and then into "<", although the original text was "&lt;".
  const auto unescape = [](QString text) {
    return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  };
  QStringList shared;
  // The position of a match is the index that cells refer to, so an entry the pattern skipped
  // would shift all later texts.
  static const QRegularExpression si(QStringLiteral("<si><t[^>]*>(.*?)</t></si>"));
  for (const auto& m : si.globalMatch(part(QStringLiteral("xl/sharedStrings.xml"))))
    shared.append(unescape(m.captured(1)));
  // The decimals each cell format shows: its number format's zeros after the point.
  const QString styles = part(QStringLiteral("xl/styles.xml"));
  QHash<QString, int> formatDecimals;
  // Captures the format's id and the zeros after the point: "0.00" gives "00", hence two decimals.
  static const QRegularExpression numFmt(QStringLiteral("<numFmt numFmtId=\"(\\d+)\" formatCode=\"0\\.(0+)\"/>"));
  for (const auto& m : numFmt.globalMatch(styles)) formatDecimals.insert(m.captured(1), m.captured(2).size());
  QList<int> styleDecimals;
  // Only the xf entries inside cellXfs count, because a cell's s attribute is an index into that
  // list. The cellStyleXfs list of a style sheet holds xf elements too and would shift the
  // indexes.
  static const QRegularExpression cellXfs(QStringLiteral("<cellXfs [^>]*>(.*?)</cellXfs>"));
  static const QRegularExpression xf(QStringLiteral("<xf numFmtId=\"(\\d+)\""));
  // An xf whose number format is not among the decimal formats found above, such as the default
  // one, counts as zero decimals.
  for (const auto& m : xf.globalMatch(cellXfs.match(styles).captured(1)))
    styleDecimals.append(formatDecimals.value(m.captured(1), 0));

  static const QRegularExpression sheetTag(QStringLiteral("<sheet name=\"([^\"]*)\" sheetId=\"(\\d+)\""));
  static const QRegularExpression rowTag(QStringLiteral("<row [^>]*>(.*?)</row>"));
  // Captures the cell's remaining attributes and its value. The value is optional, so a cell
  // without one still yields an entry and keeps later cells in their columns.
  static const QRegularExpression cellTag(QStringLiteral("<c r=\"[A-Z]+\\d+\"([^>]*)>(?:<v>([^<]*)</v>)?</c>"));
  static const QRegularExpression styleAttribute(QStringLiteral(" s=\"(\\d+)\""));
  for (const auto& m : sheetTag.globalMatch(part(QStringLiteral("xl/workbook.xml")))) {
    // The part name comes from the sheet's position, the first being sheet1.xml, and not from its
    // relationship. This holds as long as the writer numbers the parts in workbook order.
    ReadSheet sheet{
        unescape(m.captured(1)), {}, {}, part(QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheets.size() + 1))};
    for (const auto& row : rowTag.globalMatch(sheet.xml)) {
      QStringList cells;
      QString kinds;
      for (const auto& cell : cellTag.globalMatch(row.captured(1))) {
        const QString attributes = cell.captured(1);
        // The closing quote keeps t="str" from matching; such a cell falls through to the "?"
        // branch.
        if (attributes.contains(QStringLiteral("t=\"s\""))) {
          kinds += QLatin1Char('s');
          cells.append(shared.value(cell.captured(2).toInt()));
        } else if (!attributes.contains(QStringLiteral(" t="))) {
          kinds += QLatin1Char('n');
          const QRegularExpressionMatch style = styleAttribute.match(attributes);
          // A number without a style reads back with no decimals, so 5000 gives "5000", while a
          // fraction written without its format would lose its digits and fail the comparison.
          // With a two-decimal style, 12.5 becomes "12.50".
          const int decimals = style.hasMatch() ? styleDecimals.value(style.captured(1).toInt(), -1) : 0;
          cells.append(QString::number(cell.captured(2).toDouble(), 'f', decimals));
        } else {
          kinds += QLatin1Char('?');
          cells.append(cell.captured(2));
        }
      }
      sheet.rows.append(cells);
      sheet.kinds.append(kinds);
    }
    sheets.append(sheet);
  }
  return sheets;
}

// What keeps a spreadsheet program from opening the workbook: a part that is not well-formed XML, or a part the
// content types or the workbook's relationships name that the zip lacks.
QStringList workbookFaults(const QString& path) {
  // Collects all faults instead of stopping at the first, so comparing the result with an empty
  // list prints the whole set when a test fails.
  QStringList faults;
  QuaZip zip(path);
  if (!zip.open(QuaZip::mdUnzip)) return {QStringLiteral("not a zip")};
  const QStringList names = zip.getFileNameList();
  zip.close();
  for (const QString& name : names) {
    // An entry that cannot be read comes back as empty text, which is no complete XML document, so
    // it is reported as well.
    QXmlStreamReader reader(zipPart(path, name));
    while (!reader.atEnd()) reader.readNext();
    if (reader.hasError()) faults.append(name + QStringLiteral(": ") + reader.errorString());
  }
  // Part names in the content types start with a slash while zip entry names do not; the pattern
  // leaves the slash out of the capture.
  static const QRegularExpression override(QStringLiteral("PartName=\"/([^\"]+)\""));
  for (const auto& m : override.globalMatch(zipPart(path, QStringLiteral("[Content_Types].xml")))) {
    if (!names.contains(m.captured(1))) faults.append(QStringLiteral("missing ") + m.captured(1));
  }
  // Targets in the workbook's relationships are relative to the xl folder, so "xl/" is put before
  // them to get the zip entry name.
  static const QRegularExpression target(QStringLiteral("Target=\"([^\"]+)\""));
  for (const auto& m : target.globalMatch(zipPart(path, QStringLiteral("xl/_rels/workbook.xml.rels")))) {
    if (!names.contains(QStringLiteral("xl/") + m.captured(1)))
      faults.append(QStringLiteral("missing xl/") + m.captured(1));
  }
  return faults;
}

}  // namespace

class TestCalcResultsRecord : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    // Qt Test runs init before each test function and each data row. The folder is removed first
    // because a test may leave it in another shape, such as the plain file
    // clearThatCannotWriteFails puts at CalcConfig/data.
    QDir(QStringLiteral("CalcConfig")).removeRecursively();
    testsupport::renewServices();
    writeFixture();
    // The same moment as the records' timestamp; the export test expects it in the suggested file
    // name.
    clock_source::setNowFunction([] { return QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9)); });
  }
  // Runs after a failed test too, so the fixed time does not outlive the test that needed it.
  void cleanup() { clock_source::setNowFunction({}); }

  void showsConfiguredDevicesAndModesOnly() {
    // The empty language ends up as "en", which is checked even before the services are
    // initialised.
    CalcResultsRecordState state(*services().translations, *services().options, *services().calculationRecords,
                                 services().ui, QString());
    QCOMPARE(state.language(), QStringLiteral("en"));
    state._initializeServices();
    QVERIFY(!state.loading());
    QCOMPARE(state.deviceNames(), (QStringList{"D", "E"}));
    QCOMPARE(state.modeNames(), (QStringList{"M1", "M2"}));
    QStringList ids;
    for (const CalculationRecord& r : state.shownRecords()) ids.append(r.id);
    // Of the five records, 4 has an unconfigured mode, 3 an unconfigured device and 1 belongs to
    // "M2", which leaves 5 and 2 for the first device and mode.
    QCOMPARE(ids, (QStringList{"5", "2"}));
    state.chooseMode(1);
    QCOMPARE(state.shownRecords().size(), 1);
    state.chooseDevice(1);
    // Device "E" has a single mode, so the index 1 chosen for "D" would point past its list;
    // choosing a device goes back to mode 0.
    QCOMPARE(state.modeIndex(), 0);
    QCOMPARE(state.modeNames(), QStringList{"N"});
    QVERIFY(state.shownRecords().isEmpty());
    QVERIFY(state.table().titles.isEmpty());
  }

  // Titles are the form's captions with translated units; cells show the options' labels as the form does (a
  // label that is a whole section does not count); every value stands under its own title, "--" where a record
  // lacks it.
  void tableOfMixedRecords() {
    CalcResultsRecordState state(*services().translations, *services().options, *services().calculationRecords,
                                 services().ui, QStringLiteral("en"));
    state._initializeServices();
    const CalcResultsRecordState::Table& table = state.table();
    // Columns appear in order of first use, inputs before results: the nine inputs of record 5,
    // then "extraIn" from record 2, then the results. Record 2 stores "extra" before "life", but
    // "Life" comes first because the newer record already placed it.
    QCOMPARE(table.titles, (QStringList{"Battery (mAh)", "sw", "Combo", "opt", "nul", "n", "Network", "Satellites",
                                        "Fixes (times)", "extraIn", "Life (days)", "Extra"}));
    // The null input shows "--", just like the two columns record 5 does not have, and the boolean
    // shows the translated "On".
    QCOMPARE(state.cellTexts(state.shownRecords()[0], table),
             (QStringList{"5000", "On", "Ex", "q", "--", "2.5", "LTE Cat-M1", "GPS only", "3", "--", "12.50", "--"}));
    QCOMPARE(state.cellTexts(state.shownRecords()[1], table),
             (QStringList{"3000", "Off", "--", "--", "--", "--", "--", "--", "--", "7", "5.00", "3"}));
  }

  // Text enclosed in a matching pair of braces or brackets is a section and no label, with or
  // without blanks around it. "{x" has only the opening brace and still counts as a label.
  void isValidTranslation_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("label") << "Ex" << true;
    QTest::newRow("object") << R"({"b":1})" << false;
    QTest::newRow("array") << "[1,2]" << false;
    QTest::newRow("half brace") << "{x" << true;
    QTest::newRow("object with blanks around") << " {\"b\":1}\n" << false;
    QTest::newRow("array with blanks around") << "  [1] " << false;
  }
  void isValidTranslation() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(CalcResultsRecordState::_isValidTranslation(text), valid);
  }

  void setLanguageRelabels() {
    CalcResultsRecordState state(*services().translations, *services().options, *services().calculationRecords,
                                 services().ui, QStringLiteral("en"));
    state._initializeServices();
    // No second _initializeServices call is made: the mode label, titles and cells have to change
    // with the language alone.
    state.setLanguage(QStringLiteral("zh"));
    QCOMPARE(state.modeLabel(state.modeNames()[0]), QStringLiteral("模式一"));
    QCOMPARE(state.table().titles.first(), QStringLiteral("电池 (毫安时)"));
    QCOMPARE(state.cellTexts(state.shownRecords()[0], state.table())[1], QStringLiteral("开"));
  }

  void calcResultUpdateKeepsChoice() {
    CalcResultsRecordState state(*services().translations, *services().options, *services().calculationRecords,
                                 services().ui, QStringLiteral("en"));
    state._initializeServices();
    state.chooseMode(1);
    // A copy of record 5 with its own id and mode. It keeps the old timestamp, so its first place
    // among the "M2" records does not come from a later time.
    CalculationRecord added = state.records().first();
    added.id = QStringLiteral("9");
    added.modeName = QStringLiteral("M2");
    QVERIFY(testsupport::await(CalculationRecordService::getInstance().saveRecord(added)));
    // The record was saved through the service, not through the state, so the state learns of it
    // only by this call, and mode index 1 has to survive the reload.
    state.calcResultUpdate();
    QCOMPARE(state.modeIndex(), 1);
    QCOMPARE(state.shownRecords().first().id, QStringLiteral("9"));

    // Both lists empty: nothing changes, not even a redraw.
    testsupport::writeFile(QStringLiteral("CalcConfig/data/calculation_records.json"), "[]");
    CalcResultsRecordState empty(*services().translations, *services().options, *services().calculationRecords,
                                 services().ui, QStringLiteral("en"));
    empty._initializeServices();
    // Attached after _initializeServices, so that only signals sent by calcResultUpdate are
    // counted.
    QSignalSpy changed(&empty, &CalcResultsRecordState::changed);
    empty.calcResultUpdate();
    QCOMPARE(changed.count(), 0);
  }

  void clearRemovesOnlyChosenMode() {
    CalcResultsRecordState state(*services().translations, *services().options, *services().calculationRecords,
                                 services().ui, QStringLiteral("en"));
    state._initializeServices();
    state.chooseMode(1);
    // The labels have no such question: the English one, naming the device and the mode that is cleared.
    QCOMPARE(state.clearPrompt(), QStringLiteral("Clear every record of D in the mode \u201cMode two\u201d?"));
    const CalcResultsRecordState::Notice notice = testsupport::await(state.clear());
    QCOMPARE(notice.kind, CalcResultsRecordState::Notice::Success);
    QCOMPARE(notice.text, QStringLiteral("Cleared"));
    // After clearing, the choice returns to the first mode. Only record 1 was in "M2", so the
    // store keeps the other four, those of the unconfigured mode and device among them.
    QCOMPARE(state.modeIndex(), 0);
    QStringList left;
    for (const CalculationRecord& r : CalculationRecordService::getInstance().getRecords()) left.append(r.id);
    QCOMPARE(left, (QStringList{"5", "4", "3", "2"}));
  }

  // The records folder replaced by a plain file (rights mean nothing to a test run as root): nothing can be written.
  void clearThatCannotWriteFails() {
    CalcResultsRecordState state(*services().translations, *services().options, *services().calculationRecords,
                                 services().ui, QStringLiteral("en"));
    // The records are loaded while the folder still exists; the state thus has two records to show
    // when the later write fails.
    state._initializeServices();
    QDir(QStringLiteral("CalcConfig/data")).removeRecursively();
    testsupport::writeFile(QStringLiteral("CalcConfig/data"), "x");
    const CalcResultsRecordState::Notice notice = testsupport::await(state.clear());
    QCOMPARE(notice.kind, CalcResultsRecordState::Notice::Error);
    QCOMPARE(notice.text, QStringLiteral("Clear failed"));
    // A failed clear must leave the shown list as it was, or the screen would claim records were
    // gone that could not be removed.
    QCOMPARE(state.shownRecords().size(), 2);
  }

  // All modes of the device, the unconfigured one too, most recently used first; titles then one row per record.
  // Numbers are number cells that show as the table does ("12.50"), everything else text.
  void exportWritesOneSheetPerMode() {
    testsupport::RecordingFilePickers pickers;
    testsupport::RecordingCoreUi ui(&testsupport::services());
    // Set before the state is built from services().ui, so that the save dialog is answered by the
    // recorder. An answer in saveAnswers is the path the user would pick.
    ui.pickers = &pickers;
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("out.xlsx"));
    pickers.saveAnswers = {path};
    CalcResultsRecordState state(*services().translations, *services().options, *services().calculationRecords,
                                 services().ui, QStringLiteral("en"));
    state._initializeServices();
    const CalcResultsRecordState::Notice notice = state.exportChosenDevice();
    QCOMPARE(notice.kind, CalcResultsRecordState::Notice::Success);
    // Counts all records of "D": 5, 4, 2 and 1. The one of "Ghost" is left out, although its mode
    // has a configured name.
    QCOMPARE(notice.text, QStringLiteral("4 records exported"));
    // QCOMPARE leaves the test function when it fails, so this size check also guards the calls[0]
    // accesses below.
    QCOMPARE(pickers.calls.size(), 1);
    QCOMPARE(pickers.calls[0].start, QStringLiteral("D_record_20250301_140509.xlsx"));
    QCOMPARE(pickers.calls[0].types.size(), 1);
    QCOMPARE(pickers.calls[0].types[0].label, QStringLiteral("Excel Files"));
    QCOMPARE(pickers.calls[0].types[0].extensions, QStringList{"xlsx"});

    const QList<ReadSheet> sheets = readWorkbook(path);
    QStringList names;
    for (const ReadSheet& s : sheets) names.append(s.name);
    // The sheet order follows the first record of each mode, 5, 4 and 1; the sheet names are the
    // mode labels, or the raw name where there is none.
    QCOMPARE(names, (QStringList{"Mode one", "Old", "Mode two"}));
    QCOMPARE(workbookFaults(path), QStringList());
    QCOMPARE(sheets[0].rows.size(), 3);
    QCOMPARE(sheets[0].rows[0].first(), QStringLiteral("Battery (mAh)"));
    QCOMPARE(sheets[0].rows[0][8], QStringLiteral("Fixes (times)"));
    QCOMPARE(sheets[0].kinds[0], QString(12, QLatin1Char('s')));
    QCOMPARE(sheets[0].rows[1],
             (QStringList{"5000", "On", "Ex", "q", "--", "2.5", "LTE Cat-M1", "GPS only", "3", "--", "12.50", "--"}));
    // One letter for each of the twelve cells: 5000, 2.5, 3 and 12.50 are numbers. "--" is text,
    // so a missing value can never be taken for a zero.
    QCOMPARE(sheets[0].kinds[1], QStringLiteral("nssssnssnsns"));
    QCOMPARE(sheets[0].rows[2],
             (QStringList{"3000", "Off", "--", "--", "--", "--", "--", "--", "--", "7", "5.00", "3"}));
    QCOMPARE(sheets[0].kinds[2], QStringLiteral("nssssssssnnn"));
    // Column F is the sixth title, "n". One decimal needs a cell format, hence the s attribute,
    // while the whole number in A2 below carries none.
    QVERIFY2(sheets[0].xml.contains(QStringLiteral("<c r=\"F2\" s=\"1\"><v>2.5</v></c>")), qPrintable(sheets[0].xml));
    QVERIFY2(sheets[0].xml.contains(QStringLiteral("<c r=\"A2\"><v>5000</v></c>")), qPrintable(sheets[0].xml));
    // The null result "z" of record 1 still gets its column, with "--" in the cell.
    QCOMPARE(sheets[2].rows, (QList<QStringList>{{"k", "z"}, {"1", "--"}}));
    QCOMPARE(sheets[2].kinds, (QStringList{"ss", "ns"}));
    // Hidden files are listed too, so a temporary file left beside the workbook would show up
    // here.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.xlsx"});
  }

  void exportWithoutFile() {
    testsupport::RecordingFilePickers pickers;
    testsupport::RecordingCoreUi ui(&testsupport::services());
    ui.pickers = &pickers;
    QTemporaryDir out;
    CalcResultsRecordState state(*services().translations, *services().options, *services().calculationRecords,
                                 services().ui, QStringLiteral("en"));
    state._initializeServices();

    // Cancel: no file, no message.
    QCOMPARE(state.exportChosenDevice().kind, CalcResultsRecordState::Notice::None);

    // A folder that cannot be written (a plain file in its place, since rights mean nothing to root): the error
    // with its cause, no file and no temporary file left.
    QFile blocker(out.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    pickers.saveAnswers = {out.filePath(QStringLiteral("file/x.xlsx"))};
    const CalcResultsRecordState::Notice failed = state.exportChosenDevice();
    QCOMPARE(failed.kind, CalcResultsRecordState::Notice::Error);
    // "Export failed: " is 15 characters long, so a longer text proves that a cause follows it.
    QVERIFY2(failed.text.startsWith(QStringLiteral("Export failed: ")) && failed.text.size() > 15,
             qPrintable(failed.text));
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"file"});

    // A device without records: the snack bar, no dialog.
    state.chooseDevice(1);
    // The two exports above each asked for a file; without clearing their calls, the final check
    // could not show that this one opened no dialog.
    pickers.calls.clear();
    const CalcResultsRecordState::Notice none = state.exportChosenDevice();
    QCOMPARE(none.kind, CalcResultsRecordState::Notice::SnackBar);
    QCOMPARE(none.text, QStringLiteral("Nothing to export"));
    QVERIFY(pickers.calls.isEmpty());
  }

  void sheetNames_data() {
    QTest::addColumn<QStringList>("wishes");
    QTest::addColumn<QStringList>("names");
    const QString forty = QString(40, QLatin1Char('a'));
    const QString longer = QString(31, QLatin1Char('b'));
    QTest::newRow("cut to 31") << QStringList{forty} << QStringList{QString(31, QLatin1Char('a'))};
    // Both wishes shorten to the same 31 characters. The second is cut further to 27, so that with
    // the four characters of " (2)" it is exactly 31 long again.
    QTest::newRow("equal in first 31") << QStringList{longer + "1", longer + "2"}
                                       << QStringList{longer, QString(27, QLatin1Char('b')) + " (2)"};
    QTest::newRow("forbidden characters") << QStringList{"a/b?c", "[x]:*\\"} << QStringList{"a_b_c", "_x____"};
    // Names differing only in case count as equal, and so do the numbered ones: "SHEET (2)" would
    // clash with "sheet (2)", so the third becomes "SHEET (3)".
    QTest::newRow("same without case") << QStringList{"Sheet", "sheet", "SHEET"}
                                       << QStringList{"Sheet", "sheet (2)", "SHEET (3)"};
    QTest::newRow("apostrophes at the ends") << QStringList{"'q'"} << QStringList{"_q_"};
    QTest::newRow("empty") << QStringList{""} << QStringList{"_"};
  }
  void sheetNames() {
    QFETCH(QStringList, wishes);
    QFETCH(QStringList, names);
    QStringList taken;
    // Each result joins the taken names before the next wish is handled, so the order of the
    // wishes decides which one keeps its plain name.
    for (const QString& wish : wishes) taken.append(xlsx_workbook::sheetName(wish, taken));
    QCOMPARE(taken, names);
  }

  void numberDecimals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");  // -1: a text cell
    QTest::newRow("integer") << "5000" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-3" << 0;
    QTest::newRow("decimals") << "0.125" << 3;
    QTest::newRow("trailing zeros kept") << "12.50" << 2;
    QTest::newRow("15 significant digits") << "123456789012345" << 0;
    // A double holds 15 significant decimal digits reliably but not 16, so a longer number stays
    // text rather than change its last digits.
    QTest::newRow("16 significant digits") << "1234567890123456" << -1;
    // Leading zeros do not count as significant: 15 zeros and 15 digits after the point give 30
    // decimals, the most these rows accept, as the row with 31 shows.
    QTest::newRow("16 digits, 15 significant") << "0.000000000000000123456789012345" << 30;
    QTest::newRow("fraction zeros are no digits kept") << "1.0000000000000000000" << 19;
    QTest::newRow("31 decimals") << "0.0000000000000000000000000000001" << -1;
    // As a number it would show as "7", so text that a number cell cannot reproduce exactly stays
    // text. The same goes for the plus sign and the blank below.
    QTest::newRow("leading zero") << "007" << -1;
    QTest::newRow("exponent") << "1e-05" << -1;
    QTest::newRow("plus sign") << "+3" << -1;
    QTest::newRow("blank around") << " 3" << -1;
    QTest::newRow("point without digits after") << "3." << -1;
    QTest::newRow("point without digits before") << ".5" << -1;
    QTest::newRow("decimal comma") << "1,5" << -1;
    QTest::newRow("negative zero") << "-0.00" << -1;
    QTest::newRow("not a number") << "NaN" << -1;
    QTest::newRow("infinity") << "Infinity" << -1;
    QTest::newRow("dash") << "--" << -1;
    QTest::newRow("full-width digits") << "\uFF11\uFF12" << -1;
    QTest::newRow("empty") << "" << -1;
  }
  void numberDecimals() {
    QFETCH(QString, text);
    QFETCH(int, decimals);
    // An empty optional becomes -1, which cannot be mistaken for a real count of decimals.
    QCOMPARE(xlsx_workbook::numberDecimals(text).value_or(-1), decimals);
  }

  // The names above are ones the writer accepts, each sheet keeps its own rows, and Chinese text and numbers of
  // every format come back as written.
  void workbookWithAwkwardNames() {
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("w.xlsx"));
    const QString longer = QString(31, QLatin1Char('b'));
    QString error;
    // The first two names are equal in their first 31 characters and the third holds forbidden
    // characters, so write has to adjust them itself; the caller passes raw names.
    QVERIFY2(xlsx_workbook::write(path,
                                  {{longer + "1", {{"one"}}},
                                   {longer + "2", {{"two", "1.5"}}},
                                   {"a/b?", {{"three", "3"}}},
                                   {"模式一", {{"电池 (毫安时)", "寿命"}, {"12.5", "0.125"}, {"007", "12.50"}}}},
                                  &error),
             qPrintable(error));
    QCOMPARE(workbookFaults(path), QStringList());
    const QList<ReadSheet> sheets = readWorkbook(path);
    QCOMPARE(sheets.size(), 4);
    QCOMPARE(sheets[0].rows, QList<QStringList>{{"one"}});
    QCOMPARE(sheets[1].rows, (QList<QStringList>{{"two", "1.5"}}));
    QCOMPARE(sheets[2].name, QStringLiteral("a_b_"));
    QCOMPARE(sheets[2].rows, (QList<QStringList>{{"three", "3"}}));
    QCOMPARE(sheets[3].name, QStringLiteral("模式一"));
    QCOMPARE(sheets[3].rows, (QList<QStringList>{{"电池 (毫安时)", "寿命"}, {"12.5", "0.125"}, {"007", "12.50"}}));
    // "007" stays text beside the number 12.50, hence "sn" for the last row.
    QCOMPARE(sheets[3].kinds, (QStringList{"ss", "nn", "sn"}));
    // One cell format for each count of decimals, shared across the sheets.
    QVERIFY2(sheets[3].xml.contains(QStringLiteral("<c r=\"A2\" s=\"1\"><v>12.5</v></c>")), qPrintable(sheets[3].xml));
  }

  // Every part is an ordinary file of a Unix host (mode 0644), so an unpacked workbook can be read.
  void workbookUnpacksReadable() {
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("w.xlsx"));
    QString error;
    QVERIFY2(xlsx_workbook::write(path, {{"M", {{"a", "1"}}}}, &error), qPrintable(error));
    QuaZip zip(path);
    QVERIFY(zip.open(QuaZip::mdUnzip));
    const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
    // A workbook with one sheet needs seven parts: content types, package relationships, the
    // workbook and its relationships, styles, shared texts and the sheet.
    QVERIFY(entries.size() >= 7);
    const QFile::Permissions ordinary = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    for (const QuaZipFileInfo64& entry : entries) {
      const QString seen = QStringLiteral("%1: host %2, mode %3")
                               .arg(entry.name)
                               .arg(entry.versionCreated >> 8)
                               .arg(entry.externalAttr >> 16, 0, 8);
      // In a zip entry, the high byte of the creating version names the host system, 3 being Unix,
      // and the upper 16 bits of the external attributes hold the Unix mode. Octal 0100644 is the
      // regular-file flag 0100000 plus rw-r--r--.
      QVERIFY2(entry.versionCreated >> 8 == 3 && entry.externalAttr >> 16 == 0100644, qPrintable(seen));
      QVERIFY2(entry.getPermissions() == ordinary, qPrintable(seen));
    }
    zip.close();

    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    // The header checks above have already run by now; only the unpacking with a real tool is
    // skipped where it is not installed.
    if (unzip.isEmpty()) QSKIP("no unzip here to unpack the workbook with");
    const QString unpacked = out.filePath(QStringLiteral("unpacked"));
    QProcess process;
    // Error output is merged into the normal output, so the failure message below can show what
    // unzip complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(unzip, {QStringLiteral("-q"), path, QStringLiteral("-d"), unpacked});
    QVERIFY(process.waitForFinished(testsupport::kAwaitTimeoutMs));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());
    for (const QuaZipFileInfo64& entry : entries) {
      const QFileInfo file(unpacked + QLatin1Char('/') + entry.name);
      // Only the owner's rights are required here, since the umask of the test run may take rights
      // from group and others. QFileInfo also reports rights of the current user, so comparing
      // with the exact set would not work.
      QVERIFY2(file.isFile() && file.permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner),
               qPrintable(QStringLiteral("%1: permissions %2").arg(entry.name).arg(int(file.permissions()), 0, 16)));
    }
  }
};

// The moc include has to come after the class: Q_OBJECT is used in a .cpp file, so the generated
// meta-object code, which needs the full class definition, is compiled as part of it.
KORVANE_TEST_MAIN(TestCalcResultsRecord)
#include "test_calc_results_record.moc"
