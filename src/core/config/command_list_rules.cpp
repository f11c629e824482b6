#include "core/config/command_list_rules.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <functional>
#include <limits>

#include "core/app/diagnostics.h"

namespace command_list_rules {
namespace {

bool isFilled(const std::optional<QString>& value) { return value && !value->isEmpty(); }

}  // namespace

CommandList mergeWithServer(const CommandList& local, const CommandList& server) {
  CommandList merged = server;
  for (const CommandConfig& c : local) {
    if (c.isConfigCommand) {
      merged.append(c);
      continue;
    }
    if (!c.id) {
      // Not sent yet, unless the server already holds it (sent by an earlier sync that could not read it back).
      const bool held = std::any_of(server.begin(), server.end(), [&c](const CommandConfig& s) {
        return s.name == c.name && s.command == c.command;
      });
      if (!held) merged.append(c);
      continue;
    }
    if (!isFilled(c.description)) continue;
    for (CommandConfig& s : merged) {
      if (s.id == c.id && !isFilled(s.description)) s.description = c.description;
    }
  }
  return merged;
}

void mergeConfigCommands(CommandList& list, const CommandList& commands) {
  QMap<QString, int> indexByKey;
  for (int i = 0; i < list.size(); ++i) {
    const std::optional<QString>& key = list.at(i).commandKey;
    // The first entry of a key is the one the duplicate removal keeps, so the update goes there.
    if (key && !key->isEmpty() && !indexByKey.contains(*key)) indexByKey.insert(*key, i);
  }
  QSet<QString> written;
  for (const CommandConfig& command : commands) {
    const QString key = command.commandKey.value_or(QString());
    if (!indexByKey.contains(key)) continue;
    const int index = indexByKey.value(key);
    const CommandConfig& stored = list.at(index);
    CommandConfig updated = command;
    updated.id = stored.id;
    updated.prefix = stored.prefix;
    updated.suffix = stored.suffix;
    updated.sort = stored.sort;
    list[index] = updated;
    written.insert(key);
    diag(QStringLiteral("Updated existing configuration command, index: %1, key: %2").arg(index).arg(key));
  }
  // The sort is the store's: the entry's own, or the position of an added one.
  for (int position = 0; position < commands.size(); ++position) {
    const QString key = commands[position].commandKey.value_or(QString());
    if (written.contains(key)) continue;
    CommandConfig added = commands[position];
    added.sort = position + list.size() + 1;
    list.append(added);
    written.insert(key);
    diag(QStringLiteral("Added new configuration command: ") + key);
  }
  QMap<QString, QList<int>> positions;
  for (int i = 0; i < list.size(); ++i) {
    const std::optional<QString>& key = list.at(i).commandKey;
    if (key && !key->isEmpty()) positions[*key] << i;
  }
  QList<int> removals;
  for (auto it = positions.constBegin(); it != positions.constEnd(); ++it) {
    if (it->size() < 2) continue;
    QStringList texts;
    for (const int at : *it) texts << QString::number(at);
    diag(QStringLiteral("Found duplicate commandKey: ") + it.key() + QStringLiteral(" at ") +
         texts.join(QStringLiteral(", ")));
    removals << it->mid(1);
  }
  // From the highest position down, so every removal still hits the entry it names.
  std::sort(removals.begin(), removals.end(), std::greater<int>());
  for (const int at : removals) {
    diag(QStringLiteral("Removing duplicate configuration command at %1").arg(at));
    list.removeAt(at);
  }
}

ImportMerge mergeImported(const CommandList& storedList, const CommandList& imported) {
  ImportMerge result;
  CommandList stored = storedList;
  for (const CommandConfig& c : imported) {
    if (!c.isConfigCommand) continue;
    const bool identical =
        !c.command.isEmpty() && std::any_of(stored.begin(), stored.end(), [&](const CommandConfig& s) {
          return s.isConfigCommand && s.command == c.command;
        });
    if (identical) {
      result.unchanged.append(c.toJson());
      diag(QStringLiteral("Found identical configuration command, no need to execute: ") + c.command);
    }
    if (std::any_of(stored.begin(), stored.end(), [&](const CommandConfig& s) { return s.name == c.name; })) {
      diag(QStringLiteral("Removing old command with same name: ") + c.name);
      stored.removeIf([&](const CommandConfig& s) { return s.name == c.name; });
    }
  }
  CommandList toAdd;
  for (CommandConfig c : imported) {
    const bool same = std::any_of(stored.begin(), stored.end(),
                                  [&](const CommandConfig& s) { return s.name == c.name && s.command == c.command; });
    const bool clash = std::any_of(stored.begin(), stored.end(),
                                   [&](const CommandConfig& s) { return s.name == c.name && s.command != c.command; });
    if (clash) {
      c.name = uniqueName(stored, c.name, false, QStringLiteral("Found command with numeric suffix: "));
      diag(QStringLiteral("Duplicate command name with different content, renamed to: ") + c.name);
    }
    if (!same) toAdd.append(c);
  }
  result.added = toAdd.size();
  result.merged = stored + toAdd;
  return result;
}

QString uniqueName(const CommandList& list, const QString& name, bool countConfig, const QString& logText) {
  const auto counts = [countConfig](const CommandConfig& c) { return countConfig || !c.isConfigCommand; };
  const bool used =
      std::any_of(list.begin(), list.end(), [&](const CommandConfig& c) { return counts(c) && c.name == name; });
  if (!used) return name;
  const QRegularExpression numbered(QRegularExpression::escape(name) + QStringLiteral("\\(([0-9]+)\\)"));
  qint64 highest = 0;
  for (const CommandConfig& c : list) {
    if (!counts(c)) continue;
    const QRegularExpressionMatch match = numbered.match(c.name);
    if (!match.hasMatch()) continue;
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok);
    // A number without a successor in 64 bits does not count.
    if (!ok || number == std::numeric_limits<qint64>::max()) continue;
    diag(logText + c.name + QStringLiteral(", suffix number: ") + match.captured(1));
    highest = std::max(highest, number);
  }
  return name + QLatin1Char('(') + QString::number(highest + 1) + QLatin1Char(')');
}

bool isCommandDifferent(const CommandConfig& a, const CommandConfig& b) {
  return a.name != b.name || a.command != b.command || a.description != b.description || a.prefix != b.prefix ||
         a.suffix != b.suffix || a.commandKey != b.commandKey || a.isConfigCommand != b.isConfigCommand ||
         a.configType != b.configType || a.sort != b.sort || a.isNeedResponse != b.isNeedResponse ||
         a.executeFlags != b.executeFlags;
}

QString names(const CommandList& commands) {
  QStringList list;
  for (const CommandConfig& c : commands) list.append(c.name);
  return QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace command_list_rules
