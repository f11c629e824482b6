/*
 * Checks two judgements on a device's reply: whether the matcher accepts a text as the waiting
 * command's answer, and whether the judge then counts that reply as success or failure. Most
 * checks are tables: a slot ending in _data fills rows, and the slot of the same name runs once
 * per row, fetching the columns by name. A shared builder turns row values into a command, and a
 * fixed clock keeps reply ages exact. The two sides have separate rules, so a text can be accepted
 * by one and failed by the other. The matcher tables also pin the score, which shows which terms
 * contributed.
 */
#include "core/runner/reply_judge.h"
#include "core/runner/reply_matcher.h"
#include "support/harness.h"

namespace {
// Passed to the matcher as the current time and used to derive each sent time, so an age such as
// 5900 ms is exact however slowly the test runs.
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0));

// ageMs < 0: the command has no sent time.
CommandItem matchedCommand(const QString& content, const QStringList& flags, const QString& format, bool query,
                           int ageMs) {
  // Null or empty arguments leave the field as CommandItem itself sets it. Content and format are
  // tested with isNull, not isEmpty, so an empty but non-null string would still be assigned.
  CommandItem item;
  if (!content.isNull()) item.commandContent = content;
  if (!flags.isEmpty()) item.executeFlags = flags;
  if (!format.isNull()) item.responseFormat = format;
  item.isQueryCommand = query;
  if (query) item.key = QStringLiteral("value");
  // An age of 0 still sets a sent time, equal to kNow; the judge tests use that, while -1 is what
  // leaves the field untouched.
  if (ageMs >= 0) item.sentTime = kNow.addMSecs(-ageMs);
  return item;
}
}  // namespace

