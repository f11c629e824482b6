#include "core/device/restart_command.h"

#include <QPointer>
#include <memory>

#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/link/data_converter.h"
#include "core/runner/command_item.h"
#include "core/runner/command_run.h"
#include "core/runner/command_run_settings.h"
#include "core/runner/fragment_join.h"
#include "core/runner/reply_judge.h"
#include "core/runner/reply_matcher.h"
#include "core/runner/reply_slot.h"
#include "core/util/clock.h"

namespace {
const QString kListenerLabel = QStringLiteral("RestartCommand");

// What came in for the command: the first text the run's rules take as its reply.
struct ReplyWatch {
  CommandItem item;
  CommandRunSettings settings = CommandRunSettings::standard();
  std::shared_ptr<ReplySlot> slot = std::make_shared<ReplySlot>();
  ChunkArrival writtenAt;
  QString partial;  // Bluetooth fragments waiting for their "#"

  void take(const CommunicationManager& link, const QByteArray& bytes) {
    if (slot->isCompleted()) return;
    const QString fragment = devicelink::DataConverter::bytesToAscii(bytes);
    if (link.receivedChunkArrival() < writtenAt) return;
    QString candidate = fragment;
    if (link.connectionType() == ConnectionType::bluetooth) {
      fragment_join::Joined joined = fragment_join::add(partial, fragment, CommandRun::kMaxPartialChars);
      partial = joined.kept;
      if (!joined.reply) return;
      candidate = *joined.reply;
    }
    if (ReplyJudge::isRefusal(candidate)) {
      slot->complete(candidate);
      return;
    }
    const ReplyMatcher::Decision decision = ReplyMatcher::match(candidate, &item, settings.responseMatchingStrictness,
                                                                settings.responseTimeWindow, clock_source::now());
    diag(QStringLiteral("Reply to %1 %2: %3")
             .arg(*item.commandContent, decision.accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"),
                  decision.reason));
    if (decision.accepted) slot->complete(candidate);
  }
};
}  // namespace

QCoro::Task<RestartCommand::Outcome> RestartCommand::send(CommunicationManager& link, QString command,
                                                          DeviceItemPtr device) {
  QPointer<CommunicationManager> linkRef(&link);
  auto watch = std::make_shared<ReplyWatch>();
  watch->item.commandContent = command;
  watch->item.isNeedResponse = true;
  watch->item.sentTime = clock_source::now();
  const DataCallback listener(watch.get(), "RestartCommand::reply", [watch, linkRef](const QByteArray& bytes) {
    if (linkRef) watch->take(*linkRef, bytes);
  });
  link.addDataListener(listener, kListenerLabel);
  watch->writtenAt = ChunkArrival::clock::now();
  // The prefix and suffix go with the command whatever the model's prefix setting says.
  const std::optional<QString> prefix = device ? device->commandPrefix : std::nullopt;
  const std::optional<QString> suffix = device ? device->commandSuffix : std::nullopt;
  const bool sent = co_await link.sendCommand(command, prefix, suffix);
  Outcome outcome{sent, std::nullopt};
  if (sent) {
    co_await ReplySlot::wait(watch->slot, watch->settings.responseTimeWindow * 1000);
    if (watch->slot->state() == ReplySlot::State::replied) {
      const ReplyJudge::Verdict verdict = ReplyJudge::analyzeResponse(watch->item, watch->slot->text());
      diag(QStringLiteral("%1 reply judged %2: %3")
               .arg(command, verdict.success ? QStringLiteral("success") : QStringLiteral("failure"), verdict.reason));
      if (!verdict.success) outcome.refusal = ReplyJudge::bareText(watch->slot->text());
    } else {
      diag(QStringLiteral("No reply to %1 within %2 s: the device is taken to be restarting")
               .arg(command)
               .arg(watch->settings.responseTimeWindow));
    }
  }
  if (linkRef) linkRef->removeDataListener(listener);
  co_return outcome;
}
