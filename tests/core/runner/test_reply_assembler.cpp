#include "core/runner/reply_assembler.h"
#include "support/harness.h"

Q_DECLARE_METATYPE(ReplyAssembler::Ending)

class TestReplyAssembler : public QObject {
  Q_OBJECT
 private slots:
  // However a reply is cut into pieces, what is whole is the same once the same bytes have come; what follows the
  // last ending is never whole.
  void pieces_data() {
    QTest::addColumn<ReplyAssembler::Ending>("ending");
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("unfinished");
    QTest::addColumn<QStringList>("replies");
    using E = ReplyAssembler::Ending;
    QTest::newRow("one piece") << E::lineEnd << QStringList{"ERROR\r\n"} << "ERROR\r\n"
                               << "" << QStringList{"ERROR"};
    QTest::newRow("refusal in three") << E::lineEnd << QStringList{"ERR", "OR\r", "\n"} << "ERROR\r\n"
                                      << "" << QStringList{"ERROR"};
    QTest::newRow("cut before its line end") << E::lineEnd << QStringList{"GPS?\r\nG", "PS:ON,3"} << "GPS?\r\n"
                                             << "GPS:ON,3" << QStringList{"GPS?"};
    QTest::newRow("nothing ended yet") << E::lineEnd << QStringList{"IMEI:86", "1234"} << ""
                                       << "IMEI:861234" << QStringList{};
    QTest::newRow("a line over pieces of seven")
        << E::lineEnd << QStringList{"APN?\r\nA", "PN:cmne", "t\r\nOK\r\n"} << "APN?\r\nAPN:cmnet\r\nOK\r\n"
        << "" << QStringList{"APN?", "APN:cmnet", "OK"};
    QTest::newRow("LF alone and CR alone end lines") << E::lineEnd << QStringList{"A\nB\rC"} << "A\nB\r"
                                                     << "C" << QStringList{"A", "B"};
    QTest::newRow("a hash is no line end") << E::lineEnd << QStringList{"VERSION:QS600#"} << ""
                                           << "VERSION:QS600#" << QStringList{};
    // A device that frames its replies with "#" and sends no line end.
    QTest::newRow("replies: a hash ends a line")
        << E::lineEndOrHash << QStringList{"VERSION:QS600#"} << "VERSION:QS600#"
        << "" << QStringList{"VERSION:QS600#"};
    QTest::newRow("replies: hash-framed, in pieces")
        << E::lineEndOrHash << QStringList{"GPS:O", "N,30", "#OK", "#SIG"} << "GPS:ON,30#OK#"
        << "SIG" << QStringList{"GPS:ON,30#", "OK#"};
    QTest::newRow("replies: a hash then its line end")
        << E::lineEndOrHash << QStringList{"ERROR#\r", "\n"} << "ERROR#\r\n"
        << "" << QStringList{"ERROR#"};
    QTest::newRow("replies: CR and LF still end lines") << E::lineEndOrHash << QStringList{"A\nB\rC"} << "A\nB\r"
                                                        << "C" << QStringList{"A", "B"};
    QTest::newRow("Bluetooth joined up to the hash")
        << E::hash << QStringList{"IMEI:86", "12;VERSION:V1#"} << "IMEI:8612;VERSION:V1#"
        << "" << QStringList{"IMEI:8612;VERSION:V1#"};
    QTest::newRow("Bluetooth line ends inside a reply")
        << E::hash << QStringList{"IMEI:86\r\n", "12#\r\nGPS:"} << "IMEI:86\r\n12#"
        << "\r\nGPS:" << QStringList{"IMEI:8612#"};
    QTest::newRow("Bluetooth two replies in one piece") << E::hash << QStringList{"A#B", "#"} << "A#B#"
                                                        << "" << QStringList{"A#", "B#"};
  }
  void pieces() {
    QFETCH(ReplyAssembler::Ending, ending);
    QFETCH(QStringList, pieces);
    QFETCH(QString, whole);
    QFETCH(QString, unfinished);
    QFETCH(QStringList, replies);
    ReplyAssembler assembler(ending);
    for (const QString& piece : pieces) QCOMPARE(assembler.add(piece), 0);
    QCOMPARE(assembler.whole(), whole);
    QCOMPARE(assembler.unfinished(), unfinished);
    QCOMPARE(assembler.takeReplies(), replies);
    QCOMPARE(assembler.whole(), QString());
    QCOMPARE(assembler.unfinished(), unfinished);
  }

