#pragma once
#include <QByteArray>
#include <optional>
#include <type_traits>

#include "core/api/models/device_model.h"
#include "core/api/models/instruction_detail_vo.h"
#include "core/api/models/instruction_type_res.h"
#include "core/api/models/model_status.h"

// Reading the large answers (instruction catalogues, model lists) straight from the JSON parser's events into
// their records, without a JSON tree in between: the tree of a large catalogue costs more to build and to free
// than the records themselves.
namespace record_events {

template <typename T>
inline constexpr bool kReadable =
    std::is_same_v<T, InstructionDetailResponse> || std::is_same_v<T, InstructionTypeListResponse> ||
    std::is_same_v<T, ModelStatusListResponse> || std::is_same_v<T, ModelListResponse> ||
    std::is_same_v<T, ModelResponse>;

// The record of a JSON text that reads without a fault. Gives nothing for any other text (a value of another
// type, a repeated key, a required key missing or null, text beyond the JSON reader's limits, a syntax error):
// T::fromJson over the parsed text then gives its record or its error, the same as ever. For a text that reads,
// the record equals T::fromJson's.
template <typename T>
requires kReadable<T> std::optional<T> read(const QByteArray& text);

}  // namespace record_events
