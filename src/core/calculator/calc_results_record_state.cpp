/*
 * Keeps the state of a record table: the chosen device and mode, the records that belong to them,
 * and the titles and cell texts to show. _loadRecords reads devices and records, then
 * _updateModesForDevice and _updateDisplayRecords narrow them down to m_modeNames, m_shown and
 * m_table; a new choice or language reruns the later steps and emits changed(). tableFor fixes the
 * columns for a group of records and cellTexts fills one row against that same Table, which is how
 * the export builds its sheets. The first record of a list is taken as the newest.
 */
#include "core/calculator/calc_results_record_state.h"

#include <QPointer>

#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/app/file_pickers.h"
#include "core/calculator/calc_form.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/config_service.h"
#include "core/calculator/options_service.h"
#include "core/calculator/translation_service.h"
#include "core/util/clock.h"

namespace {

const QString kDash = QStringLiteral("--");

// Texts are taken bare, because a JSON dump would put quotes round them.
QString plainText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return json::dump(value);
}

// Each key once, in order of first appearance, walking from the newest record.
QStringList keysOf(const QList<CalculationRecord>& records, Json CalculationRecord::*member) {
  // The member pointer lets inputValues and results share this walk. Records with the keys {a, b}
  // and {b, c} give the columns a, b, c, so a key that only older records hold still gets its
  // column.
  QStringList keys;
  for (const CalculationRecord& record : records) {
    const Json& map = record.*member;
    if (!map.is_object()) continue;
    for (auto it = map.begin(); it != map.end(); ++it) {
      const QString key = QString::fromStdString(it.key());
      if (!keys.contains(key)) keys.append(key);
    }
  }
  return keys;
}

// A stored option of a variable the configuration no longer has: the label file's entry for it as a combo option
// ("UI.<var>.Options.<key>.Label"), else as a list option ("UI.<var>.Options.<value>"), else the value itself.
QString storedOptionLabel(const TranslationService& labels, const QString& key, const QString& text) {
  const QString options = QStringLiteral("UI.") + key + QStringLiteral(".Options.") + text;
  for (const QString& path : {options + QStringLiteral(".Label"), options}) {
    const QString label = labels.translate(path, QString());
    if (!label.isEmpty() && CalcResultsRecordState::_isValidTranslation(label)) return label;
  }
  return text;
}

}  // namespace

// Reads nothing yet: _initializeServices has to run before there are devices or records to show.
CalcResultsRecordState::CalcResultsRecordState(TranslationService& labels, OptionsService& options,
                                               CalculationRecordService& records, CoreUi* ui, QString language,
                                               QObject* parent)
    : QObject(parent),
      m_labels(labels),
      m_options(options),
      m_recordsFile(records),
      m_ui(ui),
      m_language(language.isEmpty() ? QStringLiteral("en") : std::move(language)) {}

// Labels come first because _loadRecords ends by building the table, whose titles are translated
// on the spot. A failure to load the options is only logged; the records are still loaded.
void CalcResultsRecordState::_initializeServices() {
  m_labels.loadTranslations(m_language);
  // The option lists give stored list values their labels.
  const QString optionsError = m_options.loadOptions();
  if (!optionsError.isEmpty()) diag(QStringLiteral("Error loading options: ") + optionsError);
  _loadRecords();
}

void CalcResultsRecordState::_loadRecords(bool forceReload) {
  // Listeners are told twice, once with m_loading set and once when the outcome is in place, so
  // m_loading must be reset before the second signal on both paths.
  m_loading = true;
  emit changed();
  const ConfigService::Load load = ConfigService().loadDevices();
  m_devices = load.devices;
  m_deviceNames.clear();
  m_modeNames.clear();
  // The rows and the table are emptied together with the names, so no row outlives its device
  // list. m_records keeps its former content, but without device names neither the display nor the
  // export draws on it.
  if (!load.ok()) {
    diag(QStringLiteral("加载记录失败: ") + load.error);
    m_loading = false;
    m_shown.clear();
    m_table = {};
    emit changed();
    return;
  }
  for (const Device& device : m_devices) m_deviceNames.append(device.name);
  // Both indexes go back to the first entry before the modes are rebuilt, because
  // _updateModesForDevice finds its device through m_deviceIndex.
  m_deviceIndex = 0;
  m_modeIndex = 0;
  _updateModesForDevice();
  diag(QStringLiteral("Loading records... (forceReload: ") +
       (forceReload ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')'));
  m_records = m_recordsFile.prepared().getRecords();
  m_loading = false;
  _updateDisplayRecords();
  emit changed();
}

