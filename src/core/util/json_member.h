#pragma once
// Reading one member of a JSON text without building the rest (defined with the reader in json.cpp).
#include "core/util/json.h"

namespace json {

// Checks text as parse does (syntax and limits) but builds only the top-level object's member of key: an object
// of that member alone (empty without it), an empty list for a top-level list, a top-level scalar as it is. For
// reading a file's header (a configuration file's "meta") without building the rest of it.
Json parseKeeping(const QByteArray& bytes, const char* key, QString* error = nullptr);
// A file as parseKeeping reads text, opened as readFile opens it.
Json readFileKeeping(const QString& path, const char* key, QString* error = nullptr);

}  // namespace json
