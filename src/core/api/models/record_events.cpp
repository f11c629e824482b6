/*
 * Fills reply structs straight from the JSON parser's events, without building a JSON tree first.
 * Static tables say which key goes to which member and in what form; read() picks the table of the
 * wanted type and runs a Reader, whose stack of frames follows the open objects and lists. The
 * outcome is all or nothing: a value that does not fit its field gives nullopt, and the caller
 * takes the ordinary path. The tables therefore have to agree with the structs' own fromJson.
 */
#include "core/api/models/record_events.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace record_events {
namespace {

// How a field takes its value. Null leaves every field at its default, except a required one.
enum class Kind {
  optInt,           // std::optional<qint64>
  intOrMinusOne,    // qint64, -1 by default
  optString,        // std::optional<QString>
  optIntList,       // std::optional<QList<qint64>>
  // An empty list satisfies this; only an absent or null one does not.
  requiredIntList,  // QList<qint64>, present and not null
  optStringList,    // std::optional<QStringList>
  optRecords,       // std::optional<QList<R>>
  records,          // QList<R>, empty by default
  requiredRecord,   // R, present and not null
};

// Declared ahead because a field points to a table and a table holds fields.
struct Table;

// The member's type is lost behind void*, and Reader casts it back by kind alone. A kind that does
// not match the member compiles but writes through the wrong type.
struct Field {
  std::string_view key;
  Kind kind;
  void* (*slot)(void* record);  // the field of a record
  // Set for optRecords, records and requiredRecord; null for the other kinds.
  const Table* sub = nullptr;   // the table of R
};

// The elements of a list are gathered in a list that is used again for the next list of the same records, and
// moved at the list's end into a list made at its exact size: the many short lists of a catalogue, grown one
// element at a time, would each be reallocated and moved several times. A long list is handed over whole.
struct Table {
  // A field's index is also its bit in required and in Frame::seen, so a table can hold at most 64
  // fields.
  std::vector<Field> fields;
  void* (*newGather)() = nullptr;  // an empty QList<R>
  void (*deleteGather)(void* gather) = nullptr;
  void* (*append)(void* gather) = nullptr;             // a new element at its end
  void (*moveTo)(void* gather, void* list) = nullptr;  // its elements into an empty QList<R>; it is left empty
  void* (*emplaceList)(void* optional) = nullptr;      // the list of an std::optional<QList<R>>, made empty
  std::uint64_t required = 0;                          // the fields that must be present and not null
};

// Has no body: it is used only inside decltype, to get the class out of a member pointer.
template <typename C, typename M>
C classOf(M C::*);

// Each member gets its own instance, so its address fits the plain function pointer in Field. The
// record passed in must really be a C.
template <auto Member>
void* slot(void* record) {
  using C = decltype(classOf(Member));
  return &(static_cast<C*>(record)->*Member);
}

// The caller owns the result and must free it through deleteGather of the same table, the only
// place that still knows R.
template <typename R>
void* newGather() {
  return new QList<R>();
}

template <typename R>
void deleteGather(void* gather) {
  delete static_cast<QList<R>*>(gather);
}

// The pointer holds until the next append to the same gather, which may move the elements.
template <typename R>
void* append(void* gather) {
  return &static_cast<QList<R>*>(gather)->emplaceBack();
}

// Expects list to be empty. With 5 elements it reserves 5 and moves them over, and the gather
// keeps its room for the next list; with 40 the two lists swap their storage.
template <typename R>
void moveTo(void* gather, void* list) {
  constexpr qsizetype kHandedOver = 32;
  auto& items = *static_cast<QList<R>*>(gather);
  auto& out = *static_cast<QList<R>*>(list);
  if (items.size() >= kHandedOver) {
    out.swap(items);
    return;
  }
  out.reserve(items.size());
  for (R& item : items) out.append(std::move(item));
  items.clear();
}

// Called as soon as a list opens, so [] gives an empty list while null or an absent key leaves the
// optional without one.
template <typename R>
void* emplaceList(void* optional) {
  return &static_cast<std::optional<QList<R>>*>(optional)->emplace();
}

// Binds the list functions to R and works out the required mask from the kinds.
template <typename R>
Table table(std::initializer_list<Field> fields) {
  Table t{fields, &newGather<R>, &deleteGather<R>, &append<R>, &moveTo<R>, &emplaceList<R>, 0};
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const Kind kind = t.fields[i].kind;
    // In kDeviceModel deviceTypeId has index 6, so required is 1 << 6 = 64; in kModelResponse data
    // has index 0, which gives 1.
    if (kind == Kind::requiredIntList || kind == Kind::requiredRecord) t.required |= std::uint64_t(1) << i;
  }
  return t;
}

