#include "core/device/restart_command.h"

#include <QPointer>
#include <memory>

#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/link/data_converter.h"
#include "core/runner/command_item.h"
#include "core/runner/command_run_settings.h"
#include "core/runner/reply_assembler.h"
#include "core/runner/reply_groups.h"
#include "core/runner/reply_judge.h"
#include "core/runner/reply_matcher.h"
#include "core/runner/reply_slot.h"
#include "core/util/clock.h"
#include "core/util/reply_window.h"

namespace {
const QString kListenerLabel = QStringLiteral("RestartCommand");

// What came in for the command: its replies since the write, each judged once it has ended, as a run judges them
// (another command's reply, such as a late answer to a wake-up, is no answer to this one); the first answer the
// rules neither take nor refuse.
struct ReplyWatch {
  CommandItem item;
  CommandRunSettings settings = CommandRunSettings::standard();
  std::shared_ptr<ReplySlot> slot = std::make_shared<ReplySlot>();
  ChunkArrival writtenAt;
  ReplyGroups groups;
  QByteArray pending;  // the start of a reply whose end has not come yet
  std::optional<ChunkArrival> pendingSince;
  // The reply taken as the command's answer (accepted, or a refusal).
  std::optional<QString> answer;
  std::optional<QString> unconfirmed;
  quint64 streamBreaks = 0;

  void settle(const QString& text) {
    answer = text;
    slot->complete(text);
  }

  void take(const CommunicationManager& link, const QByteArray& bytes) {
    if (answer) return;
    // Pieces from before a lost port never join those after it.
    if (link.receivedStreamBreaks() != streamBreaks) {
      streamBreaks = link.receivedStreamBreaks();
      pending.clear();
      pendingSince.reset();
      groups.clear();
    }
    const ChunkArrival chunkArrival = link.receivedChunkArrival();
    // A reply came in when its first piece did.
    ChunkArrival arrivedAt = pendingSince.value_or(chunkArrival);
    const QList<QByteArray> replies = RestartCommand::wholeReplies(pending, bytes, ReplyAssembler::kMaxChars);
    for (const QByteArray& reply : replies) {
      if (!(arrivedAt < writtenAt) && !answer) add(QString::fromLatin1(reply));
      arrivedAt = chunkArrival;
    }
    if (pending.isEmpty()) {
      pendingSince.reset();
    } else if (!replies.isEmpty() || !pendingSince) {
      pendingSince = chunkArrival;
    }
  }

  void add(const QString& line) {
    // A line that answers no command is the device's talk to a run, but whatever the device says to its restart
    // instead of an answer tells that it did not restart: shown as its answer, never counted down.
    const QString content = line.trimmed();
    if (!unconfirmed && groups.isTalk(content))
      unconfirmed = ReplyJudge::bareText(devicelink::DataConverter::bytesToAscii(content.toLatin1()));
    for (const ReplyGroups::Reply& reply : groups.add(line)) judge(reply);
    if (answer || !groups.openIsAnswer()) return;
    // A line that on its own is an accepted success needs no closing line.
    const QString text = devicelink::DataConverter::bytesToAscii(line.toLatin1());
    const ReplyMatcher::Decision decision = ReplyMatcher::match(text, &item, settings.responseMatchingStrictness,
                                                                settings.responseTimeWindow, clock_source::now());
    if (decision.accepted && ReplyJudge::analyzeResponse(item, text).success) {
      if (const std::optional<ReplyGroups::Reply> reply = groups.end()) judge(*reply);
    }
  }

  // The window has ended: whole lines not yet ended as a reply are judged as they stand.
  void endWindow() {
    if (answer) return;
    if (const std::optional<ReplyGroups::Reply> reply = groups.end()) judge(*reply);
  }

  // A command's echo is no answer; a bare refusal as the last line is the device's refusal.
  void judge(const ReplyGroups::Reply& reply) {
    const QString candidate = devicelink::DataConverter::bytesToAscii(reply.text.toLatin1());
    if (reply.foreign) {
      diag(QStringLiteral("Reply to %1 ignored, another command's (%2): %3")
               .arg(*item.commandContent, reply.owner, candidate));
      return;
    }
    if (!reply.answered || answer) return;
    if (ReplyJudge::isRefusal(reply.lastLine)) {
      settle(devicelink::DataConverter::bytesToAscii(reply.lastLine.toLatin1()));
      return;
    }
    const ReplyMatcher::Decision decision = ReplyMatcher::match(candidate, &item, settings.responseMatchingStrictness,
                                                                settings.responseTimeWindow, clock_source::now());
    diag(QStringLiteral("Reply to %1 %2: %3")
             .arg(*item.commandContent, decision.accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"),
                  decision.reason));
    if (decision.accepted) {
      settle(candidate);
    } else if (!unconfirmed) {
      unconfirmed =
          ReplyJudge::bareText(devicelink::DataConverter::bytesToAscii(reply.text.mid(reply.answerAt).toLatin1()));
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
  if (!conversation) {
    diag(command + QStringLiteral(" not sent: the device link stayed busy"));
    co_return Outcome{false, true, std::nullopt, std::nullopt};
  }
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
  watch->groups.setCommands({command, prefix.value_or(QString()) + command + suffix.value_or(QString())}, QString(),
                            link.recentlySent());
  watch->streamBreaks = link.receivedStreamBreaks();
  watch->writtenAt = ChunkArrival::clock::now();
  const bool sent = co_await link.sendCommand(command, prefix, suffix);
  Outcome outcome{sent, false, std::nullopt, std::nullopt};
  if (sent) {
    co_await ReplySlot::wait(watch->slot, reply_window::scaledMs(watch->settings.responseTimeWindow * 1000));
    watch->endWindow();
    // The start of a reply whose end never came, when it came after the command.
    const bool cutIsAnswer = watch->pendingSince && !(*watch->pendingSince < watch->writtenAt);
    const QString cut =
        cutIsAnswer ? ReplyJudge::bareText(devicelink::DataConverter::bytesToAscii(watch->pending)) : QString();
    if (watch->answer) {
      const ReplyJudge::Verdict verdict = ReplyJudge::analyzeResponse(watch->item, *watch->answer);
      diag(QStringLiteral("%1 reply judged %2: %3")
               .arg(command, verdict.success ? QStringLiteral("success") : QStringLiteral("failure"), verdict.reason));
      if (!verdict.success) outcome.refusal = ReplyJudge::bareText(*watch->answer);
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
