#include "core/runner/command_run.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include "core/api/language_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_source.h"
#include "core/link/data_converter.h"
#include "core/link/link_guard.h"
#include "core/runner/device_command.h"
#include "core/runner/reply_judge.h"
#include "core/runner/reply_matcher.h"
#include "core/runner/reply_slot.h"
#include "core/runner/run_gate.h"
#include "core/util/clock.h"
#include "core/util/deadline_timer.h"
#include "core/util/reply_window.h"

namespace {
const QString kPartialData = QStringLiteral("partialData");
const QString kExecutionStopped = QStringLiteral("Execution stopped");
const QString kLastResponse = QStringLiteral("_lastResponse");

// Pacing and the settle time after a command without reply are never shorter than set: devices count on them. They
// end on time, and the run goes on inside the timer's own wake-up: a queued resume would add a turn of the event loop
// to every command.
using Pause = DeadlineTimer::Until;
using EndRule = ReplyGroups::EndRule;

QString stateName(CommandRun::State state) {
  switch (state) {
    case CommandRun::State::idle: return QStringLiteral("idle");
    case CommandRun::State::running: return QStringLiteral("running");
    case CommandRun::State::stopping: return QStringLiteral("stopping");
    case CommandRun::State::finished: return QStringLiteral("finished");
  }
  return {};
}

QString describe(const CommandItem& item) {
  return QStringLiteral("name=\"%1\" commandContent=%2")
      .arg(item.name,
           item.commandContent ? QLatin1Char('"') + *item.commandContent + QLatin1Char('"') : QStringLiteral("absent"));
}
}  // namespace

bool CommandRunResult::succeeded() const {
  if (!started || stopped || !error.isEmpty()) return false;
  return std::none_of(items.cbegin(), items.cend(), [](const CommandItem& item) {
    return item.status == CommandStatus::failed || item.status == CommandStatus::timeout;
  });
}

std::shared_ptr<CommandRun> CommandRun::create(QList<CommandItem> items, CommandRunSettings settings, Services services,
                                               bool isBackgroundExecution) {
  return std::make_shared<CommandRun>(Passkey{}, std::move(items), settings, services, isBackgroundExecution);
}

CommandRun::CommandRun(Passkey, QList<CommandItem> items, CommandRunSettings settings, Services services,
                       bool isBackgroundExecution)
    : m_settings(settings.normalized()),
      m_link(services.link),
      m_device(services.device),
      m_language(services.language),
      m_gate(services.gate),
      m_ui(services.ui),
      m_isBackgroundExecution(isBackgroundExecution),
      m_habits(services.gate ? services.gate->deviceHabits() : std::make_shared<DeviceHabits>()) {
  if (!(m_settings == settings)) {
    diag(QStringLiteral("Command run settings out of bounds: ") + json::dump(settings.toJson()) +
         QStringLiteral(", standard values used instead"));
  }
  m_items.reserve(items.size());
  for (const CommandItem& item : items) {
    CommandItem pending = item.withStatus(CommandStatus::pending, QString());
    pending.sentTime.reset();
    pending.name = QStringLiteral("W: ") + pending.commandContent.value_or(QString());
    m_items << pending;
  }
  m_replyEnds.fill(EndRule::none, m_items.size());
  m_result.items = m_items;
  m_result.replyEnds = m_replyEnds;
  m_result.settings = m_settings;
  QObject::connect(&m_quiet, &DeadlineTimer::timeout, &m_quiet, [this] { onQuiet(); });
}

CommandRun::~CommandRun() = default;

bool CommandRun::Awaiter::await_ready() {
  if (!m_run->m_startHeld) m_run->startOnce();
  return m_run->isFinished();
}

void CommandRun::Awaiter::await_suspend(std::coroutine_handle<> waiter) { m_run->m_waiters.push_back(waiter); }

void CommandRun::startOnce() {
  if (m_execution || m_state != State::idle) return;
  m_execution.emplace(execute());
}

void CommandRun::moveTo(State next) {
  diag(QStringLiteral("Command run %1 → %2").arg(stateName(m_state), stateName(next)));
  m_state = next;
}

QString CommandRun::translate(const QString& key) const { return m_language ? m_language->translate(key) : key; }

