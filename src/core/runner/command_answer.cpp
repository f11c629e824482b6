#include "core/runner/command_answer.h"

#include <QSet>
#include <chrono>
#include <optional>

#include "core/link/communication_manager.h"
#include "core/link/data_converter.h"
#include "core/runner/reply_assembler.h"
#include "core/runner/reply_groups.h"
#include "core/runner/reply_judge.h"
#include "core/util/pause.h"

namespace {
using Clock = std::chrono::steady_clock;
// How often a waiter looks again (scaled: only the look's pace, not the device's time).
constexpr int kLookMs = 20;

// A line that closes an answer: "OK" at its end (after the device's own "#"), or a refusal.
bool closesAnswer(const QString& line) {
  const QString bare = ReplyJudge::bareText(devicelink::DataConverter::bytesToAscii(line.toLatin1()));
  return ReplyJudge::isRefusal(bare) || bare.endsWith(QLatin1String("OK"), Qt::CaseInsensitive);
}
}  // namespace

struct CommandAnswer::Heard {
  // The command's echo forms (ReplyGroups::echoForm): a line that only repeats the command is no answer.
  QSet<QString> echoes;
  ReplyAssembler assembler;
  std::optional<ChunkArrival> writtenAt;
  QStringList lines;
  std::optional<Clock::time_point> lastBytesAt;
  bool closed = false;
  int windowMs = kWindowMs;

  void take(const CommunicationManager& link, const QByteArray& bytes) {
    if (!writtenAt || closed || link.receivedChunkArrival() < *writtenAt) return;
    assembler.setEnding(link.connectionType() == ConnectionType::bluetooth ? ReplyAssembler::Ending::hash
                                                                           : ReplyAssembler::Ending::lineEndOrHash);
    assembler.add(QString::fromLatin1(bytes));
    lastBytesAt = Clock::now();
    for (const QString& line : assembler.takeReplies()) {
      if (isEcho(line)) continue;
      lines << line;
      if (closesAnswer(line)) closed = true;
    }
  }

  bool isEcho(const QString& text) const {
    const QString form = ReplyGroups::echoForm(text);
    return form.isEmpty() || echoes.contains(form);
  }
  // Something other than the echo came: whole lines, or text a device without line ends left unfinished.
  bool heardSomething() const { return !lines.isEmpty() || !isEcho(assembler.unfinished()); }
  bool quietAfterALine() const {
    return heardSomething() && lastBytesAt && Clock::now() - *lastBytesAt >= std::chrono::milliseconds(kQuietMs);
  }
  bool windowPassed() const { return writtenAt && Clock::now() - *writtenAt >= std::chrono::milliseconds(windowMs); }
};

CommandAnswer::CommandAnswer(CommunicationManager& link, QStringList sentForms, const QString& label)
    : m_link(&link), m_heard(std::make_shared<Heard>()) {
  for (const QString& form : sentForms) {
    if (!ReplyGroups::echoForm(form).isEmpty()) m_heard->echoes.insert(ReplyGroups::echoForm(form));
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
  m_heard->assembler.clear();
  m_heard->lines.clear();
  m_heard->lastBytesAt.reset();
  m_heard->closed = false;
}

bool CommandAnswer::isOver() const {
  return !m_heard->writtenAt || m_heard->closed || m_heard->quietAfterALine() || m_heard->windowPassed();
}

QStringList CommandAnswer::lines() const { return m_heard->lines; }

QCoro::Task<bool> CommandAnswer::wait() {
  const std::shared_ptr<Heard> heard = m_heard;
  if (!heard->writtenAt) co_return false;
  while (!heard->closed && !heard->quietAfterALine() && !heard->windowPassed()) co_await clock_source::pause(kLookMs);
  co_return heard->heardSomething();
}