// Derives the slot from the member itself, leaving only key and kind to be kept right by hand.
template <auto Member>
Field f(std::string_view key, Kind kind, const Table* sub = nullptr) {
  return Field{key, kind, &slot<Member>, sub};
}

// Tables used by others come first, since the later ones take their address. They are filled
// during start-up, so read() must not be called from another file's static initialisers.
const Table kParamItem = table<ParamItemVO>({
    f<&ParamItemVO::id>("id", Kind::optInt),
    f<&ParamItemVO::name>("name", Kind::optString),
    f<&ParamItemVO::sort>("sort", Kind::optInt),
    f<&ParamItemVO::value>("value", Kind::optString),
});

const Table kDataRange = table<DataRangeVO>({
    f<&DataRangeVO::maxValue>("maxValue", Kind::optString),
    f<&DataRangeVO::minValue>("minValue", Kind::optString),
});

const Table kParam = table<InstructionParamVO>({
    f<&InstructionParamVO::defaultVal>("defaultVal", Kind::optString),
    f<&InstructionParamVO::enabledFlag>("enabledFlag", Kind::optInt),
    f<&InstructionParamVO::executeFlag>("executeFlag", Kind::optString),
    f<&InstructionParamVO::id>("id", Kind::optInt),
    f<&InstructionParamVO::maxValue>("maxValue", Kind::optString),
    f<&InstructionParamVO::minValue>("minValue", Kind::optString),
    f<&InstructionParamVO::msg>("msg", Kind::optString),
    f<&InstructionParamVO::name>("name", Kind::optString),
    f<&InstructionParamVO::paramItemVO>("paramItemVO", Kind::optRecords, &kParamItem),
    f<&InstructionParamVO::sort>("sort", Kind::optInt),
    f<&InstructionParamVO::type>("type", Kind::optString),
    f<&InstructionParamVO::unit>("unit", Kind::optString),
    f<&InstructionParamVO::dataRangeVO>("dataRangeVO", Kind::optRecords, &kDataRange),
});

// Points to the same kParamItem as kParam, so choice lists of parameters and of reply fields reuse
// the same gathers.
const Table kResultParam = table<ResultParamVO>({
    f<&ResultParamVO::enabledFlag>("enabledFlag", Kind::optInt),
    f<&ResultParamVO::id>("id", Kind::optInt),
    f<&ResultParamVO::index>("index", Kind::optInt),
    f<&ResultParamVO::name>("name", Kind::optString),
    f<&ResultParamVO::paramItemVO>("paramItemVO", Kind::optRecords, &kParamItem),
    f<&ResultParamVO::sort>("sort", Kind::optInt),
});

// The typeId is text although id is a number: a typeId sent without quotes makes the whole read
// give nullopt.
const Table kInstruction = table<InstructionDetailVO>({
    f<&InstructionDetailVO::content>("content", Kind::optString),
    f<&InstructionDetailVO::id>("id", Kind::optInt),
    f<&InstructionDetailVO::msg>("msg", Kind::optString),
    f<&InstructionDetailVO::name>("name", Kind::optString),
    f<&InstructionDetailVO::params>("params", Kind::optRecords, &kParam),
    f<&InstructionDetailVO::queryCmd>("queryCmd", Kind::optString),
    f<&InstructionDetailVO::resultContent>("resultContent", Kind::optString),
    f<&InstructionDetailVO::resultParamVOS>("resultParamVOS", Kind::optRecords, &kResultParam),
    f<&InstructionDetailVO::resultSplit>("resultSplit", Kind::optString),
    f<&InstructionDetailVO::sort>("sort", Kind::optInt),
    f<&InstructionDetailVO::typeId>("typeId", Kind::optString),
    f<&InstructionDetailVO::typeName>("typeName", Kind::optString),
    f<&InstructionDetailVO::waitRespond>("waitRespond", Kind::optInt),
    f<&InstructionDetailVO::showQueryCmd>("showQueryCmd", Kind::optInt),
    f<&InstructionDetailVO::executeFlag>("executeFlag", Kind::optString),
});

// Null or absent data leaves the list empty and does not stop the read.
const Table kInstructionDetailResponse = table<InstructionDetailResponse>({
    f<&InstructionDetailResponse::data>("data", Kind::records, &kInstruction),
    f<&InstructionDetailResponse::code>("code", Kind::optInt),
    f<&InstructionDetailResponse::msg>("msg", Kind::optString),
});