// The waiters go on from the event loop, never from inside the run's own last steps.
void CommandRun::finish() {
  m_conversation.reset();
  if (m_state == State::finished) return;
  m_result.items = m_items;
  m_result.responseData = responseData();
  m_result.replyEnds = m_replyEnds;
  m_result.settings = m_settings;
  m_result.stopped = m_state == State::stopping;
  moveTo(State::finished);
  for (const std::coroutine_handle<> waiter : std::exchange(m_waiters, {})) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  }
}

QMap<QString, QString> CommandRun::responseData() const {
  QMap<QString, QString> data = m_responseData;
  // Made when asked for: copying it at every piece would cost a device that never sends "#" its whole text each time.
  if (m_link && m_link->connectionType() == ConnectionType::bluetooth && m_assembler.hasUnfinished())
    data.insert(kPartialData, devicelink::DataConverter::bytesToAscii(m_assembler.unfinished().toLatin1()));
  return data;
}

void CommandRun::retire() {
  if (m_state == State::idle) {
    finish();
    return;
  }
  if (m_state != State::running) return;
  moveTo(State::stopping);
  if (m_gate) m_gate->leave(this);
  if (m_pendingReply) m_pendingReply->fail(kExecutionStopped);
  m_pendingReply.reset();
  if (m_replyRest) m_replyRest->fail(kExecutionStopped);
  m_replyRest.reset();
  if (m_settle) m_settle->fail(kExecutionStopped);
  m_settle.reset();
  m_waitingIndex.reset();
  m_isProcessingResponse = false;
  m_recentResponses.clear();
}

QCoro::Task<void> CommandRun::execute() {
  // Held to the end: whoever else lets go of the run, it lives until its last step. Declared first, so it goes last.
  const std::shared_ptr<CommandRun> keep = shared_from_this();
  const bool busy = m_gate && m_gate->isBusy();
  if (!m_gate || busy || m_items.isEmpty() || !m_link) {
    diag(QStringLiteral("Command execution refused: run in progress=%1, commands=%2, device link set=%3%4")
             .arg(busy ? QStringLiteral("true") : QStringLiteral("false"))
             .arg(m_items.size())
             .arg(m_link ? QStringLiteral("true") : QStringLiteral("false"),
                  m_gate ? QString() : QStringLiteral(", made without the runner")));
    finish();
    co_return;
  }
  moveTo(State::running);
  m_result.started = true;
  m_responseData.clear();
  m_assembler.clear();
  m_groups.clear();
  m_sawEnding = false;
  m_streamBreaks = m_link->receivedStreamBreaks();
  m_skipEarlierRest = false;
  m_earlierStart.clear();
  m_currentIndex = 0;
  m_previousUnanswered = false;
  m_recentResponses.clear();
  m_gate->enter(keep);
  diag(QStringLiteral("Command run settings: ") + json::dump(m_settings.toJson()));
  QString error;
  // Nobody else writes to the device, nor is anybody else's answer still due, while the run talks to it.
  if (!m_conversation) m_conversation = co_await m_link->conversation().take(QStringLiteral("command run"));
  if (!m_conversation && m_state == State::running)
    error = QStringLiteral("Device link busy: another exchange with the device did not end");
  try {
    const int last = totalCommands() - 1;
    for (int i = 0; error.isEmpty() && m_state == State::running && i < m_items.size(); ++i) {
      diag(QStringLiteral("═══ Starting command execution [%1/%2] ═══").arg(i).arg(last));
      co_await executeCommand(i);
      // The next command's pause counts from the reply: the steps in between take nothing from the device's rest.
      m_previousEnd = m_replyAcceptedAt.value_or(ChunkArrival::clock::now());
      m_replyAcceptedAt.reset();
      if (m_state != State::running) break;
      m_currentIndex = i + 1;
      if (!m_isBackgroundExecution && m_onStateChanged) {
        const StateCallback report = m_onStateChanged;
        report(m_items, i + 1, totalCommands(), i + 1 == totalCommands());
      }
      diag(QStringLiteral("═══ Command [%1] execution completed ═══").arg(i));
    }
  } catch (...) {
    error = link_guard::currentErrorText();
  }
  // Stopped or retired on the way: it has left the gate and reports nothing more.
  const bool ranToItsEnd = m_state == State::running;
  if (ranToItsEnd) {
    m_gate->leave(this);
    m_waitingIndex.reset();
    m_pendingReply.reset();
    m_recentResponses.clear();
  }
  m_result.error = error;
  if (!error.isEmpty()) {
    diag(QStringLiteral("Command execution error: ") + error);
  } else if (ranToItsEnd) {
    // Still running for the report; a newer run made from its callback retires this one, which then reports no
    // more and ends stopped.
    notifyExecutionCompleted(false);
  }
  finish();
}

