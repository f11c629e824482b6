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
    QTest::newRow("a reply ends at its OK: the next lines are another; talk is no one's")
        << QStringList{"APN?"} << "APN:{0}" << QStringList{} << QStringList{"$GPRMC,1", "OK", "APN:cmnet", "OK"}
        << QStringList{"+OK|", "+APN:cmnet|OK|"};
    QTest::newRow("hash-framed refusal closes")
        << QStringList{"APN,x#"} << QString() << QStringList{} << QStringList{"ERROR#"} << QStringList{"+ERROR#|"};
    QTest::newRow("quiet ends a reply without OK") << QStringList{"VERSION"} << QString() << QStringList{}
                                                   << QStringList{"VERSION:V1", "quiet"} << QStringList{"+VERSION:V1|"};
    QTest::newRow("own word wins over the same word sent before")
        << QStringList{"GPS,ON,30#"} << QString() << QStringList{"GPS?"} << QStringList{"GPS:ON,30", "OK"}
        << QStringList{"+GPS:ON,30|OK|"};
    // A line keyed by a word that neither a command nor the reply format has answers nothing: the device's talk.
    QTest::newRow("a word no command has is talk") << QStringList{"CHECK"} << QString() << QStringList{"VERSION"}
                                                   << QStringList{"IMEI:8640;VERSION:V1", "OK"} << QStringList{"+OK|"};
    QTest::newRow("the reply format's key names the answer")
        << QStringList{"CHECK"} << "IMEI:{0};VERSION:{1}" << QStringList{"VERSION"}
        << QStringList{"IMEI:8640;VERSION:V1", "OK"} << QStringList{"+IMEI:8640;VERSION:V1|OK|"};
    // Talk (position reports, log lines of one word) joins no reply, opens none and ends none: after the echo the
    // reply waits for its answer, and a value is never glued to a report.
    QTest::newRow("talk after the echo, then the framed answer")
        << QStringList{"SIGNAL?", "*QS,SIGNAL?#"} << "SIGNAL:{0}" << QStringList{"GPS?"}
        << QStringList{"*QS,SIGNAL?#", "$GPRMC,5", "LOG6", "SIGNAL:7,45,home,80#"}
        << QStringList{"+*QS,SIGNAL?#|SIGNAL:7,45,home,80#|"};
    QTest::newRow("a setting's echo, talk, then its OK")
        << QStringList{"GPS,ON,40", "*QS,GPS,ON,40#"} << QString() << QStringList{}
        << QStringList{"*QS,GPS,ON,40#", "$GPRMC,5", "$GPRMC,6", "OK#"} << QStringList{"+*QS,GPS,ON,40#|OK#|"};
    QTest::newRow("talk between a value and its OK")
        << QStringList{"GPS?"} << "GPS:{0},{1}" << QStringList{} << QStringList{"GPS:ON,30", "$GPRMC,5", "OK"}
        << QStringList{"+GPS:ON,30|OK|"};
    QTest::newRow("an echo and talk alone are no answer") << QStringList{"GPS?"} << "GPS:{0},{1}" << QStringList{}
                                                          << QStringList{"GPS?", "$GPRMC,5", "quiet"} << QStringList{};
    // Lines that name no command still answer it when they carry the verdict or hold the reply format whole.
    QTest::newRow("a verdict at the end of a line")
        << QStringList{"APN,x"} << QString() << QStringList{} << QStringList{"$GPRMC,5", "SET OK", "quiet"}
        << QStringList{"+SET OK|"};
    QTest::newRow("a refusal with its cause") << QStringList{"APN,x"} << QString() << QStringList{}
                                              << QStringList{"ERROR:5", "quiet"} << QStringList{"+ERROR:5|"};
    QTest::newRow("a line that holds the format whole")
        << QStringList{"BAT?"} << "Battery:{0}%" << QStringList{} << QStringList{"Battery:76%", "OK"}
        << QStringList{"+Battery:76%|OK|"};
    QTest::newRow("a format of placeholders alone holds no line")
        << QStringList{"BAT?"} << "{0}" << QStringList{} << QStringList{"$GPRMC,5", "OK"} << QStringList{"+OK|"};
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

  // A device that answers on without a closing line has its reply ended at the cap, so a reply is judged once per
  // cap's worth of text, never again with every line; its talk joins no reply and ends none.
  void capEndsAReply() {
    ReplyGroups groups(100);
    groups.setCommands({QStringLiteral("APN?")}, QStringLiteral("APN:{0}"), {});
    int ended = 0;
    for (int i = 0; i < 50; ++i) {
      ended += groups.add(QStringLiteral("APN:cmnet,12345\r\n")).size();
      ended += groups.add(QStringLiteral("$GPRMC,123519,A\r\n")).size();
    }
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
