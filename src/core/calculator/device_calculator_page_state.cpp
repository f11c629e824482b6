/*
 * Drives one calculator form from loading its configuration to saving a finished calculation.
 * Loading, a new device or mode and an edited value each lead to placeholder cards, built from the
 * candidates that the constants and form values select. A calculation checks the form, orders the
 * formulas by dependency and feeds each computed number into two working sets: numbers for
 * expressions, JSON values for conditions. The record is then saved and a detached task tells the
 * record window. The indexes, form values and cards are shared state: after a change of mode the
 * values must be set before placeholders are selected.
 */
#include "core/calculator/device_calculator_page_state.h"

#include <qcoro/qcorotimer.h>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <chrono>
#include <cmath>

#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/window_channel.h"
#include "core/app/window_host_client.h"
#include "core/app/windows_controller_get.h"
#include "core/calculator/calc_form.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/options_service.h"
#include "core/calculator/translation_service.h"

namespace {

// A list value that is a text counts as its number, or 0 (an option's value may be a name for the conditions).
double numberOf(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return calc_form::readNumber(json::toQString(value.get<std::string>())).value_or(0.0);
  // Booleans and null end up here as 0, which is why numericInputs turns a boolean into 1 or 0
  // itself.
  return 0.0;
}

// Gives the ending of a diagnostic line: the leading space separates it from the variable name
// that checkForm puts in front.
QString problemLine(const calc_form::BoxProblem& problem) {
  switch (problem.check) {
    case calc_form::BoxCheck::outOfRange: return QStringLiteral(" 超出范围");
    case calc_form::BoxCheck::empty: return QStringLiteral(" 为空");
    case calc_form::BoxCheck::notNumber: return QStringLiteral(" 不是数字");
    case calc_form::BoxCheck::ok: break;
  }
  return QString();
}

// What the red snack bar says of a failed selection or ordering, in the labels' language.
QString calculationErrorText(const TranslationService& labels, const QString& error, const QString& cycle) {
  // With an empty cycle the error text itself is the cause; a formula name in cycle replaces that
  // text altogether.
  QString cause = error;
  if (!cycle.isEmpty()) {
    const QString english = QStringLiteral("Formula %1 depends on itself (circular reference)");
    QString label = labels.translate(QStringLiteral("Page.DependencyCycle"), english);
    // A translated label without the %1 place would lose the name of the looping formula, so the
    // English text is used instead.
    if (!label.contains(QLatin1String("%1"))) label = english;
    cause = label.replace(QLatin1String("%1"), cycle);
  }
  return labels.translate(QStringLiteral("Page.CalculationError"), QStringLiteral("Calculation error")) +
         QStringLiteral(": ") + cause;
}

// The first formula among those that items use (in expressions and conditions) whose value could not be
// computed; a name that is also a constant or an input stands for that value instead, as in the formula order.
QString failedUse(const QList<FormulaItem>& items, const QSet<QString>& failed, const OrderedMap<double>& values,
                  const OrderedMap<double>& constants) {
  // Items are searched in order, the expression before the condition, and the search stops at the
  // first hit, so one culprit is named even when several formulas failed.
  for (const FormulaItem& item : items) {
    for (const QString& text : {item.expression, item.condition}) {
      for (const QString& used : FormulaService::extractVariables(text)) {
        if (failed.contains(used) && !values.contains(used) && !constants.contains(used)) return used;
      }
    }
  }
  return QString();
}

// The snack bar's text naming the shown results that could not be computed; empty when there are none.
QString notComputedText(const TranslationService& labels, const QList<CalculationResult>& results) {
  QStringList names;
  for (const CalculationResult& result : results) {
    if (result.failed()) names.append(labels.getFormulaName(result.name));
  }
  if (names.isEmpty()) return QString();
  return labels.translate(QStringLiteral("Page.ResultsNotComputed"),
                          QStringLiteral("These results could not be computed")) +
         QStringLiteral(": ") + names.join(QStringLiteral(", "));
}

// The pointer is taken by value so that the coroutine keeps its own copy while suspended. It is
// tested after the delay and again after the window query, because the host client may be
// destroyed during either. Nothing of the page is touched here, so this task can outlast it.
QCoro::Task<void> notifyRecordWindow(QPointer<WindowHostClient> windows) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(DeviceCalculatorPageState::kNotifyDelayMs));
  // The page may be gone by now, and with the process's end the connection to the host too.
  if (!windows) co_return;
  // (GCC 12 miscompiles a co_await inside an if condition: the result goes through a variable.)
  const QString kind = QStringLiteral("record");
  const bool recordWindowOpen = co_await WindowsControllerGet::windowExists(*windows, kind);
  if (!recordWindowOpen || !windows) co_return;
  diag(QStringLiteral("✓ Sent calcresultupdate notification to record window"));
  // The reply is not needed; awaiting it here only keeps the message's task alive until it is sent.
  co_await WindowChannel(*windows, QStringLiteral("my_channel_record"))
      .invokeMethod(QStringLiteral("calcresultupdate"), Json());
}

}  // namespace