const Table kInstructionType = table<InstructionTypeRes>({
    f<&InstructionTypeRes::createTime>("createTime", Kind::optInt),
    f<&InstructionTypeRes::desc>("desc", Kind::optString),
    f<&InstructionTypeRes::id>("id", Kind::optInt),
    f<&InstructionTypeRes::name>("name", Kind::optString),
    f<&InstructionTypeRes::iconUrl>("iconUrl", Kind::optString),
    f<&InstructionTypeRes::sort>("sort", Kind::intOrMinusOne),
});

const Table kInstructionTypeListResponse = table<InstructionTypeListResponse>({
    f<&InstructionTypeListResponse::data>("data", Kind::records, &kInstructionType),
    f<&InstructionTypeListResponse::code>("code", Kind::optInt),
    f<&InstructionTypeListResponse::msg>("msg", Kind::optString),
});

const Table kModelStatus = table<ModelStatus>({
    f<&ModelStatus::id>("id", Kind::optString),
    f<&ModelStatus::code>("code", Kind::optString),
    f<&ModelStatus::configName>("configName", Kind::optString),
    f<&ModelStatus::displayContent>("displayContent", Kind::optString),
    f<&ModelStatus::cmd>("cmd", Kind::optString),
    f<&ModelStatus::startFlag>("startFlag", Kind::optString),
    f<&ModelStatus::type>("type", Kind::optString),
    f<&ModelStatus::endFlag>("endFlag", Kind::optString),
    f<&ModelStatus::sort>("sort", Kind::optInt),
    f<&ModelStatus::enable>("enable", Kind::optInt),
});

const Table kModelStatusListResponse = table<ModelStatusListResponse>({
    f<&ModelStatusListResponse::data>("data", Kind::records, &kModelStatus),
    f<&ModelStatusListResponse::code>("code", Kind::optInt),
    f<&ModelStatusListResponse::msg>("msg", Kind::optString),
});

// The only list here that may not be missing is deviceTypeId; one model without it stops the read
// of the whole list.
const Table kDeviceModel = table<DeviceModel>({
    f<&DeviceModel::id>("id", Kind::optInt),
    f<&DeviceModel::modelCode>("modelCode", Kind::optString),
    f<&DeviceModel::modelDescription>("modelDescription", Kind::optString),
    f<&DeviceModel::baudRate>("baudRate", Kind::optString),
    f<&DeviceModel::serialPort>("serialPort", Kind::optString),
    f<&DeviceModel::serialPortName>("serialPortName", Kind::optString),
    f<&DeviceModel::deviceTypeId>("deviceTypeId", Kind::requiredIntList),
    f<&DeviceModel::prefixSuffixEnabled>("prefixSuffixEnabled", Kind::optInt),
    f<&DeviceModel::commandPrefix>("commandPrefix", Kind::optString),
    f<&DeviceModel::commandSuffix>("commandSuffix", Kind::optString),
    f<&DeviceModel::tags>("tags", Kind::optString),
    f<&DeviceModel::modelImages>("modelImages", Kind::optStringList),
    f<&DeviceModel::serialPortImage>("serialPortImage", Kind::optStringList),
    f<&DeviceModel::drivers>("drivers", Kind::optStringList),
    f<&DeviceModel::updateTime>("updateTime", Kind::optInt),
    f<&DeviceModel::protocol>("protocol", Kind::optInt),
    f<&DeviceModel::mcTypeAlias>("mcTypeAlias", Kind::optStringList),
    f<&DeviceModel::interval>("interval", Kind::optString),
    f<&DeviceModel::openLogCmd>("openLogCmd", Kind::optString),
    f<&DeviceModel::defaultConfigFileName>("defaultConfigFileName", Kind::optString),
    f<&DeviceModel::defaultConfigFileUrl>("defaultConfigFileUrl", Kind::optString),
});

const Table kModelListResponse = table<ModelListResponse>({
    f<&ModelListResponse::data>("data", Kind::records, &kDeviceModel),
    f<&ModelListResponse::code>("code", Kind::optInt),
    f<&ModelListResponse::msg>("msg", Kind::optString),
});

// Here data is a single model stored by value, so null or absent data has no struct form and stops
// the read.
const Table kModelResponse = table<ModelResponse>({
    f<&ModelResponse::data>("data", Kind::requiredRecord, &kDeviceModel),
    f<&ModelResponse::code>("code", Kind::optInt),
    f<&ModelResponse::msg>("msg", Kind::optString),
});

