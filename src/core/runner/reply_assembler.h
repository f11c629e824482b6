#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Puts what a device sends back together into whole replies. A link hands on its bytes in pieces of any size and
// at any pace (a serial gather, Bluetooth notifications of a few bytes), so a reply may arrive cut anywhere and
// over several pieces. A serial device ends each line of a reply with CR, LF or both, or frames its replies with "#"
// and no line end ("GPS:ON,30#"); a Bluetooth device ends each reply with "#". Whatever follows the last ending is
// still on its way and is not read until it ends, or until its owner sees the device has gone quiet after it
// (endUnfinished).
//
// Plain values only: the owner adds each piece as it comes and asks for what has become whole.
class ReplyAssembler {
 public:
  enum class Ending {
    // CR or LF ends a line (serial text that holds "#" inside its lines, such as the status page's values).
    lineEnd,
    // "#" ends a reply; line ends inside it do not (Bluetooth).
    hash,
    // CR, LF or "#" ends a line (serial replies to commands: a device may frame them with "#" and no line end).
    lineEndOrHash,
  };
  // A device that never sends an ending cannot grow the gathered text beyond this.
  static constexpr qsizetype kMaxChars = 64 * 1024;

  explicit ReplyAssembler(Ending ending = Ending::lineEnd, qsizetype cap = kMaxChars);

  Ending ending() const { return m_ending; }
  // The link kind can change between pieces (another device is connected): what was gathered goes.
  void setEnding(Ending ending);

  // Adds a piece as received (one character per byte). Gives how many of the oldest characters were dropped to
  // stay within the cap.
  qsizetype add(const QString& piece);

  // Everything gathered up to and including its last ending; empty when nothing has ended yet.
  QString whole() const { return m_text.left(m_wholeEnd); }
  // What follows the last ending: a reply still being sent.
  QString unfinished() const { return m_text.mid(m_wholeEnd); }
  bool isEmpty() const { return m_text.isEmpty(); }

  // Takes the whole replies out and leaves the unfinished rest: one per line for lineEnd and lineEndOrHash (without
  // its CR or LF, a "#" kept, trimmed, empty lines left out), one per "#" for hash ("#" kept, the line ends inside it
  // removed, trimmed).
  QStringList takeReplies();
  // Takes the whole lines out as they came, each with its ending (but for hash, the CR and LF right after it that
  // have come too; a line of nothing but a line end when its CR and LF came apart), and leaves the unfinished rest.
  QStringList takeLines();
  // The device has gone quiet: what it sent last is whole although no ending came.
  void endUnfinished() { m_wholeEnd = m_text.size(); }
  // Whether anything follows the last ending.
  bool hasUnfinished() const { return m_wholeEnd < m_text.size(); }
  // Drops everything up to and including the first ending (and the endings right after it): the rest of a reply
  // that was already on its way. Gives what was dropped; none while no ending has come.
  std::optional<QString> dropThroughFirstEnding();
  void clear();

  // Whether a character ends a reply under this ending.
  static bool isEnding(QChar c, Ending ending);

 private:
  Ending m_ending;
  qsizetype m_cap;
  QString m_text;
  // The length of the whole part of m_text.
  qsizetype m_wholeEnd = 0;
};