  // Whole lines come out as they came, each with its ending; what a quiet device left without an ending comes out
  // once its owner says so.
  void lines_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("unfinished");
    QTest::newRow("CR LF kept with its line")
        << QStringList{"APN?\r\nAPN:cm", "net\r\nOK\r\n"} << QStringList{"APN?\r\n", "APN:cmnet\r\n", "OK\r\n"} << "";
    QTest::newRow("LF apart") << QStringList{"OK\r", "\nGPS"} << QStringList{"OK\r", "\n"} << "GPS";
    QTest::newRow("hash framing") << QStringList{"GPS:ON,30#OK#"} << QStringList{"GPS:ON,30#", "OK#"} << "";
    QTest::newRow("hash then CR LF") << QStringList{"ERROR#\r\n"} << QStringList{"ERROR#\r\n"} << "";
    QTest::newRow("blank line first") << QStringList{"\r\nOK\r\n"} << QStringList{"\r\n", "OK\r\n"} << "";
  }
  void lines() {
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, lines);
    QFETCH(QString, unfinished);
    ReplyAssembler assembler(ReplyAssembler::Ending::lineEndOrHash);
    QStringList taken;
    for (const QString& piece : pieces) {
      assembler.add(piece);
      taken += assembler.takeLines();
    }
    QCOMPARE(taken, lines);
    QCOMPARE(assembler.unfinished(), unfinished);
    QCOMPARE(assembler.hasUnfinished(), !unfinished.isEmpty());
    assembler.endUnfinished();
    QCOMPARE(assembler.takeLines(), unfinished.isEmpty() ? QStringList{} : QStringList{unfinished});
    QVERIFY(assembler.isEmpty());
  }

  // The rest of a reply that was on its way goes up to its line end (the LF after its CR too); what follows stays.
  void earlierRest() {
    ReplyAssembler assembler;
    assembler.add(QStringLiteral("K"));
    QCOMPARE(assembler.dropThroughFirstEnding(), std::nullopt);
    assembler.add(QStringLiteral("\r\nAPN?\r\nAP"));
    QCOMPARE(assembler.dropThroughFirstEnding(), QStringLiteral("K\r\n"));
    QCOMPARE(assembler.whole(), QStringLiteral("APN?\r\n"));
    QCOMPARE(assembler.unfinished(), QStringLiteral("AP"));
  }

  // A device that never ends its reply keeps only the newest characters; an ending already seen stays where it was
  // as long as it is kept, and another link kind starts afresh.
  void capAndLinkKind() {
    ReplyAssembler assembler(ReplyAssembler::Ending::lineEnd, 8);
    QCOMPARE(assembler.add(QStringLiteral("OK\r\n")), 0);
    QCOMPARE(assembler.add(QStringLiteral("ABCDEF")), 2);
    QCOMPARE(assembler.whole(), QStringLiteral("\r\n"));
    QCOMPARE(assembler.unfinished(), QStringLiteral("ABCDEF"));
    QCOMPARE(assembler.add(QStringLiteral("GHI")), 3);
    QCOMPARE(assembler.whole(), QString());
    QCOMPARE(assembler.unfinished(), QStringLiteral("BCDEFGHI"));
    assembler.setEnding(ReplyAssembler::Ending::hash);
    QVERIFY(assembler.isEmpty());
  }
};

KORVANE_TEST_MAIN(TestReplyAssembler)
#include "test_reply_assembler.moc"
