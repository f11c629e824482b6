// The calculator's configuration file ("CalcConfig/config.json"): its devices, modes, forms and formulas, and the
// dependency order of each mode's formulas.
#include "core/calculator/calc_files.h"
#include "core/calculator/config_service.h"
#include "core/calculator/formula_service.h"
#include "fuzz_support.h"

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::writeFile(QStringLiteral("CalcConfig/config.json"), fuzzsupport::bytes(data, size));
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
      if (order.ok()) {
        check(order.value->size() == mode.formulas.size(), QStringLiteral("an evaluation order that drops formulas"));
        for (const QString& name : *order.value) {
          check(mode.formulas.contains(name), QStringLiteral("an evaluation order with another name: ") + name);
        }
      }
    }
  }
  return 0;
}
