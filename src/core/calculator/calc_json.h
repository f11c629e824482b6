#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <string>
#include <string_view>

#include "core/api/models/record_json.h"

// Strict reading of the calculator's own files: a missing required key or a value of the wrong JSON type throws
// record_json::RecordReadError, which fails the whole load.
namespace calc_json {

const Json& required(const Json& object, const char* key);
QString requiredString(const Json& object, const char* key);
qint64 requiredInt(const Json& object, const char* key);
const Json& requiredObject(const Json& object, const char* key);
const Json& requiredArray(const Json& object, const char* key);
// The objects of an array, each copied as it is; an element that is not an object fails.
QList<Json> objectList(const Json& array, const char* key);

// Compact UTF-8 text (no blanks), each real in the shortest form that reads back to the same value, with ".0"
// where it would otherwise read as an integer (nlohmann's own writer is sometimes a digit longer).
QByteArray compactText(const Json& value);
// The same, appended to out; appendText writes one JSON string of UTF-8 text.
void appendCompact(std::string& out, const Json& value);
void appendText(std::string& out, std::string_view text);

}  // namespace calc_json
