#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/calculator/calc_value.h"
#include "core/calculator/calculation_record.h"
#include "core/calculator/calculation_result.h"
#include "core/calculator/config_service.h"
#include "core/calculator/device.h"
#include "core/calculator/formula_service.h"

class CalculationRecordService;
class OptionsService;
class TranslationService;
class WindowHostClient;

// The calculator page's state: the devices, the chosen device and mode, the form values, the result cards;
// Calculate checks the form, computes the formulas in dependency order, keeps the record and tells an open record
// window. The page widget only draws it and forwards input.
class DeviceCalculatorPageState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kNotifyDelayMs = 50;

  // Reads the window's label table and option lists, keeps records in its records file and tells the record
  // window through windows.
  DeviceCalculatorPageState(TranslationService& labels, OptionsService& options, CalculationRecordService& records,
                            WindowHostClient& windows, QString language, QObject* parent = nullptr);

  // Loads labels, option lists and devices and chooses the first device and mode; failures end in the error text.
  // Also the retry.
  void _initializeServices();
  // Chooses a device and its first mode. A device without modes leaves nothing chosen: no form, no results.
  void _onDeviceChanged(int index);
  void _onModeChanged(int modeIndex);
  // Stores a control's value; every card goes back to "--".
  void _onValueChanged(const QString& variable, const Json& value);
  // The Calculate action; does nothing without a chosen mode, and only says which boxes stop it while a box is
  // empty, out of range or holds no number (such a text is never counted as 0). A formula that cannot be computed,
  // or that uses one that could not, gets a card that says so and no value, and the snack bar names it.
  QCoro::Task<void> _calculateResults();

  QString language() const { return m_language; }
  bool loading() const { return m_loading; }
  QString errorText() const { return m_errorText; }
  const QList<Device>& devices() const { return m_devices; }
  int deviceIndex() const { return m_deviceIndex; }
  const Device* device() const;
  // -1 while no mode is chosen.
  int modeIndex() const { return m_modeIndex; }
  const Mode* mode() const;
  const OrderedMap<Json>& values() const { return m_values; }
  const QList<CalculationResult>& results() const { return m_results; }

  // The chosen combo option's inputs and every other element's variables that have a value, in form order.
  Json _filterInputValues() const;
  // Variable → unit key for those of variables that have one (never a combo input's own variable).
  Json _collectInputUnits(const QStringList& variables) const;
  // The record of a calculation: shown results only; a value that is no finite number is stored as null beside
  // its display text, since the file cannot hold it; a result that could not be computed as null with its "error".
  CalculationRecord recordOf(const QList<CalculationResult>& results) const;

 signals:
  // Loading, error, device or mode changed: the page is drawn again.
  void changed();
  // A form value changed: the controls show the new values (the form itself stays).
  void valuesChanged();
  void resultsChanged();
  // A calculation could not start (the boxes that stop it) or failed, some of its results could not be computed,
  // a placeholder selection failed, or a calculation's record could not be saved: the text for the red snack bar.
  void calculationFailed(const QString& text);
  // One calculation has been stored (or failed to) and the record window told; for tests and benchmarks.
  void calculationFinished();

 private:
  void _initializeInputValues();
  // Placeholder cards for the chosen mode; the selection's error when no candidate can be chosen.
  QString _initializeDefaultResults();
  void placeholdersAfterChange();
  // Every box that stops Calculate gets its diagnostic line and the message names them; true when none does.
  bool checkForm();
  OrderedMap<double> numericInputs() const;
  OrderedMap<Json> selectionVariables() const;
  QCoro::Task<void> _saveCalculationRecord(QList<CalculationResult> results);
  void printResults(const QList<CalculationResult>& results) const;

  TranslationService& m_labels;
  OptionsService& m_options;
  CalculationRecordService& m_records;
  WindowHostClient& m_windows;
  QString m_language;
  bool m_loading = true;
  QString m_errorText;
  QList<Device> m_devices;
  int m_deviceIndex = 0;
  int m_modeIndex = -1;
  OrderedMap<Json> m_values;
  QList<CalculationResult> m_results;
  ConfigService m_config;
  FormulaService m_formulas;
};
