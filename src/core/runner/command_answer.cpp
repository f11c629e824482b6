#include "core/runner/command_answer.h"

#include <QSet>
#include <algorithm>
#include <chrono>
#include <optional>

#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/link/data_converter.h"
#include "core/runner/quiet_end.h"
#include "core/runner/reply_assembler.h"
#include "core/runner/reply_groups.h"
#include "core/runner/reply_judge.h"
#include "core/util/clock.h"
#include "core/util/deadline_timer.h"
#include "core/util/pause.h"

namespace {
using Clock = std::chrono::steady_clock;
// How often a waiter looks again at least (scaled: only the look's pace, not the device's time).
constexpr int kLookMs = 20;
constexpr std::chrono::milliseconds kQuiet{CommandAnswer::kQuietMs};
// Longer than any command name or answer key.
constexpr qsizetype kHeadChars = 64;

// The key a line of the answer begins with, as ReplyGroups reads a line's first word: "IMEI:" → "imei", a line of
// one word ("OK", "GPSON") → that word.
QString keyOf(const QString& beginning) { return ReplyGroups::lineStart(beginning).word; }

// A keyed line that ends in its verdict: "GPSON OK", "CHECK:OK", "LOG,1 ERROR".
bool endsInVerdict(const QString& bare) {
  for (const QLatin1String word : {QLatin1String("OK"), QLatin1String("ERROR"), QLatin1String("FAIL")}) {
    if (bare.endsWith(word, Qt::CaseInsensitive)) return true;
  }
  return false;
}
}  // namespace

struct CommandAnswer::Heard {
  QPointer<CommunicationManager> link;
  // The command's echo forms (ReplyGroups::echoForm) and the keys its answer's lines begin with.
  QSet<QString> echoes;
  QSet<QString> keys;
  ReplyAssembler assembler;
  std::optional<ChunkArrival> writtenAt;
  // The link's received stream when the command was written: once it starts afresh nothing more of the answer comes.
  quint64 stream = 0;
  QStringList lines;
  std::optional<Clock::time_point> lastBytesAt;
  // The last line of the answer (or text of it still on its way) came then: the quiet counts from it.
  std::optional<Clock::time_point> lastAnswerAt;
  bool answered = false;
  bool closed = false;
  int windowMs = kWindowMs;
  // When the quiet ends the answer, and when it ends text without a line end.
  QuietEnd answerQuiet;
  QuietEnd unfinishedQuiet;
  std::optional<ChunkArrival> answerLook;
  std::optional<ChunkArrival> unfinishedLook;

  void take(const CommunicationManager& link, const QByteArray& bytes) {
    if (!writtenAt || closed || link.receivedChunkArrival() < *writtenAt) return;
    assembler.setEnding(link.connectionType() == ConnectionType::bluetooth ? ReplyAssembler::Ending::hash
                                                                           : ReplyAssembler::Ending::lineEndOrHash);
    assembler.add(QString::fromLatin1(bytes));
    const Clock::time_point now = Clock::now();
    lastBytesAt = now;
    for (const QString& line : assembler.takeReplies()) judge(line, now);
    // The rest of a line begun after the answer: it may be the answer's own.
    if (answered && assembler.hasUnfinished() && mayBeAnswer(assembler.unfinished())) lastAnswerAt = now;
  }

  // A line still on its way may be more of the answer while its start can still become an answer's line: its key or
  // a closing word. A line of talk that the link's chunks cut ("$GPRMC,1" of a device flooding its reports) is not.
  // Only the line's head is read (a key is short), so a long line costs no more each time a piece of it comes.
  bool mayBeAnswer(const QString& unfinished) const {
    const ReplyGroups::LineStart start = ReplyGroups::lineStart(ReplyJudge::bareText(unfinished.left(kHeadChars)));
    const auto could = [&start](const QString& name) {
      return start.whole ? name == start.word : name.startsWith(start.word);
    };
    return start.word.isEmpty() || std::any_of(keys.cbegin(), keys.cend(), could) || could(QStringLiteral("ok")) ||
           could(QStringLiteral("error")) || could(QStringLiteral("fail"));
  }

  void judge(const QString& line, Clock::time_point at) {
    if (closed) return;
    const QString bare = ReplyJudge::bareText(devicelink::DataConverter::bytesToAscii(line.toLatin1()));
    if (bare.isEmpty() || echoes.contains(ReplyGroups::echoForm(line))) return;
    const QString key = keyOf(bare);
    // A refusal may name what it refuses ("ERROR:GPSON"): it answers whatever waits, as a bare one does.
    const bool refusal = key == QLatin1String("error") || key == QLatin1String("fail");
    const bool keyed = !refusal && keys.contains(key);
    if (!keyed && !refusal && !ReplyJudge::endsReply(bare)) return;  // the device's own talk
    lines << line;
    answered = true;
    lastAnswerAt = at;
    if (!keyed || endsInVerdict(bare)) closed = true;
  }

