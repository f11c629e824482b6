/*
 * Turns the bytes of a saved list of calculation records into records and writes a record back as
 * JSON. decode first streams the text through an event handler that fills records directly and
 * stops at the first thing it does not expect; the whole text is then read again as a tree, where
 * each element succeeds or fails on its own. The first way either finishes completely or its
 * partial result is dropped. Both count every element but build only the first keep, or all when
 * keep is negative.
 */
#include "core/calculator/records_file.h"

#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/calculator/calc_json.h"

namespace records_file {
namespace {

// The order is used in arithmetic: the fields up to kTimestamp index m_texts, the three from
// kInputValues to kResults index m_maps by their distance from kInputValues, and kOther is both
// the number of known keys and the mark of an unknown one.
enum Field { kId, kDeviceName, kModeName, kTimestamp, kInputValues, kInputUnits, kResults, kOther };
constexpr std::array<std::string_view, kOther> kKeys{"id",          "deviceName", "modeName", "timestamp",
                                                     "inputValues", "inputUnits", "results"};
// inputUnits is left out: a record without it gets an empty unit map.
constexpr unsigned kRequired =
    1u << kId | 1u << kDeviceName | 1u << kModeName | 1u << kTimestamp | 1u << kInputValues | 1u << kResults;

// The local time of a record, at its day's offset on a day whose clocks do not change (see LocalDays).
class LocalTimes {
 public:
  // time may be null: then the text is only checked.
  bool read(std::string_view text, QDateTime* time, int* micros) {
    QDate date;
    QTime clock;
    if (writtenForm(text, &date, &clock, micros)) {
      const std::optional<int> offset = m_days.steadyOffset(date);
      if (offset) {
        if (time) *time = QDateTime(date, clock, Qt::OffsetFromUTC, *offset);
        return true;
      }
      // The day has no single offset, so this time is resolved by itself and may turn out invalid.
      const QDateTime local = CalculationRecord::localTime(date, clock);
      if (time) *time = local;
      return local.isValid();
    }
    QDateTime parsed;
    const bool valid =
        CalculationRecord::parseTimestamp(QString::fromUtf8(text.data(), qsizetype(text.size())), &parsed, micros);
    if (valid && time) *time = parsed;
    return valid;
  }

 private:
  // "2026-12-15T09:30:05.123", with three more digits of microseconds or not: the form this tool writes. Any
  // other form is left to CalculationRecord::parseTimestamp.
  static bool writtenForm(std::string_view text, QDate* date, QTime* clock, int* micros) {
    if (text.size() != 23 && text.size() != 26) return false;
    int fields[8] = {};
    static constexpr int kAt[8] = {0, 5, 8, 11, 14, 17, 20, 23};
    static constexpr int kDigits[8] = {4, 2, 2, 2, 2, 2, 3, 3};
    for (int f = 0; f < (text.size() == 26 ? 8 : 7); ++f) {
      for (int i = kAt[f]; i < kAt[f] + kDigits[f]; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        fields[f] = fields[f] * 10 + (text[i] - '0');
      }
    }
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != '.')
      return false;
    *date = QDate(fields[0], fields[1], fields[2]);
    *clock = QTime(fields[3], fields[4], fields[5], fields[6]);
    *micros = fields[7];
    // Digits in the right places can still be no date, such as month 13; the text then goes on to
    // parseTimestamp.
    return date->isValid() && clock->isValid();
  }

  LocalDays m_days;
};

// Takes the parser's events into records. It gives up (the parse stops, the tree read takes over) at anything
// outside the usual shape, and otherwise ends with the records fromJson gives.
class Reader : public json::SaxTypes {
 public:
  Reader(qsizetype keep, Decoded* out) : m_keep(keep), m_out(out) {}

  bool null() {
    if (m_depth == 2) return m_field == kOther || m_field == kInputUnits;  // a null unit map is an empty one
    return scalar([] { return Json(nullptr); });
  }
  bool boolean(bool value) {
    return scalar([value] { return Json(value); });
  }
  bool number_integer(number_integer_t value) {
    return scalar([value] { return Json(value); });
  }
  bool number_unsigned(number_unsigned_t value) {
    return scalar([value] { return Json(value); });
  }
  bool number_float(number_float_t value, const string_t&) {
    return scalar([value] { return Json(value); });
  }
  bool binary(binary_t&) { return false; }

