#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>
#include <variant>

#include "core/config/config_section.h"
#include "core/util/json.h"

// The values a configuration form is editing, one per item of its sections: a switch's state, the option of a
// radio or drop-down item, a text item's text, a check-box item's ticked options. An item starts without a
// value when the device gave none or no option has its value, and stays so until the technician enters one.
// A typed text outside the item's range is corrected kCorrectionDelayMs later, if the item still holds it; the
// values hold the corrected value at once, so a rejected text never leaves the form (an apply right after typing).
//
// The form's widgets show this state and forward every edit here; valuesChanged() tells them (and the page's
// owner, through values()) after each edit and each correction.
class ConfigForm : public QObject {
  Q_OBJECT
 public:
  // A rejected text is corrected this long after it was typed.
  static constexpr int kCorrectionDelayMs = 500;

  // Colour of a text item's range hint: neutral, or the error colour after a number out of range was emptied.
  enum class RangeTextColor { defaultColor, errorColor };

  explicit ConfigForm(ConfigSectionList sections, QObject* parent = nullptr);

  const ConfigSectionList& sections() const { return m_sections; }
  // The item of an id (the first of its sections), or nullptr.
  const ConfigItem* item(const QString& itemId) const;
  // The section of an item, or -1.
  int sectionOf(const QString& itemId) const { return m_sectionOfItem.value(itemId, -1); }

  bool isOn(const QString& itemId) const;
  // The option of a radio or drop-down item ("" for none), or a text item's text.
  QString text(const QString& itemId) const;
  QStringList ticks(const QString& itemId) const;
  bool hasValue(const QString& itemId) const { return !m_withoutValue.contains(itemId); }
  RangeTextColor rangeTextColor(const QString& itemId) const { return m_rangeColors.value(itemId); }

  // Every item's value in section and item order (item id → value; null for an item without a value). A rejected
  // text whose correction is not shown yet counts as corrected.
  Json values() const;
  // The values of one section's items; empty for an index out of the list.
  Json sectionValues(int sectionIndex) const;

  // The technician's edits; each gives the item a value.
  void setOn(const QString& itemId, bool on);
  void choose(const QString& itemId, const QString& option);
  void setTicked(const QString& itemId, const QString& option, bool ticked);
  // A typed text: checked against the item's range at once, corrected later when rejected.
  void typeText(const QString& itemId, const QString& text);

 signals:
  void valuesChanged();
  // A correction replaced the item's text (a widget shows text(itemId)).
  void textCorrected(const QString& itemId);
  void rangeTextColorChanged(const QString& itemId);

 private:
  using Value = std::variant<bool, QString, QStringList>;
  // What a rejected text becomes: emptied (a number out of range) or back to the item's value (any other text).
  enum class Correction { emptyField, itemValue };

  Json valueOf(const ConfigItem& item) const;
  void setRangeTextColor(const QString& itemId, RangeTextColor color);
  void scheduleCorrection(const QString& itemId, const QString& tested, Correction correction);
  void correct(const QString& itemId, const QString& tested);

  ConfigSectionList m_sections;
  QHash<QString, int> m_sectionOfItem;
  QHash<QString, Value> m_values;
  // Items reported without a value (null) until edited.
  QSet<QString> m_withoutValue;
  QHash<QString, RangeTextColor> m_rangeColors;
  // Items holding a rejected text whose correction is not shown yet: the text and what it becomes.
  QHash<QString, std::pair<QString, Correction>> m_pendingCorrections;
};