// A stopped run has failed, whatever its rows reached: the row being written keeps "running", so the rows alone
// could read as a success. The stop reports that and retires the run, so the command still unwinding in it
// changes nothing afterwards. Its replies go with it.
void CommandRun::stop() {
  if (m_state != State::running) return;
  m_responseData.clear();
  m_assembler.clear();
  m_groups.clear();
  m_quiet.stop();
  m_gate->leave(this);
  if (m_pendingReply && !m_pendingReply->isCompleted() && m_waitingIndex) {
    updateStatus(*m_waitingIndex, CommandStatus::failed, QStringLiteral("Response error: ") + kExecutionStopped);
  }
  // Retired before the report: a run that the report's callback starts is left alone.
  retire();
  notifyExecutionCompleted(true);
}

void CommandRun::updateStatus(int index, CommandStatus status, const QString& text, std::optional<QDateTime> sentTime) {
  if (m_state != State::running || index < 0 || index >= m_items.size()) return;
  m_items[index] = m_items[index].withStatus(status, text, sentTime);
  notifyStateChanged();
}

void CommandRun::notifyStateChanged() {
  if (m_state == State::stopping || !m_onStateChanged || m_isBackgroundExecution) return;
  const StateCallback report = m_onStateChanged;
  report(m_items, m_currentIndex, totalCommands(), m_currentIndex == totalCommands());
}

void CommandRun::notifyExecutionCompleted(bool stopped) {
  if (!m_onComplete) return;
  try {
    const bool failed = stopped || std::any_of(m_items.cbegin(), m_items.cend(), [](const CommandItem& item) {
                          return item.status == CommandStatus::failed || item.status == CommandStatus::timeout;
                        });
    const CompleteCallback onComplete = m_onComplete;
    onComplete(!failed);
    if (m_isBackgroundExecution) {
      diag(QStringLiteral("后台执行") + (failed ? QStringLiteral("部分失败") : QStringLiteral("全部成功")));
    } else if (failed) {
      ToastService::showError(m_ui, translate(QStringLiteral("gui_someCommandsFailedPleaseRetry")));
    } else {
      ToastService::showSuccess(m_ui, translate(QStringLiteral("gui_commandsSentAndExecutedSuccessfully")));
    }
    notifyStateChanged();
  } catch (...) {
    diag(QStringLiteral("Command completion callback error: ") + link_guard::currentErrorText());
  }
}

QCoro::Task<void> CommandRun::executeCommand(int index) {
  const CommandItem item = m_items.value(index);
  const QString content = item.commandContent.value_or(QString());
  if (content.isEmpty()) {
    diag(QStringLiteral("Command content is empty, skipping: ") + describe(item));
    updateStatus(index, CommandStatus::failed, item.refusal.value_or(QStringLiteral("Command content is empty")));
    co_return;
  }
  if (index > 0 && std::exchange(m_previousUnanswered, false)) {
    co_await waitOutLateAnswer();
    if (m_state != State::running) co_return;
  }
  // Stamped before the pause: the matcher's age of the reply includes it.
  updateStatus(index, CommandStatus::running, translate(QStringLiteral("gui_sendingCommand")), clock_source::now());
  if (index > 0) {
    co_await Pause{m_pause, m_previousEnd + std::chrono::milliseconds(m_settings.commandSendInterval)};
    if (m_state != State::running) co_return;
  }
  std::shared_ptr<ReplySlot> slot;
  m_writtenAt = ChunkArrival::clock::now();
  // Whatever came before belongs to no reply of this command, nor does the rest of a reply then still being sent.
  m_earlierStart = m_assembler.unfinished();
  m_skipEarlierRest = !m_earlierStart.isEmpty();
  m_assembler.clear();
  m_quiet.stop();
  m_replyRest.reset();
  // Read once, as a local: a temporary in a co_await expression is a GCC 12 pitfall.
  const DeviceItemPtr device = m_device ? m_device->currentDevice() : nullptr;
  m_groups.setCommands(device_command::sentForms(content, device), item.responseFormat.value_or(QString()),
                       m_link ? m_link->recentlySent() : QStringList(), item.executeFlags.value_or(QStringList()));
  if (item.isNeedResponse) {
    m_waitingIndex = index;
    slot = std::make_shared<ReplySlot>();
    m_pendingReply = slot;
  } else {
    // No reply is awaited, but a refusal that comes in from the write on within its window still fails it.
    m_settleRefusal.reset();
    m_settleIndex = index;
    slot = std::make_shared<ReplySlot>();
    m_settle = slot;
  }
  const bool sent = co_await device_command::send(m_link, device, content);
  if (m_state != State::running) co_return;
  if (!sent) {
    if (m_settle == slot) m_settle.reset();
    if (m_pendingReply == slot) {
      m_pendingReply.reset();
      m_waitingIndex.reset();
    }
    updateStatus(index, CommandStatus::failed,
                 translate(QStringLiteral("gui_sendComandError")) + QStringLiteral(" - Check connection"));
    co_return;
  }
  // Stopped while sending: not waited for; the command keeps its running status.
  if (m_pendingReply == slot) {
    co_await waitForResponse(index, slot);
  } else if (m_settle == slot) {
    co_await awaitNoReplyVerdict(index, slot);
  }
}

