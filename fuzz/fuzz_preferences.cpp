// The preference file: whatever it holds, the values read back with their types, and a rewrite of the file keeps
// every value and its type.
#include <QFile>
#include <QHash>

#include "core/app/preferences.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {
// The value is held as text beside its type, so that readings of different types compare in one
// way.
struct Value {
  Preferences::Type type;
  QString text;
};

// The getter follows typeOf(), and its optional is read without a test: each getter must give a
// value for a key of its own type.
Value valueOf(const Preferences& preferences, const QString& key) {
  const Preferences::Type type = preferences.typeOf(key);
  switch (type) {
    case Preferences::Type::Text: return {type, *preferences.getString(key)};
    case Preferences::Type::Integer: return {type, QString::number(*preferences.getInt(key))};
    case Preferences::Type::Boolean:
      return {type, *preferences.getBool(key) ? QStringLiteral("true") : QStringLiteral("false")};
    // Seventeen significant digits tell any two doubles apart, so a change in the last bit shows;
    // 0.1 becomes 0.10000000000000001.
    case Preferences::Type::Double: return {type, QString::number(*preferences.getDouble(key), 'g', 17)};
    case Preferences::Type::TextList: return {type, preferences.getStringList(key)->join(QChar(0x1f))};
    default: return {type, QString()};
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  const QString path = fuzzsupport::writeFile(QStringLiteral("fuzzprefs/preferences.json"), parts.next());
  Preferences& preferences = Preferences::instance();
  preferences.setFilePath(path);
  QHash<QString, Value> before;
  // This snapshot must be taken before setString(), which changes the preferences it is compared
  // with.
  for (const QString& key : preferences.keys()) before.insert(key, valueOf(preferences, key));
  const QString probe = QString::fromUtf8(parts.next());
  // A probe key that is already in the file would overwrite its value, and the comparison below
  // would report that as a loss.
  if (before.contains(probe)) return 0;
  if (!preferences.setString(probe, QStringLiteral("probe"))) return 0;
  // The values are read again after the reload, so that the comparison judges what the file holds.
  preferences.reload();
  for (auto it = before.cbegin(); it != before.cend(); ++it) {
    const Value after = valueOf(preferences, it.key());
    check(after.type == it->type && after.text == it->text,
          QStringLiteral("a rewrite changed the value of ") + it.key());
  }
  check(preferences.getString(probe) == QStringLiteral("probe"), QStringLiteral("the written value is lost"));
  return 0;
}