  bool string(string_t& value) {
    if (m_depth == 2) {
      if (m_field == kOther) return true;
      if (m_field > kTimestamp) return false;
      // Kept for records that are only counted too: the timestamp is checked and decode asks for
      // the last texts.
      m_texts[m_field] = std::move(value);
      return true;
    }
    if (m_depth == 3 && m_field == kInputUnits) return m_building ? add(Json(std::move(value))) : true;
    return scalar([&value] { return Json(std::move(value)); });
  }

  bool start_object(std::size_t) {
    if (m_depth == 1) {
      if (!open(true)) return false;
      m_seen = 0;
      m_field = kOther;
      // count is the index of the record that starts here: with a keep of 2, records 0 and 1 are
      // built and record 2 is only checked and counted.
      m_building = m_keep < 0 || m_out->count < m_keep;
      return true;
    }
    if (m_depth == 2 && m_field != kInputValues && m_field != kInputUnits && m_field != kResults && m_field != kOther)
      return false;
    if (m_depth == 3 && m_field == kInputUnits) return false;  // a unit is a text
    return m_depth >= 2 && open(true);
  }

  bool key(string_t& name) {
    Frame& frame = m_frames[m_depth - 1];
    if (++frame.keys > json::kMaxObjectKeys) return false;
    if (m_depth == 2) {
      m_field = kOther;
      for (int f = 0; f < kOther; ++f) {
        if (kKeys[f] != name) continue;
        if (m_seen & 1u << f) return false;  // a repeated key: the tree read keeps the last value
        m_seen |= 1u << f;
        m_field = Field(f);
        break;
      }
      return true;
    }
    // The name waits with a null value until add() fills it. Below the record m_field keeps its
    // value, so all that lies under an unknown key is passed over.
    if (building()) frame.members.emplace_back(std::move(name), Json());
    return true;
  }

  bool end_object() {
    // The closed frame stays in m_frames, so the reference holds, while building() and add()
    // already see the enclosing level.
    Frame& frame = m_frames[--m_depth];
    if (m_depth == 1) return finishRecord();
    if (!building()) return true;
    Json value = json::objectOf(std::move(frame.members));
    // The next value at this depth uses the same frame, and open() does not clear its members.
    frame.members.clear();
    if (m_depth == 2) {
      // The slot is the distance from kInputValues: kResults goes to 6 - 4 = 2.
      m_maps[m_field - kInputValues] = std::move(value);
      return true;
    }
    return add(std::move(value));
  }

  bool start_array(std::size_t) {
    if (m_depth == 0) return open(false);
    // A list may stand only under an unknown key or inside inputValues and results, not as a
    // record, a known field or a unit.
    if (m_depth == 1 || (m_depth == 2 && m_field != kOther) || (m_depth == 3 && m_field == kInputUnits)) return false;
    return open(false);
  }

  bool end_array() {
    Frame& frame = m_frames[--m_depth];
    if (m_depth == 0 || !building()) return true;
    Json value(Json::value_t::array);
    value.get_ref<Json::array_t&>() = std::move(frame.elements);
    frame.elements = Json::array_t();
    return add(std::move(value));
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    bool isObject = false;
    qsizetype keys = 0;
    std::vector<std::pair<std::string, Json>> members;
    Json::array_t elements;
  };

  // Inside one of the maps of a record that is built.
  bool building() const { return m_building && m_depth >= 2 && m_field >= kInputValues && m_field <= kResults; }

  bool open(bool isObject) {
    if (m_depth >= std::size_t(json::kMaxDepth)) return false;
    if (m_frames.size() == m_depth) m_frames.emplace_back();
    Frame& frame = m_frames[m_depth++];
    frame.isObject = isObject;
    frame.keys = 0;
    return true;
  }

