#pragma once
#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/link/link_callback.h"
#include "core/link/link_lease.h"
#include "core/runner/command_item.h"
#include "core/runner/command_run_settings.h"
#include "core/runner/quiet_end.h"
#include "core/runner/reply_assembler.h"
#include "core/runner/reply_groups.h"
#include "core/runner/reply_slot.h"
#include "core/runner/run_gate.h"
#include "core/util/deadline_timer.h"

class CommunicationManager;
class CoreUi;
class CurrentDeviceSource;
class LanguageProvider;

// What a run came to.
struct CommandRunResult {
  // Every command with its status and status line, in run order.
  QList<CommandItem> items;
  // The replies by query key, by command text and under "_lastResponse" (on a Bluetooth link possibly a
  // "partialData" entry: fragments still waiting for their "#"). Empty for a stopped run.
  QMap<QString, QString> responseData;
  // Per command, which rule ended the reply it took (none: it took no reply).
  QList<ReplyGroups::EndRule> replyEnds;
  CommandRunSettings settings;
  // False: refused before its first command (another run in progress, no commands, no device link, or ended
  // before it was started).
  bool started = false;
  // Ended by a stop, or by a newer run taking its place, before its last command.
  bool stopped = false;
  // The error that cut it short.
  QString error;

  // Started, ran to its end, and no command failed or timed out.
  bool succeeded() const;
};

// One run of commands: sends them one after the other over the device link, waits for each reply, lets the
// matcher decide whether a received text is that reply and the judge whether it means success, and keeps one
// status line per command. It holds its own commands, settings, replies and reports, so runs back to back never
// share anything; the gate (the runner, CommandExecutionController) lets one run go at a time and hands it the
// link's data. Its settings are fixed when it is made.
//
// A run starts when it is first awaited (`co_await *run`), or through start() when its owner holds the start back
// (a dialog starts its run once it is on screen); every waiter gets its result once it has ended. A run that is
// retired (stopped, or replaced by a newer run) reports nothing more while it unwinds, and one retired before it
// started never starts.
class CommandRun : public std::enable_shared_from_this<CommandRun> {
  struct Passkey {};

 public:
  // idle: made, not started; running: sending its commands; stopping: stopped or retired while it ran, its last
  // steps unwinding without effect; finished: its result is complete. A run only moves forward through these.
  enum class State { idle, running, stopping, finished };

  // (items, completed count, total, isCompleted)
  using StateCallback = std::function<void(const QList<CommandItem>&, int, int, bool)>;
  using CompleteCallback = std::function<void(bool)>;

  struct Services {
    CommunicationManager* link = nullptr;
    CurrentDeviceSource* device = nullptr;
    LanguageProvider* language = nullptr;
    RunGate* gate = nullptr;
    // The window's screen, which shows the run's closing toast.
    CoreUi* ui = nullptr;
  };

  // A command without reply is done this long after its write at the earliest; until its reply window has passed it
  // still fails on a refusal, unless the device has answered it before.
  static constexpr int kNoReplySettleMs = 200;
  // A serial device that has sent nothing for this long has ended its reply, whatever it ended it with: a device
  // without line ends or "#" is answered, and the lines of a reply without a closing OK are judged together. Longer
  // than the gaps between the pieces of one reply.
  static constexpr int kReplyQuietMs = 500;
  // After a command got no answer in its window, the next one is written this much later at the earliest: a late
  // bare "OK" is never taken as the next command's.
  static constexpr int kLateAnswerGraceMs = 1500;
  // The Bluetooth join buffer of a device that never sends "#" stops growing here.
  static constexpr qsizetype kMaxPartialChars = ReplyAssembler::kMaxChars;
  static constexpr int kMaxRecentResponses = 10;

