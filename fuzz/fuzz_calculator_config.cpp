// The calculator's configuration file ("CalcConfig/config.json"): its devices, modes, forms and formulas, the
// dependency order of each mode's formulas and their calculation over the form's defaults. The file may be long
// (long_text.h, up to 1 MB): tens of thousands of formulas in a chain, formulas of thousands of operators.
#include "core/calculator/calc_files.h"
#include "core/calculator/config_service.h"
#include "core/calculator/formula_service.h"
#include "fuzz_support.h"
#include "long_text.h"

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::writeFile(QStringLiteral("CalcConfig/config.json"),
                         fuzzsupport::longText(fuzzsupport::bytes(data, size), 1024 * 1024));
  const ConfigService::Load load = ConfigService().loadDevices();
  check(load.ok() || load.devices.isEmpty(), QStringLiteral("a failed load gave devices"));
  const FormulaService formulas;
  for (const Device& device : load.devices) {
    for (const Mode& mode : device.modes) {
      QStringList inputs;
      for (const UIElement& element : mode.ui) inputs.append(element.variables.value(0));
      const FormulaService::Outcome<QStringList> order =
          formulas.analyzeFormulaDependencies(mode.formulas, mode.constants.keys(), inputs);
      // Every formula is evaluated once, after those it uses.
      if (!order.ok()) continue;
      check(order.value->size() == mode.formulas.size(), QStringLiteral("an evaluation order that drops formulas"));
      for (const QString& name : *order.value) {
        check(mode.formulas.contains(name), QStringLiteral("an evaluation order with another name: ") + name);
      }
      // Calculated as the page does, each result joining the values (the form's values are left out: all 0).
      OrderedMap<double> values;
      OrderedMap<Json> variables;
      for (const auto& [name, value] : mode.constants) variables.insert(name, value);
      for (const QString& input : inputs) {
        values.insert(input, 0.0);
        variables.insert(input, 0.0);
      }
      VariableMapper::Names valueNames = VariableMapper::Names::of(mode.constants);
      for (const auto& entry : values) valueNames.add(entry.first);
      VariableMapper::Names variableNames = VariableMapper::Names::of(variables);
      for (const QString& name : *order.value) {
        const QList<FormulaItem>& items = *mode.formulas.find(name);
        if (items.isEmpty()) continue;
        const auto chosen = formulas.selectFormula(items, variables, variableNames);
        if (!chosen.ok()) break;
        const double result =
            formulas.compute(chosen.value->expression, mode.constants, values, valueNames).value_or(0.0);
        values.insert(name, result);
        valueNames.add(name);
        variables.insert(name, result);
        variableNames.add(name);
      }
    }
  }
  return 0;
}