  template <typename Make>
  bool scalar(Make&& make) {
    if (m_depth < 2) return false;
    if (m_depth == 2) return m_field == kOther;
    if (m_depth == 3 && m_field == kInputUnits) return false;
    // make() runs only for a value that is kept, so a record that is only counted builds no Json.
    return building() ? add(make()) : true;
  }

  bool add(Json&& value) {
    Frame& frame = m_frames[m_depth - 1];
    if (frame.isObject) {
      // The member that key() appended last is the one this value belongs to, also after a nested
      // object or list has closed, since each depth has its own frame.
      frame.members.back().second = std::move(value);
    } else {
      frame.elements.push_back(std::move(value));
    }
    return true;
  }

  bool finishRecord() {
    if ((m_seen & kRequired) != kRequired) return false;
    QDateTime time;
    int micros = 0;
    // The timestamp is checked for counted records too, because an unreadable one must send the
    // whole text to the tree read.
    if (!m_times.read(m_texts[kTimestamp], m_building ? &time : nullptr, &micros)) return false;
    ++m_out->count;
    if (!m_building) return true;
    CalculationRecord& record = m_out->records.emplaceBack();
    record.id = QString::fromStdString(m_texts[kId]);
    record.deviceName = QString::fromStdString(m_texts[kDeviceName]);
    record.modeName = QString::fromStdString(m_texts[kModeName]);
    record.timestamp = time;
    record.timestampMicros = micros;
    record.timestampText = QString::fromStdString(m_texts[kTimestamp]);
    record.inputValues = std::move(m_maps[0]);
    // A null inputUnits sets its bit in m_seen but stores no map, so both a missing and a null one
    // end as an empty object.
    record.inputUnits = m_seen & 1u << kInputUnits && m_maps[1].is_object() ? std::move(m_maps[1]) : Json::object();
    record.results = std::move(m_maps[2]);
    for (Json& map : m_maps) map = Json();
    return true;
  }

 public:
  // The texts of the last record read: the file's oldest once the parse is through.
  const std::string& text(Field field) const { return m_texts[field]; }

