#include "core/util/json.h"

#include <string_view>
#include <unordered_map>

#include "core/util/json_member.h"
#include "core/util/regular_file.h"

namespace json {

namespace {

using Members = std::vector<std::pair<std::string, Json>>;

// Builds the value as the parser reports it, within the depth and key limits. Open objects and lists are kept
// as plain vectors and become values when they close: the ordered object's own insertion would search its keys
// (quadratic for a wide object) and copy its values whenever it grows.
//
// With a kept key, the text is checked alike but only the top-level object's members of that key are built (the
// rest is skipped as it is read): a top-level list comes out empty.
class LimitedBuilder : public json::SaxTypes {
 public:
  explicit LimitedBuilder(const char* keep = nullptr) : m_keep(keep) {}

  bool null() { return skipping() ? skipped() : add(Json(nullptr)); }
  bool boolean(bool value) { return skipping() ? skipped() : add(Json(value)); }
  bool number_integer(number_integer_t value) { return skipping() ? skipped() : add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return skipping() ? skipped() : add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return skipping() ? skipped() : add(Json(value)); }
  bool string(string_t& value) { return skipping() ? skipped() : add(Json(std::move(value))); }
  bool binary(binary_t& value) { return skipping() ? skipped() : add(Json(std::move(value))); }

  bool start_object(std::size_t) {
    skipping();
    return open(true);
  }
  bool key(string_t& name) {
    Frame& frame = m_frames[m_depth - 1];
    if (frame.keys >= kMaxObjectKeys) {
      return refuse(QStringLiteral("JSON object with more than %1 keys").arg(kMaxObjectKeys));
    }
    ++frame.keys;
    if (m_skipping) return true;
    if (m_keep && m_depth == 1 && name != m_keep) {
      m_skipping = true;
      m_skipAt = 1;
      return true;
    }
    frame.members.emplace_back(std::move(name), Json());
    return true;
  }
  bool end_object() {
    Frame& frame = m_frames[--m_depth];
    if (m_skipping) return skipped();
    Json value = objectOf(std::move(frame.members));
    frame.members.clear();
    return add(std::move(value));
  }

  bool start_array(std::size_t) {
    skipping();
    return open(false);
  }
  bool end_array() {
    Frame& frame = m_frames[--m_depth];
    if (m_skipping) return skipped();
    Json value(Json::value_t::array);
    value.get_ref<Json::array_t&>() = std::move(frame.elements);
    frame.elements = Json::array_t();
    return add(std::move(value));
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) {
    if (m_failure == ParseFailure::none) {
      m_failure = ParseFailure::syntax;
      m_error = QString::fromUtf8(failure.what());
    }
    return false;
  }

  Json take() { return std::move(m_root); }
  ParseFailure failure() const { return m_failure; }
  const QString& error() const { return m_error; }

 private:
  struct Frame {
    bool isObject = false;
    qsizetype keys = 0;      // an open object's keys so far, built or skipped
    Members members;         // an open object: its keys and values so far
    Json::array_t elements;  // an open list
  };

  bool open(bool isObject) {
    if (m_depth >= kMaxDepth) return refuse(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxDepth));
    // Frames are kept for reuse: an object's member vector keeps its room for the next object at that depth.
    if (m_frames.size() == m_depth) m_frames.emplace_back();
    Frame& frame = m_frames[m_depth++];
    frame.isObject = isObject;
    frame.keys = 0;
    return true;
  }

  // True while a value is being skipped; a value that begins as an element of a top-level list begins a skip.
  bool skipping() {
    if (!m_skipping && m_keep && m_depth == 1 && !m_frames[0].isObject) {
      m_skipping = true;
      m_skipAt = 1;
    }
    return m_skipping;
  }
  // A skipped value (or its end) was read: the skip ends with the value it began with.
  bool skipped() {
    if (m_depth == m_skipAt) m_skipping = false;
    return true;
  }

  bool add(Json&& value) {
    if (m_depth == 0) {
      m_root = std::move(value);
    } else if (Frame& frame = m_frames[m_depth - 1]; frame.isObject) {
      frame.members.back().second = std::move(value);
    } else {
      frame.elements.push_back(std::move(value));
    }
    return true;
  }

  bool refuse(const QString& why) {
    m_failure = ParseFailure::limit;
    m_error = why;
    return false;
  }