DeviceCalculatorPageState::DeviceCalculatorPageState(TranslationService& labels, OptionsService& options,
                                                     CalculationRecordService& records, WindowHostClient& windows,
                                                     QString language, QObject* parent)
    : QObject(parent),
      m_labels(labels),
      m_options(options),
      m_records(records),
      m_windows(windows),
      m_language(std::move(language)) {}

// Null when the index lies outside the list, as with an empty list while the index is 0. The
// pointer leads into m_devices, so it must not be kept across a reload that replaces the list.
const Device* DeviceCalculatorPageState::device() const {
  return m_deviceIndex >= 0 && m_deviceIndex < m_devices.size() ? &m_devices[m_deviceIndex] : nullptr;
}

// The index is checked on each call, so -1 gives null. checkForm, selectionVariables and
// numericInputs use the result without a test and rely on their callers having found a mode first.
const Mode* DeviceCalculatorPageState::mode() const {
  const Device* d = device();
  return d && m_modeIndex >= 0 && m_modeIndex < d->modes.size() ? &d->modes[m_modeIndex] : nullptr;
}

void DeviceCalculatorPageState::_initializeServices() {
  m_loading = true;
  m_errorText.clear();
  emit changed();
  diag(QStringLiteral("DeviceCalculatorPage initializeServices: currentLanguage: ") + m_language);
  m_labels.loadTranslations(m_language);
  // The steps below run only while error is empty, so the first failure is the one reported. If
  // the options or the devices cannot be loaded, the devices, values and cards from an earlier
  // load stay as they were.
  QString error = m_options.loadOptions();
  ConfigService::Load load;
  if (error.isEmpty()) {
    load = m_config.loadDevices();
    error = load.error;
  }
  if (error.isEmpty()) {
    m_devices = load.devices;
    m_deviceIndex = 0;
    m_modeIndex = -1;
    m_values = {};
    m_results.clear();
    if (!m_devices.isEmpty() && !m_devices.first().modes.isEmpty()) {
      m_modeIndex = 0;
      // The values must be in place before the placeholders, because candidates are selected with
      // them. If that selection fails, the device and mode stay chosen and the error still goes
      // into the page's error text.
      m_values = calc_form::initializeValues(mode()->ui);
      error = _initializeDefaultResults();
    }
  }
  if (!error.isEmpty()) {
    m_errorText = m_labels.translate(QStringLiteral("Page.LoadConfigFailed"),
                                     QStringLiteral("Loading the configuration failed")) +
                  QStringLiteral(": ") + error;
  }
  m_loading = false;
  emit changed();
}

void DeviceCalculatorPageState::_onDeviceChanged(int index) {
  // Choosing the current device again is ignored, so the values already entered are kept.
  if (index < 0 || index >= m_devices.size() || index == m_deviceIndex) return;
  m_deviceIndex = index;
  // Keeping the previous device's mode here would record the new device with a mode it does not have.
  m_modeIndex = m_devices[index].modes.isEmpty() ? -1 : 0;
  // Both are cleared here for the sake of a device without modes, for which _initializeInputValues
  // is not called. With a mode, that call sets both again.
  m_values = {};
  m_results.clear();
  if (m_modeIndex >= 0) _initializeInputValues();
  emit changed();
}

void DeviceCalculatorPageState::_onModeChanged(int modeIndex) {
  const Device* d = device();
  if (!d || modeIndex < 0 || modeIndex >= d->modes.size() || modeIndex == m_modeIndex) return;
  m_modeIndex = modeIndex;
  // Nothing is carried over from the previous mode: the form restarts from the new mode's initial
  // values.
  _initializeInputValues();
  emit changed();
}

void DeviceCalculatorPageState::_initializeInputValues() {
  if (!mode()) return;
  m_values = calc_form::initializeValues(mode()->ui);
  placeholdersAfterChange();
}

void DeviceCalculatorPageState::_onValueChanged(const QString& variable, const Json& value) {
  // The value is stored as the control gave it, even when it is empty or out of range; checkForm
  // judges it once a calculation starts.
  m_values.insert(variable, value);
  emit valuesChanged();
  // An edited value can make a different candidate hold, so the cards are selected anew instead of
  // just losing their numbers.
  placeholdersAfterChange();
}

