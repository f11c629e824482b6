#pragma once
// All JSON goes through ordered_json: stored files and records depend on key order.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace json {

// Parses text; on failure returns a discarded value and sets *error (when given).
Json parse(const QByteArray& bytes, QString* error = nullptr);
Json parse(const QString& text, QString* error = nullptr);
// Compact text (no blanks), as sent to servers and peers.
QString dump(const Json& value);
// Two-space indented text, as written to files the user may open.
QByteArray dumpIndented(const Json& value);

inline QString toQString(const std::string& s) { return QString::fromStdString(s); }
inline std::string toStd(const QString& s) { return s.toStdString(); }

// Reads key as text: absent or null → fallback; other types → their JSON text.
QString stringOr(const Json& object, const char* key, const QString& fallback = QString());

}  // namespace json
