#include "core/device/status_reply_reader.h"

#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"

StatusReplyReader::StatusReplyReader(const CommunicationManager* link, QObject* parent)
    : QObject(parent), m_link(link) {
  connect(&m_quiet, &DeadlineTimer::timeout, this, &StatusReplyReader::onQuiet);
}

QStringList StatusReplyReader::add(const QByteArray& bytes, bool bluetooth, quint64 streamBreaks) {
  if (streamBreaks != m_stream) {
    m_stream = streamBreaks;
    clear();
  }
  const QString piece = QString::fromLatin1(bytes);
  ReplyAssembler::Ending ending = ReplyAssembler::Ending::hash;
  if (!bluetooth) {
    m_endsLines = m_endsLines || piece.contains(QLatin1Char('\r')) || piece.contains(QLatin1Char('\n'));
    ending = m_endsLines ? ReplyAssembler::Ending::lineEnd : ReplyAssembler::Ending::lineEndOrHash;
  }
  if (ending != m_assembler.ending()) {
    // Nothing of the rest has ended under either ending: it carries over.
    const QString rest = m_assembler.unfinished();
    m_assembler.setEnding(ending);
    m_assembler.add(rest);
  }
  const qsizetype dropped = m_assembler.add(piece);
  if (dropped > 0)
    diag(QStringLiteral("Status reply without an ending grew beyond %1 bytes: dropped the oldest %2")
             .arg(ReplyAssembler::kMaxChars)
             .arg(dropped));
  const QStringList replies = m_assembler.takeReplies();
  m_lastBytes = ChunkArrival::clock::now();
  if (bluetooth || !m_assembler.hasUnfinished()) {
    m_quiet.stop();
  } else {
    m_quiet.startAt(m_lastBytes + std::chrono::milliseconds(kQuietMs));
  }
  return replies;
}

void StatusReplyReader::onQuiet() {
  // The stream broke since (a port lost, another device): the text was cut there, and was never a whole reply.
  if (m_link && m_link->receivedStreamBreaks() != m_stream) {
    diag(QStringLiteral("Status reply cut by a break in the link's stream dropped: ") + m_assembler.unfinished());
    clear();
    return;
  }
  if (const std::optional<ChunkArrival> look =
          m_quietEnd.lookAgainAt(m_link, m_lastBytes, std::chrono::milliseconds(kQuietMs))) {
    m_quiet.startAt(*look);
    return;
  }
  // What is gathered is all unfinished: every reply that ended was taken as it came.
  const QString reply = m_assembler.unfinished().trimmed();
  m_assembler.clear();
  if (!reply.isEmpty()) emit quietReply(reply);
}

void StatusReplyReader::clear() {
  m_assembler.clear();
  m_endsLines = false;
  m_quiet.stop();
}
