/*
 * Judges a reply by its text alone. One trimming step strips the framing from both ends; the
 * refusal and closing-line tests compare what is left with whole words, and the value test applies
 * them to each piece of the reply. The verdict tries its tests in a fixed order and the first hit
 * decides.
 */
#include "core/runner/reply_judge.h"

#include <QStringList>

#include "core/runner/reply_groups.h"

QString ReplyJudge::bareText(const QString& reply) {
  // A device frames its replies with "#" on every link: "ERROR#" is its bare "ERROR".
  const auto isPadding = [](QChar c) { return c.isSpace() || c == QLatin1Char('.') || c == QLatin1Char('#'); };
  qsizetype begin = 0;
  // Padding inside the text stays: "#SET OK.#" gives "SET OK". Text of padding alone gives an
  // empty string, as neither index passes the other.
  qsizetype end = reply.size();
  while (begin < end && isPadding(reply[begin])) ++begin;
  while (end > begin && isPadding(reply[end - 1])) --end;
  return reply.sliced(begin, end - begin);
}

bool ReplyJudge::isRefusal(const QString& reply) {
  const QString bare = bareText(reply);
  // The whole text must be the word: "ERROR:5" is no refusal here.
  return bare.compare(QLatin1String("error"), Qt::CaseInsensitive) == 0 ||
         bare.compare(QLatin1String("fail"), Qt::CaseInsensitive) == 0;
}

bool ReplyJudge::endsReply(const QString& line) {
  const QString bare = bareText(line);
  return bare.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0 || isRefusal(line);
}

bool ReplyJudge::holdsValue(const CommandItem& command, const QString& reply) {
  const QString own = ReplyGroups::echoForm(command.commandContent.value_or(QString()));
  // Its pieces between line ends, masked or not; a value with a dot in it is two pieces, each still a value.
  qsizetype begin = 0;
  // Runs one step past the last character, so the end of the text closes the last piece too.
  for (qsizetype i = 0; i <= reply.size(); ++i) {
    const bool lineEnd = i == reply.size() || reply[i] == QLatin1Char('.') || reply[i] == QLatin1Char('\r') ||
                         reply[i] == QLatin1Char('\n');
    if (!lineEnd) continue;
    const QString piece = bareText(reply.sliced(begin, i - begin));
    begin = i + 1;
    // "\r\n" leaves an empty piece between its two characters.
    if (piece.isEmpty() || endsReply(piece)) continue;
    // Its echo, bare or in the model's prefix ("*QS,GPS?#").
    const QString form = ReplyGroups::echoForm(piece);
    // For "GPS?" the piece "*QS,GPS?" ends in ",gps?" and is skipped. With own empty, that test
    // would drop a value ending in a comma.
    if (!own.isEmpty() && (form == own || form.endsWith(QLatin1Char(',') + own))) continue;
    return true;
  }
  return false;
}

ReplyJudge::Verdict ReplyJudge::analyzeResponse(const CommandItem& command, const QString& reply) {
  // Stands before the flags, so a bare "ERROR" fails even if a flag occurs in it.
  if (isRefusal(reply)) return {false, QStringLiteral("the device refused the command")};
  if (command.isQueryCommand) {
    if (!holdsValue(command, reply)) return {false, QStringLiteral("query command: its reply holds no value")};
    return {true, QStringLiteral("query command: its reply is data")};
  }
  const QString trimmed = reply.trimmed();
  // Flags must match in case; the words further down are sought in lower-cased text.
  for (const QString& flag : command.executeFlags.value_or(QStringList())) {
    if (trimmed.contains(flag)) return {true, QStringLiteral("execute flag \"%1\" found").arg(flag)};
  }
  const QString lower = trimmed.toLower();
  for (const QString& word :
       {QStringLiteral("ok"), QStringLiteral("success"), QStringLiteral("成功"), QStringLiteral("already")}) {
    if (lower.contains(word)) return {true, QStringLiteral("success word \"%1\" found").arg(word)};
  }
  for (const QString& word : {QStringLiteral("failed"), QStringLiteral("set fail"), QStringLiteral("failure"),
                              QStringLiteral("error"), QStringLiteral("timeout"), QStringLiteral("invalid")}) {
    if (lower.contains(word)) return {false, QStringLiteral("failure word \"%1\" found").arg(word)};
  }
  // Without a sign of success the command fails: "FAIL:3" holds none of the words above and ends
  // here.
  return {false, QStringLiteral("no success or failure identifier found")};
}
