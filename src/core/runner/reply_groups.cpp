/*
 * Sorts a device's lines into replies and tells those of the waiting command from those of others.
 * setCommands builds the tables of echoes and keys, kindOf looks a line up in them, and add uses
 * the kind to pass the line over, join it to the open reply or begin a new one. At most one reply
 * is open, in m_open; it is handed out by add or end with the rule that ended it. mayBeAnswer
 * judges a line still arriving, by the same tables, while answerEnd and holdsFormat work from
 * their arguments alone.
 */
#include "core/runner/reply_groups.h"

#include <QRegularExpression>
#include <algorithm>

#include "core/runner/reply_judge.h"
#include "core/runner/reply_matcher.h"

namespace {
// The line ends in the device's verdict on it: its last word is OK, ERROR or FAIL ("APN:cmnet OK", "CHECK:OK", "SET
// FAIL"), or it begins with a refusal that names its cause ("ERROR:5").
bool carriesVerdict(const QString& bare) {
  // Walks back over the last letters: "CHECK:OK" stops at 6 and hands on "OK". "ERROR:5" ends in a
  // digit, so its refusal is read from the first word instead.
  qsizetype wordAt = bare.size();
  while (wordAt > 0 && bare[wordAt - 1].isLetter()) --wordAt;
  if (ReplyJudge::endsReply(bare.sliced(wordAt))) return true;
  const QString first = ReplyGroups::lineStart(bare).word;
  return first == QLatin1String("error") || first == QLatin1String("fail");
}
}  // namespace

ReplyGroups::ReplyGroups(qsizetype cap) : m_cap(cap) {}

QString ReplyGroups::endRuleName(EndRule rule) {
  switch (rule) {
    case EndRule::none: return QStringLiteral("none");
    case EndRule::closingLine: return QStringLiteral("its closing line");
    case EndRule::nextReply: return QStringLiteral("the next reply");
    case EndRule::cap: return QStringLiteral("the cap");
    case EndRule::quiet: return QStringLiteral("the device's quiet");
    case EndRule::window: return QStringLiteral("the window's end");
    case EndRule::frame: return QStringLiteral("its frame's #");
    case EndRule::framedAnswer: return QStringLiteral("its answer framed with #");
    case EndRule::verdictAnswer: return QStringLiteral("its answer ending in the verdict");
    case EndRule::noClosingLine: return QStringLiteral("its answer, from a device without closing lines");
    case EndRule::lineFollowed: return QStringLiteral("a line after its answer");
  }
  return {};
}

// Makes a sent command and its echo comparable: "CHECK #" and "check" both become "check".
QString ReplyGroups::echoForm(const QString& text) {
  QString form = text.trimmed();
  while (form.endsWith(QLatin1Char('#'))) form.chop(1);
  return form.trimmed().toLower();
}

QString ReplyGroups::commandWord(const QString& command) {
  QString word = ReplyMatcher::extractCommandName(command);
  while (word.endsWith(QLatin1Char('?'))) word.chop(1);
  return word.trimmed().toLower();
}

ReplyGroups::LineStart ReplyGroups::lineStart(const QString& line) {
  QString key = line.trimmed();
  while (key.startsWith(QLatin1Char('*'))) key.remove(0, 1);
  qsizetype end = 0;
  while (end < key.size() && key[end] != QLatin1Char(':') && key[end] != QLatin1Char(',') && !key[end].isSpace()) ++end;
  // The second value tells whether a separator ended the word: "*APN:cmnet" gives "apn" and true,
  // "APN" gives "apn" and false, as more of the word may follow.
  return {key.first(end).toLower(), end < key.size()};
}

QString ReplyGroups::lineKey(const QString& line) {
  // A line of one word names nothing: only a word followed by its value or its verdict does.
  const LineStart start = lineStart(line);
  // The empty key matches nothing, because setCommands puts no empty word into the key sets.
  return start.whole ? start.word : QString();
}

