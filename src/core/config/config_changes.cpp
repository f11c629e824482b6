/*
 * Works out which items of a form's value table differ from a baseline and which of them an apply
 * has to send. isNeedCheckChanged decides whether a key is compared at all, valueDiffers then
 * compares through sameValue, and changedValues and valuesToApply run the two over the items that
 * are not null. After an apply, baselineAfterApply yields the table the next comparison starts
 * from. The functions return new results, leave their arguments as they were and keep no state
 * between calls apart from writing log lines.
 */
#include "core/config/config_changes.h"

#include <QRegularExpression>
#include <QStringList>

#include "core/app/diagnostics.h"
#include "core/config/config_codec.h"

namespace config_changes {

using config_codec::valueText;

Json withoutNulls(const Json& values) {
  Json kept = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (!it.value().is_null()) kept[it.key()] = it.value();
  }
  return kept;
}

Json itemValues(const Json& values) {
  // "cmd_12_7" passes; "7", "cmd_x_7" and "cmd_12_" do not, since digits must follow the prefix
  // and something must follow the second "_".
  static const QRegularExpression itemKey(QStringLiteral("^cmd_\\d+_.+$"));
  Json kept = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (itemKey.match(json::toQString(it.key())).hasMatch()) kept[it.key()] = it.value();
  }
  return withoutNulls(kept);
}

Json valuesOfInstructions(const Json& values, const QSet<QString>& instructions) {
  Json kept = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    // The second "_" part of the key: "12" of "cmd_12_7", empty for a key without "_".
    const QString instruction = json::toQString(it.key()).section(QLatin1Char('_'), 1, 1);
    if (!it.value().is_null() && instructions.contains(instruction)) kept[it.key()] = it.value();
  }
  return kept;
}

Json baselineAfterApply(const Json& values, const Json& baseline, const Json& applied, bool succeeded) {
  // A successful run: the whole table, not only its changed values.
  if (succeeded) return withoutNulls(values);
  // What the device took is what it holds now; the failed commands keep their old baseline.
  Json kept = baseline.is_object() ? baseline : Json::object();
  // Keys in applied overwrite and the others stay: baseline {cmd_1_2: "a", cmd_3_4: "b"} with
  // applied {cmd_1_2: "c"} keeps "b", so a new value of the failed instruction 3 still counts as
  // changed next time.
  kept.update(applied);
  return kept;
}

bool sameValue(const Json& a, const Json& b) {
  if (a.is_boolean() && b.is_boolean()) return a.get<bool>() == b.get<bool>();
  // By text the number 5 equals "5", and the list ["1","3"] equals "1,3".
  return valueText(a) == valueText(b);
}

bool isNeedCheckChanged(const QString& key, const QList<InstructionDetailVO>& instructions) {
  const QStringList parts = key.split(QLatin1Char('_'));
  if (parts.size() < 3) return true;
  bool isInteger = false;
  const qint64 instructionId = parts[1].toLongLong(&isInteger);
  if (!isInteger) return true;
  for (const InstructionDetailVO& instruction : instructions) {
    if (instruction.id != instructionId) continue;
    return instruction.showQueryCmd == 1 || instructionId == 0;
  }
  return false;
}

bool valueDiffers(const QString& key, const Json& value, const Json& baseline, bool logged) {
  const std::string stdKey = key.toStdString();
  if (!baseline.contains(stdKey)) {
    if (logged)
      diag(QStringLiteral("Detected new configuration value: ") + key + QStringLiteral(": ") + valueText(value));
    return true;
  }
  if (sameValue(value, baseline.at(stdKey))) return false;
  if (logged) {
    diag(QStringLiteral("检测到配置值变化: ") + key + QStringLiteral(", 旧值: ") + valueText(baseline.at(stdKey)) +
         QStringLiteral(", 新值: ") + valueText(value));
  }
  return true;
}

Json changedValues(const Json& values, const Json& baseline, const QList<InstructionDetailVO>& instructions,
                   bool fileMode) {
  Json changed = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.value().is_null()) continue;
    const QString key = json::toQString(it.key());
    // An unqueried instruction's value "5" against a baseline of "5" is left out in file mode but
    // taken otherwise.
    if (isNeedCheckChanged(key, instructions) || fileMode) {
      if (valueDiffers(key, it.value(), baseline, true)) changed[it.key()] = it.value();
    } else {
      diag(QStringLiteral("This instruction has no query mapping set, defaulting to modified item"));
      changed[it.key()] = it.value();
    }
  }
  return changed;
}

QSet<qint64> instructionIds(const Json& values) {
  QSet<qint64> ids;
  for (auto it = values.begin(); it != values.end(); ++it) {
    bool isNumber = false;
    const qint64 id = json::toQString(it.key()).section(QLatin1Char('_'), 1, 1).toLongLong(&isNumber);
    if (isNumber) ids.insert(id);
  }
  return ids;
}

Json valuesToApply(const Json& values, const Json& baseline, const QList<InstructionDetailVO>& instructions) {
  Json taken = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.value().is_null()) continue;
    const QString key = json::toQString(it.key());
    if (!isNeedCheckChanged(key, instructions) || valueDiffers(key, it.value(), baseline, true)) {
      taken[it.key()] = it.value();
    }
  }
  // Without a change no prefix exists, so unchanged values are not sent on their own.
  if (taken.empty()) return Json::object();
  diag(QStringLiteral("Will apply the following changed configurations: ") + json::dump(taken));
  QStringList prefixes;
  for (auto it = taken.begin(); it != taken.end(); ++it) {
    const QStringList parts = json::toQString(it.key()).split(QLatin1Char('_'));
    if (parts.size() < 2) continue;
    const QString prefix = parts[0] + QLatin1Char('_') + parts[1];
    if (!prefixes.contains(prefix)) prefixes << prefix;
  }
  Json result = taken;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (taken.contains(it.key())) continue;
    const QString key = json::toQString(it.key());
    for (const QString& prefix : prefixes) {
      // The "_" belongs to the test: without it the prefix "cmd_1" would also pull in "cmd_12_3".
      if (!key.startsWith(prefix + QLatin1Char('_'))) continue;
      diag(QStringLiteral("Adding related configuration item: ") + key + QStringLiteral(": ") + valueText(it.value()) +
           QStringLiteral(" (associated with prefix ") + prefix + QLatin1Char(')'));
      result[it.key()] = it.value();
      break;
    }
  }
  return result;
}

}  // namespace config_changes
