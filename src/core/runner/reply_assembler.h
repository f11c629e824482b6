#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Puts what a device sends back together into whole replies. A link hands on its bytes in pieces of any size and
// at any pace (a serial gather, Bluetooth notifications of a few bytes), so a reply may arrive cut anywhere and
// over several pieces. A serial device ends each line of a reply with CR, LF or both; a Bluetooth device ends each
// reply with "#". Whatever follows the last ending is still on its way and is never read.
//
// Plain values only: the owner adds each piece as it comes and asks for what has become whole.
class ReplyAssembler {
 public:
  enum class Ending {
    // CR or LF ends a line (serial).
    lineEnd,
    // "#" ends a reply; line ends inside it do not (Bluetooth).
    hash,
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

  // Takes the whole replies out and leaves the unfinished rest: one per line for lineEnd (without its line end,
  // trimmed, empty lines left out), one per "#" for hash ("#" kept, the line ends inside it removed, trimmed).
  QStringList takeReplies();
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
