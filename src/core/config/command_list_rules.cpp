#include "core/config/command_list_rules.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <functional>
#include <optional>

#include "core/app/diagnostics.h"

namespace command_list_rules {
namespace {

bool isFilled(const std::optional<QString>& value) { return value && !value->isEmpty(); }

}  // namespace

CommandList mergeWithServer(const CommandList& local, const CommandList& server) {
  CommandList merged;
  merged.reserve(server.size() + local.size());
  // Looked up by hash: both lists may hold tens of thousands of commands.
  QSet<std::pair<QString, QString>> held;
  QHash<qint64, QList<qsizetype>> byId;
  auto add = [&merged, &byId](const CommandConfig& c) {
    if (c.id) byId[*c.id].append(merged.size());
    merged.append(c);
  };
  for (const CommandConfig& s : server) {
    held.insert({s.name, s.command});
    add(s);
  }
  for (const CommandConfig& c : local) {
    if (c.isConfigCommand) {
      add(c);
      continue;
    }
    if (!c.id) {
      // Not sent yet, unless the server already holds it (sent by an earlier sync that could not read it back).
      if (!held.contains({c.name, c.command})) add(c);
      continue;
    }
    if (!isFilled(c.description)) continue;
    for (const qsizetype index : byId.value(*c.id)) {
      CommandConfig& s = merged[index];
      if (!isFilled(s.description)) s.description = c.description;
    }
  }
  return merged;
}

bool dropConfigCommands(CommandList& list, const QStringList& commandKeys) {
  const bool dropped = list.removeIf([&commandKeys](const CommandConfig& command) {
    return command.isConfigCommand && commandKeys.contains(command.commandKey.value_or(QString()));
  }) > 0;
  if (dropped)
    diag(QStringLiteral("Configuration commands not read dropped: ") + commandKeys.join(QStringLiteral(", ")));
  return dropped;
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

namespace {

// The decimal number one above digits (decimal digits, no sign), however long: a name numbered at the end of 64
// bits still has a successor.
QString successor(const QString& digits) {
  QString next = digits;
  qsizetype at = next.size() - 1;
  while (at >= 0 && next[at] == QLatin1Char('9')) next[at--] = QLatin1Char('0');
  if (at < 0) return QLatin1Char('1') + next;
  next[at] = QChar(next[at].unicode() + 1);
  return next;
}

// The digits of a number the numbered-name rule counts: one that fits in 64 bits.
std::optional<qint64> counted(QStringView digits) {
  bool ok = false;
  const qint64 number = digits.toLongLong(&ok);
  return ok ? std::optional<qint64>(number) : std::nullopt;
}

// The first "<base>(<digits>)" in a name, found by one pass over the name whatever base and name hold (a search
// that starts again after each partial match costs their lengths' product for names such as "aaa…(aaa…(").
class NumberedCopyFinder {
 public:
  explicit NumberedCopyFinder(const QString& base) : m_pattern(base + QLatin1Char('(')), m_border(m_pattern.size(), 0) {
    for (qsizetype i = 1, k = 0; i < m_pattern.size(); ++i) {
      while (k > 0 && m_pattern[i] != m_pattern[k]) k = m_border[k - 1];
      if (m_pattern[i] == m_pattern[k]) ++k;
      m_border[i] = k;
    }
  }

  // The digits of the first occurrence followed by digits and ")"; empty when none.
  QStringView digitsIn(const QString& name) const {
    for (qsizetype i = 0, k = 0; i < name.size(); ++i) {
      while (k > 0 && name[i] != m_pattern[k]) k = m_border[k - 1];
      if (name[i] == m_pattern[k]) ++k;
      if (k < m_pattern.size()) continue;
      k = m_border[k - 1];
      qsizetype end = i + 1;
      while (end < name.size() && name[end] >= QLatin1Char('0') && name[end] <= QLatin1Char('9')) ++end;
      if (end > i + 1 && end < name.size() && name[end] == QLatin1Char(')')) {
        return QStringView(name).sliced(i + 1, end - i - 1);
      }
    }
    return {};
  }

 private:
  QString m_pattern;
  QList<qsizetype> m_border;
};

// The "(<digits>)" groups of a name: the position of each "(" and its digits.
QList<std::pair<qsizetype, QStringView>> numberGroups(const QString& name) {
  QList<std::pair<qsizetype, QStringView>> groups;
  for (qsizetype at = name.indexOf(QLatin1Char('(')); at >= 0; at = name.indexOf(QLatin1Char('('), at + 1)) {
    qsizetype end = at + 1;
    while (end < name.size() && name[end] >= QLatin1Char('0') && name[end] <= QLatin1Char('9')) ++end;
    if (end > at + 1 && end < name.size() && name[end] == QLatin1Char(')'))
      groups.append({at, QStringView(name).sliced(at + 1, end - at - 1)});
  }
  return groups;
}

// The highest number the numbered-name rule finds after each of bases among names, each name counting with its
// first numbered copy of a base. Each "(digits)" of a name is looked up under the texts before it that are as long
// as some base, so the cost follows the names' length, not their count times the bases' count.
QHash<QString, qint64> highestNumbers(const QStringList& names, const QSet<QString>& bases, const QString& logText) {
  QHash<QString, qint64> highest;
  QSet<qsizetype> lengths;
  for (const QString& base : bases) lengths.insert(base.size());
  QList<qsizetype> sortedLengths(lengths.begin(), lengths.end());
  std::sort(sortedLengths.begin(), sortedLengths.end());
  for (const QString& name : names) {
    QSet<QString> countedBases;
    for (const auto& [at, digits] : numberGroups(name)) {
      for (const qsizetype length : sortedLengths) {
        if (length > at) break;
        const QString base = name.sliced(at - length, length);
        if (!bases.contains(base) || countedBases.contains(base)) continue;
        // Only the first numbered copy of a base in a name counts, whether its number is usable or not.
        countedBases.insert(base);
        const std::optional<qint64> number = counted(digits);
        if (!number) continue;
        diag(logText + name + QStringLiteral(", suffix number: ") + digits.toString());
        highest[base] = std::max(highest.value(base, 0), *number);
      }
    }
  }
  return highest;
}

}  // namespace

ImportMerge mergeImported(const CommandList& storedList, const CommandList& imported) {
  ImportMerge result;
  // First pass: the stored commands an imported configuration command replaces by name go, tested against the
  // list as each earlier removal left it.
  QHash<QString, QList<qsizetype>> storedByName;
  QHash<QString, qsizetype> configTexts;  // the present stored configuration commands' texts, counted
  for (qsizetype i = 0; i < storedList.size(); ++i) {
    storedByName[storedList[i].name].append(i);
    if (storedList[i].isConfigCommand) ++configTexts[storedList[i].command];
  }
  QList<bool> removed(storedList.size(), false);
  for (const CommandConfig& c : imported) {
    if (!c.isConfigCommand) continue;
    if (!c.command.isEmpty() && configTexts.value(c.command) > 0) {
      result.unchanged.append(c.toJson());
      diag(QStringLiteral("Found identical configuration command, no need to execute: ") + c.command);
    }
    const auto named = storedByName.find(c.name);
    if (named == storedByName.end() || named->isEmpty()) continue;
    diag(QStringLiteral("Removing old command with same name: ") + c.name);
    for (const qsizetype i : *named) {
      removed[i] = true;
      if (storedList[i].isConfigCommand) --configTexts[storedList[i].command];
    }
    named->clear();
  }
  CommandList stored;
  QHash<QString, QSet<QString>> textsByName;
  QSet<QString> taken;
  QStringList numbering;  // the names the numbered-name rule reads: stored commands that are not configuration ones
  for (qsizetype i = 0; i < storedList.size(); ++i) {
    if (removed[i]) continue;
    const CommandConfig& s = storedList[i];
    stored.append(s);
    textsByName[s.name].insert(s.command);
    taken.insert(s.name);
    if (!s.isConfigCommand) numbering.append(s.name);
  }
  // Second pass. An ordinary command is tested against the stored commands and those this import adds before it
  // (a configuration command replaced its name in the first pass and is added as it is). A renamed command takes
  // a name that no stored command and no imported one holds, nor one given earlier in this import: two clashes of
  // one name must not end under one new name.
  for (const CommandConfig& c : imported) taken.insert(c.name);
  enum class Fate { added, same, renamed };
  QList<Fate> fates;
  QSet<QString> clashing;
  for (const CommandConfig& c : imported) {
    const QSet<QString> texts = c.isConfigCommand ? QSet<QString>() : textsByName.value(c.name);
    const bool same = texts.contains(c.command);
    const bool clash = !texts.isEmpty() && !(texts.size() == 1 && same);
    fates << (same ? Fate::same : clash ? Fate::renamed : Fate::added);
    if (fates.back() == Fate::renamed) clashing.insert(c.name);
    if (fates.back() == Fate::added) textsByName[c.name].insert(c.command);
  }
  const QHash<QString, qint64> highest =
      highestNumbers(numbering, clashing, QStringLiteral("Found command with numeric suffix: "));
  // The number each clashing name gave last, as decimal text: past the highest stored one, past the end of 64 bits
  // too. Each number skipped belongs to a taken name, so the search costs no more than the names' length.
  QHash<QString, QString> given;
  CommandList toAdd;
  for (qsizetype i = 0; i < imported.size(); ++i) {
    if (fates[i] == Fate::same) continue;
    CommandConfig c = imported[i];
    if (fates[i] == Fate::renamed) {
      QString& number = given[c.name];
      if (number.isEmpty()) number = QString::number(highest.value(c.name, 0));
      QString name;
      do {
        number = successor(number);
        name = c.name + QLatin1Char('(') + number + QLatin1Char(')');
      } while (taken.contains(name));
      taken.insert(name);
      c.name = name;
      diag(QStringLiteral("Duplicate command name with different content, renamed to: ") + c.name);
    }
    toAdd.append(c);
  }
  result.added = toAdd.size();
  result.merged = stored + toAdd;
  return result;
}

CommandList configCommandsToApply(const CommandList& stored, const std::optional<CommandList>& imported) {
  QSet<QString> replaced;
  for (const CommandConfig& c : imported.value_or(CommandList())) replaced.insert(c.name);
  CommandList commands;
  for (const CommandConfig& c : stored) {
    if (c.isConfigCommand && !replaced.contains(c.name)) commands << c;
  }
  return commands + imported.value_or(CommandList());
}

void takeImportedConfigCommand(CommandList& list, const CommandConfig& command) {
  const QString key = command.commandKey.value_or(QString());
  list.removeIf([&](const CommandConfig& stored) {
    return stored.name == command.name ||
           (!key.isEmpty() && stored.isConfigCommand && stored.commandKey.value_or(QString()) == key);
  });
  list.append(command);
}

QString uniqueName(const CommandList& list, const QString& name, bool countConfig, const QString& logText) {
  QSet<QString> held;
  for (const CommandConfig& c : list) {
    if (countConfig || !c.isConfigCommand) held.insert(c.name);
  }
  if (!held.contains(name)) return name;
  const NumberedCopyFinder finder(name);
  qint64 highest = 0;
  for (const CommandConfig& c : list) {
    if (!countConfig && c.isConfigCommand) continue;
    const QStringView digits = finder.digitsIn(c.name);
    const std::optional<qint64> number = digits.isEmpty() ? std::nullopt : counted(digits);
    if (!number) continue;
    diag(logText + c.name + QStringLiteral(", suffix number: ") + digits.toString());
    highest = std::max(highest, *number);
  }
  // A name numbered beyond 64 bits is not counted, so the next number may still be held: the first free one after
  // it. Each number skipped belongs to a held name.
  QString number = QString::number(highest);
  QString unique;
  do {
    number = successor(number);
    unique = name + QLatin1Char('(') + number + QLatin1Char(')');
  } while (held.contains(unique));
  return unique;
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