// A refusal may come any time within the reply window (a slow device's "ERROR#" 1.5 s late) and, once the next command
// is written, could no longer be told from that one's: the command is done once the device answered or refused it, or
// its window passed, never before the settle time. A device that answers nothing to it costs its whole window.
QCoro::Task<void> CommandRun::awaitNoReplyVerdict(int index, std::shared_ptr<ReplySlot> listen) {
  co_await Pause{m_pause, ChunkArrival::clock::now() + std::chrono::milliseconds(kNoReplySettleMs)};
  const ChunkArrival windowEnd = *m_writtenAt + m_settings.replyWindow();
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(windowEnd - ChunkArrival::clock::now()).count();
  if (m_state == State::running && !listen->isCompleted() && left > 0)
    co_await ReplySlot::wait(listen, static_cast<int>(left));
  if (m_state != State::running) co_return;
  if (m_settle == listen) m_settle.reset();
  if (m_settleRefusal) {
    updateStatus(index, CommandStatus::failed, QStringLiteral("R: ") + *std::exchange(m_settleRefusal, std::nullopt));
  } else {
    updateStatus(index, CommandStatus::success,
                 QStringLiteral("R: ") + translate(QStringLiteral("gui_sendComandSuccessAlredy")));
  }
  if (m_replyRest) co_await awaitReplyRest(index, false);
}

// The previous command got no answer in its window, yet its answer may still be on its way. What comes before the
// next write is dropped (it cannot be that command's reply), so the write waits a grace after the window, and while
// a late answer is still coming, until the device has gone quiet (at most one more window). Bytes the link still
// gathers when the quiet seems to have come may be that answer's first: the quiet is judged again once they are in.
QCoro::Task<void> CommandRun::waitOutLateAnswer() {
  const ChunkArrival from = m_previousEnd + std::chrono::milliseconds(reply_window::scaledMs(kLateAnswerGraceMs));
  const ChunkArrival bound = from + m_settings.replyWindow();
  co_await Pause{m_pause, from};
  const auto running = [this, bound] { return m_state == State::running && ChunkArrival::clock::now() < bound; };
  QuietEnd quiet;
  while (running()) {
    const std::optional<ChunkArrival> look =
        quiet.lookAgainAt(m_link, m_lastReplyArrival, std::chrono::milliseconds(kReplyQuietMs));
    if (!look) break;
    co_await Pause{m_pause, std::min(bound, *look)};
  }
  if (m_lastReplyArrival > m_previousEnd) diag(QStringLiteral("The previous command's late answer was not taken"));
}

