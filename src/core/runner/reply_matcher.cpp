/*
 * Scores a received text against the waiting command and gives a decision with its reason. A
 * missing command, an expired one and lenient matching are settled first. Then points are added in
 * a fixed order for OK texts, execute flags, the command's name, the format's prefix, the format's
 * fixed text and failure words. Standard matching tests the running total at checkpoints and stops
 * at the first one reached, so the order of the terms affects its result; strict matching compares
 * the final sum.
 */
#include "core/runner/reply_matcher.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
// Both markers are sought in lower-cased text, so they must stay lower case.
const QString kAtMarker = QStringLiteral("at^qv_cm");
const QString kAtMarkerSet = QStringLiteral("at^qv_cm=");
// Here a word only marks the text as a status answer, good or bad; ReplyJudge decides success and
// counts "already" as one.
const QStringList kFailureWords = {QStringLiteral("already"), QStringLiteral("failed"), QStringLiteral("set fail"),
                                   QStringLiteral("failure"), QStringLiteral("error"),  QStringLiteral("invalid")};

QString withoutBlanks(QString text) {
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  text.remove(QLatin1Char('\t'));
  text.remove(QLatin1Char(' '));
  return text;
}

QString withoutWhiteSpace(const QString& text) {
  static const QRegularExpression space(QStringLiteral("\\s"));
  return QString(text).remove(space);
}

// The text without each "{" up to the next "}" (the reply format's values), in one pass: a format of many "{"
// and no "}" would otherwise be scanned to its end from each of them.
QString withoutBraces(const QString& text) {
  QString rest;
  qsizetype from = 0;
  for (;;) {
    const qsizetype open = text.indexOf(QLatin1Char('{'), from);
    const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('}'), open + 1);
    // With no "{" left, or one that is never closed, the rest is kept as it stands: "LED:{x}"
    // gives "LED:", but "LED:{x" stays whole.
    if (close < 0) {
      rest += QStringView(text).sliced(from);
      return rest;
    }
    rest += QStringView(text).sliced(from, open - from);
    from = close + 1;
  }
}

QString beforeSeparator(const QString& text) {
  // A colon wins even when a comma comes first: "APN,a:b" gives "APN,a".
  if (text.contains(QLatin1Char(':'))) return text.section(QLatin1Char(':'), 0, 0).trimmed();
  if (text.contains(QLatin1Char(','))) return text.section(QLatin1Char(','), 0, 0).trimmed();
  return text.trimmed();
}

ReplyMatcher::Decision decide(bool accepted, int score, const QString& reason) {
  return {accepted, score, reason + QStringLiteral(" (score ") + QString::number(score) + QLatin1Char(')')};
}
}  // namespace

bool ReplyMatcher::isGenericOkResponse(const QString& text) {
  const QString lower = text.toLower();
  return lower.contains(QLatin1String("ok")) && !lower.contains(QLatin1String("error")) &&
         !lower.contains(QLatin1String("fail"));
}

bool ReplyMatcher::isPureOkResponse(const QString& text) {
  const QString bare = withoutBlanks(text.toLower());
  return bare == QLatin1String("ok") || bare == QLatin1String("ok.");
}

QString ReplyMatcher::extractCommandName(const QString& commandContent) {
  QString cleaned = commandContent;
  cleaned.remove(QLatin1Char('#'));
  cleaned.remove(QLatin1Char('\r'));
  cleaned.remove(QLatin1Char('\n'));
  // "LED:1,G#" gives "LED" and "APN,cmnet#" gives "APN".
  return beforeSeparator(cleaned.trimmed());
}

QString ReplyMatcher::extractFormatPrefix(const QString& responseFormat) { return beforeSeparator(responseFormat); }