// Rebuilds the mode names from the first device that bears the chosen name.
void CalcResultsRecordState::_updateModesForDevice() {
  m_modeNames.clear();
  const QString name = chosenDevice();
  for (const Device& device : m_devices) {
    if (device.name != name) continue;
    for (const Mode& mode : device.modes) m_modeNames.append(mode.name);
    break;
  }
  // Index 3 with two modes left becomes 0. With no modes the index stays as it is, and chosenMode
  // then gives an empty text.
  if (!m_modeNames.isEmpty() && m_modeIndex >= m_modeNames.size()) m_modeIndex = 0;
}

void CalcResultsRecordState::_updateDisplayRecords() {
  diag(QStringLiteral("_updateDisplayRecords called. Total records: ") + QString::number(m_records.size()));
  // Cleared before the early return, so a device without modes shows an empty table and not the
  // previous one.
  m_shown.clear();
  m_table = {};
  if (m_deviceNames.isEmpty() || m_modeNames.isEmpty()) return;
  const QString device = chosenDevice();
  const QString mode = chosenMode();
  for (const CalculationRecord& record : m_records) {
    if (record.deviceName == device && record.modeName == mode) m_shown.append(record);
  }
  if (!m_shown.isEmpty()) m_table = tableFor(m_shown);
}

void CalcResultsRecordState::chooseDevice(int index) {
  // An index outside the list changes nothing and emits no signal.
  if (index < 0 || index >= m_deviceNames.size()) return;
  m_deviceIndex = index;
  m_modeIndex = 0;
  // The mode names must be those of the new device before the records are filtered, since the
  // filter uses chosenMode.
  _updateModesForDevice();
  _updateDisplayRecords();
  emit changed();
}

void CalcResultsRecordState::chooseMode(int index) {
  if (index < 0 || index >= m_modeNames.size()) return;
  m_modeIndex = index;
  _updateDisplayRecords();
  emit changed();
}

void CalcResultsRecordState::setLanguage(const QString& language) {
  m_language = language.isEmpty() ? QStringLiteral("en") : language;
  // m_table holds translated titles, not keys, so the new labels must be loaded before the table
  // is rebuilt. The chosen device and mode stay.
  m_labels.loadTranslations(m_language);
  _updateModesForDevice();
  _updateDisplayRecords();
  emit changed();
}

// Fetches the records again but, unlike _loadRecords, keeps the chosen device and mode and does
// not read the devices again.
void CalcResultsRecordState::calcResultUpdate() {
  const QList<CalculationRecord> fresh = m_recordsFile.prepared().getRecords();
  diag(QStringLiteral("Records update: ") + QString::number(m_records.size()) + QStringLiteral(" -> ") +
       QString::number(fresh.size()) + QStringLiteral(", newest id: ") +
       (fresh.isEmpty() ? QStringLiteral("none") : fresh.first().id));
  // Only when both lists are empty is there nothing to redraw. A list that has just become empty
  // goes on, so that its old rows disappear.
  if (m_records.isEmpty() && fresh.isEmpty()) return;
  m_records = fresh;
  if (!m_deviceNames.isEmpty()) _updateDisplayRecords();
  emit changed();
}

// Gives the elements of the record's device and mode, or an empty list when the configuration has
// no such pair. The list is returned by value: callers keep it in a local variable, because the
// FormPlace that placeOf returns points into it.
QList<UIElement> CalcResultsRecordState::formOf(const CalculationRecord& record) const {
  for (const Device& device : m_devices) {
    if (device.name != record.deviceName) continue;
    for (const Mode& mode : device.modes) {
      if (mode.name == record.modeName) return mode.ui;
    }
  }
  return {};
}

