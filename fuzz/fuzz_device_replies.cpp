// Device replies: reply matching and judging, the iotV2 unframing and Latin-1 reading of received bytes, the
// Bluetooth fragment joining, the reply parsing into form values, the status replies' value cutting and the apply
// page's version and IMEI reading.
#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

#include "core/api/models/instruction_detail_vo.h"
#include "core/api/models/record_json.h"
#include "core/apply/configuarion_apply_page_state.h"
#include "core/config/config_codec.h"
#include "core/device/device_info_widget_state.h"
#include "core/link/communication_manager.h"
#include "core/link/data_converter.h"
#include "core/runner/command_item.h"
#include "core/runner/reply_assembler.h"
#include "core/runner/reply_judge.h"
#include "core/runner/reply_matcher.h"
#include "core/util/json.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {
// An empty piece stands for an absent field, so the command fields are tested both unset and set,
// but never set to an empty text. Latin-1 gives one character per byte, so no byte of the input is
// lost on the way.
std::optional<QString> optionalText(const QByteArray& part) {
  if (part.isEmpty()) return std::nullopt;
  return QString::fromLatin1(part);
}

// The five texts are taken before the one-byte choices. Once the input runs out, next() gives an
// empty piece and choose() gives 0, so a short input still builds a full command with the
// remaining fields unset and both flags false.
void matchAndJudge(fuzzsupport::InputPieces& parts, int strictness) {
  const QString reply = QString::fromLatin1(parts.next());
  CommandItem command;
  command.commandContent = optionalText(parts.next());
  command.responseFormat = optionalText(parts.next());
  command.responseSplitter = optionalText(parts.next());
  command.key = optionalText(parts.next());
  command.isQueryCommand = parts.choose(2) == 1;
  command.isNeedResponse = parts.choose(2) == 1;
  // The clock is fixed, so the same input takes the same path on each run and a finding can be
  // replayed.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765800000000LL);
  // The command was sent 0 to 29 seconds before now, never after it.
  command.sentTime = now.addSecs(-parts.choose(30));
  const ReplyMatcher::Decision decision =
      ReplyMatcher::match(reply, parts.choose(2) ? &command : nullptr, strictness, parts.choose(60), now);
  // Only a refusal has to explain itself; an accepted reply may leave the reason empty.
  check(decision.accepted || !decision.reason.isEmpty(), QStringLiteral("a refused reply gives no reason"));
  // This runs whatever match() decided, also when match() was given no command. The results here
  // and of the two extract calls are dropped: they only have to return without a crash.
  ReplyJudge::analyzeResponse(command, reply);
  ReplyMatcher::extractCommandName(command.commandContent.value_or(QString()));
  ReplyMatcher::extractFormatPrefix(command.responseFormat.value_or(QString()));
  // A pure ok is an ok of any kind once its blanks are gone ("o k" is pure, and no generic ok as it stands).
  static const QRegularExpression blanks(QStringLiteral("[\\r\\n\\t ]"));
  // The blanks are taken out of a copy, because isPureOkResponse() must see the reply as it came.
  // The check runs one way only: a generic ok that is not pure is no finding.
  QString bare = reply;
  bare.remove(blanks);
  check(!ReplyMatcher::isPureOkResponse(reply) || ReplyMatcher::isGenericOkResponse(bare),
        QStringLiteral("pure ok reply that is no generic ok"));
}

// A chunk from next() never holds the byte 0x1e, since that byte ends a piece.
void receivedBytes(const QByteArray& chunk) {
  const QByteArray unframed = devicelink::DataConverter::unframeIotV2(chunk);
  check(unframed.size() <= chunk.size(), QStringLiteral("unframing made a chunk longer"));
  // One character per byte, whatever the bytes.
  check(devicelink::DataConverter::bytesToAscii(chunk).size() == chunk.size(),
        QStringLiteral("received bytes read to another length"));
  // No property is checked here; any chunk just has to convert.
  devicelink::DataConverter::bytesToHex(chunk);
}

