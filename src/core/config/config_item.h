#pragma once
#include <QString>
#include <QStringList>

#include "core/util/json.h"

// Kind of control of one form item. The order is the form's dispatch order and must stay as it is.
enum class ConfigItemType { toggleSwitch, radio, dropdown, input, unitInput, checkbox };

// One parameter of an instruction as the configuration form shows it. Never changed in place: a caller that
// needs another value builds a copy (withValue).
struct ConfigItem {
  QString label;
  QString id;  // "cmd_" + instruction id + "_" + parameter id
  ConfigItemType type = ConfigItemType::input;
  QString tooltip;
  QString rangeHint;  // "lo~hi" pieces joined by "/"; an empty side is unbounded
  QString unit;
  QStringList options;  // display texts of the choices in option order
  QString value;
  Json extra = Json::object();  // instruction and parameter data carried for the page and the parser
  // The device was asked but gave no value for it: the form shows it as not read and reports no value until
  // the technician enters one.
  bool unread = false;

  ConfigItem withValue(const QString& newValue) const {
    ConfigItem copy = *this;
    copy.value = newValue;
    return copy;
  }
};
