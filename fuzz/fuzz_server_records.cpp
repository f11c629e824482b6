// The server's answers: the JSON reader, every record's fromJson (with the round trip of those that write JSON),
// the event reader of the large answers (the same record as fromJson) and the update feed's rules. The first byte
// picks the record. Large answers are built from a record repeated up to 2,000,000 times (16 MB and beyond):
// the client's limits refuse or read them within the time-out, never in minutes.
#include "core/api/api_client.h"
#include "core/api/models/device_model.h"
#include "core/api/models/instruction.h"
#include "core/api/models/instruction_detail_vo.h"
#include "core/api/models/instruction_type_res.h"
#include "core/api/models/language_item.h"
#include "core/api/models/language_support_item.h"
#include "core/api/models/language_support_lists.h"
#include "core/api/models/login_request.h"
#include "core/api/models/login_response.h"
#include "core/api/models/model_status.h"
#include "core/api/models/record_events.h"
#include "core/api/models/upload_file_response.h"
#include "core/api/models/user_config_file.h"
#include "core/api/models/user_file.h"
#include "core/app/app_services.h"
#include "core/update/update_feed.h"
#include "fuzz_support.h"
#include "record_round_trip.h"

using fuzzsupport::check;
using fuzzsupport::readAndRoundTrip;

namespace {
// The feed may be any JSON value, not just an object, and channel and version are free texts. The
// results of findNewer() and newestItem() are not checked.
void updateFeed(const Json& feed, fuzzsupport::InputPieces& parts) {
  const QString channel = QString::fromUtf8(parts.next());
  const QString version = QString::fromUtf8(parts.next());
  update_feed::findNewer(feed, QString::fromLatin1(update_feed::kPlatform), channel, version, parts.choose(8));
  update_feed::newestItem(feed, QString::fromLatin1(update_feed::kPlatform), channel);
  // The channel serves as a second version text here. Swapping the two must negate the result
  // exactly, so 1 has to face -1, and two texts that rank equal must give 0 both ways.
  const int order = update_feed::compareVersions(version, channel);
  check(order == -update_feed::compareVersions(channel, version), QStringLiteral("version order not symmetric"));
  // The installer's name lands in the download folder: one path part, never a way out of it.
  const QString name = update_feed::installerFileName(QString::fromUtf8(parts.next()));
  // Both slashes are refused on every platform. Dots matter only when they are the whole name:
  // "a..b" passes, ".." does not.
  check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QStringLiteral("..") &&
            name != QStringLiteral("."),
        QStringLiteral("installer file name is no single path part: ") + name);
}
// A text that the event reader takes gives the record that fromJson gives for the parsed text.
template <typename T>
void eventsReadAsTheTree(const QByteArray& text, const char* name) {
  // The rule runs one way: a text the event reader refuses is no finding, even if the parser would
  // take it.
  const std::optional<T> streamed = record_events::read<T>(text);
  if (!streamed) return;
  const Json parsed = json::parse(text);
  check(!parsed.is_discarded(), QString::fromLatin1(name) + QStringLiteral(" taken by events, refused by the parser"));
  QString error;
  const std::optional<T> tree = record_json::tryRead<T>(parsed, &error);
  // The checks build on each other: the text must parse, then fromJson must take it, and only then
  // are the two records compared. The dereferences in the last check rely on this one.
  check(tree.has_value(),
        QString::fromLatin1(name) + QStringLiteral(" taken by events, refused by fromJson: ") + error);
  check(*tree == *streamed, QString::fromLatin1(name) + QStringLiteral(" reads otherwise from events"));
}

// This overload turns a number into a record type. largeAnswer() uses the same numbering in its
// own switch, so a record added or moved here has to be changed there as well, or one answer is
// read as two different records.
void eventsReadAsTheTree(int kind, const QByteArray& text) {
  switch (kind % 5) {
    case 0: eventsReadAsTheTree<InstructionDetailResponse>(text, "InstructionDetailResponse"); break;
    case 1: eventsReadAsTheTree<InstructionTypeListResponse>(text, "InstructionTypeListResponse"); break;
    case 2: eventsReadAsTheTree<ModelStatusListResponse>(text, "ModelStatusListResponse"); break;
    case 3: eventsReadAsTheTree<ModelListResponse>(text, "ModelListResponse"); break;
    default: eventsReadAsTheTree<ModelResponse>(text, "ModelResponse"); break;
  }
}

// An answer of count copies of one element, as the client decodes it, then read as the records of kind.
void largeAnswer(int kind, fuzzsupport::InputPieces& parts) {
  // The prefix leaves the object open; repeatedAnswer() adds the list and the closing brace, so
  // element 1 with a count of 3 gives {"code":0,"msg":"success","data":[1,1,1]}. The element piece
  // is taken before the count bytes, as arguments are evaluated before the function body runs. The
  // count reaches 2,097,151 at most.
  const QByteArray text = fuzzsupport::repeatedAnswer("{\"code\":0,\"msg\":\"success\",\"data\":", parts.next(), parts);
  // The text is empty when the element is empty, the count is 0, or the elements come to more than
  // 1 MB beyond json::kMaxBytes. Sizes slightly over the limit are let through, so that the
  // client's refusal is tried too.
  if (text.isEmpty()) return;
  QString refusal;
  QString shown;
  const std::optional<Json> body =
      fuzzsupport::services().api->decodeBody(text, QStringLiteral("application/json"), &refusal, &shown);
  // Exactly one of the two must be there: a body, or a reason for refusing it.
  check(body.has_value() != !refusal.isEmpty(),
        QStringLiteral("a refusal without its reason, or a reason without one"));
  if (!body || !body->is_object()) return;
  // The event reader gets the raw text, while the switch below reads the body that decodeBody()
  // made from it, so both ways of reading an answer are covered.
  eventsReadAsTheTree(kind, text);
  switch (kind % 5) {
    case 0: readAndRoundTrip<InstructionDetailResponse>(*body, "InstructionDetailResponse"); break;
    case 1: readAndRoundTrip<InstructionTypeListResponse>(*body, "InstructionTypeListResponse"); break;
    case 2: readAndRoundTrip<ModelStatusListResponse>(*body, "ModelStatusListResponse"); break;
    case 3: fuzzsupport::readOnly<ModelListResponse>(*body); break;
    // For ModelResponse the comparison with the event reader above is the whole test.
    default: break;
  }
}
}  // namespace