// Qt Test finds the private slots through the meta-object and pairs data with test by name, so
// renaming one slot of a pair without the other breaks the link.
class TestReplyMatching : public QObject {
  Q_OBJECT
 private slots:
  // Values are streamed in the order the columns are added, and their types must agree with the
  // columns. Strictness 0 is lenient, 1 standard and 2 strict. The score is checked as well as the
  // verdict, because two rows can agree on acceptance for different reasons.
  void matcher_data() {
    QTest::addColumn<int>("strictness");
    QTest::addColumn<QString>("content");  // null: no command text
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("format");  // null: none
    QTest::addColumn<bool>("query");
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("score");
    const QStringList none;
    // A default-constructed QString is null, which is what matchedCommand tests for; writing "" in
    // its place would set an empty text instead of leaving the field out.
    const QString absent;
    // Standard: the first checkpoint reached accepts.
    QTest::newRow("name in an OK reply, no flags: A1 3 + C 2")
        << 1 << "STATUS#" << none << absent << false << 200 << "STATUS OK" << true << 5;
    // An OK that doesn't name the command is too weak by itself: it earns 1, against 3 when the
    // name stands beside it.
    QTest::newRow("bare OK, no flags: A1 gives 1 only")
        << 1 << "STATUS#" << none << absent << false << 200 << "OK" << false << 1;
    QTest::newRow("OK flag: A1 1 + B 2") << 1 << "STATUS#" << QStringList{"OK"} << absent << false << 200 << "OK"
                                         << true << 3;
    QTest::newRow("OK flag with AT marker: + 5")
        << 1 << "SETX" << QStringList{"ok"} << absent << false << 200 << "AT^QV_CM OK" << true << 6;
    // The matcher finds "Done" in "gps done", so it ignores case in flags. The judge's table below
    // expects the opposite for the same flag.
    QTest::newRow("other flag: + 3") << 1 << "GPSON" << QStringList{"Done"} << absent << false << 200 << "gps done"
                                     << true << 3;
    // An empty string is contained in any text, so without the skip this flag would match "xyz"
    // and accept it.
    QTest::newRow("empty flag skipped") << 1 << "GPSON" << QStringList{""} << absent << false << 200 << "xyz" << false
                                        << 0;
    // The echo holds the whole command yet earns 0. With "ok" in place of "done", a later row
    // reaches 3 and is accepted.
    QTest::newRow("name with AT marker: + 0")
        << 1 << "AT^QV_CM=5" << none << absent << false << 200 << "at^qv_cm=5 done" << false << 0;
    QTest::newRow("query prefix: D") << 1 << "APN?" << none << "APN:{value}" << true << 200 << "APN:cmnet" << true << 2;
    QTest::newRow("prefix then AT set marker: + 0")
        << 1 << "QX" << none << "VAL:{v}" << false << 200 << "VAL at^qv_cm=1" << false << 0;
    QTest::newRow("format text without braces: E")
        << 1 << "STORE" << none << "{a} saved" << false << 200 << "value  saved" << true << 2;
    // The cut runs from the first "{" to the first "}", so "{a{b}" goes as one piece and " saved"
    // is left to be found in the reply.
    QTest::newRow("format text: a value's braces end at the first closing one")
        << 1 << "STORE" << none << "{a{b} saved" << false << 200 << "x saved" << true << 2;
    // Only "{a}" is removed, leaving " saved {" as the text to find; "x saved" has no brace, so
    // nothing matches.
    QTest::newRow("format text: an unclosed brace is text")
        << 1 << "STORE" << none << "{a} saved {" << false << 200 << "x saved" << false << 0;
    // A score of 2 is refused here but accepted in the prefix, format text and error word rows: at
    // standard strictness the score alone doesn't decide, the checkpoint that reached it does.
    QTest::newRow("set fail alone: G 2 below 3")
        << 1 << "TIMER,60" << none << absent << false << 200 << "set fail" << false << 2;
    QTest::newRow("name and error word: C")
        << 1 << "FAILME" << none << absent << false << 200 << "FAILME ERROR" << true << 2;
    // Without a command text there is no name to look for, so a pure OK counts through its age: 1
    // point at 200 ms and none at 1000 ms, and none for a query however young. Even that point is
    // too little to accept.
    QTest::newRow("no command text, pure OK young: A3 + 1")
        << 1 << absent << none << absent << false << 200 << "OK" << false << 1;
    QTest::newRow("no command text, pure OK after 1 s")
        << 1 << absent << none << absent << false << 1000 << "ok." << false << 0;
    QTest::newRow("no command text, pure OK of a query")
        << 1 << absent << none << absent << true << 10 << "OK" << false << 0;
    // The 2 comes from the flag alone; the dots keep the text from being a pure OK, as the okForms
    // table also shows.
    QTest::newRow("masked line ends are no pure OK")
        << 1 << absent << QStringList{"OK"} << absent << false << 200 << "..OK.." << true << 2;
    QTest::newRow("blank") << 1 << "CHECK" << none << absent << false << 200 << " \r\n\t " << false << 0;
    // Strict: every term, then 3.
    QTest::newRow("strict: OK flag") << 2 << "STATUS#" << QStringList{"OK"} << absent << false << 200 << "OK" << true
                                     << 3;
    QTest::newRow("strict: only the name")
        << 2 << "STATUS#" << none << absent << false << 200 << "STATUS" << false << 2;
    // Strict adds the terms up: 2 for the name and 2 for the error word make 4. Standard stops at
    // the first checkpoint reached, so the same reply scores 2 there.
    QTest::newRow("strict: name and error word")
        << 2 << "FAILME" << none << absent << false << 200 << "FAILME ERROR" << true << 4;
    // The sum is 3 for an OK that names the command, 2 for the flag and 2 for the name.
    QTest::newRow("strict: name found in an OK with a flag: A1 3")
        << 2 << "GPSON" << QStringList{"ok"} << absent << false << 200 << "GPSON OK" << true << 7;
    // A command without flags (a file's command without "executeFlags") is acknowledged by an OK that names it;
    // with flags, that OK still needs one of them, and an OK naming nothing of it stays too little.
    QTest::newRow("strict: no flags, the device echoes the value and says OK")
        << 2 << "TIMER,30#" << none << absent << false << 200 << "TIMER:30..OK.." << true << 5;
    QTest::newRow("strict: no flags, name and OK on one line")
        << 2 << "TIMER,30#" << none << absent << false << 200 << "TIMER,30 OK" << true << 5;
    QTest::newRow("strict: no flags, an OK naming another command")
        << 2 << "TIMER,30#" << none << absent << false << 200 << "GPSON OK" << false << 1;
    QTest::newRow("strict: no flags, a bare OK")
        << 2 << "TIMER,30#" << none << absent << false << 200 << "OK" << false << 1;
    QTest::newRow("strict: no flags, the value without OK")
        << 2 << "TIMER,30#" << none << absent << false << 200 << "TIMER:30" << false << 2;
    // The same reply without flags scores 5. A flag that is set but not found withholds the 3 for
    // the named OK, which leaves the name's 2, below the strict limit.
    QTest::newRow("strict: a flag that is not there")
        << 2 << "TIMER,30#" << QStringList{"Done"} << absent << false << 200 << "TIMER:30..OK.." << false << 2;
    QTest::newRow("strict: no flags, named with an error")
        << 2 << "TIMER,30#" << none << absent << false << 200 << "TIMER:30..ERROR.." << true << 4;
    QTest::newRow("standard: no flags, AT echo and OK")
        << 1 << "AT^QV_CM=5" << none << absent << false << 200 << "at^qv_cm=5 ok" << true << 3;
    // Lenient: any visible text.
    QTest::newRow("lenient: visible") << 0 << "CHECK" << none << absent << false << 200 << "x" << true << 0;
    QTest::newRow("lenient: blank") << 0 << "CHECK" << none << absent << false << 200 << " \t\r\n" << false << 0;
    // Age, in whole seconds against the window (5 s).
    QTest::newRow("lenient: 5.9 s passes") << 0 << "CHECK" << none << absent << false << 5900 << "x" << true << 0;
    QTest::newRow("lenient: 6 s is too old") << 0 << "CHECK" << none << absent << false << 6000 << "x" << false << 0;
    // Age is tested before any scoring: "CHECK:OK" would earn 5, as the row without a sent time
    // shows, but a late reply ends with 0.
    QTest::newRow("standard: 6 s is too old")
        << 1 << "CHECK" << none << absent << false << 6000 << "CHECK:OK" << false << 0;
    QTest::newRow("strict: 6 s is too old")
        << 2 << "CHECK" << none << absent << false << 6000 << "CHECK:OK" << false << 0;
    QTest::newRow("no sent time: no age test")
        << 1 << "CHECK" << none << absent << false << -1 << "CHECK:OK" << true << 5;
  }
  // The matcher takes the command by pointer, so the item has to outlive the call. The 5 is the
  // age window in seconds: 5900 ms counts as 5 and passes, 6000 ms counts as 6 and doesn't. A
  // wrong verdict prints the matcher's own reason.
  void matcher() {
    QFETCH(int, strictness);
    QFETCH(QString, content);
    QFETCH(QStringList, flags);
    QFETCH(QString, format);
    QFETCH(bool, query);
    QFETCH(int, ageMs);
    QFETCH(QString, candidate);
    QFETCH(bool, accepted);
    QFETCH(int, score);
    const CommandItem item = matchedCommand(content, flags, format, query, ageMs);
    const ReplyMatcher::Decision d = ReplyMatcher::match(candidate, &item, strictness, 5, kNow);
    QVERIFY2(d.accepted == accepted, qPrintable(d.reason));
    QCOMPARE(d.score, score);
  }

