#pragma once
// The property of every record read from outside JSON: a record that reads writes JSON that reads back as the
// same record and writes the same JSON again.
#include <concepts>

#include "core/api/models/record_json.h"
#include "core/util/json.h"
#include "fuzz_support.h"

namespace fuzzsupport {

template <typename T>
concept WritesJson = requires(const T& record) {
  { record.toJson() } -> std::convertible_to<Json>;
};

// A record whose JSON is written in another shape than it is read (a request body beside the server's row) is
// only read.
template <typename T>
void readOnly(const Json& json) {
  record_json::tryRead<T>(json);
}

template <typename T>
void readAndRoundTrip(const Json& json, const char* name) {
  const std::optional<T> first = record_json::tryRead<T>(json);
  if (!first) return;
  if constexpr (WritesJson<T>) {
    const Json written = first->toJson();
    QString error;
    const std::optional<T> again = record_json::tryRead<T>(written, &error);
    check(again.has_value(), QString::fromLatin1(name) + QStringLiteral(" does not read its own JSON: ") + error);
    check(*again == *first, QString::fromLatin1(name) + QStringLiteral(" reads back as another record"));
    check(json::dump(again->toJson()) == json::dump(written),
          QString::fromLatin1(name) + QStringLiteral(" writes other JSON once read back"));
  }
}

}  // namespace fuzzsupport