ReplyMatcher::Decision ReplyMatcher::match(const QString& candidate, const CommandItem* command, int strictness,
                                           int responseTimeWindowSeconds, const QDateTime& now) {
  if (!command) return decide(false, 0, QStringLiteral("no command is waiting for a reply"));
  if (command->sentTime) {
    // Whole seconds, rounded down: with a window of 10 s, a reply after 10999 ms still passes and
    // one after 11000 ms does not. A command without a sent time is not aged at all.
    const qint64 seconds = command->sentTime->msecsTo(now) / 1000;
    if (seconds > responseTimeWindowSeconds) {
      return decide(false, 0,
                    QStringLiteral("the command was sent %1 s ago, beyond the %2 s window")
                        .arg(seconds)
                        .arg(responseTimeWindowSeconds));
    }
  }
  const QString trimmed = candidate.trimmed();
  const QString lower = trimmed.toLower();
  const bool visible = !withoutBlanks(trimmed).isEmpty();
  // Comes after the age test, so lenient matching also turns down a reply beyond the window.
  if (strictness == lenient) {
    return decide(visible, 0,
                  visible ? QStringLiteral("lenient: visible text") : QStringLiteral("lenient: blank text"));
  }

  const bool standardLevel = strictness == standard;
  const QString content = command->commandContent.value_or(QString());
  const QString format = command->responseFormat.value_or(QString());
  const QStringList flags = command->executeFlags.value_or(QStringList());
  const QString name = command->commandContent ? extractCommandName(content).toLower() : QString();
  const QString prefix = format.isEmpty() ? QString() : extractFormatPrefix(format).toLower();
  const bool generic = isGenericOkResponse(lower);
  const bool hasAt = lower.contains(kAtMarker);
  int score = 0;

  if (generic) {
    bool specific = false;
    if (command->commandContent) {
      // An OK that names the command acknowledges it when one of its flags is there too, or when it has no
      // flags to look for: there is nothing more such a command's reply could hold (files without
      // "executeFlags" would otherwise never be taken under strict matching).
      if (name.isEmpty() || !lower.contains(name)) {
        score = 1;
        specific = true;
      } else if (flags.isEmpty() ||
                 std::any_of(flags.cbegin(), flags.cend(), [&](const QString& f) { return lower.contains(f); })) {
        score = 3;
        specific = true;
      }
    }
    if (!prefix.isEmpty() && lower.contains(prefix)) {
      score += 3;
      specific = true;
    }
    // Reached with a bare OK only if neither block above set specific. Its age then decides: at
    // 999 ms it earns 1 point, at 1000 ms it is turned down, and for a query it is turned down at
    // any age.
    if (!specific && isPureOkResponse(trimmed) && command->sentTime) {
      const qint64 ms = command->sentTime->msecsTo(now);
      if (ms >= 1000 || command->isQueryCommand) {
        return decide(false, score,
                      QStringLiteral("a bare OK %1 ms after sending%2 is not taken")
                          .arg(ms)
                          .arg(command->isQueryCommand ? QStringLiteral(" of a query") : QString()));
      }
      score += 1;
    }
  }

  for (const QString& flag : flags) {
    const QString f = flag.toLower();
    if (f.isEmpty() || !lower.contains(f)) continue;
    const bool okFlag = generic && flag.trimmed().toLower() == QLatin1String("ok");
    // Every flag found adds at least 2 points, so standard matching accepts at the first one,
    // while strict matching goes on to add up the others.
    score += okFlag ? (hasAt ? 5 : 2) : 3;
    if (standardLevel && score >= 2) return decide(true, score, QStringLiteral("execute flag \"%1\" found").arg(flag));
  }

  // For "APN,cmnet#" without flags or format, the reply "APN OK" has 3 points from the OK block
  // and gets 2 here, 5 in all. A text with the marker gets nothing for the name.
  if (!content.isEmpty() && !name.isEmpty() && lower.contains(name)) score += hasAt ? 0 : 2;
  if (standardLevel && score >= 2) return decide(true, score, QStringLiteral("command name found"));

  if (!prefix.isEmpty() && lower.contains(prefix)) {
    QString rest = lower;
    // Takes out the first occurrence only, so a prefix still found in the rest stands there a
    // second time. For a query that earns the 2 points even when the rest holds kAtMarkerSet,
    // which otherwise cancels them.
    rest.remove(lower.indexOf(prefix), prefix.size());
    if (command->isQueryCommand && rest.contains(prefix)) {
      score += 2;
    } else {
      score += rest.contains(kAtMarkerSet) ? 0 : 2;
    }
  }
  if (standardLevel && score >= 2) return decide(true, score, QStringLiteral("format prefix found"));

  if (!format.isEmpty()) {
    // The format "LED:{x}" leaves "led:", which is found in "LED : 1" because white space is
    // dropped on both sides. What is left must occur as one run. A format of values alone leaves
    // nothing and is skipped, since an empty text is contained in every reply.
    const QString fixedPart = withoutWhiteSpace(withoutBraces(format).toLower());
    if (!fixedPart.isEmpty() && withoutWhiteSpace(lower).contains(fixedPart)) score += 2;
  }
  if (standardLevel && score >= 2) return decide(true, score, QStringLiteral("format text found"));

  if (std::any_of(kFailureWords.cbegin(), kFailureWords.cend(), [&](const QString& w) { return lower.contains(w); })) {
    score += 2;
  }
  // The mark is 3 here, so a failure word alone, worth 2 however many occur, is not enough:
  // "ERROR" with no other term is turned down. "OK, already set" has 1 point for an OK without the
  // command's name and reaches 3.
  if (standardLevel && score >= 3) return decide(true, score, QStringLiteral("status word found"));

  // Blank text has earned no points by now; this only gives the log a clearer reason.
  if (!visible) return decide(false, score, QStringLiteral("blank text"));
  if (standardLevel) return decide(false, score, QStringLiteral("standard: no checkpoint reached"));
  // No single 2-point term is enough: "APN error" passes with 2 for the name and 2 for the failure
  // word.
  return decide(score >= 3, score,
                score >= 3 ? QStringLiteral("strict: enough terms") : QStringLiteral("strict: too few terms"));
}
