#pragma once
#include <QList>
#include <QString>

#include "core/calculator/calc_value.h"
#include "core/calculator/formula_item.h"
#include "core/calculator/ui_element.h"

// One mode of a device: its input form, its named constants and its named formulas.
struct Mode {
  QString name;
  OrderedMap<double> constants;             // in key order; a value that is not a number is 0.0
  QList<UIElement> ui;                      // sorted by order, equal orders in file order
  OrderedMap<QList<FormulaItem>> formulas;  // definition order: the evaluation order depends on it

  static Mode fromJson(const Json& json);
};

// One device of the calculator's configuration, with its modes in file order.
struct Device {
  QString name;
  QList<Mode> modes;

  // Throws record_json::RecordReadError on a missing required key or a value of the wrong type.
  static Device fromJson(const Json& json);
};
