/*
 * Converts window arguments to and from their text. fromArguments parses the text, picks the kind
 * by "businessId" and leaves the remaining keys to that kind's fromJson; toArguments goes the
 * other way, merging the kind's toJson under its id. Errors travel as a null result plus a
 * message, which is written only when the caller passed a place for it.
 */
#include "core/app/window_arguments.h"

#include <QStringList>

namespace {
// The way back is not exact: an absent value is written as null, which readText returns as an
// empty text.
Json optionalText(const std::optional<QString>& value) { return value ? Json(json::toStd(*value)) : Json(nullptr); }

// A missing key and a null value both read as an empty text; any other non-text value is a type error.
bool readText(const Json& map, const char* key, QString* out, QString* error) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) {
    *out = QString();
    return true;
  }
  // *out stays as it was on this path. A "title" of 5 reports: type 'number' is not a subtype of
  // type 'String?' for "title".
  if (!it->is_string()) {
    if (error) {
      *error = QStringLiteral("type '%1' is not a subtype of type 'String?' for \"%2\"")
                   .arg(QString::fromLatin1(it->type_name()), QString::fromLatin1(key));
    }
    return false;
  }
  *out = json::toQString(it->get<std::string>());
  return true;
}

// Texts go in bare, without quotes, so the text "null" and a JSON null look the same in toString.
QString valueText(const Json& value) {
  if (value.is_null()) return QStringLiteral("null");
  if (value.is_string()) return json::toQString(value.get<std::string>());
  return json::dump(value);
}

}  // namespace

std::shared_ptr<const WindowArguments> WindowArguments::fromArguments(const QString& text, QString* error) {
  // Handled before parsing, because an empty text is not valid JSON.
  if (text.isEmpty()) return std::make_shared<const MainWindowArguments>();
  QString parseError;
  const Json object = json::parse(text, &parseError);
  // Valid JSON of another shape is refused too: "[]" parses, then fails with the type name
  // 'array'.
  if (!parseError.isEmpty() || !object.is_object()) {
    if (error) {
      *error = !parseError.isEmpty() ? parseError
                                     : QStringLiteral("type '%1' is not a subtype of type 'Map<String, dynamic>'")
                                           .arg(QString::fromLatin1(object.type_name()));
    }
    return nullptr;
  }
  QString id;
  // A missing or null "businessId" passes this step as an empty id and ends at the unknown kind
  // below.
  if (!readText(object, "businessId", &id, error)) return nullptr;
  if (id == QLatin1String("sub")) return std::make_shared<const SubWindowArguments>();
  if (id == QLatin1String("calculation")) return CalculationWindowArguments::fromJson(object, error);
  if (id == QLatin1String("record")) return RecordWindowArguments::fromJson(object, error);
  if (error) *error = QStringLiteral("Unknown businessId: ") + id;
  return nullptr;
}

QString WindowArguments::toArguments() const {
  Json object = {{"businessId", json::toStd(businessId())}};
  // Held in a local because items() only refers to the object; a temporary could be gone before
  // the loop runs.
  const Json data = toJson();
  // A kind's data map must not use the key "businessId", as it would overwrite the kind set above.
  for (const auto& [key, value] : data.items()) object[key] = value;
  return json::dump(object);
}

QString WindowArguments::toString() const {
  QStringList pairs;
  const Json data = toJson();
  for (const auto& [key, value] : data.items()) {
    pairs << json::toQString(key) + QStringLiteral(": ") + valueText(value);
  }
  return QStringLiteral("WindowArguments(businessId: ") + businessId() + QStringLiteral(", data: {") +
         pairs.join(QStringLiteral(", ")) + QStringLiteral("})");
}

CalculationWindowArguments::CalculationWindowArguments(std::optional<QString> language, std::optional<QString> title,
                                                       std::optional<QString> recordText)
    : m_language(std::move(language)), m_title(std::move(title)), m_recordText(std::move(recordText)) {}

std::shared_ptr<const CalculationWindowArguments> CalculationWindowArguments::fromJson(const Json& map,
                                                                                       QString* error) {
  QString language, title, recordText;
  // Stops at the first bad value, so the error names the earliest of language, title and
  // recordText.
  if (!readText(map, "language", &language, error) || !readText(map, "title", &title, error) ||
      !readText(map, "recordText", &recordText, error)) {
    return nullptr;
  }
  return std::make_shared<const CalculationWindowArguments>(language, title, recordText);
}

Json CalculationWindowArguments::toJson() const {
  return {{"language", optionalText(m_language)},
          {"title", optionalText(m_title)},
          {"recordText", optionalText(m_recordText)}};
}

RecordWindowArguments::RecordWindowArguments(std::optional<QString> language) : m_language(std::move(language)) {}

std::shared_ptr<const RecordWindowArguments> RecordWindowArguments::fromJson(const Json& map, QString* error) {
  QString language;
  if (!readText(map, "language", &language, error)) return nullptr;
  // Passes a text even when the key was missing, so language() is set, perhaps to an empty text,
  // on each object read from JSON.
  return std::make_shared<const RecordWindowArguments>(language);
}

// Both pairs of braces are needed: the outer list holds one key and value pair and becomes an
// object, while a single pair would give a two-element array.
Json RecordWindowArguments::toJson() const { return {{"language", optionalText(m_language)}}; }
