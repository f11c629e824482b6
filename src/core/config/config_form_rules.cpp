/*
 * Interprets an item's device value and its range hint, both plain text, for the form. The initial
 * choice and ticks are found by sort number where the item has sortedItems, otherwise by option
 * text. Typed text is judged against the hint's parts, separated by "/", and one accepting part is
 * enough. All number reading goes through wholeNumber, and no call leaves state for the next.
 */
#include "core/config/config_form_rules.h"

#include <QRegularExpression>
#include <limits>

namespace {

// The index of the first choice whose "sort" is n and that has an option, or -1.
qsizetype indexOfSort(const ConfigItem& item, qint64 n) {
  // Call only after hasSortedItems, since at() throws on a missing key. Positions in sortedItems
  // and options correspond: with sorts 3 and 5, n = 5 gives index 1.
  const Json& sorted = item.extra.at("sortedItems");
  for (qsizetype i = 0; i < static_cast<qsizetype>(sorted.size()); ++i) {
    const Json& choice = sorted.at(static_cast<size_t>(i));
    if (!choice.is_object()) continue;
    const Json sort = choice.value("sort", Json());
    if (sort.is_number_integer() && sort.get<qint64>() == n && i < item.options.size()) return i;
  }
  return -1;
}

bool hasSortedItems(const ConfigItem& item) {
  // The order matters: operator[] on a const Json must not be given a missing key.
  return item.extra.is_object() && item.extra.contains("sortedItems") && item.extra["sortedItems"].is_array();
}

// Accepts n when n is its own number, or when lo ≤ n ≤ hi with empty sides open.
bool partAccepts(const QString& part, qint64 n) {
  const QStringList sides = part.split(QLatin1Char('~'));
  if (sides.size() == 1) return ConfigFormRules::wholeNumber(part) == n;
  if (sides.size() != 2) return false;
  const QString lo = sides[0].trimmed();
  const QString hi = sides[1].trimmed();
  const std::optional<qint64> low = ConfigFormRules::wholeNumber(lo);
  const std::optional<qint64> high = ConfigFormRules::wholeNumber(hi);
  // A side with text that is no number rejects the part; otherwise "1~x" would count as open
  // above, as "1~" does.
  if ((!lo.isEmpty() && !low) || (!hi.isEmpty() && !high)) return false;
  return (!low || *low <= n) && (!high || n <= *high);
}

}  // namespace

// Takes ASCII digits with an optional sign: " +5 " gives 5, "1.5" nothing. Digits beyond the
// qint64 range also give nullopt, through ok.
std::optional<qint64> ConfigFormRules::wholeNumber(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
  const QString trimmed = text.trimmed();
  if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 n = trimmed.toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString ConfigFormRules::initialChoice(const ConfigItem& item) {
  if (item.options.isEmpty()) return QString();
  if (item.value.isEmpty()) return item.options.first();
  // Sort numbers come before option texts; a number no sort has is still tried as a text below.
  if (hasSortedItems(item)) {
    if (const std::optional<qint64> n = wholeNumber(item.value)) {
      const qsizetype index = indexOfSort(item, *n);
      if (index >= 0) return item.options[index];
    }
  }
  // A value no choice has selects nothing: picking a choice for it would turn into a change of the device.
  return item.options.contains(item.value) ? item.value : QString();
}

QStringList ConfigFormRules::initialTicks(const ConfigItem& item) {
  QStringList ticks;
  if (item.value.isEmpty() || item.options.isEmpty()) return ticks;
  if (!hasSortedItems(item)) {
    if (item.options.contains(item.value)) ticks << item.value;
    return ticks;
  }
  // With sorts 1, 2, 3 for options A, B, C, "3, 1,3" ticks C, then A: the value's order is kept
  // and repeats are dropped. A numeric piece is matched by sort only.
  for (const QString& raw : item.value.split(QLatin1Char(','))) {
    const QString piece = raw.trimmed();
    QString option;
    if (const std::optional<qint64> n = wholeNumber(piece)) {
      const qsizetype index = indexOfSort(item, *n);
      if (index >= 0) option = item.options[index];
    } else if (item.options.contains(piece)) {
      option = piece;
    }
    if (!option.isEmpty() && !ticks.contains(option)) ticks << option;
  }
  return ticks;
}

// One numeric piece is enough: "1~10" qualifies, "max:20" does not, as its only piece is no
// number.
bool ConfigFormRules::isNumericRange(const QString& rangeHint) {
  static const QRegularExpression sideSeparator(QStringLiteral("[~-]"));
  for (const QString& part : rangeHint.split(QLatin1Char('/'))) {
    for (const QString& piece : part.split(sideSeparator)) {
      const QString trimmed = piece.trimmed();
      if (!trimmed.isEmpty() && wholeNumber(trimmed)) return true;
    }
  }
  return false;
}

std::optional<int> ConfigFormRules::maxLength(const QString& rangeHint) {
  for (const QString& part : rangeHint.split(QLatin1Char('/'))) {
    if (!part.contains(QLatin1String("max"), Qt::CaseInsensitive) || !part.contains(QLatin1Char(':'))) continue;
    const QString number = part.section(QLatin1Char(':'), 1, 1).trimmed();
    const std::optional<qint64> n = wholeNumber(number);
    // The bounds keep the cast to int lossless; a part that fails them is passed over for the next
    // one.
    if (n && *n >= 0 && *n <= std::numeric_limits<int>::max()) return static_cast<int>(*n);
  }
  return std::nullopt;
}

bool ConfigFormRules::isNumericInput(const QString& rangeHint) {
  return isNumericRange(rangeHint) || rangeHint.contains(QLatin1String("min"), Qt::CaseInsensitive) ||
         rangeHint.contains(QLatin1String("max"), Qt::CaseInsensitive);
}

// For "1~10/20", 20 is accepted by the second part, 15 is outOfRange and "abc" notANumber.
// ConfigForm empties the field for outOfRange but restores the item's value for notANumber.
ConfigFormRules::RangeVerdict ConfigFormRules::validate(const QString& text, const QString& rangeHint) {
  if (text.isEmpty() || !isNumericRange(rangeHint)) return RangeVerdict::notChecked;
  const std::optional<qint64> n = wholeNumber(text);
  if (!n) return RangeVerdict::notANumber;
  for (const QString& part : rangeHint.split(QLatin1Char('/'))) {
    if (partAccepts(part, *n)) return RangeVerdict::accepted;
  }
  return RangeVerdict::outOfRange;
}