// Has no general body, so a type without a specialization below cannot be used with read().
template <typename T>
const Table& tableOf();
template <>
const Table& tableOf<InstructionDetailResponse>() {
  return kInstructionDetailResponse;
}
template <>
const Table& tableOf<InstructionTypeListResponse>() {
  return kInstructionTypeListResponse;
}
template <>
const Table& tableOf<ModelStatusListResponse>() {
  return kModelStatusListResponse;
}
template <>
const Table& tableOf<ModelListResponse>() {
  return kModelListResponse;
}
template <>
const Table& tableOf<ModelResponse>() {
  return kModelResponse;
}

// The texts of a large answer repeat (types, units, ranges, choice names): a short text met again shares the
// characters of the one made before instead of holding a copy of its own. A fixed number of slots, each holding the
// last text whose hash falls on it, bounds the memory whatever the answer.
class TextMemo {
 public:
  QString text(const std::string& utf8) {
    // The limit counts UTF-8 bytes, not characters, and keeps long texts from being stored a
    // second time as keys.
    if (utf8.size() > kMaxLength) return QString::fromStdString(utf8);
    Slot& slot = m_slots[std::hash<std::string_view>{}(utf8) % kSlots];
    // Different texts can share a slot, so the key is compared in full and a mismatch replaces the
    // old entry. The used flag tells an untouched slot from one that holds the empty text, as both
    // have an empty key.
    if (!slot.used || slot.key != utf8) {
      slot.key = utf8;
      slot.text = QString::fromStdString(utf8);
      slot.used = true;
    }
    // QString shares its characters on copy, so a text returned earlier stays valid after its slot
    // is overwritten.
    return slot.text;
  }

 private:
  static constexpr std::size_t kMaxLength = 40;
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    bool used = false;
    std::string key;
    QString text;
  };
  // Part of Reader, which read() creates on the stack, so more slots mean a larger stack frame.
  std::array<Slot, kSlots> m_slots;
};

// Fills one record from the parser's events. Any event that the record's fields do not take stops the parse:
// the caller then reads the text the ordinary way.
class Reader : public json::SaxTypes {
 public:
  // The root must be a fresh object of the type the table describes, and must outlive the reader.
  Reader(const Table& table, void* root) : m_rootTable(table), m_root(root) {}
  // A parse stopped midway leaves gathers in open frames, while those of closed lists wait among
  // the spares. Both places have to be emptied, and a gather is in only one of them.
  ~Reader() {
    for (const Frame& frame : m_frames) {
      if (frame.type == Frame::recordList) frame.table->deleteGather(frame.gather);
    }
    for (const auto& [table, gather] : m_spareGathers) table->deleteGather(gather);
  }
  // A copy would free the same gathers a second time.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Accepts null by leaving the field as it is, so an optional stays empty and a sort of kind
  // intOrMinusOne stays -1.
  bool null() {
    if (m_frames.empty()) return false;
    Frame& top = m_frames.back();
    if (top.type == Frame::skip) return true;
    if (top.type != Frame::record) return false;  // a null element of a list
    const Field* field = top.field;
    if (!field) return true;
    // This has to be checked here: key() has already marked the field as seen, so end_object()
    // would take a null for a present value.
    return (field->kind != Kind::requiredIntList && field->kind != Kind::requiredRecord);
  }
  // No kind takes a boolean or a fraction, so 1.0 for an integer field stops the parse.
  bool boolean(bool) { return scalarOnlySkipped(); }
  bool number_float(number_float_t, const string_t&) { return scalarOnlySkipped(); }
  bool binary(binary_t&) { return false; }
  // The parser reports -5 through this event and 5 through the unsigned one, so both lead to
  // integer().
  bool number_integer(number_integer_t value) { return integer(qint64(value)); }
  bool number_unsigned(number_unsigned_t value) { return integer(qint64(value)); }

  bool string(string_t& value) {
    if (m_frames.empty()) return false;
    Frame& top = m_frames.back();
    if (top.type == Frame::skip) return true;
    if (top.type == Frame::stringList) {
      static_cast<QStringList*>(top.target)->append(m_texts.text(value));
      return true;
    }
    if (top.type != Frame::record) return false;
    if (!top.field) return true;
    // Text is not converted: "5" for an integer field stops the parse.
    if (top.field->kind != Kind::optString) return false;
    *static_cast<std::optional<QString>*>(top.field->slot(top.target)) = m_texts.text(value);
    return true;
  }

