#include "core/config/command_store_rewrite.h"

#include "core/config/command_config.h"
#include "core/util/readable_json_file.h"
#include "core/util/regular_file.h"

namespace command_store_rewrite {
namespace {

// Reads a list file without building it: whether it is an array whose every element the start-up rewrite keeps
// (an object with "isConfigCommand" true, or one without a server id). A file already pruned by an earlier start
// is then recognised without a rewrite.
class PrunedListCheck : public nlohmann::json_sax<Json> {
 public:
  bool allKept() const { return m_isArray && m_allKept; }

  bool null() override { return value(false, false); }
  bool boolean(bool v) override { return value(v, true); }
  bool number_integer(number_integer_t) override { return value(false, true); }
  bool number_unsigned(number_unsigned_t) override { return value(false, true); }
  bool number_float(number_float_t, const string_t&) override { return value(false, true); }
  bool string(string_t&) override { return value(false, true); }
  bool binary(binary_t&) override { return value(false, true); }
  bool start_object(std::size_t) override {
    if (m_depth == 0) return false;  // not a list
    if (m_depth == 1) {
      m_flagSeen = false;
      m_idSeen = false;
    }
    if (m_depth == 2 && m_idKey) m_idSeen = true;
    m_flagKey = false;
    m_idKey = false;
    ++m_depth;
    return true;
  }
  bool key(string_t& name) override {
    m_flagKey = m_depth == 2 && name == "isConfigCommand";
    m_idKey = m_depth == 2 && name == "id";
    return true;
  }
  bool end_object() override {
    if (--m_depth == 1 && !m_flagSeen && m_idSeen) m_allKept = false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (m_depth == 0) m_isArray = true;
    if (m_depth == 1) m_allKept = false;  // an element that is no object
    if (m_depth == 2 && m_idKey) m_idSeen = true;
    m_flagKey = false;
    m_idKey = false;
    ++m_depth;
    return true;
  }
  bool end_array() override {
    --m_depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    m_isArray = false;
    return false;
  }

 private:
  bool value(bool isTrue, bool notNull) {
    if (m_depth == 0) return false;
    if (m_depth == 1) m_allKept = false;
    if (m_depth == 2 && m_flagKey) m_flagSeen = isTrue;
    if (m_depth == 2 && m_idKey) m_idSeen = notNull;
    m_flagKey = false;
    m_idKey = false;
    return true;
  }

  int m_depth = 0;
  bool m_isArray = false;
  bool m_allKept = true;
  bool m_flagKey = false;
  bool m_flagSeen = false;
  bool m_idKey = false;
  bool m_idSeen = false;
};

// No blank, tab or line break outside strings: the file is already in the store's compact form.
bool isCompact(const QByteArray& bytes) {
  bool inString = false;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      return false;
    }
  }
  return true;
}

}  // namespace

bool keptByStartupRewrite(const Json& element) {
  if (!element.is_object()) return false;
  if (element.value("isConfigCommand", Json()) == Json(true)) return true;
  const auto id = element.find("id");
  return id == element.end() || id->is_null();
}

bool pruneListFile(const QString& path) {
  const std::optional<QByteArray> read = regular_file::read(path, json::kMaxBytes);
  if (!read || read->isEmpty()) return false;
  const QByteArray& bytes = *read;
  PrunedListCheck check;
  Json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &check);
  if (check.allKept() && isCompact(bytes)) return true;
  QString error;
  const Json value = json::parse(bytes, &error);
  if (!error.isEmpty() || !value.is_array()) return false;
  Json kept = Json::array();
  for (const Json& element : value) {
    if (keptByStartupRewrite(element)) kept.push_back(element);
  }
  const QByteArray compact = json::dump(kept).toUtf8();
  if (compact == bytes) return true;
  // A list that would still not load stays as it is: its load keeps it aside whole, the commands pruned here
  // included, and where it cannot be kept it is never written over.
  if (!command_list::fromJson(kept, &error)) return false;
  return readable_json_file::write(path, compact);
}

}  // namespace command_store_rewrite
