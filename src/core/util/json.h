#pragma once
// All JSON goes through ordered_json: stored files and records depend on key order.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace json {

// Limits of every JSON text the tool reads: server answers, its own files, preferences, window messages. Real
// texts stay far below each; a text beyond one is refused with an error, before anything is built of it.
// Nesting: records nest about six levels; copying, writing and masking a value recurse once per level, so an
// unchecked depth overflows the stack.
inline constexpr int kMaxDepth = 128;
// Keys of one object: the widest real object is a language table (a few thousand texts). An ordered object
// finds a key by a linear search, so every lookup and insertion into a far wider one takes ages.
inline constexpr qsizetype kMaxObjectKeys = 20000;
// Text size: the largest server answers, instruction catalogues, stay near 1 MB (500 instructions of three
// parameters: 0.8 MB); local files are smaller. Text beyond this is never read whole or parsed.
inline constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;
// Values of one text: every object, list, text, number, true, false and null at any depth (keys are no values).
// Each costs at least 16 bytes once built, a text, list or object 50 to 80, while the text spends 2 or 3 bytes on
// it ("0,", "[],"): 16 MB of such values would build a tree of hundreds of MB. So the values are counted on the
// bytes first, and a text with more is refused before anything is built. A catalogue of 5,000 instructions of
// three parameters (7.7 MB) holds about 590,000.
inline constexpr qsizetype kMaxValues = 1000000;

// none; syntax: not JSON; limit: nested too deep or an object too wide; tooMany: more values (or objects) than
// the reader takes.
enum class ParseFailure { none, syntax, limit, tooMany };

// The counts a reader may lower: a server answer takes fewer objects, as each becomes a record.
struct CountLimits {
  qsizetype maxValues = kMaxValues;
  qsizetype maxObjects = kMaxValues;
};

// Parses text within the limits above; on failure returns a discarded value and sets *error (the parser's message
// or the limit passed) and *failure (when given). Duplicate keys keep the first key's place and the last value.
Json parse(const QByteArray& bytes, QString* error = nullptr, ParseFailure* failure = nullptr,
           const CountLimits& counts = {});
Json parse(const QString& text, QString* error = nullptr, ParseFailure* failure = nullptr);
// A file as parse reads text: only a regular file of at most kMaxBytes is opened (see regular_file::read).
Json readFile(const QString& path, QString* error = nullptr);
// Compact text (no blanks), as sent to servers and peers.
QString dump(const Json& value);
// Two-space indented text, as written to files the user may open.
QByteArray dumpIndented(const Json& value);

inline QString toQString(const std::string& s) { return QString::fromStdString(s); }
inline std::string toStd(const QString& s) { return s.toStdString(); }

// Reads key as text: absent or null → fallback; other types → their JSON text.
QString stringOr(const Json& object, const char* key, const QString& fallback = QString());

// An object of these members in their order, built in linear time (an ordered object's own insertion searches
// all keys before it). A repeated key keeps its first place and takes the last value.
Json objectOf(std::vector<std::pair<std::string, Json>>&& members);

// The type names nlohmann::json::sax_parse asks of an event reader that is no json_sax (whose calls are virtual).
struct SaxTypes {
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;
};

}  // namespace json
