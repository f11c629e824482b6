/*
 * Turns a configuration document into the ordered list of commands to send. Entries are checked
 * and sorted by "sort", split into configuration and custom commands, regrouped so that APN
 * commands come later as the variant demands, and only then converted to run items. Errors end the
 * work with a reason and no plan, while a document without configuration commands gives a valid
 * plan with no items.
 */
#include "core/apply/config_command_plan.h"

#include <algorithm>

#include "core/api/models/record_json.h"
#include "core/config/command_config.h"

namespace config_command_plan {
namespace {

// Keeps the flag beside the command, because itemOf still needs it after both kinds have been
// merged into one list.
struct Entry {
  CommandConfig command;
  bool isConfig = false;
};

// Matches anywhere and in any case, so "setapn=1" counts as well as "APN".
bool holdsApn(const QString& text) { return text.toUpper().contains(QLatin1String("APN")); }

CommandItem itemOf(const Entry& entry, Variant variant) {
  const CommandConfig& c = entry.command;
  CommandItem item;
  if (variant == Variant::serial) {
    item.name = c.name;
    item.key = c.commandKey;
  } else {
    item.name = c.commandKey && !c.commandKey->isEmpty() ? *c.commandKey : c.name;
    item.key = c.id ? QString::number(*c.id) : QStringLiteral("0");
  }
  item.commandContent = c.command;
  item.executeFlags = c.executeFlags;
  // Custom commands are sent without waiting: their replies are the technician's business.
  item.isNeedResponse = entry.isConfig && c.isNeedResponse;
  return item;
}

void logGroup(QStringList& log, const QList<Entry>& entries) {
  for (qsizetype i = 0; i < entries.size(); ++i) {
    log << QStringLiteral("  %1. %2").arg(i + 1).arg(entries[i].command.name);
  }
}

}  // namespace

std::optional<Plan> fromDocument(const Json& document, Variant variant, QString* error) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!document.is_object()) return fail(QStringLiteral("the configuration file is not a JSON object"));
  const auto commands = document.find("commands");
  // A missing or null "commands" is treated as an empty list, so it leads to a plan without
  // configuration commands, not to an error.
  if (commands != document.end() && !commands->is_null() && !commands->is_array()) {
    return fail(QStringLiteral("\"commands\" is not a list"));
  }
  struct Sorted {
    // Points into document, which must stay unchanged while the sorted list is in use.
    const Json* value;
    std::optional<double> sort;
  };
  QList<Sorted> sorted;
  if (commands != document.end() && commands->is_array()) {
    for (const Json& value : *commands) {
      if (!value.is_object()) return fail(QStringLiteral("a command is not a JSON object"));
      const auto sort = value.find("sort");
      if (sort == value.end() || sort->is_null()) {
        sorted.append({&value, std::nullopt});
      } else if (sort->is_number()) {
        // Read as a double so that fractions keep their place: 1.5 sorts between 1 and 2.
        sorted.append({&value, sort->get<double>()});
      } else {
        return fail(QStringLiteral("a command's \"sort\" is not a number"));
      }
    }
  }
  // Two entries without a number compare as equal, as the sort requires, and the stable sort keeps
  // their file order. Sorts of 2, none, 1, 2 come out as 1, first 2, second 2, none.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
    if (!a.sort || !b.sort) return a.sort.has_value() && !b.sort.has_value();
    return *a.sort < *b.sort;
  });

  QList<Entry> config;
  QList<Entry> custom;
  try {
    for (const Sorted& s : sorted) {
      const auto flag = s.value->find("isConfigCommand");
      // A missing flag, null or the text "true" skips the entry before its other fields are read.
      // Its "sort" has already been checked, though, so a bad one there still fails the whole
      // document.
      if (flag == s.value->end() || !flag->is_boolean()) continue;
      Entry entry{CommandConfig::fromJson(*s.value), flag->get<bool>()};
      (entry.isConfig ? config : custom).append(std::move(entry));
    }
  } catch (const record_json::RecordReadError& e) {
    return fail(QString::fromUtf8(e.what()));
  }

  Plan plan;
  plan.hasConfigCommands = !config.isEmpty();
  // Custom commands found above are dropped here, leaving items empty.
  if (!plan.hasConfigCommands) return plan;

  QList<Entry> ordered;
  if (variant == Variant::serial) {
    const auto isApn = [](const Entry& e) { return holdsApn(e.command.command); };
    // The outer loop is the APN split, so custom commands without APN run before configuration
    // commands with it. Configuration A and B(APN) with custom C and D(APN) give A, C, B, D.
    for (bool apn : {false, true}) {
      for (const QList<Entry>* group : {&config, &custom}) {
        for (const Entry& e : *group) {
          if (isApn(e) == apn) ordered.append(e);
        }
      }
    }
  } else {
    QList<Entry> plain;
    QList<Entry> apn;
    for (const Entry& e : config) {
      const bool isApn = holdsApn(e.command.name) || holdsApn(e.command.command);
      plan.log << QStringLiteral("Checking command: name=\"%1\", command=\"%2\" -> Identified as %3")
                      .arg(e.command.name.toUpper(), e.command.command.toUpper(),
                           isApn ? QStringLiteral("APN command") : QStringLiteral("non-APN command"));
      (isApn ? apn : plain).append(e);
    }
    // Custom commands go last even when they hold APN: the same four commands give A, B, C, D
    // here.
    ordered << plain << apn << custom;
    plan.log << QStringLiteral("Sorted command execution sequence:")
             << QStringLiteral("Non-APN commands (%1 items):").arg(plain.size());
    logGroup(plan.log, plain);
    plan.log << QStringLiteral("APN commands (%1 items):").arg(apn.size());
    logGroup(plan.log, apn);
    plan.log << QStringLiteral("Final execution sequence:");
    logGroup(plan.log, ordered);
  }
  for (const Entry& e : ordered) plan.items.append(itemOf(e, variant));
  return plan;
}

QStringList recordLines(const QList<CommandItem>& items) {
  QStringList lines;
  for (qsizetype i = 0; i < items.size(); ++i) {
    // The number is filled in first, then the three texts in one pass, so a "%4" inside a name or
    // reply is not taken for a placeholder.
    lines << QStringLiteral("命令 %1: %2 - 状态: %3 - 响应: %4")
                 .arg(i + 1)
                 .arg(items[i].name, commandStatusText(items[i].status), items[i].responseText);
  }
  return lines;
}

}  // namespace config_command_plan