QCoro::Task<void> CommandRun::waitForResponse(int index, std::shared_ptr<ReplySlot> slot) {
  co_await ReplySlot::wait(slot, static_cast<int>(m_settings.replyWindow().count()));
  if (m_state != State::running) co_return;
  // Whole lines that came within the window and that no closing line or quiet has ended yet are judged now; a line
  // still cut is not read.
  std::optional<QString> atWindowEnd;
  if (slot->state() == ReplySlot::State::timedOut && m_groups.isOpen()) {
    if (const std::optional<ReplyGroups::Reply> reply = m_groups.end(EndRule::window))
      atWindowEnd = taken(*reply, false);
  }
  switch (slot->state()) {
    case ReplySlot::State::replied: processCommandResponse(index, slot->text()); break;
    case ReplySlot::State::timedOut:
      if (atWindowEnd) {
        processCommandResponse(index, *atWindowEnd);
        break;
      }
      diag(QStringLiteral("Command[%1] response timeout").arg(index));
      m_previousUnanswered = true;
      updateStatus(index, CommandStatus::timeout, translate(QStringLiteral("gui_sendComandReciveTimeout")));
      break;
    case ReplySlot::State::failed:
    case ReplySlot::State::open:
      updateStatus(index, CommandStatus::failed, QStringLiteral("Response error: ") + slot->text());
      break;
  }
  if (m_state != State::running) co_return;
  if (m_pendingReply == slot) m_pendingReply.reset();
  m_waitingIndex.reset();
  if (m_replyRest) co_await awaitReplyRest(index, true);
}

QCoro::Task<void> CommandRun::awaitReplyRest(int index, bool shown) {
  const std::shared_ptr<ReplySlot> rest = m_replyRest;
  const ChunkArrival windowEnd = *m_writtenAt + m_settings.replyWindow();
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(windowEnd - ChunkArrival::clock::now()).count();
  if (left > 0) co_await ReplySlot::wait(rest, static_cast<int>(left));
  if (m_state != State::running || m_replyRest != rest) co_return;
  m_replyRest.reset();
  QString text = rest->text();
  // Still open when the window closed: what came of it within the window is still this command's.
  if (rest->state() == ReplySlot::State::timedOut) {
    const std::optional<ReplyGroups::Reply> reply = m_groups.end(EndRule::window);
    if (!reply) co_return;
    text = devicelink::DataConverter::bytesToAscii(reply->text.toLatin1());
    recordEnd(index, EndRule::window);
  } else if (rest->state() == ReplySlot::State::replied) {
    recordEnd(index, m_restEnd);
  } else {
    co_return;
  }
  m_replyAcceptedAt = ChunkArrival::clock::now();
  diag(QStringLiteral("Command[%1] reply whole: ").arg(index) + text);
  if (!shown) co_return;
  saveResponseData(index, text);
  updateStatus(index, m_items[index].status, QStringLiteral("R: ") + text);
}

void CommandRun::processCommandResponse(int index, const QString& reply) {
  if (m_state != State::running || index < 0 || index >= m_items.size()) return;
  m_isProcessingResponse = true;
  struct Done {
    bool* flag;
    ~Done() { *flag = false; }
  } done{&m_isProcessingResponse};
  // A refusal holds no value: a query's key stays without a reply.
  if (!ReplyJudge::isRefusal(reply)) saveResponseData(index, reply);
  const ReplyJudge::Verdict verdict = ReplyJudge::analyzeResponse(m_items[index], reply);
  diag(QStringLiteral("Command[%1] reply judged %2: %3")
           .arg(index)
           .arg(verdict.success ? QStringLiteral("success") : QStringLiteral("failure"), verdict.reason));
  updateStatus(index, verdict.success ? CommandStatus::success : CommandStatus::failed, QStringLiteral("R: ") + reply);
}

void CommandRun::saveResponseData(int index, const QString& reply) {
  const CommandItem& item = m_items[index];
  if (item.isQueryCommand && item.key && !item.key->isEmpty()) m_responseData.insert(*item.key, reply);
  if (item.commandContent && !item.commandContent->isEmpty()) m_responseData.insert(*item.commandContent, reply);
  m_responseData.insert(kLastResponse, reply);
}