// QList::value gives an empty text for an index outside the list, so this also works while no
// device is loaded.
QString CalcResultsRecordState::chosenDevice() const { return m_deviceNames.value(m_deviceIndex); }
QString CalcResultsRecordState::chosenMode() const { return m_modeNames.value(m_modeIndex); }

QString CalcResultsRecordState::pageText(const QString& key) const { return m_labels.getPageText(key); }

QString CalcResultsRecordState::modeLabel(const QString& modeName) const { return m_labels.getModeName(modeName); }

QString CalcResultsRecordState::sentence(const QString& key, const QString& english, const QStringList& words) const {
  QString text = m_labels.translate(QStringLiteral("Page.") + key, english);
  // A label without every place holder would drop a word the technician needs.
  for (qsizetype i = 0; i < words.size(); ++i) {
    if (!text.contains(QLatin1Char('%') + QString::number(i + 1))) text = english;
  }
  for (qsizetype i = 0; i < words.size(); ++i) text.replace(QLatin1Char('%') + QString::number(i + 1), words[i]);
  return text;
}

// The device is %1 and the mode's label is %2; a translation may put them in either order, since
// they are replaced by number.
QString CalcResultsRecordState::clearPrompt() const {
  return sentence(QStringLiteral("ConfirmClearModeMessage"),
                  QStringLiteral("Clear every record of %1 in the mode \u201c%2\u201d?"),
                  {chosenDevice(), modeLabel(chosenMode())});
}

QCoro::Task<CalcResultsRecordState::Notice> CalcResultsRecordState::clear() {
  // The object can be destroyed while clearing is awaited. The guard then reads null, and the
  // coroutine ends with an empty notice before it touches a member.
  QPointer<CalcResultsRecordState> self(this);
  const bool cleared = co_await m_recordsFile.prepared().clearRecordsByDeviceAndMode(chosenDevice(), chosenMode());
  if (!self) co_return Notice{};
  if (!cleared) co_return Notice{Notice::Error, pageText(QStringLiteral("ClearFailed"))};
  const Notice notice{Notice::Success, pageText(QStringLiteral("RecordsCleared"))};
  // Reloading also returns the choice to the first device and mode.
  _loadRecords(true);
  diag(QStringLiteral("Records reloaded after clear. New count: ") + QString::number(m_records.size()));
  co_return notice;
}

// The time stamp goes down to the second, so exports made at different seconds are offered
// different names.
QString CalcResultsRecordState::suggestedFileName(const QString& deviceName) {
  return deviceName + QStringLiteral("_record_") + clock_source::now().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
         QStringLiteral(".xlsx");
}

// Makes one sheet for each mode, in the order in which the modes first appear. modes and groups
// run in parallel: the entry at an index in one belongs to the same index in the other. Records of
// the modes A, B, A give a sheet A with two rows and a sheet B with one.
QList<xlsx_workbook::Sheet> CalcResultsRecordState::sheetsFor(const QList<CalculationRecord>& records) const {
  QStringList modes;
  QList<QList<CalculationRecord>> groups;
  for (const CalculationRecord& record : records) {
    qsizetype at = modes.indexOf(record.modeName);
    if (at < 0) {
      modes.append(record.modeName);
      groups.append(QList<CalculationRecord>());
      at = modes.size() - 1;
    }
    groups[at].append(record);
  }
  QList<xlsx_workbook::Sheet> sheets;
  for (qsizetype i = 0; i < modes.size(); ++i) {
    // Columns are worked out for each group, so a sheet has no columns for keys that only another
    // mode uses.
    const Table table = tableFor(groups[i]);
    // The titles form the first row; the records follow in their given order.
    xlsx_workbook::Sheet sheet{modeLabel(modes[i]), {table.titles}};
    for (const CalculationRecord& record : groups[i]) sheet.rows.append(cellTexts(record, table));
    sheets.append(std::move(sheet));
  }
  return sheets;
}

