/*
 * Holds the preferences as one JSON object in memory and mirrors it to a file. The file is read
 * through ensureLoaded(), which the value readers and every change pass first, and the typed
 * getters let typeOf() decide before they convert. A change updates m_values, then save() writes
 * the whole object, then changed is emitted. m_unreadable links loading to saving: a file that
 * failed to load is moved aside before the first write, and if that fails nothing is written.
 */
#include "core/app/preferences.h"

#include <QFileInfo>
#include <QStandardPaths>

#include "core/app/diagnostics.h"
#include "core/util/atomic_file.h"
#include "core/util/clock.h"
#include "core/util/service_slot.h"
#include "core/util/set_aside.h"

namespace {
ServiceSlot<Preferences> g_preferences("Preferences");
}  // namespace

void Preferences::initInstance() { g_preferences.create(new Preferences()); }

void Preferences::freeInstance() { g_preferences.free(); }

Preferences& Preferences::instance() { return g_preferences.get(); }

Preferences::Preferences() {
  const QByteArray env = qgetenv("KORVANE_PREFERENCES_FILE");
  if (!env.isEmpty()) {
    m_path = QString::fromLocal8Bit(env);
  } else {
    m_path = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.json");
  }
}

QString Preferences::filePath() const { return m_path; }

void Preferences::setFilePath(const QString& path) {
  m_path = path;
  reload();
}

void Preferences::reload() {
  m_loaded = false;
  m_unreadable = false;
  // No changed signal is sent on a reload, so listeners do not learn of values that differ in the
  // new file.
  m_values = Json::object();
  ensureLoaded();
}

void Preferences::ensureLoaded() const {
  if (m_loaded) return;
  // Set before reading, so a bad file is parsed and reported once per reload, not on every access.
  m_loaded = true;
  const QFileInfo info(m_path);
  // exists() follows links, so a dangling link looks missing to it; the second test sends such a
  // link on to the read, where it is handled as unreadable.
  if (!info.exists() && !info.isSymLink()) return;
  // Assumed bad until the parse yields an object; the early return below leaves the flag set and
  // m_values empty.
  m_unreadable = true;
  QString error;
  Json parsed = json::readFile(m_path, &error);
  if (!parsed.is_object()) {
    diag(QStringLiteral("Failed to read preferences: ") + (error.isEmpty() ? QStringLiteral("not an object") : error));
    return;
  }
  m_values = std::move(parsed);
  m_unreadable = false;
}

bool Preferences::keepUnreadableFile() {
  if (!m_unreadable) return true;
  const QString suffix = QStringLiteral(".bad.") + clock_source::now().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
  QString error;
  const std::optional<QString> kept = set_aside::toFreeName(m_path, suffix, &error);
  if (!kept) {
    m_lastError = QStringLiteral("Cannot keep the unreadable preference file as ") + m_path + suffix +
                  QStringLiteral(" (") + error + QLatin1Char(')');
    diag(QStringLiteral("Failed to write preferences: ") + m_lastError);
    // The flag stays set, so the next save tries to move the file again.
    return false;
  }
  m_unreadable = false;
  diag(QStringLiteral("Unreadable preference file kept as ") + *kept);
  return true;
}

bool Preferences::contains(const QString& key) const {
  ensureLoaded();
  return m_values.contains(key.toStdString());
}

Preferences::Type Preferences::typeOf(const QString& key) const {
  ensureLoaded();
  auto it = m_values.find(key.toStdString());
  if (it == m_values.end()) return Type::None;
  switch (it->type()) {
    case Json::value_t::string: return Type::Text;
    // Parsing gives non-negative integers the unsigned type, while setInt stores a signed one: 5
    // is Integer both before and after a reload.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return Type::Integer;
    case Json::value_t::boolean: return Type::Boolean;
    case Json::value_t::number_float: return Type::Double;
    // An empty array counts as a text list; ["a", 1] is Other because of its second item.
    case Json::value_t::array:
      for (const auto& item : *it) {
        if (!item.is_string()) return Type::Other;
      }
      return Type::TextList;
    default: return Type::Other;
  }
}

QStringList Preferences::keys() const {
  ensureLoaded();
  QStringList out;
  for (auto it = m_values.begin(); it != m_values.end(); ++it) out << QString::fromStdString(it.key());
  return out;
}

std::optional<QString> Preferences::getString(const QString& key) const {
  if (typeOf(key) != Type::Text) return std::nullopt;
  // m_values is mutable, so this operator[] would insert a null under a missing key even in a
  // const method; the type check above has proved the key present.
  return QString::fromStdString(m_values[key.toStdString()].get<std::string>());
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
  if (typeOf(key) != Type::Integer) return std::nullopt;
  return m_values[key.toStdString()].get<qint64>();
}

std::optional<bool> Preferences::getBool(const QString& key) const {
  if (typeOf(key) != Type::Boolean) return std::nullopt;
  return m_values[key.toStdString()].get<bool>();
}

std::optional<double> Preferences::getDouble(const QString& key) const {
  if (typeOf(key) != Type::Double) return std::nullopt;
  return m_values[key.toStdString()].get<double>();
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
  if (typeOf(key) != Type::TextList) return std::nullopt;
  QStringList out;
  for (const auto& item : m_values[key.toStdString()]) out << QString::fromStdString(item.get<std::string>());
  return out;
}

bool Preferences::setString(const QString& key, const QString& value) { return setValue(key, value.toStdString()); }
bool Preferences::setInt(const QString& key, qint64 value) { return setValue(key, value); }
bool Preferences::setBool(const QString& key, bool value) { return setValue(key, value); }
bool Preferences::setDouble(const QString& key, double value) { return setValue(key, value); }

bool Preferences::setStringList(const QString& key, const QStringList& value) {
  Json array = Json::array();
  for (const QString& item : value) array.push_back(item.toStdString());
  return setValue(key, std::move(array));
}

bool Preferences::setValue(const QString& key, Json value) {
  ensureLoaded();
  m_values[key.toStdString()] = std::move(value);
  // Saved before the signal, so a slot that asks lastError() sees this write's outcome.
  const bool ok = save();
  emit changed(key);
  return ok;
}

bool Preferences::remove(const QString& key) { return removeAll({key}); }

bool Preferences::removeAll(const QStringList& keys) {
  ensureLoaded();
  bool any = false;
  // The |= does not short-circuit, so the remaining keys are still erased after the first hit.
  for (const QString& key : keys) any |= m_values.erase(key.toStdString()) > 0;
  if (!any) return true;
  const bool ok = save();
  // Keys that were absent are announced too, once any other was removed.
  for (const QString& key : keys) emit changed(key);
  return ok;
}

bool Preferences::clear() {
  ensureLoaded();
  m_values = Json::object();
  const bool ok = save();
  // One signal with a null key, not one for each value dropped.
  emit changed(QString());
  return ok;
}

bool Preferences::save() {
  if (!keepUnreadableFile()) return false;
  QString error;
  if (!atomic_file::write(m_path, json::dumpIndented(m_values), &error)) {
    m_lastError = error;
    diag(QStringLiteral("Failed to write preferences: ") + error);
    return false;
  }
  m_lastError.clear();
  return true;
}
