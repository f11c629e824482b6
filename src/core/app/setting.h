#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/app/preferences.h"

// One preference: its key, the type it is stored with, its default and an optional check of stored values. Reads
// and writes go through the preferences it was made with, so a value reads back as it was written, also by older
// versions.
template <typename T>
class Setting {
  static_assert(std::is_same_v<T, QString> || std::is_same_v<T, int> || std::is_same_v<T, qint64> ||
                    std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, QStringList>,
                "a preference is text, an integer, a boolean, a double or a text list");

 public:
  // What is stored under the key: nothing, a value the setting can use, a value of another type, or a value of
  // the right type that the check (or, for int, the range of int) refuses.
  enum class State { Absent, Usable, WrongType, Refused };

  Setting(Preferences& preferences, QString key, T defaultValue, std::function<bool(const T&)> check = {})
      : m_preferences(&preferences),
        m_key(std::move(key)),
        m_default(std::move(defaultValue)),
        m_check(std::move(check)) {}

  const QString& key() const { return m_key; }
  const T& defaultValue() const { return m_default; }
  static constexpr Preferences::Type type() {
    if constexpr (std::is_same_v<T, QString>) return Preferences::Type::Text;
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, qint64>) return Preferences::Type::Integer;
    if constexpr (std::is_same_v<T, bool>) return Preferences::Type::Boolean;
    if constexpr (std::is_same_v<T, double>) return Preferences::Type::Double;
    if constexpr (std::is_same_v<T, QStringList>) return Preferences::Type::TextList;
  }

  State state() const {
    const Preferences& prefs = *m_preferences;
    if (!prefs.contains(m_key)) return State::Absent;
    if (prefs.typeOf(m_key) != type()) return State::WrongType;
    return stored() ? State::Usable : State::Refused;
  }
  bool isStored() const { return m_preferences->contains(m_key); }

  // The stored value when it is usable; nullopt when absent, of another type or refused.
  std::optional<T> stored() const {
    std::optional<T> value = readRaw();
    if (value && m_check && !m_check(*value)) return std::nullopt;
    return value;
  }
  // The stored value when it is usable, else the default.
  T read() const { return stored().value_or(m_default); }

  // Whether the file was written (Preferences::lastError() says why not); the in-memory value changes either way.
  bool write(const T& value) const {
    Preferences& prefs = *m_preferences;
    if constexpr (std::is_same_v<T, QString>) return prefs.setString(m_key, value);
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, qint64>) return prefs.setInt(m_key, value);
    if constexpr (std::is_same_v<T, bool>) return prefs.setBool(m_key, value);
    if constexpr (std::is_same_v<T, double>) return prefs.setDouble(m_key, value);
    if constexpr (std::is_same_v<T, QStringList>) return prefs.setStringList(m_key, value);
  }
  bool remove() const { return m_preferences->remove(m_key); }

 private:
  std::optional<T> readRaw() const {
    const Preferences& prefs = *m_preferences;
    if constexpr (std::is_same_v<T, QString>) return prefs.getString(m_key);
    if constexpr (std::is_same_v<T, qint64>) return prefs.getInt(m_key);
    if constexpr (std::is_same_v<T, int>) {
      const std::optional<qint64> value = prefs.getInt(m_key);
      // A number that does not fit is refused rather than cut to another value.
      if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
      }
      return static_cast<int>(*value);
    }
    if constexpr (std::is_same_v<T, bool>) return prefs.getBool(m_key);
    if constexpr (std::is_same_v<T, double>) return prefs.getDouble(m_key);
    if constexpr (std::is_same_v<T, QStringList>) return prefs.getStringList(m_key);
  }

  Preferences* m_preferences;
  QString m_key;
  T m_default;
  std::function<bool(const T&)> m_check;
};