// Reports a failed selection through the snack bar, whereas _initializeServices puts it into the
// page's error text. The cycle is empty because placeholders are selected without any dependency
// analysis.
void DeviceCalculatorPageState::placeholdersAfterChange() {
  const QString error = _initializeDefaultResults();
  if (error.isEmpty()) return;
  diag(QStringLiteral("计算错误详情: ") + error);
  emit calculationFailed(calculationErrorText(m_labels, error, QString()));
}

// Constants go in first and form values second, so a form value replaces a constant of the same
// name. Values keep their JSON type, since a condition may test a text such as an option's name;
// numericInputs is the counterpart for expressions.
OrderedMap<Json> DeviceCalculatorPageState::selectionVariables() const {
  OrderedMap<Json> variables;
  for (const auto& [name, value] : mode()->constants) variables.insert(name, value);
  for (const auto& [name, value] : m_values) variables.insert(name, value);
  return variables;
}

QString DeviceCalculatorPageState::_initializeDefaultResults() {
  if (!mode()) return QString();
  const OrderedMap<Json> variables = selectionVariables();
  const VariableMapper::Names names = VariableMapper::Names::of(variables);
  QList<CalculationResult> placeholders;
  QString error;
  // Formulas are taken in the order of the mode's map, not by dependency, since nothing is
  // computed. Candidates are therefore chosen from constants and form values, without results of
  // other formulas.
  for (const auto& [name, items] : mode()->formulas) {
    if (items.isEmpty()) continue;
    const auto selected = m_formulas.selectFormula(items, variables, names);
    if (!selected.ok()) {
      error = selected.error;
      // One failed selection also drops the cards gathered so far, so the page does not show a
      // partial set.
      placeholders.clear();
      break;
    }
    placeholders.append(CalculationResult::of(name, std::nullopt, *selected.value));
  }
  m_results = placeholders;
  emit resultsChanged();
  return error;
}

bool DeviceCalculatorPageState::checkForm() {
  const TranslationService& labels = m_labels;
  const QList<calc_form::BoxProblem> problems = calc_form::boxProblems(mode()->ui, m_values, labels);
  for (const calc_form::BoxProblem& problem : problems) {
    diag(QStringLiteral("输入框 ") + problem.variable + problemLine(problem));
  }
  if (problems.isEmpty()) return true;
  // The boxes show what is wrong, but a box may be out of view or under an option that is not chosen.
  emit calculationFailed(calc_form::blockedMessage(problems, labels));
  return false;
}

// Turns the form values into numbers for the expressions: 2.5 stays 2.5, true becomes 1, the text
// "12" becomes 12 and a text that is no number counts as 0. Null and other JSON kinds are left
// out, so those names are not inputs at all.
OrderedMap<double> DeviceCalculatorPageState::numericInputs() const {
  OrderedMap<double> numbers;
  for (const auto& [variable, value] : m_values) {
    if (value.is_number()) {
      numbers.insert(variable, value.get<double>());
    } else if (value.is_boolean()) {
      numbers.insert(variable, value.get<bool>() ? 1.0 : 0.0);
    } else if (value.is_string() && !value.get<std::string>().empty()) {
      numbers.insert(variable, numberOf(value));
    } else if (value.is_string()) {
      // An empty text takes the default of the first element that lists the variable. With a
      // default of 10 it enters the calculation as 10; if no element lists it, it enters as 0.
      double fallback = 0.0;
      for (const UIElement& element : mode()->ui) {
        if (!element.variables.contains(variable)) continue;
        fallback = numberOf(element.config.defaultValue);
        break;
      }
      numbers.insert(variable, fallback);
    }
  }
  return numbers;
}