  // Strictness 0 would accept "x" for a waiting command, so the refusal here is due to the null
  // pointer alone.
  void noCommandWaiting() { QVERIFY(!ReplyMatcher::match(QStringLiteral("x"), nullptr, 0, 5, kNow).accepted); }

  // Both helpers cut at the first comma or colon but differ when there is none: the command name
  // loses its "#", while the format prefix keeps it.
  void helpers_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("commandName");
    QTest::addColumn<QString>("formatPrefix");
    QTest::newRow("suffix") << "STATUS#"
                            << "STATUS"
                            << "STATUS#";
    QTest::newRow("comma") << "APN,cmnet#"
                           << "APN"
                           << "APN";
    QTest::newRow("colon before comma") << "SERVER:1,2"
                                        << "SERVER"
                                        << "SERVER";
    // The name is cleaned of the "#" and line end before it too, whereas the prefix is trimmed at
    // its outer ends and keeps what lies inside.
    QTest::newRow("line ends and blanks") << " #\r\nGPSON \r\n"
                                          << "GPSON"
                                          << "#\r\nGPSON";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
  }
  void helpers() {
    QFETCH(QString, input);
    QFETCH(QString, commandName);
    QFETCH(QString, formatPrefix);
    QCOMPARE(ReplyMatcher::extractCommandName(input), commandName);
    QCOMPARE(ReplyMatcher::extractFormatPrefix(input), formatPrefix);
  }

  // Neither form includes the other. Generic looks for "OK" in a text without an error or fail
  // word, so "GPSON OK" counts. Pure wants nothing besides the OK, but allows blanks within it and
  // a dot after it, so " O K " is pure and not generic.
  void okForms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("generic");
    QTest::addColumn<bool>("pure");
    QTest::newRow("OK") << "OK" << true << true;
    QTest::newRow("ok.") << "ok." << true << true;
    QTest::newRow("spread") << " O K \r\n" << false << true;
    QTest::newRow("masked") << "..OK.." << true << false;
    QTest::newRow("ok with error") << "OK ERROR" << false << false;
    QTest::newRow("ok with fail") << "ok failure" << false << false;
    QTest::newRow("sentence") << "GPSON OK" << true << false;
  }
  void okForms() {
    QFETCH(QString, text);
    QFETCH(bool, generic);
    QFETCH(bool, pure);
    QCOMPARE(ReplyMatcher::isGenericOkResponse(text), generic);
    QCOMPARE(ReplyMatcher::isPureOkResponse(text), pure);
  }

  // The rows fix the order of the rules: a bare refusal first, then a query's value, then the
  // flags, then the general words. A missed flag is therefore not final, since "done ok" still
  // succeeds through its "ok".
  void judge_data() {
    QTest::addColumn<bool>("query");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("success");
    QTest::newRow("query: whatever it got") << true << QStringList() << "error: 3" << true;
    // A bare refusal fails whatever the command is.
    QTest::newRow("query refused") << true << QStringList() << "ERROR.." << false;
    // "ERROR" contains the flag "R", so testing flags before the refusal would turn this into a
    // success.
    QTest::newRow("refused despite a flag it holds") << false << QStringList{"R"} << "ERROR" << false;
    QTest::newRow("error, no flags") << false << QStringList() << "ERROR" << false;
    QTest::newRow("already set") << false << QStringList() << "already set" << true;
    QTest::newRow("flag case matters") << false << QStringList{"Done"} << "done" << false;
    QTest::newRow("flag as written") << false << QStringList{"Done"} << " Done\r\n" << true;
    QTest::newRow("flag missed, later word") << false << QStringList{"Done"} << "done ok" << true;
    QTest::newRow("ok beats error") << false << QStringList() << "error ok" << true;
    QTest::newRow("Chinese success") << false << QStringList() << "设置成功" << true;
    QTest::newRow("SUCCESS") << false << QStringList() << "SUCCESS" << true;
    QTest::newRow("no identifier") << false << QStringList() << "xyz" << false;
    QTest::newRow("set fail") << false << QStringList() << "APN set fail" << false;
  }
  // A query's reply is its value: one without any (a bare closing line, its echo and a closing line, nothing) fails
  // the query, however it is framed; any value, even one with a dot or an "OK" in it, is data.
  void queryNeedsItsValue_data() {
    // The judge has to strip the echo and the closing line before it looks for a value. In
    // "GPS?..OK.." nothing is left, so the query fails; in "GPS?..GPS:ON,30..OK.." the middle line
    // is left, so it succeeds.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("success");
    QTest::newRow("bare OK") << "OK" << false;
    QTest::newRow("OK framed") << "OK#" << false;
    QTest::newRow("ok, lower case, real line end") << "ok\r\n" << false;
    QTest::newRow("OK, masked line ends") << "..OK.." << false;
    QTest::newRow("its echo and OK") << "GPS?..OK.." << false;
    QTest::newRow("its prefixed echo and OK") << "*QS,GPS?#..OK#.." << false;
    QTest::newRow("its echo alone") << "GPS?\r\n" << false;
    QTest::newRow("line ends only") << "...." << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("echo, value, OK") << "GPS?..GPS:ON,30..OK.." << true;
    QTest::newRow("echo, value, OK, real line ends") << "GPS?\r\nGPS:ON,30\r\nOK\r\n" << true;
    QTest::newRow("value framed, no closing line") << "GPS:ON,30#" << true;
    // A pair of dots stands for a line end but a single dot is data, so "V1.2" must stay whole.
    QTest::newRow("a value with a dot") << "VERSION:V1.2.." << true;
    QTest::newRow("a value that says OK") << "GPS:OK.." << true;
    QTest::newRow("a bare value") << "30" << true;
  }
  void queryNeedsItsValue() {
    QFETCH(QString, reply);
    QFETCH(bool, success);
    // The command text has to be the "GPS?" used in the rows, as the judge can recognise the echo
    // only by comparing with it.
    const CommandItem item = matchedCommand(QStringLiteral("GPS?"), {}, QString(), true, 0);
    const ReplyJudge::Verdict verdict = ReplyJudge::analyzeResponse(item, reply);
    QVERIFY2(verdict.success == success, qPrintable(QStringLiteral("\"%1\": %2").arg(reply, verdict.reason)));
  }

  // Only a bare refusal, its line ends masked or not, counts; a refusal with more text keeps the matching.
  void refusals_data() {
    // The word has to be the entire reply once blanks, dots and "#" at its ends are set aside.
    // Dots or a hash alone leave no word and are no refusal, and a second word or line, as in
    // "ERROR#OK#", rules it out too.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("refusal");
    QTest::newRow("ERROR") << "ERROR" << true;
    QTest::newRow("masked line ends") << "..ERROR.." << true;
    QTest::newRow("blanks and line ends") << " error\r\n" << true;
    QTest::newRow("FAIL") << "FAIL.." << true;
    QTest::newRow("Fail") << "Fail" << true;
    QTest::newRow("with a code") << "ERROR:5.." << false;
    QTest::newRow("naming the command") << "FAILME ERROR.." << false;
    QTest::newRow("set fail") << "SET FAIL" << false;
    QTest::newRow("two lines") << "ERROR..ERROR.." << false;
    QTest::newRow("failed") << "FAILED" << false;
    QTest::newRow("OK") << "OK.." << false;
    QTest::newRow("dots only") << "...." << false;
    QTest::newRow("empty") << "" << false;
    // The device's own "#" framing around it.
    QTest::newRow("ERROR#") << "ERROR#" << true;
    QTest::newRow("FAIL#") << "FAIL#" << true;
    QTest::newRow("error#, lower case") << "error#" << true;
    QTest::newRow("Fail#, mixed case") << "Fail#" << true;
    QTest::newRow("ERROR# with masked line ends") << "ERROR#.." << true;
    QTest::newRow("ERROR # with blanks") << " ERROR # " << true;
    QTest::newRow("ERROR.# dot before the hash") << "ERROR.#" << true;
    QTest::newRow("#FAIL#") << "#FAIL#" << true;
    QTest::newRow("hash only") << "#" << false;
    QTest::newRow("ERROR:5#") << "ERROR:5#" << false;
    QTest::newRow("ERRORS#") << "ERRORS#" << false;
    QTest::newRow("FAILED#") << "FAILED#" << false;
    QTest::newRow("ERROR#OK#") << "ERROR#OK#" << false;
    QTest::newRow("a hash inside") << "ERR#OR" << false;
  }
  void refusals() {
    QFETCH(QString, reply);
    QFETCH(bool, refusal);
    QCOMPARE(ReplyJudge::isRefusal(reply), refusal);
  }

  // A line that closes a reply: a bare OK or a bare refusal, framed as a refusal may be.
  void closingLines_data() {
    // Whole-line matching matters here: if "APN:cmnet OK" closed a reply, a line carrying a value
    // would be mistaken for the bare end mark.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("closes");
    QTest::newRow("OK") << "OK" << true;
    QTest::newRow("ok#") << "ok#" << true;
    QTest::newRow("OK with blanks, dots and hash") << " OK.# " << true;
    QTest::newRow("ERROR#") << "ERROR#" << true;
    QTest::newRow("FAIL") << "FAIL" << true;
    QTest::newRow("a value with OK") << "APN:cmnet OK" << false;
    QTest::newRow("OK naming a command") << "GPSON OK" << false;
    QTest::newRow("OKAY") << "OKAY" << false;
    QTest::newRow("blank") << " " << false;
  }
  void closingLines() {
    QFETCH(QString, line);
    QFETCH(bool, closes);
    QCOMPARE(ReplyJudge::endsReply(line), closes);
  }

  // A refusal framed as the device frames its replies fails the command it answers, whatever its flags.
  void framedRefusalJudged() {
    // Each command carries an "OK" flag, so the failure has to come from recognising the framed
    // refusal. The three texts vary the case, the masked line end and the dot before the hash.
    for (const QString& reply : {QStringLiteral("ERROR#"), QStringLiteral("fail#.."), QStringLiteral(" Error.# ")}) {
      const CommandItem item = matchedCommand(QStringLiteral("APN,x#"), {QStringLiteral("OK")}, QString(), false, 0);
      const ReplyJudge::Verdict verdict = ReplyJudge::analyzeResponse(item, reply);
      QVERIFY2(!verdict.success, qPrintable(reply + QStringLiteral(": ") + verdict.reason));
    }
  }

  // Takes its rows from judge_data further up. The command text "CMD" appears in none of the
  // replies, so echo handling plays no part in these results.
  void judge() {
    QFETCH(bool, query);
    QFETCH(QStringList, flags);
    QFETCH(QString, reply);
    QFETCH(bool, success);
    const CommandItem item = matchedCommand(QStringLiteral("CMD"), flags, QString(), query, 0);
    QCOMPARE(ReplyJudge::analyzeResponse(item, reply).success, success);
  }
};

// The class is declared in a .cpp file, so the moc output has to be included here, after the
// class, for its meta-object to be compiled in.
KORVANE_TEST_MAIN(TestReplyMatching)
#include "test_reply_matching.moc"