void CommandRun::handleReceivedData(const QByteArray& bytes) {
  if (!m_link || m_isProcessingResponse) return;
  const QString fragment = devicelink::DataConverter::bytesToAscii(bytes);
  diag(QStringLiteral("Received data fragment Hex: ") + devicelink::DataConverter::bytesToHex(bytes));
  diag(QStringLiteral("Received data fragment ASCII: ") + fragment);
  const bool bluetooth = m_link->connectionType() == ConnectionType::bluetooth;
  const ReplyAssembler::Ending ending =
      bluetooth ? ReplyAssembler::Ending::hash : ReplyAssembler::Ending::lineEndOrHash;
  // Pieces from before a lost port or from another device never join these.
  if (m_link->receivedStreamBreaks() != m_streamBreaks || ending != m_assembler.ending()) {
    if (!m_assembler.isEmpty() || m_groups.isOpen())
      diag(QStringLiteral("Received text starts afresh: what was gathered before belongs to another stream"));
    m_streamBreaks = m_link->receivedStreamBreaks();
    m_assembler.setEnding(ending);
    m_assembler.clear();
    m_groups.clear();
    if (m_replyRest) m_replyRest->fail(QStringLiteral("Received text starts afresh"));
    m_earlierStart.clear();
    m_skipEarlierRest = false;
    m_sawEnding = false;
  }
  // A piece still on its way when the command was written (a late answer to an earlier command, of this run or of
  // a page before it) is no part of this command's reply, whatever its text.
  if (m_writtenAt && m_link->receivedChunkArrival() < *m_writtenAt) {
    if (listeningSlot())
      diag(QStringLiteral("⚠️ Ignoring data that came in before the command was written: ") + fragment);
    // Its rest, when it comes after the write, is no part of the reply either: only the end of the piece counts.
    const QString piece = QString::fromLatin1(bytes);
    qsizetype lastEnding = piece.size() - 1;
    while (lastEnding >= 0 && !ReplyAssembler::isEnding(piece[lastEnding], ending)) --lastEnding;
    m_earlierStart = lastEnding >= 0 ? piece.sliced(lastEnding + 1) : m_earlierStart + piece;
    if (m_earlierStart.size() > kMaxPartialChars) m_earlierStart = m_earlierStart.right(kMaxPartialChars);
    m_skipEarlierRest = !m_earlierStart.isEmpty();
    return;
  }
  m_lastArrival = ChunkArrival::clock::now();
  const qsizetype dropped = m_assembler.add(QString::fromLatin1(bytes));
  if (dropped > 0)
    diag(QStringLiteral("Reply without an ending grew beyond %1 bytes: dropped the oldest %2")
             .arg(kMaxPartialChars)
             .arg(dropped));
  if (m_skipEarlierRest) {
    const std::optional<QString> rest = m_assembler.dropThroughFirstEnding();
    if (!rest) return;
    m_skipEarlierRest = false;
    diag(QStringLiteral("⚠️ Ignoring data that came in before the command was written: ") +
         devicelink::DataConverter::bytesToAscii((std::exchange(m_earlierStart, QString()) + *rest).toLatin1()));
  }
  const WholeLines lines = judgeWholeLines(bluetooth);
  if (lines.count > 0) m_sawEnding = true;
  // Talk never moves the quiet that ends a reply, a line of it still on its way neither.
  if (lines.beyondTalk || unfinishedMayAnswer()) m_lastReplyArrival = m_lastArrival;
  // A serial device that sends neither a line end nor "#" has ended its reply once it goes quiet.
  if (!bluetooth && !m_quiet.isActive() && (m_assembler.hasUnfinished() || m_groups.isOpen()))
    m_quiet.startAt(m_lastReplyArrival + std::chrono::milliseconds(kReplyQuietMs));
}

