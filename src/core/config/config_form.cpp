#include "core/config/config_form.h"

#include <QTimer>

#include "core/config/config_form_rules.h"
#include "core/util/clock.h"

namespace {

// What a text item's field shows of its value: no more than the hint's limit.
QString shownText(const ConfigItem& item) {
  if (item.unread) return QString();
  const std::optional<int> limit = ConfigFormRules::maxLength(item.rangeHint);
  return limit && *limit >= 0 ? item.value.left(*limit) : item.value;
}

}  // namespace

ConfigForm::ConfigForm(ConfigSectionList sections, QObject* parent)
    : QObject(parent), m_sections(sections ? std::move(sections) : std::make_shared<const QList<ConfigSection>>()) {
  for (int index = 0; index < m_sections->size(); ++index) {
    for (const ConfigItem& item : m_sections->at(index).items) {
      if (!m_sectionOfItem.contains(item.id)) m_sectionOfItem.insert(item.id, index);
      switch (item.type) {
        case ConfigItemType::toggleSwitch:
          m_values.insert(item.id, !item.unread && item.value == QLatin1String("true"));
          break;
        case ConfigItemType::radio:
        case ConfigItemType::dropdown: {
          const QString choice = item.unread ? QString() : ConfigFormRules::initialChoice(item);
          m_values.insert(item.id, choice);
          if (choice.isEmpty() && !item.options.isEmpty()) m_withoutValue.insert(item.id);
          break;
        }
        case ConfigItemType::input:
        case ConfigItemType::unitInput: m_values.insert(item.id, shownText(item)); break;
        case ConfigItemType::checkbox:
          m_values.insert(item.id, item.unread ? QStringList() : ConfigFormRules::initialTicks(item));
          break;
      }
      if (item.unread) m_withoutValue.insert(item.id);
    }
  }
}

const ConfigItem* ConfigForm::item(const QString& itemId) const {
  const int section = sectionOf(itemId);
  if (section < 0) return nullptr;
  for (const ConfigItem& item : m_sections->at(section).items) {
    if (item.id == itemId) return &item;
  }
  return nullptr;
}

bool ConfigForm::isOn(const QString& itemId) const {
  const Value value = m_values.value(itemId);
  return std::holds_alternative<bool>(value) && std::get<bool>(value);
}

QString ConfigForm::text(const QString& itemId) const {
  const Value value = m_values.value(itemId);
  return std::holds_alternative<QString>(value) ? std::get<QString>(value) : QString();
}

QStringList ConfigForm::ticks(const QString& itemId) const {
  const Value value = m_values.value(itemId);
  return std::holds_alternative<QStringList>(value) ? std::get<QStringList>(value) : QStringList();
}

Json ConfigForm::valueOf(const ConfigItem& item) const {
  // A rejected text is never handed on, not even before its correction shows: an apply or a comparison with the
  // baseline right after typing sees what the correction will leave.
  const auto pending = m_pendingCorrections.constFind(item.id);
  if (pending != m_pendingCorrections.cend()) {
    if (pending->second == Correction::emptyField) return std::string();
    if (item.unread) return nullptr;
    return shownText(item).toStdString();
  }
  if (m_withoutValue.contains(item.id)) return nullptr;
  switch (item.type) {
    case ConfigItemType::toggleSwitch: return isOn(item.id);
    case ConfigItemType::radio:
    case ConfigItemType::dropdown:
    case ConfigItemType::input:
    case ConfigItemType::unitInput: return text(item.id).toStdString();
    case ConfigItemType::checkbox: {
      Json ticked = Json::array();
      for (const QString& option : ticks(item.id)) ticked.push_back(option.toStdString());
      return ticked;
    }
  }
  return nullptr;
}

Json ConfigForm::values() const {
  Json values = Json::object();
  for (const ConfigSection& section : *m_sections) {
    for (const ConfigItem& item : section.items) values[item.id.toStdString()] = valueOf(item);
  }
  return values;
}

Json ConfigForm::sectionValues(int sectionIndex) const {
  Json values = Json::object();
  if (sectionIndex < 0 || sectionIndex >= m_sections->size()) return values;
  for (const ConfigItem& item : m_sections->at(sectionIndex).items) values[item.id.toStdString()] = valueOf(item);
  return values;
}

void ConfigForm::setOn(const QString& itemId, bool on) {
  m_values.insert(itemId, on);
  m_withoutValue.remove(itemId);
  emit valuesChanged();
}

void ConfigForm::choose(const QString& itemId, const QString& option) {
  m_values.insert(itemId, option);
  m_withoutValue.remove(itemId);
  emit valuesChanged();
}

// A newly ticked option goes to the end; a cleared one leaves.
void ConfigForm::setTicked(const QString& itemId, const QString& option, bool ticked) {
  QStringList list = ticks(itemId);
  if (ticked && !list.contains(option)) list << option;
  if (!ticked) list.removeAll(option);
  m_values.insert(itemId, list);
  m_withoutValue.remove(itemId);
  emit valuesChanged();
}

void ConfigForm::typeText(const QString& itemId, const QString& text) {
  m_values.insert(itemId, text);
  m_withoutValue.remove(itemId);
  m_pendingCorrections.remove(itemId);
  // Emptying is never checked: the hint keeps its colour until a number passes.
  const ConfigItem* typedItem = text.isEmpty() ? nullptr : item(itemId);
  if (typedItem) {
    switch (ConfigFormRules::validate(text, typedItem->rangeHint)) {
      case ConfigFormRules::RangeVerdict::notChecked: break;
      case ConfigFormRules::RangeVerdict::accepted: setRangeTextColor(itemId, RangeTextColor::defaultColor); break;
      case ConfigFormRules::RangeVerdict::notANumber: scheduleCorrection(itemId, text, Correction::itemValue); break;
      case ConfigFormRules::RangeVerdict::outOfRange: scheduleCorrection(itemId, text, Correction::emptyField); break;
    }
  }
  emit valuesChanged();
}

void ConfigForm::setRangeTextColor(const QString& itemId, RangeTextColor color) {
  m_rangeColors.insert(itemId, color);
  emit rangeTextColorChanged(itemId);
}

// The field shows the rejected text a moment longer, for typing comfort (a 7 on its way to 70 is not emptied);
// the values hold the correction from now on. One single-shot per rejected text; it acts only while the item
// still holds that text, and never once the form is gone (the timer belongs to it).
void ConfigForm::scheduleCorrection(const QString& itemId, const QString& tested, Correction correction) {
  m_pendingCorrections.insert(itemId, {tested, correction});
  QTimer::singleShot(clock_source::scaledMs(kCorrectionDelayMs), this,
                     [this, itemId, tested] { correct(itemId, tested); });
}

void ConfigForm::correct(const QString& itemId, const QString& tested) {
  const auto pending = m_pendingCorrections.constFind(itemId);
  if (pending == m_pendingCorrections.cend() || pending->first != tested || text(itemId) != tested) return;
  const Correction correction = pending->second;
  m_pendingCorrections.erase(pending);
  if (correction == Correction::emptyField) {
    m_values.insert(itemId, QString());
    emit textCorrected(itemId);
    setRangeTextColor(itemId, RangeTextColor::errorColor);
  } else {
    // Back to what the item held: a value not read stays without one.
    const ConfigItem* typedItem = item(itemId);
    if (typedItem && typedItem->unread) m_withoutValue.insert(itemId);
    m_values.insert(itemId, typedItem ? shownText(*typedItem) : QString());
    emit textCorrected(itemId);
  }
  emit valuesChanged();
}