// Exports the records of the chosen device in every mode, not just the rows on display.
CalcResultsRecordState::Notice CalcResultsRecordState::exportChosenDevice() {
  const Notice nothing{Notice::SnackBar, pageText(QStringLiteral("NoRecordsToExport"))};
  if (m_deviceNames.isEmpty()) return nothing;
  const QString device = chosenDevice();
  QList<CalculationRecord> records;
  for (const CalculationRecord& record : m_records) {
    if (record.deviceName == device) records.append(record);
  }
  if (records.isEmpty()) return nothing;
  // Built before the dialog opens, so the file holds the records and labels as they stood when the
  // export began.
  const QList<xlsx_workbook::Sheet> sheets = sheetsFor(records);
  FilePickers* pickers = CoreUi::lookup(m_ui, &CoreUi::filePickers);
  const QString path = pickers ? pickers->pickSaveFile(pageText(QStringLiteral("Export")), suggestedFileName(device),
                                                       {{QStringLiteral("Excel Files"), {QStringLiteral("xlsx")}}})
                               : QString();
  // Without a file picker the path is empty too and takes the same way out as a cancelled dialog,
  // with an empty notice.
  if (path.isEmpty()) {
    diag(QStringLiteral("用户取消保存"));
    return {};
  }
  QString error;
  if (!xlsx_workbook::write(path, sheets, &error)) {
    diag(QStringLiteral("导出Excel时出错: ") + error);
    return {Notice::Error, pageText(QStringLiteral("ExportError")) + QStringLiteral(": ") + error};
  }
  diag(QStringLiteral("Excel文件已保存: ") + path);
  const QString count = QString::number(records.size());
  return {Notice::Success, records.size() == 1 ? sentence(QStringLiteral("ExportedOneRecord"),
                                                          QStringLiteral("%1 calculation record exported"), {count})
                                               : sentence(QStringLiteral("ExportedRecords"),
                                                          QStringLiteral("%1 calculation records exported"), {count})};
}

// Titles are appended for the input keys first and then for the result keys. cellTexts walks the
// two key lists in the same order, and the cells stand under their titles only while both keep to
// it.
CalcResultsRecordState::Table CalcResultsRecordState::tableFor(const QList<CalculationRecord>& records) const {
  Table table;
  if (records.isEmpty()) return table;
  const TranslationService& labels = m_labels;
  const CalculationRecord& newest = records.first();
  table.inputKeys = keysOf(records, &CalculationRecord::inputValues);
  // The newest record's form supplies the captions, so the list passed in should hold records of
  // one device and mode, as both callers here arrange.
  const QList<UIElement> form = formOf(newest);
  for (const QString& key : table.inputKeys) {
    // The caption and unit the form gave the variable; the label file's entries under its name otherwise.
    const calc_form::FormPlace place = calc_form::placeOf(form, key);
    const QString label = place.element ? calc_form::placeCaption(place, labels)
                                        : labels.translate(QStringLiteral("UI.") + key + QStringLiteral(".Label"), key);
    // When there are no units, end() of this same object stands in, because the test below
    // compares iterators and nlohmann allows that only within one container.
    const auto unitAt =
        newest.inputUnits.is_object() ? newest.inputUnits.find(key.toStdString()) : newest.inputUnits.end();
    std::optional<QString> unitKey = calc_form::placeUnitKey(place);
    // A unit stored with the record takes precedence over the one the form gives today.
    if (unitAt != newest.inputUnits.end() && unitAt->is_string()) unitKey = json::toQString(unitAt->get<std::string>());
    // Units read as the results' do: translated.
    const QString unit =
        unitKey ? calc_form::unitText(unitKey, labels) : labels.translate(QStringLiteral("Unit.") + key, key);
    // The lookup falls back to the key itself, so a unit equal to the key means that no unit was
    // found and the label stands alone. A label "Power" with the unit "kW" becomes "Power (kW)".
    table.titles.append(!unit.isEmpty() && unit != key ? label + QStringLiteral(" (") + unit + QLatin1Char(')')
                                                       : label);
  }
  table.resultKeys = keysOf(records, &CalculationRecord::results);
  for (const QString& key : table.resultKeys) {
    QString title = labels.translate(QStringLiteral("Formula.") + key, key);
    // The unit of the newest record that holds the result.
    for (const CalculationRecord& record : records) {
      const auto at = record.results.is_object() ? record.results.find(key.toStdString()) : record.results.end();
      if (at == record.results.end()) continue;
      if (at->is_object()) {
        const auto unit = at->find("unit");
        if (unit != at->end() && unit->is_string() && !unit->get<std::string>().empty()) {
          const QString unitKey = QString::fromStdString(unit->get<std::string>());
          title +=
              QStringLiteral(" (") + labels.translate(QStringLiteral("Unit.") + unitKey, unitKey) + QLatin1Char(')');
        }
      }
      // Stops at the first record that holds the result, even when it names no unit, so the unit
      // of an older record is not put over newer values.
      break;
    }
    table.titles.append(title);
  }
  return table;
}