// Each line is looked at once, as it becomes whole; a reply is judged once, when it ends.
CommandRun::WholeLines CommandRun::judgeWholeLines(bool bluetooth) {
  WholeLines seen;
  bool earlyAccepted = false;
  QString acceptedLine;
  // The waiting command and the clock, read once per piece and in UTC: the wall clock's local time, and comparing
  // local times, cost a look at the system's time zone each time.
  std::optional<std::pair<CommandItem, QDateTime>> waiting;
  const QStringList lines = m_assembler.takeLines();
  seen.count = lines.size();
  for (const QString& line : lines) {
    const QString content = line.trimmed();
    if (!content.isEmpty() && !m_groups.isTalk(content)) seen.beyondTalk = true;
    // After an answer taken at its line, a line that neither closes its reply nor is a bare line end nor the device's
    // talk is something else the device says: the answer's reply ended before it, without a closing line.
    if (!bluetooth && !content.isEmpty() && !ReplyJudge::endsReply(content) && !m_groups.isTalk(content)) {
      if (earlyAccepted) {
        earlyAccepted = false;
        takeAtLine(acceptedLine, true);
      } else if (m_replyRest && !m_replyRest->isCompleted()) {
        closesAnswers() = false;
        if (const std::optional<ReplyGroups::Reply> reply = m_groups.end(EndRule::lineFollowed)) ended(*reply, false);
      }
    }
    for (const ReplyGroups::Reply& reply : m_groups.add(line)) ended(reply, std::exchange(earlyAccepted, false));
    if (bluetooth) {
      // A Bluetooth reply is whole at its "#".
      if (const std::optional<ReplyGroups::Reply> reply = m_groups.end(EndRule::frame)) ended(*reply, false);
    } else if (!earlyAccepted && m_groups.openIsAnswer()) {
      if (!waiting && heardIndex()) {
        CommandItem command = m_items[*heardIndex()];
        if (command.sentTime) command.sentTime = command.sentTime->toUTC();
        waiting.emplace(std::move(command), clock_source::now().toUTC());
      }
      earlyAccepted = waiting && isWholeAnswer(line, waiting->first, waiting->second);
      if (earlyAccepted) acceptedLine = line;
    }
  }
  // An answer the line alone shows whole, and a success, is taken now with the closing lines that came with it.
  if (earlyAccepted) takeAtLine(acceptedLine, false);
  return seen;
}

void CommandRun::takeAtLine(const QString& line, bool followed) {
  if (!m_groups.openReply()) return;
  const std::shared_ptr<ReplySlot> slot = listeningSlot();
  const int index = heardIndex().value_or(-1);
  offer(*m_groups.openReply(), true);
  if (!slot || slot->state() != ReplySlot::State::replied || index < 0) return;
  // Something else followed the answer before any closing line: this device sends none after one. Else its reply
  // stays open while its closing line may still be on its way: that line is this command's too, and the next command
  // waits for it.
  if (followed) closesAnswers() = false;
  const EndRule atLine =
      followed ? EndRule::lineFollowed
      : unfinishedMayAnswer()
          ? EndRule::none
          : ReplyGroups::answerEnd(line, m_items[index].responseFormat.value_or(QString()), closesAnswers());
  if (atLine != EndRule::none) {
    m_groups.end(atLine);
    recordEnd(index, atLine);
    return;
  }
  m_replyRest = std::make_shared<ReplySlot>();
}

bool CommandRun::isWholeAnswer(const QString& line, const CommandItem& command, const QDateTime& now) const {
  if (!listeningSlot()) return false;
  const QString text = devicelink::DataConverter::bytesToAscii(line.toLatin1());
  const ReplyMatcher::Decision decision =
      ReplyMatcher::match(text, &command, m_settings.responseMatchingStrictness, m_settings.responseTimeWindow, now);
  return decision.accepted && ReplyJudge::analyzeResponse(command, text).success;
}

void CommandRun::onQuiet() {
  if (m_state != State::running || !m_link) return;
  // Bytes the link still holds may be more of the reply: it ends once they are in, if they were not.
  if (const std::optional<ChunkArrival> look =
          m_quietEnd.lookAgainAt(m_link, m_lastReplyArrival, std::chrono::milliseconds(kReplyQuietMs))) {
    m_quiet.startAt(*look);
    return;
  }
  // Only a device that has not ended a line yet sends its replies without endings; another one's text without its
  // ending is cut.
  if (m_assembler.hasUnfinished() && !m_sawEnding) {
    diag(QStringLiteral("The device went quiet after a reply without an ending: taken as whole"));
    m_assembler.endUnfinished();
    judgeWholeLines(false);
  }
  // An echo opens only the wait for its answer: the quiet after it ends nothing.
  const std::optional<ReplyGroups::Reply>& open = m_groups.openReply();
  if (open && !open->foreign && !open->answered) return;
  if (const std::optional<ReplyGroups::Reply> reply = m_groups.end(EndRule::quiet)) ended(*reply, false, true);
}

std::optional<bool>& CommandRun::closesAnswers() {
  const quint64 stream = m_link ? m_link->receivedStreamBreaks() : m_habits->stream;
  if (std::exchange(m_habits->stream, stream) != stream) m_habits->closesAnswers.reset();
  return m_habits->closesAnswers;
}