// Pieces as a link hands them on, put together as a run and the status page do: what is whole ends at an ending, the
// rest holds none, nothing beyond the cap is kept, and the replies taken out are the whole text's own lines.
void replyPieces(fuzzsupport::InputPieces& parts) {
  const ReplyAssembler::Ending endings[] = {ReplyAssembler::Ending::lineEnd, ReplyAssembler::Ending::hash,
                                            ReplyAssembler::Ending::lineEndOrHash};
  const ReplyAssembler::Ending ending = endings[parts.choose(3)];
  // The cap is 1 to 64 characters (byte 63 gives 64, byte 64 gives 1 again), small enough for
  // short inputs to run over it.
  const qsizetype cap = 1 + parts.choose(64);
  ReplyAssembler assembler(ending, cap);
  // Each round ends, because next() moves at least one byte forward even for an empty piece.
  while (!parts.atEnd()) {
    const QString piece = devicelink::DataConverter::bytesToAscii(parts.next());
    assembler.add(piece);
    const QString whole = assembler.whole();
    const QString unfinished = assembler.unfinished();
    // The cap covers both parts together, so it is checked on their sum after each piece.
    check(whole.size() + unfinished.size() <= cap, QStringLiteral("the assembler kept more than its cap"));
    // The empty case comes first because back() needs at least one character.
    check(whole.isEmpty() || ReplyAssembler::isEnding(whole.back(), ending),
          QStringLiteral("a whole part that does not end at an ending"));
    check(std::none_of(unfinished.begin(), unfinished.end(),
                       [ending](QChar c) { return ReplyAssembler::isEnding(c, ending); }),
          QStringLiteral("an unfinished part that holds an ending"));
    // Replies are not taken each round, so whole ones can pile up over several pieces. At the end
    // of the input choose() gives 0, so the last piece is followed by a taking if it used up the
    // input.
    if (parts.choose(2) == 0) {
      for (const QString& reply : assembler.takeReplies()) {
        // whole was copied before the taking, so it still holds the text the replies came from.
        // With the hash ending a reply only has to be non-empty.
        check(!reply.isEmpty() && (ending == ReplyAssembler::Ending::hash || whole.contains(reply)),
              QStringLiteral("a taken reply that is not in the whole text"));
      }
      // The unfinished part must survive, since the next piece may complete it.
      check(assembler.whole().isEmpty() && assembler.unfinished() == unfinished,
            QStringLiteral("taking the replies changed what is still on its way"));
    }
  }
}

// Text that is no JSON, or JSON that is no instruction record, ends the run without a finding; the
// reply functions are reached only with a record that was read.
void replyIntoFormValues(fuzzsupport::InputPieces& parts) {
  const QString reply = QString::fromLatin1(parts.next());
  const Json json = json::parse(parts.next());
  if (json.is_discarded()) return;
  const std::optional<InstructionDetailVO> instruction = record_json::tryRead<InstructionDetailVO>(json);
  if (!instruction) return;
  config_codec::cleanResponseText(reply);
  const config_codec::ParsedReply parsed = config_codec::parseReply(reply, *instruction, nullptr);
  // This holds for a reply that fits nothing in the instruction too: values is then still an
  // object, not null.
  check(parsed.values.is_object(), QStringLiteral("parsed reply values are no object"));
  QMap<QString, QString> replies;
  // The key comes from the input and may be empty, so ownReply() has to cope with a map whose one
  // key need not belong to the instruction.
  replies.insert(QString::fromLatin1(parts.next()), reply);
  config_codec::ownReply(replies, *instruction);
  config_codec::defaultValues(*instruction, nullptr);
}

// Missing pieces arrive as empty texts, so an empty source and empty flags are ordinary input
// here.
void statusAndApplyReplies(fuzzsupport::InputPieces& parts) {
  const QString source = QString::fromLatin1(parts.next());
  const QString startFlag = QString::fromLatin1(parts.next());
  const QString endFlag = QString::fromLatin1(parts.next());
  const QString value = DeviceInfoWidgetState::_parseValueFromString(source, startFlag, endFlag);
  check(value.size() <= source.size(), QStringLiteral("a status value longer than its reply"));
  DeviceInfoWidgetState::_parseValueWithPlaceholders(source, startFlag, endFlag);
  ConfiguarionApplyPageState::_parseVersionResponse(source);
  const QString imei = ConfiguarionApplyPageState::_parseImeiResponse(source);
  // QChar::isDigit() takes decimal digits of any script, but the source was read as Latin-1, where
  // only 0 to 9 count. An empty IMEI passes, as the loop then has nothing to look at.
  for (const QChar c : imei) check(c.isDigit(), QStringLiteral("an IMEI with a character that is no digit"));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  // The first byte picks the target by its remainder: byte 8 gives 2 and runs receivedBytes().
  // Matching holds two of the six values and so gets twice the share; its next byte picks a
  // strictness of 0 to 2.
  switch (parts.choose(6)) {
    case 0:
    case 1: matchAndJudge(parts, parts.choose(3)); break;
    case 2: receivedBytes(parts.next()); break;
    case 3: replyIntoFormValues(parts); break;
    case 4: replyPieces(parts); break;
    default: statusAndApplyReplies(parts); break;
  }
  return 0;
}