// Adds exactly one cell for each key of the table. A record that lacks a key gets a dash there;
// skipping it would shift the later cells under the wrong titles.
QStringList CalcResultsRecordState::cellTexts(const CalculationRecord& record, const Table& table) const {
  const TranslationService& labels = m_labels;
  const auto onOff = [this](bool on) { return pageText(on ? QStringLiteral("On") : QStringLiteral("Off")); };
  QStringList cells;
  const QList<UIElement> form = formOf(record);
  for (const QString& key : table.inputKeys) {
    const auto at =
        record.inputValues.is_object() ? record.inputValues.find(key.toStdString()) : record.inputValues.end();
    if (at == record.inputValues.end() || at->is_null()) {
      cells.append(kDash);
    } else if (at->is_boolean()) {
      // Tested before the option lookup, so a stored boolean reads On or Off even where the form
      // has an option with that value.
      cells.append(onOff(at->get<bool>()));
    } else if (const auto shown = calc_form::placeValueLabel(calc_form::placeOf(form, key), *at, labels, m_options)) {
      cells.append(*shown);
    } else if (at->is_string()) {
      // Reached by texts that are no option of the form: typed entries as well as options of a
      // variable the configuration no longer has.
      cells.append(storedOptionLabel(labels, key, json::toQString(at->get<std::string>())));
    } else {
      cells.append(plainText(*at));
    }
  }
  for (const QString& key : table.resultKeys) {
    const auto at = record.results.is_object() ? record.results.find(key.toStdString()) : record.results.end();
    // The "error" member is tested ahead of "displayValue", so a result that carries both is shown
    // as not computed.
    if (at == record.results.end() || at->is_null()) {
      cells.append(kDash);
    } else if (at->is_object() && at->contains("error")) {
      // A result the calculator could not compute: said so, in the window's language.
      cells.append(labels.translate(QStringLiteral("Page.NotComputed"), QStringLiteral("Not computed")));
    } else if (at->is_object()) {
      // An object without a display value, or with null there, gets the dash like a missing
      // result.
      const auto display = at->find("displayValue");
      cells.append(display == at->end() || display->is_null() ? kDash : plainText(*display));
    } else if (at->is_boolean()) {
      cells.append(onOff(at->get<bool>()));
    } else {
      cells.append(plainText(*at));
    }
  }
  return cells;
}

// Refuses a text wholly enclosed in braces or square brackets, blanks around it ignored: "{a: b}"
// and " [x] " fail, while "Mode [x" and "{a} b" pass. An empty text passes too, which is why
// storedOptionLabel tests for that itself.
bool CalcResultsRecordState::_isValidTranslation(const QString& text) {
  const QString trimmed = text.trimmed();
  return !((trimmed.startsWith(QLatin1Char('{')) && trimmed.endsWith(QLatin1Char('}'))) ||
           (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))));
}