std::optional<QString> CommandRun::taken(const ReplyGroups::Reply& reply, bool accepted) {
  const QString candidate = devicelink::DataConverter::bytesToAscii(reply.text.toLatin1());
  if (reply.foreign) {
    diag(QStringLiteral("⚠️ Ignoring another command's reply (%1): ").arg(reply.owner) + candidate);
    return std::nullopt;
  }
  if (!reply.answered) return std::nullopt;
  // A refusal is the device's last word: a bare "ERROR" or "FAIL" line after an echo or a report of its own too.
  // One that follows an answer already taken at its line is no part of it, however the pieces came.
  if (!accepted && ReplyJudge::isRefusal(reply.lastLine)) {
    diag(QStringLiteral("⛔ Refusal notification: ") + candidate);
    recordEnd(heardIndex().value_or(-1), reply.endedBy);
    return candidate;
  }
  if (accepted) {
    addToRecentResponses(candidate.trimmed());
  } else if (!isValidResponseForCurrentCommand(candidate)) {
    // Dropped whole: the lines that follow are another reply.
    diag(QStringLiteral("⚠️ Ignoring irrelevant data: ") + candidate +
         QStringLiteral(" (may be device active reporting)"));
    return std::nullopt;
  }
  // A command without reply opened no reply slot: its answer only ends its wait for a refusal.
  const QString said =
      m_waitingIndex ? QStringLiteral("✅ Valid response notification: ") : QStringLiteral("Answered: ");
  diag(said + candidate);
  recordEnd(heardIndex().value_or(-1), reply.endedBy);
  return candidate;
}

void CommandRun::ended(const ReplyGroups::Reply& reply, bool accepted, bool byQuiet) {
  // An answer line followed by its closing line: this device closes its answers.
  if (reply.closed && reply.answerLines > 1) closesAnswers() = true;
  if (m_replyRest && !m_replyRest->isCompleted()) {
    // An answer whose reply the quiet ended: this device sends no closing line after one.
    if (byQuiet) closesAnswers() = false;
    m_restEnd = reply.endedBy;
    m_replyRest->complete(devicelink::DataConverter::bytesToAscii(reply.text.toLatin1()));
    return;
  }
  offer(reply, accepted);
}

void CommandRun::offer(const ReplyGroups::Reply& reply, bool accepted) {
  const std::shared_ptr<ReplySlot> slot = listeningSlot();
  if (!slot) return;
  const std::optional<QString> candidate = taken(reply, accepted);
  if (!candidate) return;
  if (slot == m_settle) {
    if (!accepted && ReplyJudge::isRefusal(reply.lastLine)) m_settleRefusal = *candidate;
    m_settle->complete(*candidate);
    return;
  }
  m_replyAcceptedAt = ChunkArrival::clock::now();
  m_pendingReply->complete(*candidate);
}

bool CommandRun::isValidResponseForCurrentCommand(const QString& candidate) {
  const std::optional<int> heard = heardIndex();
  const CommandItem* command = heard && *heard >= 0 && *heard < m_items.size() ? &m_items[*heard] : nullptr;
  const ReplyMatcher::Decision decision = ReplyMatcher::match(candidate, command, m_settings.responseMatchingStrictness,
                                                              m_settings.responseTimeWindow, clock_source::now());
  diag(QStringLiteral("Reply match %1: %2")
           .arg(decision.accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"), decision.reason));
  if (decision.accepted) addToRecentResponses(candidate.trimmed());
  return decision.accepted;
}

void CommandRun::addToRecentResponses(const QString& reply) {
  m_recentResponses.append(reply);
  while (m_recentResponses.size() > kMaxRecentResponses) m_recentResponses.removeFirst();
}

void CommandRun::recordEnd(int index, EndRule rule) {
  if (index < 0 || index >= m_replyEnds.size()) return;
  m_replyEnds[index] = rule;
  if (rule != EndRule::none)
    diag(QStringLiteral("Command[%1] reply ended by ").arg(index) + ReplyGroups::endRuleName(rule));
}

bool CommandRun::unfinishedMayAnswer() const {
  // A device that has ended no line yet sends its replies without endings: all it sends may be one.
  return m_assembler.hasUnfinished() && (!m_sawEnding || m_groups.mayBeAnswer(m_assembler.unfinished()));
}