  bool start_object(std::size_t) {
    if (!enter()) return false;
    // Done for skipped objects too, because end_object() takes one count off whatever the frame
    // is.
    m_keys.push_back(0);
    if (m_frames.empty()) {
      if (m_done) return false;
      m_frames.push_back(Frame{Frame::record, &m_rootTable, m_root});
      return true;
    }
    Frame& top = m_frames.back();
    if (top.type == Frame::skip) {
      ++top.skipDepth;
      return true;
    }
    if (top.type == Frame::recordList) {
      // The element is filled in place inside the gather. Its address stays good because the next
      // element is appended only after this one's frame is closed.
      void* element = top.table->append(top.gather);
      m_frames.push_back(Frame{Frame::record, top.table, element});
      return true;
    }
    if (top.type != Frame::record) return false;
    if (!top.field) {
      // The depth starts at 1 for this object itself. For an unknown key with {"a":[1]} it goes 1,
      // 2, 1, 0, and at 0 the frame is removed.
      m_frames.push_back(Frame{Frame::skip, nullptr, nullptr, nullptr, 0, 1});
      return true;
    }
    if (top.field->kind != Kind::requiredRecord) return false;
    // The new frame points into its parent's record, so the model is written directly into the
    // reply. After the push, top may dangle and must not be used.
    m_frames.push_back(Frame{Frame::record, top.field->sub, top.field->slot(top.target)});
    return true;
  }