void ReplyGroups::setCommands(const QStringList& waitingForms, const QString& responseFormat, const QStringList& others,
                              const QStringList& executeFlags) {
  // The open reply is discarded here, not handed out; a caller that still wants it calls end
  // first.
  m_open.reset();
  m_ownEchoes.clear();
  m_ownKeys.clear();
  m_otherEchoes.clear();
  m_otherKeys.clear();
  m_echoHeads.clear();
  // A format of nothing but placeholders would hold every line.
  static const QRegularExpression placeholders(QStringLiteral("\\{[^}]*\\}"));
  QString fixed = responseFormat;
  fixed.remove(placeholders);
  // "{value}" leaves nothing fixed and is ignored, while "{a},{b}" keeps its comma and is stored
  // whole.
  m_format = fixed.trimmed().isEmpty() ? QString() : responseFormat;
  m_flags.clear();
  for (const QString& flag : executeFlags) {
    if (!flag.trimmed().isEmpty()) m_flags << flag;
  }
  for (const QString& form : waitingForms + others) {
    if (!form.trimmed().isEmpty()) m_echoHeads.insert(lineStart(form).word);
  }
  for (const QString& form : waitingForms) {
    if (form.trimmed().isEmpty()) continue;
    m_ownEchoes.insert(echoForm(form));
    const QString word = commandWord(form);
    if (!word.isEmpty()) m_ownKeys.insert(word);
  }
  const QString prefix = responseFormat.isEmpty() ? QString() : ReplyMatcher::extractFormatPrefix(responseFormat);
  if (!prefix.isEmpty()) m_ownKeys.insert(prefix.toLower());
  // Runs after the waiting command's sets are filled, so an echo or key that both share counts as
  // the waiting command's own.
  for (const QString& other : others) {
    if (other.trimmed().isEmpty()) continue;
    const QString echo = echoForm(other);
    if (!m_ownEchoes.contains(echo)) m_otherEchoes.insert(echo);
    const QString word = commandWord(other);
    if (!word.isEmpty() && !m_ownKeys.contains(word)) m_otherKeys.insert(word);
  }
}

ReplyGroups::Kind ReplyGroups::kindOf(const QString& content) const {
  const QString echo = echoForm(content);
  // Echoes are tested before keys, since an echo such as "APN,cmnet" also begins with a key and
  // would otherwise pass for an answer.
  if (m_ownEchoes.contains(echo)) return Kind::ownEcho;
  if (m_otherEchoes.contains(echo)) return Kind::otherEcho;
  const QString key = lineKey(content);
  if (m_ownKeys.contains(key)) return Kind::ownKey;
  if (m_otherKeys.contains(key)) return Kind::otherKey;
  if (ReplyJudge::endsReply(content) || carriesVerdict(ReplyJudge::bareText(content))) return Kind::answer;
  if (!m_format.isEmpty() && holdsFormat(content, m_format)) return Kind::answer;
  for (const QString& flag : m_flags) {
    if (content.contains(flag)) return Kind::answer;
  }
  return Kind::talk;
}

void ReplyGroups::open(bool foreign, const QString& owner) {
  m_open = Reply{};
  m_open->foreign = foreign;
  m_open->owner = owner;
}

QList<ReplyGroups::Reply> ReplyGroups::add(const QString& line) {
  QList<Reply> ended;
  const QString content = line.trimmed();
  if (content.isEmpty()) {
    // A line end alone (the LF of a CR LF that came apart, or an empty line before a reply): part of the reply.
    if (!m_open) open(false, QString());
    m_open->text += line;
    return ended;
  }
  const Kind kind = kindOf(content);
  // Talk neither joins the open reply nor ends it, so a reply that it interrupts goes on with its
  // next line.
  if (kind == Kind::talk) return ended;
  // The waiting command's key begins its reply after another command's lines.
  const bool beginsAnother = kind == Kind::ownEcho || kind == Kind::otherEcho || kind == Kind::otherKey ||
                             (kind == Kind::ownKey && m_open && m_open->foreign);
  // An answer line joins whatever is open, so an "OK" after another command's echo stays with that
  // foreign reply. With nothing open, it begins a reply taken as the waiting command's.
  if (beginsAnother || !m_open) {
    if (const std::optional<Reply> previous = end(EndRule::nextReply)) ended << *previous;
    open(kind == Kind::otherEcho || kind == Kind::otherKey, content);
  }
  if (kind != Kind::ownEcho && kind != Kind::otherEcho) ++m_open->answerLines;
  // Set before the line is appended, so answerAt is where the answer begins: after an echo
  // "CHECK\r\n" it is 7. Another command's echo sets it too, though it does not count as an answer
  // line.
  if (kind != Kind::ownEcho && !m_open->answered) {
    m_open->answered = true;
    m_open->answerAt = m_open->text.size();
  }
  m_open->text += line;
  m_open->lastLine = content;
  if (kind != Kind::ownEcho && kind != Kind::otherEcho && ReplyJudge::endsReply(content)) {
    m_open->closed = true;
    m_open->endedBy = EndRule::closingLine;
    ended << *std::exchange(m_open, std::nullopt);
  } else if (m_open->text.size() > m_cap) {
    // The reply is handed out uncut, so its text may be longer than the cap by part of its last
    // line.
    m_open->endedBy = EndRule::cap;
    ended << *std::exchange(m_open, std::nullopt);
  }
  return ended;
}

