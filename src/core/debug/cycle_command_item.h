#pragma once
#include <QList>
#include <QString>
#include <optional>

// One entry of the cycle-send list: a command sent, then its delay. Rows are keyed by id, so ids are unique
// within one list.
struct CycleCommandItem {
  qint64 id = 0;
  QString command;
  QString name;
  int intervalMs = 1000;

  CycleCommandItem copyWith(std::optional<QString> newCommand, std::optional<QString> newName,
                            std::optional<int> newIntervalMs) const;
  bool operator==(const CycleCommandItem&) const = default;
};

// The pure rules of the cycle list and its fields.
namespace cycle_list {

inline constexpr int kMaxFieldValue = 9999999;
inline constexpr int kMaxFieldLength = 7;

// The count field's and the delay box's filters: digits only, at most 7 characters, at most 9999999. An empty text
// is accepted.
bool acceptsNumberText(const QString& text);

// A whole decimal number (surrounding blanks and a sign allowed), or nothing.
std::optional<int> parseWholeNumber(const QString& text);

// The id for a new entry: `wanted` (the time in ms) unless the list holds it, else the next number it does not hold.
qint64 freeId(const QList<CycleCommandItem>& items, qint64 wanted);

// The entry dialog's confirm: name and command trimmed, the delay text read (1000 when it does not read). Nothing
// when the trimmed name or command is empty (the dialog stays open).
std::optional<CycleCommandItem> confirmEntry(const QString& name, const QString& command, const QString& delayText,
                                             qint64 id);

// Moves the entry at `from` to the gap `to` (counted before the removal). Dragging the add row (index
// items.size()) or dropping below it changes nothing; false then.
bool reorder(QList<CycleCommandItem>& items, qsizetype from, qsizetype to);

}  // namespace cycle_list
