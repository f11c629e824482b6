#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Sorts the whole lines a device sends into replies, each the answer of one command. A reply ends at its closing
// line (a bare OK, ERROR or FAIL, "#" framing allowed), or where the next one begins: a line that echoes a command
// ("GPSON", "*QS,GPSON#") or is keyed by a command's name ("LED:1,G"). A reply that begins with the echo or the key
// of another command than the waiting one is that command's, whatever follows in it up to its end: the waiting
// command never takes it, nor any of its lines. The owner ends the open reply when the device has gone quiet.
//
// A line that answers no command is the device's own talk (position reports, log lines): it joins no reply, opens
// none and ends none, so it is never a value nor a verdict, echo or not. A line answers the waiting command when it
// is keyed by its name or its reply format's key, holds that format whole, carries one of its execute flags, or
// ends in the device's verdict ("OK", "SET OK", "ERROR:5"). An echo opens its command's reply and is no answer: the
// answer may come long after it, with talk in between.
//
// Plain values only; each line is looked at once (a hash lookup of its command word), and a reply's text is kept
// to a cap: a device that talks on without a closing line has its reply ended there.
class ReplyGroups {
 public:
  // Which rule ended a reply: the run's record of it, in its log and its result.
  enum class EndRule {
    none,
    // Its closing line (OK, ERROR or FAIL) came.
    closingLine,
    // The next reply began (another command's echo or key, or the waiting command's own echo again).
    nextReply,
    // It grew to the cap.
    cap,
    // The device went quiet after it.
    quiet,
    // The command's reply window ended.
    window,
    // A Bluetooth reply's "#".
    frame,
    // At its answer line, which alone shows the reply whole: framed with "#" ("GPS:ON,30#"),
    framedAnswer,
    // ending in the device's verdict ("APN:cmnet OK"),
    verdictAnswer,
    // or holding the whole reply format of a device known to send no closing line after an answer.
    noClosingLine,
    // At its answer line: the device said something else after it before any closing line.
    lineFollowed,
  };
  static QString endRuleName(EndRule rule);

  struct Reply {
    // Its lines as they came, line ends included (the waiting command's own echo at its start too).
    QString text;
    // Its last line without line end, trimmed.
    QString lastLine;
    // Another command's reply; owner names that command's line.
    bool foreign = false;
    QString owner;
    // Holds something beyond the waiting command's echo, from answerAt in text on.
    bool answered = false;
    qsizetype answerAt = 0;
    // Ended by its closing line (not by the next reply, the quiet or the cap).
    bool closed = false;
    // Its lines other than echoes and bare line ends.
    int answerLines = 0;
    // What ended it (none while open).
    EndRule endedBy = EndRule::none;
  };

  explicit ReplyGroups(qsizetype cap = 64 * 1024);

  // The waiting command as it went out (its text bare and as sent), the format its reply has and its execute flags,
  // if any; others: what else was written to the device lately (the link's record). Starts afresh.
  void setCommands(const QStringList& waitingForms, const QString& responseFormat, const QStringList& others,
                   const QStringList& executeFlags = {});
  // One whole line as it came (with its line end). Gives the replies it ended, oldest first (at most two). A line of
  // talk changes nothing.
  QList<Reply> add(const QString& line);
  // Ends the open reply for the reason given: gives it when it holds any line.
  std::optional<Reply> end(EndRule why = EndRule::quiet);
  // A reply is open (begun, not ended).
  bool isOpen() const { return m_open.has_value(); }
  // The open reply is the waiting command's and holds more than its echo.
  bool openIsAnswer() const { return m_open && !m_open->foreign && m_open->answered; }
  // The open reply as it stands, if any.
  const std::optional<Reply>& openReply() const { return m_open; }
  void clear() { m_open.reset(); }
  // A line that answers no command (see above): the device's own talk (log lines, position reports).
  bool isTalk(const QString& content) const;
  // Whether a line still on its way may become more than talk: its first word (only the line's head is read) can
  // still become a command's echo or key, or a closing or verdict word. A line of talk that the link's chunks cut
  // ("$GPRMC,1") cannot.
  bool mayBeAnswer(const QString& unfinished) const;

  // The rule by which an answer taken at its line (its ending included) is the whole of its reply, so nothing more of
  // it is awaited: the device framed it with "#" (it ends each reply so), the line ends with the device's verdict on
  // it ("APN:cmnet OK", "CHECK:OK"), or the device is known to send no closing line after an answer (closesAnswers
  // false) and the line holds the whole of the reply format, when the command has one. none: a closing line may
  // still come.
  static EndRule answerEnd(const QString& line, const QString& responseFormat, std::optional<bool> closesAnswers);
  // The line holds the format whole: its fixed texts in order, the first at its start and the last at its end (a
  // brace group stands for any value).
  static bool holdsFormat(const QString& line, const QString& format);

  // The word a line or a command is known by, lower case: a command's name without "?" ("LED?" → "led",
  // "APN,cmnet#" → "apn"); a line's first word before its ":", "," or blank ("LED:1,G" → "led", "LATE OK" →
  // "late"); empty for a line of one word.
  static QString commandWord(const QString& command);
  static QString lineKey(const QString& line);
  // A line's (or a line's beginning's) first word as lineKey reads it, lower case, and whether it is whole: something
  // follows it ("LED:1" → "led", whole; "GPS" → "gps", not whole, it may still grow or be all there is).
  struct LineStart {
    QString word;
    bool whole = false;
  };
  static LineStart lineStart(const QString& line);
  // A line or a command as compared for an echo: trimmed, lower case, without its "#" framing.
  static QString echoForm(const QString& text);

 private:
  // answer: a line keyed by no command that still answers the waiting one (a closing line, a verdict, its format or
  // one of its flags); talk: every other line.
  enum class Kind { ownEcho, otherEcho, ownKey, otherKey, answer, talk };
  Kind kindOf(const QString& content) const;
  void open(bool foreign, const QString& owner);

  qsizetype m_cap;
  QSet<QString> m_ownEchoes;
  QSet<QString> m_ownKeys;
  QSet<QString> m_otherEchoes;
  QSet<QString> m_otherKeys;
  // The first words of every command's echoes as sent ("*QS,GPS?#" → "qs"): a line on its way that begins so may be
  // an echo.
  QSet<QString> m_echoHeads;
  QString m_format;
  QStringList m_flags;
  std::optional<Reply> m_open;
};