std::optional<ReplyGroups::Reply> ReplyGroups::end(EndRule why) {
  // lastLine is empty while only blank lines have come; such a reply is dropped, not reported.
  if (!m_open || m_open->lastLine.isEmpty()) {
    m_open.reset();
    return std::nullopt;
  }
  m_open->endedBy = why;
  return std::exchange(m_open, std::nullopt);
}

bool ReplyGroups::isTalk(const QString& content) const { return !content.isEmpty() && kindOf(content) == Kind::talk; }

bool ReplyGroups::mayBeAnswer(const QString& unfinished) const {
  // Longer than any command's name or key.
  constexpr qsizetype kHeadChars = 64;
  // One named value, not a structured binding: clang before 16 refuses a lambda that captures a binding's names.
  const LineStart head = lineStart(ReplyJudge::bareText(unfinished.left(kHeadChars)));
  if (head.word.isEmpty()) return true;
  // An unfinished word needs only to begin a known name: with "apn" known, "AP" may still become
  // it, but "AP:" is complete and does not match.
  const auto could = [&head](const QString& name) {
    return head.whole ? name == head.word : name.startsWith(head.word);
  };
  for (const QSet<QString>* words : {&m_ownKeys, &m_otherKeys, &m_echoHeads}) {
    if (std::any_of(words->cbegin(), words->cend(), could)) return true;
  }
  return could(QStringLiteral("ok")) || could(QStringLiteral("error")) || could(QStringLiteral("fail"));
}

bool ReplyGroups::holdsFormat(const QString& line, const QString& format) {
  const QString text = ReplyJudge::bareText(line);
  // The fixed texts between the brace groups; a group of unclosed braces is text.
  QStringList fixed{QString()};
  for (qsizetype i = 0; i < format.size(); ++i) {
    const qsizetype close = format[i] == QLatin1Char('{') ? format.indexOf(QLatin1Char('}'), i) : -1;
    if (close < 0) {
      fixed.last() += format[i];
      continue;
    }
    fixed << QString();
    i = close;
  }
  if (!text.startsWith(fixed.first(), Qt::CaseInsensitive)) return false;
  qsizetype at = fixed.first().size();
  for (qsizetype i = 1; i + 1 < fixed.size(); ++i) {
    // Taking the earliest match leaves the most text for the pieces that follow. For "GPS:{a},{b}"
    // and "GPS:ON,30", the search starts at 4, finds the comma at 6 and goes on from 7.
    at = text.indexOf(fixed[i], at, Qt::CaseInsensitive);
    if (at < 0) return false;
    at += fixed[i].size();
  }
  if (fixed.size() == 1) return text.size() == at;
  // The length test keeps the last piece from reusing matched characters: "A{x}A" must not accept
  // a single "A".
  return text.size() - at >= fixed.last().size() && text.endsWith(fixed.last(), Qt::CaseInsensitive);
}

ReplyGroups::EndRule ReplyGroups::answerEnd(const QString& line, const QString& responseFormat,
                                            std::optional<bool> closesAnswers) {
  // Tested on the line as given, so a line end after the "#" would hide the frame.
  if (line.endsWith(QLatin1Char('#'))) return EndRule::framedAnswer;
  const QString bare = ReplyJudge::bareText(line);
  qsizetype wordAt = bare.size();
  while (wordAt > 0 && bare[wordAt - 1].isLetter()) --wordAt;
  // Some text must stand before the verdict: "CHECK:OK" qualifies, a bare "OK" does not.
  if (wordAt > 0 && ReplyJudge::endsReply(bare.sliced(wordAt))) return EndRule::verdictAnswer;
  // A device not yet known to leave out closing lines is treated as sending them, so its answer
  // does not end the reply here.
  if (closesAnswers.value_or(true)) return EndRule::none;
  return responseFormat.isEmpty() || holdsFormat(line, responseFormat) ? EndRule::noClosingLine : EndRule::none;
}