  // A device without line ends has gone quiet: what it sent last is a whole line.
  void settle() {
    unfinishedLook.reset();
    if (closed || !assembler.hasUnfinished() || !lastBytesAt) return;
    unfinishedLook = unfinishedQuiet.lookAgainAt(link, *lastBytesAt, kQuiet);
    if (unfinishedLook) return;
    const QString rest = assembler.unfinished().trimmed();
    assembler.clear();
    judge(rest, *lastBytesAt);
    // A device that frames nothing (a Bluetooth reply without its "#") runs its lines together ("GPSONOK"): one
    // that ends in its verdict has answered.
    const QString bare = ReplyJudge::bareText(devicelink::DataConverter::bytesToAscii(rest.toLatin1()));
    if (!closed && endsInVerdict(bare)) {
      lines << rest;
      answered = true;
      closed = true;
    }
  }

  bool over() {
    settle();
    answerLook.reset();
    if (closed || windowPassed() || !link || link->receivedStreamBreaks() != stream) return true;
    if (!answered || !lastAnswerAt) return false;
    answerLook = answerQuiet.lookAgainAt(link, *lastAnswerAt, kQuiet);
    return !answerLook;
  }
  bool windowPassed() const { return writtenAt && Clock::now() >= windowEnd(); }
  Clock::time_point windowEnd() const { return *writtenAt + std::chrono::milliseconds(windowMs); }

  // After over() said no: when it may next say otherwise without a byte coming in (the quiet is judged the moment
  // it is reached), at least every look.
  Clock::time_point nextLook() const {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = std::min(windowEnd(), now + std::chrono::milliseconds(clock_source::scaledMs(kLookMs)));
    for (const std::optional<Clock::time_point>& look : {answerLook, unfinishedLook}) {
      if (look) next = std::min(next, *look);
    }
    // Always a wait: bytes come in only from the event loop.
    return std::max(next, now + std::chrono::milliseconds(1));
  }
};

CommandAnswer::CommandAnswer(CommunicationManager& link, QStringList sentForms, const QString& label,
                             const QStringList& answerKeys)
    : m_link(&link), m_heard(std::make_shared<Heard>()) {
  m_heard->link = &link;
  for (const QString& form : sentForms) {
    if (!ReplyGroups::echoForm(form).isEmpty()) m_heard->echoes.insert(ReplyGroups::echoForm(form));
  }
  // Named by its bare text: a prefix in the form it goes out in is no name ("*QS,GPSON#" is not "*qs").
  if (!sentForms.isEmpty() && !ReplyGroups::commandWord(sentForms.first()).isEmpty())
    m_heard->keys.insert(ReplyGroups::commandWord(sentForms.first()));
  for (const QString& key : answerKeys) {
    if (!keyOf(key).isEmpty()) m_heard->keys.insert(keyOf(key));
  }
  const std::shared_ptr<Heard> heard = m_heard;
  QPointer<CommunicationManager> linkRef(&link);
  m_listener = DataCallback(heard.get(), "CommandAnswer::take", [heard, linkRef](const QByteArray& bytes) {
    if (linkRef) heard->take(*linkRef, bytes);
  });
  link.addDataListener(m_listener, label);
}

CommandAnswer::~CommandAnswer() {
  if (m_link) m_link->removeDataListener(m_listener);
}

void CommandAnswer::written(int windowMs) {
  m_heard->windowMs = windowMs;
  m_heard->writtenAt = ChunkArrival::clock::now();
  m_heard->stream = m_link ? m_link->receivedStreamBreaks() : 0;
  m_heard->assembler.clear();
  m_heard->lines.clear();
  m_heard->lastBytesAt.reset();
  m_heard->lastAnswerAt.reset();
  m_heard->answered = false;
  m_heard->closed = false;
}

bool CommandAnswer::isOver() const { return !m_heard->writtenAt || m_heard->over(); }

QStringList CommandAnswer::lines() const { return m_heard->lines; }

QCoro::Task<bool> CommandAnswer::wait() {
  const std::shared_ptr<Heard> heard = m_heard;
  if (!heard->writtenAt) co_return false;
  DeadlineTimer look;
  while (!heard->over()) co_await DeadlineTimer::Until{look, heard->nextLook()};
  co_return heard->answered;
}

namespace {
// Nothing more of an answer comes over a link that closed (one that started its received stream afresh ended its
// answers already).
QCoro::Task<void> waitThenLetGo(QPointer<CommunicationManager> link,
                                std::vector<std::shared_ptr<CommandAnswer>> answers, LinkLease::HoldPtr hold) {
  for (const std::shared_ptr<CommandAnswer>& answer : answers) {
    while (link && link->isConnected() && !answer->isOver()) co_await clock_source::pause(kLookMs);
  }
  diag(QStringLiteral("The answers due when their conversation's owner left are over: the device link is handed on"));
  hold->release();
}
}  // namespace

void CommandAnswer::releaseWhenOver(std::vector<std::shared_ptr<CommandAnswer>> answers, LinkLease::HoldPtr hold) {
  if (!hold) return;
  std::erase_if(answers, [](const std::shared_ptr<CommandAnswer>& answer) { return !answer || answer->isOver(); });
  CommunicationManager* link = answers.empty() ? nullptr : answers.front()->m_link.data();
  // Released, not only dropped: whoever else still refers to the hold (a cycle's suspended frame) keeps nothing.
  if (!link || !link->isConnected()) {
    hold->release();
    return;
  }
  diag(QStringLiteral("The device link stays held until the answers still due have come"));
  detachTask(link, "CommandAnswer::releaseWhenOver", waitThenLetGo(link, std::move(answers), std::move(hold)));
}
