#include "core/runner/reply_groups.h"
#include "support/harness.h"

namespace {
// A reply as the table writes it: "+" the waiting command's, "-" another's; its text with CR LF shown as "|".
QString described(const ReplyGroups::Reply& reply) {
  return (reply.foreign ? QStringLiteral("-") : QStringLiteral("+")) +
         QString(reply.text).replace(QLatin1String("\r\n"), QLatin1String("|"));
}
}  // namespace

class TestReplyGroups : public QObject {
  Q_OBJECT
 private slots:
  // Each reply is the answer of the command that caused it: a reply begun by another command's echo or by a line
  // keyed by another command's word is that command's, up to its closing line, and the waiting command never takes
  // any of its lines. Lines are given whole, each with CR LF; "quiet" ends the open reply.
  void replies_data() {
    QTest::addColumn<QStringList>("waiting");  // the waiting command, bare and as sent
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("others");  // what else the link wrote lately
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("replies");
    const QStringList wakeUps{"LOG,1", "*QS,LOG,1#", "GPSON", "*QS,GPSON#", "GPSON", "*QS,GPSON#"};
    const QStringList apn{"APN,slowapn#", "*QS,APN,slowapn#"};
    QTest::newRow("a wake-up's echo and OK are the wake-up's")
        << apn << QString() << wakeUps << QStringList{"GPSON", "OK", "APN,slowapn#", "ERROR"}
        << QStringList{"-GPSON|OK|", "+APN,slowapn#|ERROR|"};
    QTest::newRow("echo as sent, with prefix and hash")
        << apn << QString() << wakeUps << QStringList{"*QS,GPSON#", "OK", "OK"}
        << QStringList{"-*QS,GPSON#|OK|", "+OK|"};
    QTest::newRow("LOG,1 echoed in lower case")
        << apn << QString() << wakeUps << QStringList{"log,1", "OK"} << QStringList{"-log,1|OK|"};
    QTest::newRow("LED: while BUZZER? waits")
        << QStringList{"BUZZER?"} << "BUZZER:{0},{1}" << QStringList{"GPS?", "LED?"}
        << QStringList{"LED:1,G,1,2", "OK", "BUZZER:1,1", "OK"} << QStringList{"-LED:1,G,1,2|OK|", "+BUZZER:1,1|OK|"};
    QTest::newRow("GPS:ON while SIGNAL? waits, no OK after it")
        << QStringList{"SIGNAL?"} << "SIGNAL:{0}" << QStringList{"GPS?"}
        << QStringList{"GPS:ON,40", "SIGNAL?", "SIGNAL:7,60,depot,80", "OK"}
        << QStringList{"-GPS:ON,40|", "+SIGNAL?|SIGNAL:7,60,depot,80|OK|"};
    QTest::newRow("a late answer naming its command, then the own reply")
        << QStringList{"SILENT"} << QString() << QStringList{"LATE"} << QStringList{"LATE OK", "quiet", "SILENT OK"}
        << QStringList{"-LATE OK|", "+SILENT OK|"};
    QTest::newRow("own key after another's value ends it")
        << QStringList{"APN?"} << "APN:{0}" << QStringList{"GPS?"} << QStringList{"GPS:ON,30", "APN:cmnet", "OK"}
        << QStringList{"-GPS:ON,30|", "+APN:cmnet|OK|"};
    QTest::newRow("own echo, value and OK: one reply")
        << QStringList{"GPS?"} << "GPS:{0},{1}" << QStringList{} << QStringList{"GPS?", "GPS:ON,30", "OK"}
        << QStringList{"+GPS?|GPS:ON,30|OK|"};
    QTest::newRow("a reply ends at its OK: the next lines are another")
        << QStringList{"APN?"} << "APN:{0}" << QStringList{} << QStringList{"$GPRMC,1", "OK", "APN:cmnet", "OK"}
        << QStringList{"+$GPRMC,1|OK|", "+APN:cmnet|OK|"};
    QTest::newRow("hash-framed refusal closes")
        << QStringList{"APN,x#"} << QString() << QStringList{} << QStringList{"ERROR#"} << QStringList{"+ERROR#|"};
    QTest::newRow("quiet ends a reply without OK") << QStringList{"VERSION"} << QString() << QStringList{}
                                                   << QStringList{"VERSION:V1", "quiet"} << QStringList{"+VERSION:V1|"};
    QTest::newRow("own word wins over the same word sent before")
        << QStringList{"GPS,ON,30#"} << QString() << QStringList{"GPS?"} << QStringList{"GPS:ON,30", "OK"}
        << QStringList{"+GPS:ON,30|OK|"};
    QTest::newRow("a word no command has is no one's")
        << QStringList{"CHECK"} << QString() << QStringList{"VERSION"} << QStringList{"IMEI:8640;VERSION:V1", "OK"}
        << QStringList{"+IMEI:8640;VERSION:V1|OK|"};
    QTest::newRow("an echo alone is no answer")
        << QStringList{"RESET"} << QString() << QStringList{} << QStringList{"RESET", "quiet"} << QStringList{};
  }
  void replies() {
    QFETCH(QStringList, waiting);
    QFETCH(QString, format);
    QFETCH(QStringList, others);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, replies);
    ReplyGroups groups;
    groups.setCommands(waiting, format, others);
    QStringList seen;
    const auto note = [&seen](const ReplyGroups::Reply& reply) {
      if (reply.foreign || reply.answered) seen << described(reply);
    };
    for (const QString& line : lines) {
      if (line == QLatin1String("quiet")) {
        if (const std::optional<ReplyGroups::Reply> reply = groups.end()) note(*reply);
        continue;
      }
      for (const ReplyGroups::Reply& reply : groups.add(line + QStringLiteral("\r\n"))) note(reply);
    }
    if (const std::optional<ReplyGroups::Reply> reply = groups.end()) note(*reply);
    QCOMPARE(seen, replies);
  }

  // A device that talks on without a closing line has its reply ended at the cap, so a reply is judged once per
  // cap's worth of text, never again with every line.
  void capEndsAReply() {
    ReplyGroups groups(100);
    groups.setCommands({QStringLiteral("APN?")}, QStringLiteral("APN:{0}"), {});
    int ended = 0;
    for (int i = 0; i < 50; ++i) ended += groups.add(QStringLiteral("$GPRMC,123519,A\r\n")).size();
    // Six lines of 17 characters pass the cap of 100.
    QCOMPARE(ended, 50 / 6);
  }

  void words_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("line");
    QTest::newRow("query") << "LED?"
                           << "led"
                           << "";
    QTest::newRow("set with values") << "APN,cmnet#"
                                     << "apn"
                                     << "apn";
    QTest::newRow("key and value") << "LED:1,G"
                                   << "led"
                                   << "led";
    QTest::newRow("verdict after a blank") << "LATE OK"
                                           << "late ok"
                                           << "late";
    QTest::newRow("device prefix") << "*QS,GPSON#"
                                   << "*qs"
                                   << "qs";
    QTest::newRow("one word") << "OK"
                              << "ok"
                              << "";
  }
  void words() {
    QFETCH(QString, text);
    QFETCH(QString, command);
    QFETCH(QString, line);
    QCOMPARE(ReplyGroups::commandWord(text), command);
    QCOMPARE(ReplyGroups::lineKey(text), line);
  }
};

KORVANE_TEST_MAIN(TestReplyGroups)
#include "test_reply_groups.moc"