 private:
  const qsizetype m_keep;
  Decoded* m_out;
  std::vector<Frame> m_frames;
  // 0 before the list, 1 in the list, 2 in a record, 3 or more in the value of one of its fields.
  std::size_t m_depth = 0;
  unsigned m_seen = 0;
  Field m_field = kOther;
  bool m_building = false;
  std::array<std::string, kTimestamp + 1> m_texts;
  std::array<Json, 3> m_maps;  // inputValues, inputUnits, results of a record being built
  LocalTimes m_times;
};

// The bytes of each element of a text that json::parse read as a list: its first byte and its length.
std::vector<std::pair<qsizetype, qsizetype>> elementSpans(const QByteArray& text) {
  std::vector<std::pair<qsizetype, qsizetype>> spans;
  const char* data = text.constData();
  const qsizetype size = text.size();
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  qsizetype at = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (at < size && blank(data[at])) ++at;
  if (at >= size || data[at] != '[') return spans;
  for (++at;;) {
    while (at < size && blank(data[at])) ++at;
    if (at >= size || data[at] == ']') return spans;
    const qsizetype start = at;
    int depth = 0;
    // Brackets inside the element raise the depth, so only a comma or a closing bracket at depth 0
    // ends it. In [{"a":[1,2]}, 5] the first span starts at 1 with 11 bytes and the second at 14
    // with 1.
    for (; at < size; ++at) {
      const char c = data[at];
      if (c == '"') {
        for (++at; at < size && data[at] != '"'; ++at) {
          // Steps over the escaped byte, so that an escaped quote does not end the text.
          if (data[at] == '\\') ++at;
        }
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && depth > 0) {
        --depth;
      } else if ((c == ',' || c == ']') && depth == 0) {
        break;
      }
    }
    qsizetype end = at;
    while (end > start && blank(data[end - 1])) --end;
    spans.emplace_back(start, end - start);
    if (at < size && data[at] == ',') ++at;
  }
}

// Each element on its own: one that is no readable record is kept as its bytes, the others are read.
Decoded decodeAsTree(const QByteArray& text, qsizetype keep) {
  Decoded decoded;
  Json list = json::parse(text, &decoded.error);
  if (decoded.error.isEmpty() && !list.is_array())
    decoded.error = QStringLiteral("expected a List, got ") + record_json::typeName(list);
  if (!decoded.error.isEmpty()) return decoded;
  const std::vector<std::pair<qsizetype, qsizetype>> spans = elementSpans(text);
  // The spans are used only when their number agrees with the parsed list, so that span i belongs
  // to element i.
  const bool spanned = spans.size() == list.size();
  for (std::size_t i = 0; i < list.size(); ++i, ++decoded.count) {
    const bool built = keep < 0 || decoded.count < keep;
    QString error;
    try {
      // An element is moved out only when its bytes can be cut from the text; without spans it
      // must stay whole, as a failure writes it out from the tree.
      CalculationRecord record =
          spanned ? CalculationRecord::fromJson(std::move(list[i])) : CalculationRecord::fromJson(list[i]);
      // Set for elements past keep as well, so these end with the last readable record of the
      // list.
      decoded.lastId = record.id;
      decoded.lastDeviceName = record.deviceName;
      decoded.lastModeName = record.modeName;
      if (built) decoded.records.append(std::move(record));
      continue;
    } catch (const record_json::RecordReadError& e) {
      error = e.text();
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
    // Past keep an unreadable element is counted but not listed.
    if (!built) continue;
    const QByteArray bytes =
        spanned ? text.mid(spans[i].first, spans[i].second)
                : QByteArray::fromStdString(list[i].dump(-1, ' ', false, Json::error_handler_t::replace));
    decoded.unreadable.append(Unreadable{decoded.count, bytes, error});
  }
  return decoded;
}

}  // namespace

Decoded decode(const QByteArray& text, qsizetype keep) {
  if (text.size() <= json::kMaxBytes) {
    // Local to this block, so records taken before the reader gave up do not mix with those of the
    // tree read.
    Decoded decoded;
    Reader reader(keep, &decoded);
    bool read = false;
    try {
      read = Json::sax_parse(text.constData(), text.constData() + text.size(), &reader);
    } catch (const std::exception&) {
      read = false;
    }
    if (read) {
      if (decoded.count > 0) {
        decoded.lastId = QString::fromStdString(reader.text(kId));
        decoded.lastDeviceName = QString::fromStdString(reader.text(kDeviceName));
        decoded.lastModeName = QString::fromStdString(reader.text(kModeName));
      }
      return decoded;
    }
  }
  return decodeAsTree(text, keep);
}

std::optional<int> LocalDays::steadyOffset(QDate date) {
  const qint64 day = date.toJulianDay();
  // Records of the same day in a row cost one lookup; a day without a single offset is remembered
  // as well.
  if (day == m_day) return m_offset;
  const QDateTime start(date, QTime(0, 0));
  const QDateTime end(date.addDays(1), QTime(0, 0));
  m_day = day;
  // A day that starts at 3600 seconds and ends at 7200 had a clock change, so it has no offset to
  // share.
  m_offset = start.isValid() && end.isValid() && start.offsetFromUtc() == end.offsetFromUtc()
                 ? std::optional<int>(start.offsetFromUtc())
                 : std::nullopt;
  return m_offset;
}

void appendRecord(std::string& out, const CalculationRecord& record) {
  // Each key literal carries its own punctuation, so the pieces must follow in this order to form
  // one object. The separator between records is the caller's.
  const auto text = [&out](const char* key, const QString& value) {
    out += key;
    const QByteArray utf8 = value.toUtf8();
    calc_json::appendText(out, std::string_view(utf8.constData(), std::size_t(utf8.size())));
  };
  text("{\"id\":", record.id);
  text(",\"deviceName\":", record.deviceName);
  text(",\"modeName\":", record.modeName);
  text(",\"timestamp\":", record.storedTimestamp());
  out += ",\"inputValues\":";
  calc_json::appendCompact(out, record.inputValues);
  out += ",\"inputUnits\":";
  calc_json::appendCompact(out, record.inputUnits);
  out += ",\"results\":";
  calc_json::appendCompact(out, record.results);
  out += '}';
}

}  // namespace records_file
