/*
 * Turns decoded JSON into devices, their modes and the parts of each mode. Device::fromJson calls
 * Mode::fromJson, which calls the readers of form elements and formula candidates. Errors are
 * thrown and not caught here, so one bad candidate rejects the whole device.
 */
#include "core/calculator/device.h"

#include <algorithm>

#include "core/calculator/calc_json.h"

Mode Mode::fromJson(const Json& json) {
  record_json::requireObject(json, QStringLiteral("Mode"));
  Mode mode;
  mode.name = calc_json::requiredString(json, "name");
  for (const auto& [key, value] : calc_json::requiredObject(json, "constants").items()) {
    mode.constants.insert(QString::fromStdString(key), value.is_number() ? value.get<double>() : 0.0);
  }
  // The form is optional and stays empty without this key, unlike constants and formulas, which
  // are required.
  if (const Json* ui = record_json::present(json, "ui")) {
    if (!ui->is_array()) {
      throw record_json::RecordReadError(
          QStringLiteral("\"ui\": expected List, got %1").arg(record_json::typeName(*ui)));
    }
    for (const Json& element : *ui) mode.ui.append(UIElement::fromJson(element));
    // Sorting must be stable: orders 2, 1, 1 put the two equal elements first, in their file
    // order.
    std::stable_sort(mode.ui.begin(), mode.ui.end(),
                     [](const UIElement& a, const UIElement& b) { return a.order < b.order; });
  }
  for (const auto& [name, candidates] : calc_json::requiredObject(json, "formulas").items()) {
    if (!candidates.is_array()) {
      throw record_json::RecordReadError(QStringLiteral("\"%1\": expected List, got %2")
                                             .arg(QString::fromStdString(name), record_json::typeName(candidates)));
    }
    // An empty candidate list is accepted and keeps the formula's name in its place.
    QList<FormulaItem> items;
    for (const Json& candidate : candidates) items.append(FormulaItem::fromJson(candidate));
    mode.formulas.insert(QString::fromStdString(name), std::move(items));
  }
  return mode;
}

Device Device::fromJson(const Json& json) {
  record_json::requireObject(json, QStringLiteral("Device"));
  Device device;
  device.name = calc_json::requiredString(json, "name");
  for (const Json& mode : calc_json::requiredArray(json, "modes")) device.modes.append(Mode::fromJson(mode));
  return device;
}