  const char* m_keep;
  bool m_skipping = false;
  std::size_t m_skipAt = 0;  // the depth of the skipped value's container
  std::vector<Frame> m_frames;
  std::size_t m_depth = 0;
  Json m_root;
  ParseFailure m_failure = ParseFailure::none;
  QString m_error;
};

Json failed(QString* error, ParseFailure* failure, ParseFailure kind, const QString& why) {
  if (error) *error = why;
  if (failure) *failure = kind;
  return Json(Json::value_t::discarded);
}

// Why the text holds more values or objects than counts allows, counted on its bytes without building anything;
// "" when it does not. Each text, number, literal, list and object counts, less the texts that are keys (each is
// followed by ":"): exact for valid JSON (a text that is not fails the parse anyway). A key counts until its ":",
// so the count may run one ahead while it is read.
QString countBeyond(const QByteArray& bytes, const CountLimits& counts) {
  qsizetype values = 0;
  qsizetype objects = 0;
  bool inToken = false;  // inside a number or literal
  const char* p = bytes.constData();
  const char* const end = p + bytes.size();
  while (p != end) {
    switch (*p++) {
      case '"':
        ++values;
        while (p != end) {
          const char c = *p++;
          if (c == '"') break;
          if (c == '\\' && p != end) ++p;
        }
        inToken = false;
        break;
      case ':':
        --values;
        inToken = false;
        break;
      case '{':
        if (++objects > counts.maxObjects) {
          return QStringLiteral("JSON text with more than %1 objects").arg(counts.maxObjects);
        }
        [[fallthrough]];
      case '[':
        ++values;
        inToken = false;
        break;
      case ',':
      case ']':
      case '}':
      case ' ':
      case '\t':
      case '\n':
      case '\r': inToken = false; break;
      default:
        if (!inToken) ++values;
        inToken = true;
    }
    if (values - 1 > counts.maxValues) break;
  }
  if (values > counts.maxValues) return QStringLiteral("JSON text with more than %1 values").arg(counts.maxValues);
  return {};
}

Json parseWith(const QByteArray& bytes, const char* keep, QString* error, ParseFailure* failure,
               const CountLimits& counts) {
  if (failure) *failure = ParseFailure::none;
  if (bytes.size() > kMaxBytes) {
    return failed(error, failure, ParseFailure::limit,
                  QStringLiteral("JSON text larger than %1 bytes (%2 bytes)").arg(kMaxBytes).arg(bytes.size()));
  }
  if (const QString beyond = countBeyond(bytes, counts); !beyond.isEmpty()) {
    return failed(error, failure, ParseFailure::tooMany, beyond);
  }
  LimitedBuilder builder(keep);
  try {
    if (Json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &builder)) return builder.take();
  } catch (const std::exception& e) {
    return failed(error, failure, ParseFailure::syntax, QString::fromUtf8(e.what()));
  }
  return failed(error, failure, builder.failure(), builder.error());
}

}  // namespace

Json parse(const QByteArray& bytes, QString* error, ParseFailure* failure, const CountLimits& counts) {
  return parseWith(bytes, nullptr, error, failure, counts);
}

Json parse(const QString& text, QString* error, ParseFailure* failure) { return parse(text.toUtf8(), error, failure); }

Json parseKeeping(const QByteArray& bytes, const char* key, QString* error) {
  return parseWith(bytes, key, error, nullptr, {});
}

Json readFile(const QString& path, QString* error) {
  const std::optional<QByteArray> bytes = regular_file::read(path, kMaxBytes, error);
  if (!bytes) return Json(Json::value_t::discarded);
  return parse(*bytes, error);
}

Json readFileKeeping(const QString& path, const char* key, QString* error) {
  const std::optional<QByteArray> bytes = regular_file::read(path, kMaxBytes, error);
  if (!bytes) return Json(Json::value_t::discarded);
  return parseKeeping(*bytes, key, error);
}

Json objectOf(Members&& members) {
  Json value(Json::value_t::object);
  Json::object_t& object = value.get_ref<Json::object_t&>();
  // Repeated keys are rare: look for them first, by comparison for a few members and by hashing for more.
  std::vector<std::size_t> repeatOf;  // per member: the index of its key's first member, when repeated
  const std::size_t count = members.size();
  auto noteRepeat = [&](std::size_t later, std::size_t first) {
    if (repeatOf.empty()) repeatOf.assign(count, count);
    repeatOf[later] = first;
  };
  if (count <= 16) {
    for (std::size_t i = 1; i < count; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (members[j].first == members[i].first) {
          noteRepeat(i, j);
          break;
        }
      }
    }
  } else {
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto [at, inserted] = first.emplace(members[i].first, i);
      if (!inserted) noteRepeat(i, at->second);
    }
  }
  if (!repeatOf.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      if (repeatOf[i] != count) members[repeatOf[i]].second = std::move(members[i].second);
    }
  }
  object.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (repeatOf.empty() || repeatOf[i] == count) {
      object.emplace_back(std::move(members[i].first), std::move(members[i].second));
    }
  }
  return value;
}

QString dump(const Json& value) {
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray dumpIndented(const Json& value) {
  return QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

QString stringOr(const Json& object, const char* key, const QString& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return dump(*it);
}

}  // namespace json
