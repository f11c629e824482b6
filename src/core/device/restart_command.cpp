#include "core/device/restart_command.h"

#include <QPointer>
#include <QRegularExpression>
#include <memory>

#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/link/data_converter.h"
#include "core/runner/command_item.h"
#include "core/runner/command_run.h"
#include "core/runner/command_run_settings.h"
#include "core/runner/reply_assembler.h"
#include "core/runner/reply_judge.h"
#include "core/runner/reply_matcher.h"
#include "core/runner/reply_slot.h"
#include "core/util/clock.h"

namespace {
const QString kListenerLabel = QStringLiteral("RestartCommand");

// What came in for the command: the replies since the write once the run's rules take them as its reply (or refuse
// them), and the first answer they neither take nor refuse.
struct ReplyWatch {
  CommandItem item;
  CommandRunSettings settings = CommandRunSettings::standard();
  std::shared_ptr<ReplySlot> slot = std::make_shared<ReplySlot>();
  ChunkArrival writtenAt;
  QStringList sentForms;  // the command as named and as it went out: a device that echoes it has not answered yet
  QByteArray pending;     // the start of a reply whose end has not come yet
  std::optional<ChunkArrival> pendingSince;
  std::optional<QString> unconfirmed;
  QString gathered;  // every whole reply since the write, in order

  void take(const CommunicationManager& link, const QByteArray& bytes) {
    if (slot->isCompleted()) return;
    const ChunkArrival chunkArrival = link.receivedChunkArrival();
    // A reply came in when its first piece did.
    ChunkArrival arrivedAt = pendingSince.value_or(chunkArrival);
    const QList<QByteArray> replies = RestartCommand::wholeReplies(pending, bytes, ReplyAssembler::kMaxChars);
    for (const QByteArray& reply : replies) {
      if (!(arrivedAt < writtenAt) && !slot->isCompleted()) judge(reply);
      arrivedAt = chunkArrival;
    }
    if (pending.isEmpty()) {
      pendingSince.reset();
    } else if (!replies.isEmpty() || !pendingSince) {
      pendingSince = chunkArrival;
    }
  }

  // Judges what came since the write as the runner does: the whole replies together, a command's echo no answer,
  // a bare refusal as the last line the device's refusal.
  void judge(const QByteArray& reply) {
    gathered += QString::fromLatin1(reply);
    // A device that talks on and on keeps only its newest text, as a run's does.
    if (gathered.size() > ReplyAssembler::kMaxChars) gathered.remove(0, gathered.size() - ReplyAssembler::kMaxChars);
    const QString answer = CommandRun::withoutEchoes(gathered, sentForms);
    if (answer.trimmed().isEmpty()) return;
    static const QRegularExpression kLineEnd(QStringLiteral("[\r\n]"));
    const QStringList lines = answer.split(kLineEnd, Qt::SkipEmptyParts);
    const QString last = devicelink::DataConverter::bytesToAscii(lines.last().toLatin1());
    if (ReplyJudge::isRefusal(last)) {
      slot->complete(last);
      return;
    }
    const QString candidate = devicelink::DataConverter::bytesToAscii(gathered.toLatin1());
    const ReplyMatcher::Decision decision = ReplyMatcher::match(candidate, &item, settings.responseMatchingStrictness,
                                                                settings.responseTimeWindow, clock_source::now());
    diag(QStringLiteral("Reply to %1 %2: %3")
             .arg(*item.commandContent, decision.accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"),
                  decision.reason));
    if (decision.accepted) {
      slot->complete(candidate);
    } else if (!unconfirmed) {
      unconfirmed = ReplyJudge::bareText(devicelink::DataConverter::bytesToAscii(answer.toLatin1()));
    }
  }
};
}  // namespace

QList<QByteArray> RestartCommand::wholeReplies(QByteArray& pending, const QByteArray& bytes, qsizetype cap) {
  QList<QByteArray> replies;
  qsizetype start = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '#' && bytes[i] != '\n') continue;
    replies << pending + bytes.sliced(start, i + 1 - start);
    pending.clear();
    start = i + 1;
  }
  pending += bytes.sliced(start);
  if (pending.size() > cap) pending.remove(0, pending.size() - cap);
  return replies;
}

QCoro::Task<RestartCommand::Outcome> RestartCommand::send(CommunicationManager& link, QString command,
                                                          DeviceItemPtr device) {
  QPointer<CommunicationManager> linkRef(&link);
  // Its answer is awaited alone on the link: nothing else is written, nor anybody else's answer due, meanwhile.
  const LinkLease::HoldPtr conversation = co_await link.conversation().take(QStringLiteral("restart"));
  if (!linkRef) co_return Outcome{};
  auto watch = std::make_shared<ReplyWatch>();
  watch->item.commandContent = command;
  watch->item.isNeedResponse = true;
  watch->item.sentTime = clock_source::now();
  const DataCallback listener(watch.get(), "RestartCommand::reply", [watch, linkRef](const QByteArray& bytes) {
    if (linkRef) watch->take(*linkRef, bytes);
  });
  link.addDataListener(listener, kListenerLabel);
  // The prefix and suffix go with the command whatever the model's prefix setting says.
  const std::optional<QString> prefix = device ? device->commandPrefix : std::nullopt;
  const std::optional<QString> suffix = device ? device->commandSuffix : std::nullopt;
  watch->sentForms = {command, prefix.value_or(QString()) + command + suffix.value_or(QString())};
  watch->writtenAt = ChunkArrival::clock::now();
  const bool sent = co_await link.sendCommand(command, prefix, suffix);
  Outcome outcome{sent, std::nullopt, std::nullopt};
  if (sent) {
    co_await ReplySlot::wait(watch->slot, watch->settings.responseTimeWindow * 1000);
    // The start of a reply whose end never came, when it came after the command.
    const bool cutIsAnswer = watch->pendingSince && !(*watch->pendingSince < watch->writtenAt);
    const QString cut =
        cutIsAnswer ? ReplyJudge::bareText(devicelink::DataConverter::bytesToAscii(watch->pending)) : QString();
    if (watch->slot->state() == ReplySlot::State::replied) {
      const ReplyJudge::Verdict verdict = ReplyJudge::analyzeResponse(watch->item, watch->slot->text());
      diag(QStringLiteral("%1 reply judged %2: %3")
               .arg(command, verdict.success ? QStringLiteral("success") : QStringLiteral("failure"), verdict.reason));
      if (!verdict.success) outcome.refusal = ReplyJudge::bareText(watch->slot->text());
    } else if (!watch->unconfirmed && ReplyJudge::isRefusal(cut)) {
      outcome.refusal = cut;
      diag(QStringLiteral("%1 refused by a reply without its end: %2").arg(command, cut));
    } else if (watch->unconfirmed || !cut.isEmpty()) {
      outcome.unconfirmed = watch->unconfirmed.value_or(cut);
      diag(QStringLiteral("%1 not confirmed within %2 s, the device answered: %3")
               .arg(command)
               .arg(watch->settings.responseTimeWindow)
               .arg(*outcome.unconfirmed));
    } else {
      diag(QStringLiteral("No reply to %1 within %2 s: the device is taken to be restarting")
               .arg(command)
               .arg(watch->settings.responseTimeWindow));
    }
  }
  if (linkRef) linkRef->removeDataListener(listener);
  co_return outcome;
}