QCoro::Task<void> DeviceCalculatorPageState::_calculateResults() {
  if (!mode() || !checkForm()) co_return;
  // The page may be destroyed while the save below is awaited; this pointer is then null and the
  // remaining steps are skipped.
  QPointer<DeviceCalculatorPageState> self(this);
  // The old cards go first, so a calculation that stops on an error does not leave earlier results
  // on the page.
  m_results.clear();
  emit resultsChanged();

  // Refers into m_devices, so it is used only before the co_await below; during that wait the list
  // may be replaced.
  const Mode& current = *mode();
  OrderedMap<double> values = numericInputs();
  OrderedMap<Json> variables = selectionVariables();
  // The evaluator names of both sets, kept as each result is added.
  VariableMapper::Names valueNames = VariableMapper::Names::of(current.constants);
  for (const auto& entry : values) valueNames.add(entry.first);
  VariableMapper::Names variableNames = VariableMapper::Names::of(variables);
  // The loop relies on this order: a result must be in values before a later expression reads it.
  // If B uses A, then A is computed first even when the configuration lists B first.
  const auto order = m_formulas.analyzeFormulaDependencies(current.formulas, current.constants.keys(), values.keys());
  QString error = order.error;
  QList<CalculationResult> computed;
  // Formulas whose value could not be computed: they give no number to the formulas after them.
  QSet<QString> failed;
  if (order.ok()) {
    for (const QString& name : *order.value) {
      const QList<FormulaItem>* items = current.formulas.find(name);
      if (!items || items->isEmpty()) continue;
      const QString blockedBy = failed.isEmpty() ? QString() : failedUse(*items, failed, values, current.constants);
      // Selection is tried even when a used formula failed, because a candidate that can still be
      // chosen is the right one for the card. A selection error ends the whole calculation only
      // when no failed formula explains it.
      const auto selected = m_formulas.selectFormula(*items, variables, variableNames);
      if (!selected.ok() && blockedBy.isEmpty()) {
        error = selected.error;
        break;
      }
      // Without the value it uses, which candidate would hold is unknown: the first one stands for the card.
      const FormulaItem& item = selected.ok() ? *selected.value : items->first();
      QString failure;
      std::optional<double> result;
      if (blockedBy.isEmpty()) {
        result = m_formulas.compute(item.expression, current.constants, values, valueNames, &failure);
      } else {
        failure = QStringLiteral("uses %1, which could not be computed").arg(blockedBy);
        diag(QStringLiteral("Formula ") + name + QStringLiteral(" not computed: it ") + failure);
      }
      // Failure spreads along the order: if A fails, B which uses A is marked failed here as well,
      // and C which uses B is then blocked by B. Their results do not enter values, so no made-up
      // number is passed on.
      if (!failure.isEmpty()) {
        failed.insert(name);
        if (item.showResult) computed.append(CalculationResult::of(name, std::nullopt, item, failure));
        continue;
      }
      // The number joins both sets together with their names, so later expressions and later
      // conditions see the same result. A formula named like a form input replaces that input for
      // the formulas after it.
      values.insert(name, result.value_or(0.0));
      valueNames.add(name);
      variables.insert(name, result.value_or(0.0));
      variableNames.add(name);
      // A hidden formula gets no card, but it was already added above, so other formulas can build
      // on it.
      if (item.showResult) computed.append(CalculationResult::of(name, result, item));
    }
  }
  if (!error.isEmpty()) {
    // Cards gathered before the error are dropped here, nothing is saved and calculationFinished
    // is not emitted.
    diag(QStringLiteral("计算错误详情: ") + error);
    emit calculationFailed(calculationErrorText(m_labels, error, order.ok() ? QString() : order.cycle));
    co_return;
  }
  m_results = computed;
  emit resultsChanged();
  const QString notComputed = notComputedText(m_labels, computed);
  // Failed results do not stop the save: the record keeps them beside those that were computed.
  if (!notComputed.isEmpty()) emit calculationFailed(notComputed);

  co_await _saveCalculationRecord(computed);
  if (!self) co_return;
  // Detached so that the delay and the window query do not hold up this calculation;
  // calculationFinished does not wait for the message.
  detachTask(this, "DeviceCalculatorPageState::notifyRecordWindow", notifyRecordWindow(&m_windows));
  printResults(computed);
  emit calculationFinished();
}

CalculationRecord DeviceCalculatorPageState::recordOf(const QList<CalculationResult>& results) const {
  CalculationRecord record;
  for (const CalculationResult& result : results) {
    if (!result.showResult) continue;
    // JSON cannot write infinity or NaN, so such a value becomes null. It gets no error entry,
    // which tells it apart from a result that failed.
    Json value = result.value && std::isfinite(*result.value) ? Json(*result.value) : Json();
    Json entry = Json{{"value", std::move(value)},
                      {"displayValue", json::toStd(result.displayValue())},
                      {"unit", result.unitKey ? Json(json::toStd(*result.unitKey)) : Json()}};
    // No value at all rather than a number made up for it, and the reason beside it.
    if (result.failed()) entry["error"] = json::toStd(result.error);
    record.results[json::toStd(result.name)] = std::move(entry);
  }
  record.inputValues = _filterInputValues();
  // Units are looked up for just the names that made it into inputValues, so both objects describe
  // the same inputs.
  QStringList names;
  for (const auto& [name, value] : record.inputValues.items()) names.append(json::toQString(name));
  record.inputUnits = _collectInputUnits(names);
  record.id = QString::number(QDateTime::currentMSecsSinceEpoch());
  record.timestamp = QDateTime::currentDateTime();
  record.deviceName = device() ? device()->name : QString();
  record.modeName = mode() ? mode()->name : QString();
  return record;
}

