// Device replies: reply matching and judging, the iotV2 unframing and Latin-1 reading of received bytes, the
// Bluetooth fragment joining, the reply parsing into form values, the status replies' value cutting and the apply
// page's version and IMEI reading.
#include <QDateTime>
#include <QRegularExpression>

#include "core/api/models/instruction_detail_vo.h"
#include "core/api/models/record_json.h"
#include "core/apply/configuarion_apply_page_state.h"
#include "core/config/config_codec.h"
#include "core/device/device_info_widget_state.h"
#include "core/link/communication_manager.h"
#include "core/link/data_converter.h"
#include "core/runner/command_item.h"
#include "core/runner/fragment_join.h"
#include "core/runner/reply_judge.h"
#include "core/runner/reply_matcher.h"
#include "core/util/json.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {
std::optional<QString> optionalText(const QByteArray& part) {
  if (part.isEmpty()) return std::nullopt;
  return QString::fromLatin1(part);
}

void matchAndJudge(fuzzsupport::InputPieces& parts, int strictness) {
  const QString reply = QString::fromLatin1(parts.next());
  CommandItem command;
  command.commandContent = optionalText(parts.next());
  command.responseFormat = optionalText(parts.next());
  command.responseSplitter = optionalText(parts.next());
  command.key = optionalText(parts.next());
  command.isQueryCommand = parts.choose(2) == 1;
  command.isNeedResponse = parts.choose(2) == 1;
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765800000000LL);
  command.sentTime = now.addSecs(-parts.choose(30));
  const ReplyMatcher::Decision decision =
      ReplyMatcher::match(reply, parts.choose(2) ? &command : nullptr, strictness, parts.choose(60), now);
  check(decision.accepted || !decision.reason.isEmpty(), QStringLiteral("a refused reply gives no reason"));
  ReplyJudge::analyzeResponse(command, reply);
  ReplyMatcher::extractCommandName(command.commandContent.value_or(QString()));
  ReplyMatcher::extractFormatPrefix(command.responseFormat.value_or(QString()));
  // A pure ok is an ok of any kind once its blanks are gone ("o k" is pure, and no generic ok as it stands).
  static const QRegularExpression blanks(QStringLiteral("[\\r\\n\\t ]"));
  QString bare = reply;
  bare.remove(blanks);
  check(!ReplyMatcher::isPureOkResponse(reply) || ReplyMatcher::isGenericOkResponse(bare),
        QStringLiteral("pure ok reply that is no generic ok"));
}

void receivedBytes(const QByteArray& chunk) {
  const QByteArray unframed = devicelink::DataConverter::unframeIotV2(chunk);
  check(unframed.size() <= chunk.size(), QStringLiteral("unframing made a chunk longer"));
  // One character per byte, whatever the bytes.
  check(devicelink::DataConverter::bytesToAscii(chunk).size() == chunk.size(),
        QStringLiteral("received bytes read to another length"));
  devicelink::DataConverter::bytesToHex(chunk);
}

// Fragments as a Bluetooth link delivers them, joined as a run joins them: nothing is lost or invented but the
// oldest text of an overlong reply, and what is kept stays within its cap.
void bluetoothFragments(fuzzsupport::InputPieces& parts) {
  const qsizetype cap = 1 + parts.choose(64);
  QString kept;
  QString sinceReply;
  while (!parts.atEnd()) {
    const QString fragment = devicelink::DataConverter::bytesToAscii(parts.next());
    const fragment_join::Joined joined = fragment_join::add(kept, fragment, cap);
    sinceReply += fragment;
    if (joined.reply) {
      check(joined.reply->contains(QLatin1Char('#')) && sinceReply.endsWith(*joined.reply) && joined.kept.isEmpty(),
            QStringLiteral("a joined reply that is not the text since the last one"));
      sinceReply.clear();
    } else {
      check(!joined.kept.contains(QLatin1Char('#')), QStringLiteral("a closed reply kept as a fragment"));
      check(joined.kept.size() == std::min(sinceReply.size(), cap) && sinceReply.endsWith(joined.kept),
            QStringLiteral("the kept text is not the newest text within its cap"));
    }
    kept = joined.kept;
  }
}

void replyIntoFormValues(fuzzsupport::InputPieces& parts) {
  const QString reply = QString::fromLatin1(parts.next());
  const Json json = json::parse(parts.next());
  if (json.is_discarded()) return;
  const std::optional<InstructionDetailVO> instruction = record_json::tryRead<InstructionDetailVO>(json);
  if (!instruction) return;
  config_codec::cleanResponseText(reply);
  const config_codec::ParsedReply parsed = config_codec::parseReply(reply, *instruction, nullptr);
  check(parsed.values.is_object(), QStringLiteral("parsed reply values are no object"));
  QMap<QString, QString> replies;
  replies.insert(QString::fromLatin1(parts.next()), reply);
  config_codec::ownReply(replies, *instruction);
  config_codec::defaultValues(*instruction, nullptr);
}

void statusAndApplyReplies(fuzzsupport::InputPieces& parts) {
  const QString source = QString::fromLatin1(parts.next());
  const QString startFlag = QString::fromLatin1(parts.next());
  const QString endFlag = QString::fromLatin1(parts.next());
  const QString value = DeviceInfoWidgetState::_parseValueFromString(source, startFlag, endFlag);
  check(value.size() <= source.size(), QStringLiteral("a status value longer than its reply"));
  DeviceInfoWidgetState::_parseValueWithPlaceholders(source, startFlag, endFlag);
  ConfiguarionApplyPageState::_parseVersionResponse(source);
  const QString imei = ConfiguarionApplyPageState::_parseImeiResponse(source);
  for (const QChar c : imei) check(c.isDigit(), QStringLiteral("an IMEI with a character that is no digit"));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  switch (parts.choose(6)) {
    case 0:
    case 1: matchAndJudge(parts, parts.choose(3)); break;
    case 2: receivedBytes(parts.next()); break;
    case 3: replyIntoFormValues(parts); break;
    case 4: bluetoothFragments(parts); break;
    default: statusAndApplyReplies(parts); break;
  }
  return 0;
}
