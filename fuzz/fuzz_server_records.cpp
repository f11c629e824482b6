// The server's answers: the JSON reader, every record's fromJson (with the round trip of those that write JSON)
// and the update feed's rules. The first byte picks the record.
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
#include "core/api/models/upload_file_response.h"
#include "core/api/models/user_config_file.h"
#include "core/api/models/user_file.h"
#include "core/update/update_feed.h"
#include "fuzz_support.h"
#include "record_round_trip.h"

using fuzzsupport::check;
using fuzzsupport::readAndRoundTrip;

namespace {
void updateFeed(const Json& feed, fuzzsupport::InputPieces& parts) {
  const QString channel = QString::fromUtf8(parts.next());
  const QString version = QString::fromUtf8(parts.next());
  update_feed::findNewer(feed, QString::fromLatin1(update_feed::kPlatform), channel, version, parts.choose(8));
  update_feed::newestItem(feed, QString::fromLatin1(update_feed::kPlatform), channel);
  const int order = update_feed::compareVersions(version, channel);
  check(order == -update_feed::compareVersions(channel, version), QStringLiteral("version order not symmetric"));
  // The installer's name lands in the download folder: one path part, never a way out of it.
  const QString name = update_feed::installerFileName(QString::fromUtf8(parts.next()));
  check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QStringLiteral("..") &&
            name != QStringLiteral("."),
        QStringLiteral("installer file name is no single path part: ") + name);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  const int kind = parts.choose(27);
  const Json json = json::parse(parts.next());
  if (json.is_discarded()) return 0;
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
    default: updateFeed(json, parts); break;
  }
  return 0;
}