QCoro::Task<void> DeviceCalculatorPageState::_saveCalculationRecord(QList<CalculationResult> results) {
  if (!device() || !mode()) co_return;
  // The record is built before the save is awaited, so edits made to the form meanwhile do not get
  // into it.
  CalculationRecord record = recordOf(results);
  // Copied out first because the record is moved into saveRecord, while the log line afterwards
  // still needs the id.
  const QString id = record.id;
  const bool saved = co_await m_records.prepared().saveRecord(std::move(record));
  diag(saved ? QStringLiteral("计算记录已保存: ") + id : QStringLiteral("计算记录保存失败"));
  // The result stays on the cards, but the technician must know it is missing from the records.
  if (!saved) emit calculationFailed(m_labels.getPageText(QStringLiteral("RecordNotSaved")));
}

Json DeviceCalculatorPageState::_filterInputValues() const {
  Json out = Json::object();
  if (!mode()) return out;
  for (const UIElement& element : mode()->ui) {
    if (element.type == UIControlType::comboRadioInput) {
      if (element.variables.isEmpty()) continue;
      const Json* chosen = m_values.find(element.variables.first());
      // Without a choice the combo's own variable is recorded as null, whereas a plain variable
      // without a value is left out. With options A and B and A chosen, a number typed under B
      // stays in m_values but is not recorded through this combo.
      out[json::toStd(element.variables.first())] = chosen ? *chosen : Json();
      if (!chosen || !chosen->is_string() || !element.config.comboOptions) continue;
      const ComboOption* option = element.config.comboOptions->find(json::toQString(chosen->get<std::string>()));
      if (!option) continue;
      for (const ComboInput& input : option->inputs) {
        if (const Json* v = m_values.find(input.variable)) out[json::toStd(input.variable)] = *v;
      }
      continue;
    }
    for (const QString& variable : element.variables) {
      if (const Json* v = m_values.find(variable)) out[json::toStd(variable)] = *v;
    }
  }
  return out;
}

Json DeviceCalculatorPageState::_collectInputUnits(const QStringList& variables) const {
  Json out = Json::object();
  if (!mode()) return out;
  for (const UIElement& element : mode()->ui) {
    if (element.type == UIControlType::comboRadioInput) {
      if (element.variables.isEmpty() || !element.config.comboOptions) continue;
      const Json chosen = m_values.value(element.variables.first(), Json());
      // The choice must be a text to serve as a key into the options; otherwise this combo adds no
      // units.
      if (!chosen.is_string()) continue;
      const ComboOption* option = element.config.comboOptions->find(json::toQString(chosen.get<std::string>()));
      if (!option) continue;
      for (const ComboInput& input : option->inputs) {
        if (input.unitKey && variables.contains(input.variable)) {
          out[json::toStd(input.variable)] = json::toStd(*input.unitKey);
        }
      }
      continue;
    }
    if (!element.config.unitKey) continue;
    for (const QString& variable : element.variables) {
      // The unit belongs to the element, so an element with two variables gives both the same unit
      // key.
      if (variables.contains(variable)) out[json::toStd(variable)] = json::toStd(*element.config.unitKey);
    }
  }
  return out;
}

void DeviceCalculatorPageState::printResults(const QList<CalculationResult>& results) const {
  diag(QStringLiteral("========== 计算结果详情 =========="));
  diag(QStringLiteral("总共 ") + QString::number(results.size()) + QStringLiteral(" 个结果"));
  for (int i = 0; i < results.size(); ++i) {
    const CalculationResult& r = results[i];
    // QString::arg fills the lowest-numbered places left, so the calls must keep this order: the
    // index takes %1, the call with five texts %2 to %6, then the rounding %7 and the tip %8.
    diag(QStringLiteral("[%1] %2: value=%3, displayValue=%4, unit=%5, showResult=%6, round=%7, tip=%8")
             .arg(i)
             .arg(r.name, r.value ? calc_print::real(*r.value) : QStringLiteral("null"), r.displayValue(),
                  r.unitKey.value_or(QStringLiteral("null")),
                  r.showResult ? QStringLiteral("true") : QStringLiteral("false"))
             .arg(r.round)
             .arg(r.tip.value_or(QStringLiteral("null"))) +
         (r.failed() ? QStringLiteral(", not computed: ") + r.error : QString()));
  }
  diag(QStringLiteral("================================"));
}