// init() has to come first: services(), which largeAnswer() uses, dereferences a pointer that is
// null until then. Later calls return at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  // The values 0 to 26 choose a record or the feed, 27 and 28 the large answers and the event
  // reader. Changing the 29 moves stored inputs to other targets: byte 30 gives 1 now, but would
  // give 0 with a count of 30.
  const int kind = parts.choose(29);
  // This branch comes before the text is read, because largeAnswer() takes its own pieces: the
  // byte after the kind picks the record, and the element follows.
  if (kind == 27) {
    largeAnswer(parts.choose(5), parts);
    return 0;
  }
  const QByteArray text = parts.next();
  // The event reader must also meet text that is not valid JSON, so this branch comes before the
  // parser's refusal ends the run.
  if (kind == 28) {
    eventsReadAsTheTree(parts.choose(5), text);
    return 0;
  }
  const Json json = json::parse(text);
  if (json.is_discarded()) return 0;
  // The value can be of any JSON type, such as a bare number or a list, so each record has to cope
  // with input that is no object.
  switch (kind) {
    case 0: readAndRoundTrip<DeviceModel>(json, "DeviceModel"); break;
    case 1: readAndRoundTrip<ModelResponse>(json, "ModelResponse"); break;
    case 2: readAndRoundTrip<ModelListResponse>(json, "ModelListResponse"); break;
    case 3: readAndRoundTrip<ModelListRequest>(json, "ModelListRequest"); break;
    case 4: fuzzsupport::readOnly<Instruction>(json); break;
    case 5: readAndRoundTrip<InstructionResponse>(json, "InstructionResponse"); break;
    case 6: readAndRoundTrip<InstructionAddUpdateResponse>(json, "InstructionAddUpdateResponse"); break;
    case 7: readAndRoundTrip<InstructionDeleteResponse>(json, "InstructionDeleteResponse"); break;
    case 8: readAndRoundTrip<ParamItemVO>(json, "ParamItemVO"); break;
    case 9: readAndRoundTrip<DataRangeVO>(json, "DataRangeVO"); break;
    case 10: readAndRoundTrip<InstructionParamVO>(json, "InstructionParamVO"); break;
    case 11: readAndRoundTrip<ResultParamVO>(json, "ResultParamVO"); break;
    case 12: readAndRoundTrip<InstructionDetailVO>(json, "InstructionDetailVO"); break;
    case 13: readAndRoundTrip<InstructionDetailResponse>(json, "InstructionDetailResponse"); break;
    case 14: readAndRoundTrip<InstructionTypeRes>(json, "InstructionTypeRes"); break;
    case 15: readAndRoundTrip<InstructionTypeListResponse>(json, "InstructionTypeListResponse"); break;
    case 16: readAndRoundTrip<LanguageItem>(json, "LanguageItem"); break;
    case 17: readAndRoundTrip<models::LanguageSupportItem>(json, "LanguageSupportItem"); break;
    case 18: readAndRoundTrip<LanguageSupportLists>(json, "LanguageSupportLists"); break;
    case 19: readAndRoundTrip<LoginRequest>(json, "LoginRequest"); break;
    case 20: readAndRoundTrip<User>(json, "User"); break;
    case 21: readAndRoundTrip<LoginResponse>(json, "LoginResponse"); break;
    case 22: readAndRoundTrip<ModelStatus>(json, "ModelStatus"); break;
    case 23: readAndRoundTrip<ModelStatusListResponse>(json, "ModelStatusListResponse"); break;
    // One value is tried as several records here and in the next case, so the same text can be
    // taken by one and refused by another.
    case 24:
      readAndRoundTrip<UploadFileResponse>(json, "UploadFileResponse");
      readAndRoundTrip<DeleteFileResponse>(json, "DeleteFileResponse");
      readAndRoundTrip<UserCapacityResponse>(json, "UserCapacityResponse");
      break;
    case 25:
      readAndRoundTrip<UserConfigFile>(json, "UserConfigFile");
      readAndRoundTrip<UserConfigFileListResponse>(json, "UserConfigFileListResponse");
      readAndRoundTrip<UserFile>(json, "UserFile");
      readAndRoundTrip<UserFileListResponse>(json, "UserFileListResponse");
      break;
    // Only 26 arrives here, as 27 and 28 have returned above. The pieces after the JSON text
    // become the channel, the version and the installer name.
    default: updateFeed(json, parts); break;
  }
  return 0;
}