  bool key(string_t& name) {
    // Unknown and skipped keys count towards the limit as well.
    if (qsizetype(++m_keys.back()) > json::kMaxObjectKeys) return false;
    Frame& top = m_frames.back();
    if (top.type == Frame::skip) return true;
    // Without this reset, the value of an unknown key would land in the field of the key before
    // it.
    top.field = nullptr;
    const std::vector<Field>& fields = top.table->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != name) continue;
      const std::uint64_t bit = std::uint64_t(1) << i;
      if (top.seen & bit) return false;  // a repeated key: the parsed value keeps the last one
      top.seen |= bit;
      top.field = &fields[i];
      break;
    }
    return true;
  }

  // Closes a skipped level or a record; a record is accepted only when its required fields have
  // been met.
  bool end_object() {
    leave();
    m_keys.pop_back();
    Frame& top = m_frames.back();
    if (top.type == Frame::skip) {
      if (--top.skipDepth == 0) m_frames.pop_back();
      return true;
    }
    // For a model without deviceTypeId, required is 64 and bit 6 of seen is 0, so the result is 64
    // and the parse stops.
    if ((top.table->required & ~top.seen) != 0) return false;
    m_frames.pop_back();
    if (m_frames.empty()) m_done = true;
    return true;
  }

  bool start_array(std::size_t) {
    // The empty check refuses a reply whose root is a list.
    if (!enter() || m_frames.empty()) return false;
    Frame& top = m_frames.back();
    if (top.type == Frame::skip) {
      ++top.skipDepth;
      return true;
    }
    if (top.type != Frame::record) return false;  // a list inside a list
    const Field* field = top.field;
    if (!field) {
      m_frames.push_back(Frame{Frame::skip, nullptr, nullptr, nullptr, 0, 1});
      return true;
    }
    void* value = field->slot(top.target);
    switch (field->kind) {
      case Kind::optIntList:
        // Numbers are appended straight to the final list, with no gather in between.
        m_frames.push_back(
            Frame{Frame::intList, nullptr, &static_cast<std::optional<QList<qint64>>*>(value)->emplace()});
        return true;
      case Kind::requiredIntList: m_frames.push_back(Frame{Frame::intList, nullptr, value}); return true;
      case Kind::optStringList:
        m_frames.push_back(
            Frame{Frame::stringList, nullptr, &static_cast<std::optional<QStringList>*>(value)->emplace()});
        return true;
      case Kind::optRecords:
        m_frames.push_back(Frame{Frame::recordList, field->sub, field->sub->emplaceList(value)});
        // Reached through back() and not top, since the push may have moved the frames.
        m_frames.back().gather = gather(field->sub);
        return true;
      case Kind::records:
        m_frames.push_back(Frame{Frame::recordList, field->sub, value});
        m_frames.back().gather = gather(field->sub);
        return true;
      // A list came where a single value or a single record belongs.
      default: return false;
    }
  }

  bool end_array() {
    leave();
    Frame& top = m_frames.back();
    if (top.type == Frame::skip) {
      if (--top.skipDepth == 0) m_frames.pop_back();
      return true;
    }
    if (top.type == Frame::recordList) {
      // The order matters: the elements must be moved out before the gather joins the spares,
      // where the next list of the same table picks it up and expects it empty.
      top.table->moveTo(top.gather, top.target);
      m_spareGathers.emplace_back(top.table, top.gather);
    }
    m_frames.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // Becomes true only when the root record has closed with its required fields met.
  bool done() const { return m_done; }

 private:
  // Frames are built by position, so the member order counts: the sixth value in the skip frames
  // is skipDepth.
  struct Frame {
    enum Type { record, recordList, intList, stringList, skip } type;
    const Table* table = nullptr;  // a record's table; the elements' table of a record list
    void* target = nullptr;        // the record, or the list
    const Field* field = nullptr;  // a record's field whose value comes next (none: a key it does not know)
    std::uint64_t seen = 0;        // a record's fields met so far
    int skipDepth = 0;             // open objects and lists of a value passed over
    void* gather = nullptr;        // a record list's elements read so far (see Table)
  };

  // An emptied vector of the table's records, one used before where there is one.
  void* gather(const Table* table) {
    // Searches from the back, so the gather put aside last is taken first.
    for (auto it = m_spareGathers.rbegin(); it != m_spareGathers.rend(); ++it) {
      if (it->first != table) continue;
      void* found = it->second;
      // The base() of a reverse iterator points one past its element, hence the step before it.
      m_spareGathers.erase(std::next(it).base());
      return found;
    }
    return table->newGather();
  }

  // Counts skipped levels too. A failed enter() ends the parse, so it needs no matching leave().
  bool enter() { return ++m_depth <= std::size_t(json::kMaxDepth); }
  void leave() { --m_depth; }

  // True where a value may be passed over: inside a skipped value, or after a key the record does
  // not know.
  bool scalarOnlySkipped() {
    if (m_frames.empty()) return false;
    const Frame& top = m_frames.back();
    return top.type == Frame::skip || (top.type == Frame::record && !top.field);
  }

  bool integer(qint64 value) {
    if (m_frames.empty()) return false;
    Frame& top = m_frames.back();
    if (top.type == Frame::skip) return true;
    if (top.type == Frame::intList) {
      static_cast<QList<qint64>*>(top.target)->append(value);
      return true;
    }
    if (top.type != Frame::record) return false;
    if (!top.field) return true;
    if (top.field->kind == Kind::optInt) {
      *static_cast<std::optional<qint64>*>(top.field->slot(top.target)) = value;
      return true;
    }
    if (top.field->kind == Kind::intOrMinusOne) {
      *static_cast<qint64*>(top.field->slot(top.target)) = value;
      return true;
    }
    // A number for a text field, such as a baudRate of 9600 without quotes, ends up here and stops
    // the parse.
    return false;
  }

  const Table& m_rootTable;
  void* m_root;
  // The innermost open value is last; its frame decides what the next event means.
  std::vector<Frame> m_frames;
  std::vector<std::size_t> m_keys;  // keys of each open object
  // Owned here until gather() hands one out again or the destructor frees them.
  std::vector<std::pair<const Table*, void*>> m_spareGathers;
  TextMemo m_texts;
  std::size_t m_depth = 0;
  bool m_done = false;
};

}  // namespace

// Returns a complete record or nothing; a half-filled one is dropped with the local variable.
template <typename T>
requires kReadable<T> std::optional<T> read(const QByteArray& text) {
  if (text.size() > json::kMaxBytes) return std::nullopt;
  // Declared before the reader, which writes into it through a raw pointer.
  T record;
  Reader reader(tableOf<T>(), &record);
  try {
    if (!Json::sax_parse(text.constData(), text.constData() + text.size(), &reader) || !reader.done()) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return record;
}

// The template's body is visible only in this file, so each readable type needs a line here,
// besides its table and its tableOf specialization.
template std::optional<InstructionDetailResponse> read<InstructionDetailResponse>(const QByteArray&);
template std::optional<InstructionTypeListResponse> read<InstructionTypeListResponse>(const QByteArray&);
template std::optional<ModelStatusListResponse> read<ModelStatusListResponse>(const QByteArray&);
template std::optional<ModelListResponse> read<ModelListResponse>(const QByteArray&);
template std::optional<ModelResponse> read<ModelResponse>(const QByteArray&);

}  // namespace record_events