  // The items start pending with an empty status line and are titled "W: " + their command, whatever name they
  // were handed with.
  // Settings outside their bounds fall back to the standard values.
  static std::shared_ptr<CommandRun> create(QList<CommandItem> items, CommandRunSettings settings, Services services,
                                            bool isBackgroundExecution = false);
  CommandRun(Passkey, QList<CommandItem> items, CommandRunSettings settings, Services services,
             bool isBackgroundExecution);
  ~CommandRun();
  CommandRun(const CommandRun&) = delete;
  CommandRun& operator=(const CommandRun&) = delete;

  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<CommandRun> run) : m_run(std::move(run)) {}
    bool await_ready();
    void await_suspend(std::coroutine_handle<> waiter);
    CommandRunResult await_resume() const { return m_run->m_result; }

   private:
    std::shared_ptr<CommandRun> m_run;
  };
  // Starts the run the first time (unless its start is held back); completes once it has ended (at once when it
  // has already).
  Awaiter operator co_await() { return Awaiter(shared_from_this()); }
  // From here on only start() starts the run; waiters wait for it.
  void holdStart() { m_startHeld = true; }
  void start() { startOnce(); }
  // The link's conversation its caller holds (the wake-ups before it): the run goes on in it instead of waiting for
  // the link, and lets go of it when it ends. Without one the run takes the link in turn when it starts.
  void continueConversation(LinkLease::HoldPtr hold) { m_conversation = std::move(hold); }

  // Told every status change (not for a background run); set before the run starts.
  void setOnStateChanged(StateCallback callback) { m_onStateChanged = std::move(callback); }
  // Told once the run has ended: true when no command failed or timed out.
  void setOnComplete(CompleteCallback callback) { m_onComplete = std::move(callback); }

  // Ends the run in progress: the reply awaited fails with "Execution stopped", no further command is sent, the
  // run reports failure. The command being sent finishes its own steps.
  void stop();
  // From here on the run belongs to nobody: it reports nothing more, and when it has not started it never will.
  void retire();
  // A chunk of received bytes (the runner's data listener passes them on).
  void handleReceivedData(const QByteArray& bytes);

  const QList<CommandItem>& items() const { return m_items; }
  const CommandRunSettings& settings() const { return m_settings; }
  int currentIndex() const { return m_currentIndex; }
  int totalCommands() const { return static_cast<int>(m_items.size()); }
  State state() const { return m_state; }
  bool isExecuting() const { return m_state == State::running; }
  bool isFinished() const { return m_state == State::finished; }
  bool isBackgroundExecution() const { return m_isBackgroundExecution; }
  bool isProcessingResponse() const { return m_isProcessingResponse; }
  std::optional<int> waitingIndex() const { return m_waitingIndex; }
  const QStringList& recentResponses() const { return m_recentResponses; }
  // With the unfinished rest of a Bluetooth reply as "partialData".
  QMap<QString, QString> responseData() const;
  CommunicationManager* communicationManager() const { return m_link; }
  // What the run came to (complete once isFinished).
  const CommandRunResult& result() const { return m_result; }

 private:
  void startOnce();
  void moveTo(State next);
  QCoro::Task<void> execute();
  void finish();
  QString translate(const QString& key) const;
  void updateStatus(int index, CommandStatus status, const QString& text,
                    std::optional<QDateTime> sentTime = std::nullopt);
  void notifyStateChanged();
  // A stopped run counts as failed.
  void notifyExecutionCompleted(bool stopped);
  QCoro::Task<void> executeCommand(int index);
  QCoro::Task<void> waitOutLateAnswer();
  QCoro::Task<void> waitForResponse(int index, std::shared_ptr<ReplySlot> slot);
  // A command without reply: listens until the device answered or refused it, or its window has passed.
  QCoro::Task<void> awaitNoReplyVerdict(int index, std::shared_ptr<ReplySlot> listen);
  // The slot of the command whose answer the run listens for (awaited, or a refusal of one without reply), while open.
  std::shared_ptr<ReplySlot> listeningSlot() const {
    if (m_pendingReply && !m_pendingReply->isCompleted()) return m_pendingReply;
    if (m_settle && !m_settle->isCompleted()) return m_settle;
    return nullptr;
  }
  std::optional<int> heardIndex() const {
    if (m_waitingIndex) return m_waitingIndex;
    if (m_settle && m_settleIndex >= 0 && m_settleIndex < m_items.size()) return m_settleIndex;
    return std::nullopt;
  }
  // The device's habit on the current stream (forgotten when the stream broke).
  std::optional<bool>& closesAnswers();
  void processCommandResponse(int index, const QString& reply);
  void saveResponseData(int index, const QString& reply);
  bool isValidResponseForCurrentCommand(const QString& candidate);
  // Sorts the lines that became whole into replies and offers each reply that ended to the waiting command.
  struct WholeLines {
    qsizetype count = 0;
    // One of them was more than the device's own talk.
    bool beyondTalk = false;
  };
  WholeLines judgeWholeLines(bool bluetooth);
  // The line alone is an answer the waiting command takes, and a success: its reply needs no closing line.
  bool isWholeAnswer(const QString& line, const CommandItem& command, const QDateTime& now) const;
  void onQuiet();
  // The answer at line was accepted on its own: taken now, with its reply ended there unless more of it may come.
  // followed: another line came after it.
  void takeAtLine(const QString& line, bool followed);
  // The reply's text (masked) when the waiting command takes it: its own, a refusal, or one the matcher accepts
  // (accepted: the matcher already did).
  std::optional<QString> taken(const ReplyGroups::Reply& reply, bool accepted);
  void offer(const ReplyGroups::Reply& reply, bool accepted);
  // A reply has ended (byQuiet: the device went quiet): the rest of the reply taken early, or else offered to the
  // waiting command.
  void ended(const ReplyGroups::Reply& reply, bool accepted, bool byQuiet = false);
  // After an answer taken at its line: waits, within the command's window, until the rest of that reply (its
  // closing line) has come or the device has gone quiet, and shows it in the command's row.
  QCoro::Task<void> awaitReplyRest(int index, bool shown);
  void addToRecentResponses(const QString& reply);
  void recordEnd(int index, ReplyGroups::EndRule rule);
  // What follows the last ending may still become a line that answers (more than the device's talk).
  bool unfinishedMayAnswer() const;

  QList<CommandItem> m_items;
  CommandRunSettings m_settings;
  CommunicationManager* m_link = nullptr;
  QPointer<CurrentDeviceSource> m_device;
  QPointer<LanguageProvider> m_language;
  RunGate* m_gate = nullptr;
  CoreUi* m_ui = nullptr;
  bool m_isBackgroundExecution = false;
  bool m_startHeld = false;
  StateCallback m_onStateChanged;
  CompleteCallback m_onComplete;

  int m_currentIndex = 0;
  State m_state = State::idle;
  QMap<QString, QString> m_responseData;
  bool m_isProcessingResponse = false;
  std::optional<int> m_waitingIndex;
  std::shared_ptr<ReplySlot> m_pendingReply;
  // Set when an answer was taken at its line while its reply was still open: completed with the whole reply once it
  // ends. The next command is written only then, so the rest (its closing OK) is never taken as the next answer.
  std::shared_ptr<ReplySlot> m_replyRest;
  // When the command whose reply is awaited began to be written: what came in before cannot be its reply.
  std::optional<ChunkArrival> m_writtenAt;
  // While a command without reply listens for a refusal: its slot (completed by its answer or refusal) and index,
  // and the bare refusal that came in, if any.
  std::shared_ptr<ReplySlot> m_settle;
  int m_settleIndex = -1;
  std::optional<QString> m_settleRefusal;
  // When the reply of the command in flight was accepted, and when the previous command's step ended (its reply, or
  // the end of its wait): the next command's pause counts from there.
  std::optional<ChunkArrival> m_replyAcceptedAt;
  ChunkArrival m_previousEnd;
  // The previous command's window ended without any answer.
  bool m_previousUnanswered = false;
  // What the device has sent since the command in flight was written, put together into whole replies.
  ReplyAssembler m_assembler;
  // Those whole lines sorted into replies, each the answer of one command.
  ReplyGroups m_groups;
  // Per command, the rule that ended the reply it took; and the rule that ended the rest of a reply taken at its line.
  QList<ReplyGroups::EndRule> m_replyEnds;
  ReplyGroups::EndRule m_restEnd = ReplyGroups::EndRule::none;
  // When the last piece came in, and the timer that ends a reply once the device has gone quiet after it.
  ChunkArrival m_lastArrival;
  // When the last piece came in that was not only the device's own talk: its talk never holds a write.
  ChunkArrival m_lastReplyArrival;
  DeadlineTimer m_quiet;
  // When the quiet ends the open reply.
  QuietEnd m_quietEnd;
  // The link's count of breaks in what the device sends, as last seen.
  quint64 m_streamBreaks = 0;
  // The device has ended a line (CR, LF or "#") since this stream began: it ends its replies.
  bool m_sawEnding = false;
  // A reply was still being sent when the command in flight was written: what comes up to its ending (a line end,
  // or a Bluetooth "#") is that earlier reply's rest.
  bool m_skipEarlierRest = false;
  // What of that earlier reply came in before the write, for the log line.
  QString m_earlierStart;
  QStringList m_recentResponses;
  std::shared_ptr<DeviceHabits> m_habits;
  // The pauses between commands; it outlives every pause, since the run lives until its last step.
  DeadlineTimer m_pause;

  // The run's hold of the link from its start (or handed to it) until it has ended.
  LinkLease::HoldPtr m_conversation;
  std::optional<QCoro::Task<void>> m_execution;
  std::vector<std::coroutine_handle<>> m_waiters;
  CommandRunResult m_result;
};
