#include <QScopeGuard>
#include <QTest>

#include "core/link/communication_manager.h"
#include "core/runner/command_answer.h"
#include "core/runner/quiet_end.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/simulated_serial_link.h"

// When the answer to a command written outside a run is over, and which lines are its: a table of what a device
// says after the write (its echo, its keyed lines, a closing line, its own talk, another command's late answer,
// pieces, no line end). The script's waits are the device's pace; a check that the answer is still open after a
// quiet waits until the quiet after which an answer ends has passed (by the rule the answer itself keeps), so only
// talk and echoes can leave it open.
namespace {
// One step of a script: "MS|TEXT|EXPECT": after MS ms the device sends TEXT (none when empty); EXPECT "open" or
// "over" is what isOver() must say then ("" checks nothing). MS "quiet": once an answer's quiet has passed since
// the last text sent.
struct Step {
  int afterMs;
  bool afterQuiet;
  QByteArray text;
  QString expect;
};

Step parse(const QString& step) {
  const QStringList parts = step.split(QLatin1Char('|'));
  return {parts.value(0).toInt(), parts.value(0) == QLatin1String("quiet"), parts.value(1).toLatin1(), parts.value(2)};
}

// Whoever asks for the link next: what it finds once it has it.
QCoro::Task<QString> nextWriterFinds(CommunicationManager* link, const QByteArray* heard, quint64 stream) {
  const LinkLease::HoldPtr hold = co_await link->conversation().take(QStringLiteral("next writer"));
  if (!hold) co_return QStringLiteral("no link");
  if (heard->contains("CHECK:OK")) co_return QStringLiteral("the answer came");
  if (!link->isConnected() || link->receivedStreamBreaks() != stream) co_return QStringLiteral("the device went");
  co_return QStringLiteral("the answer still due");
}

// The simulator's "chunks" control line: each text at its time in ms after the line reached the simulator.
QString chunksAt(const QList<std::pair<int, QByteArray>>& pieces) {
  QString line = QStringLiteral("chunks");
  for (const auto& [atMs, text] : pieces)
    line += QStringLiteral(" %1:%2").arg(atMs).arg(QString::fromLatin1(text.toHex()));
  return line;
}
}  // namespace

class TestCommandAnswer : public QObject {
  Q_OBJECT
 private slots:
  void init() { testsupport::renewServices(); }

  void answer_data() {
    QTest::addColumn<QStringList>("sentForms");
    QTest::addColumn<QStringList>("answerKeys");
    QTest::addColumn<int>("windowMs");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QStringList>("lines");

    const QStringList gpson{QStringLiteral("GPSON"), QStringLiteral("*QS,GPSON#")};
    const QStringList check{QStringLiteral("CHECK"), QStringLiteral("CHECK")};
    const int hold = 60000;  // a window no case reaches: what ends the answer is what the device said
    QTest::newRow("a bare OK closes it") << gpson << QStringList() << hold << QStringList{"0|OK\r\n|over"} << true
                                         << QStringList{"OK"};
    QTest::newRow("a refusal closes it") << gpson << QStringList() << hold << QStringList{"0|ERROR#\r\n|over"} << true
                                         << QStringList{"ERROR#"};
    QTest::newRow("a refusal that names the command closes it")
        << gpson << QStringList() << hold << QStringList{"0|ERROR:GPSON\r\n|over"} << true
        << QStringList{"ERROR:GPSON"};
    QTest::newRow("its keyed verdict closes it")
        << gpson << QStringList() << hold << QStringList{"0|GPSON OK\r\n|over"} << true << QStringList{"GPSON OK"};
    QTest::newRow("its echo, then OK after a quiet")
        << gpson << QStringList() << hold << QStringList{"0|*QS,GPSON#\r\n|open", "quiet||open", "0|OK\r\n|over"}
        << true << QStringList{"OK"};
    QTest::newRow("its echo alone is heard to the window's end")
        << gpson << QStringList() << 4000 << QStringList{"0|GPSON\r\n|open", "quiet||open"} << false << QStringList();
    QTest::newRow("the device's log, then quiet, then the answer")
        << gpson << QStringList() << hold
        << QStringList{"0|LOG0\r\nLOG1\r\nLOG2\r\n|open", "quiet||open", "0|OK\r\n|over"} << true << QStringList{"OK"};
    QTest::newRow("another command's late answer is not this one's")
        << gpson << QStringList() << hold
        << QStringList{"0|LOG,1 OK\r\n|open", "0|LOG,1\r\n|open", "quiet||open", "0|GPSON OK\r\n|over"} << true
        << QStringList{"GPSON OK"};
    QTest::newRow("a keyed value, then OK 300 ms later: two lines")
        << gpson << QStringList() << hold << QStringList{"0|GPSON:1,30\r\n|open", "300|OK\r\n|over"} << true
        << QStringList{"GPSON:1,30", "OK"};
    QTest::newRow("a keyed value and no closing line: over once quiet")
        << gpson << QStringList() << hold << QStringList{"0|GPSON:1,30\r\n|open", "1500||over"} << true
        << QStringList{"GPSON:1,30"};
    QTest::newRow("talk after a keyed value does not keep it open")
        << gpson << QStringList() << hold
        << QStringList{"0|GPSON:1,30\r\n|open", "200|LOG7\r\n|", "200|LOG8\r\n|", "200|LOG9\r\n|", "200|LOG10\r\n|over"}
        << true << QStringList{"GPSON:1,30"};
    QTest::newRow("a cut line of talk after a keyed value does not keep it open")
        << gpson << QStringList() << hold << QStringList{"0|GPSON:1,30\r\n|open", "300|$GPRMC,1|", "300||over"} << true
        << QStringList{"GPSON:1,30"};
    QTest::newRow("a cut OK after a keyed value keeps it open")
        << gpson << QStringList() << hold << QStringList{"0|GPSON:1,30\r\n|open", "300|O|", "300||open", "0|K\r\n|over"}
        << true << QStringList{"GPSON:1,30", "OK"};
    QTest::newRow("a status value by its key")
        << check << QStringList{"IMEI:", "VERSION:"} << hold
        << QStringList{"0|IMEI:861234567890999;VERSION:V1;\r\n|open", "1500||over"} << true
        << QStringList{"IMEI:861234567890999;VERSION:V1;"};
    QTest::newRow("a status value without its key is talk")
        << check << QStringList() << hold
        << QStringList{"0|IMEI:861234567890999;VERSION:V1;\r\n|open", "quiet||open", "0|CHECK\r\n|open",
                       "0|OK\r\n|over"}
        << true << QStringList{"OK"};
    QTest::newRow("in pieces amid talk") << gpson << QStringList() << hold
                                         << QStringList{"0|LOG0\r\nGP|open", "300|SON |open", "300|O|open",
                                                        "300|K\r\nLOG1\r\n|over"}
                                         << true << QStringList{"GPSON OK"};
    QTest::newRow("framed by # without a line end")
        << gpson << QStringList() << hold << QStringList{"0|GPSON:1#|open", "0|OK#|over"} << true
        << QStringList{"GPSON:1#", "OK#"};
    QTest::newRow("no ending at all, lines run together: read once quiet")
        << gpson << QStringList() << hold << QStringList{"0|GPSON|open", "0|OK|open", "1500||over"} << true
        << QStringList{"GPSONOK"};
    QTest::newRow("no line end at all: read once quiet")
        << gpson << QStringList() << hold << QStringList{"0|GPSON OK|open", "1500||over"} << true
        << QStringList{"GPSON OK"};
  }

  void answer() {
    QFETCH(QStringList, sentForms);
    QFETCH(QStringList, answerKeys);
    QFETCH(int, windowMs);
    QFETCH(QStringList, script);
    QFETCH(bool, answered);
    QFETCH(QStringList, lines);
    CommunicationManager& link = CommunicationManager::instance();
    // Said before the write: never part of the answer.
    const ChunkArrival before = ChunkArrival::clock::now();
    CommandAnswer answer(link, sentForms, QStringLiteral("test"), answerKeys);
    answer.written(windowMs);
    link.notifyDataReceived("OK\r\n", before);
    QVERIFY2(!answer.isOver(), "a line from before the write ended the answer");
    ChunkArrival lastSent = ChunkArrival::clock::now();
    for (const QString& text : script) {
      const Step step = parse(text);
      if (step.afterMs > 0) QTest::qWait(step.afterMs);
      if (step.afterQuiet) {
        QuietEnd quiet;
        const std::chrono::milliseconds answerQuiet(CommandAnswer::kQuietMs);
        QVERIFY(QTest::qWaitFor([&] { return !quiet.lookAgainAt(&link, lastSent, answerQuiet); },
                                testsupport::kAwaitTimeoutMs));
      }
      if (!step.text.isEmpty()) {
        link.notifyDataReceived(step.text);
        lastSent = ChunkArrival::clock::now();
      }
      if (step.expect.isEmpty()) continue;
      QVERIFY2(answer.isOver() == (step.expect == QLatin1String("over")),
               qPrintable(QStringLiteral("after \"%1\": expected %2, lines so far: %3")
                              .arg(QString::fromLatin1(step.text)
                                       .replace(QLatin1Char('\r'), QLatin1String("\\r"))
                                       .replace(QLatin1Char('\n'), QLatin1String("\\n")),
                                   step.expect, answer.lines().join(QLatin1Char('/')))));
    }
    const bool heard = testsupport::await(answer.wait());
    QVERIFY2(heard == answered, qPrintable(QStringLiteral("answered %1").arg(heard)));
    QCOMPARE(answer.lines(), lines);
  }

  // Through the serial link, whose 50 ms gather still holds what the device sent just before its quiet after the
  // answer's last line is reached: that next line (the answer's OK, a status value's second line, the rest of a
  // line without an ending) is still heard as the answer's, so whoever writes next writes after it. A device that
  // talks on without a pause (a line every 5 ms, or a flood whose lines the link's chunks cut) does not hold the
  // answer open: it is over while the device talks.
  void answerAtTheQuietsEnd_data() {
    QTest::addColumn<QStringList>("sentForms");
    QTest::addColumn<QStringList>("answerKeys");
    QTest::addColumn<QString>("chunks");
    QTest::addColumn<QString>("talk");  // the simulator's talk control line; empty: none
    QTest::addColumn<QStringList>("lines");
    const QStringList gpson{QStringLiteral("GPSON"), QStringLiteral("GPSON#")};
    const QStringList check{QStringLiteral("CHECK"), QStringLiteral("CHECK#")};
    // The quiet counts from when the first line was handed on, 50 ms after it came; the next line comes 460 ms after
    // that, still in the link's gather when the quiet is reached.
    const int justBefore = 510;
    QTest::newRow("a keyed value, its OK just before the quiet ends")
        << gpson << QStringList() << chunksAt({{0, "GPSON:1,30\r\n"}, {justBefore, "OK\r\n"}}) << QString()
        << QStringList{"GPSON:1,30", "OK"};
    QTest::newRow("a status value, its second line just before the quiet ends")
        << check << QStringList{"IMEI:", "VERSION:"}
        << chunksAt({{0, "IMEI:861234567890999\r\n"}, {justBefore, "VERSION:V1.2\r\n"}}) << QString()
        << QStringList{"IMEI:861234567890999", "VERSION:V1.2"};
    QTest::newRow("no line end, the rest of the line just before the quiet ends")
        << gpson << QStringList() << chunksAt({{0, "GPSON"}, {justBefore, " OK"}}) << QString()
        << QStringList{"GPSON OK"};
    // A line every 5 ms for 20 s: the link always has some of it in its gather.
    QTest::newRow("a keyed value amid talk without a pause, no closing line")
        << gpson << QStringList() << chunksAt({{0, "GPSON:1,30\r\n"}}) << QStringLiteral("talk 4000 200 $GPRMC,")
        << QStringList{"GPSON:1,30"};
    // 40,000 lines a second for 5 s: the link hands them on in chunks of 1024 bytes that cut lines.
    QTest::newRow("a keyed value amid a flood of talk, no closing line")
        << gpson << QStringList() << chunksAt({{0, "GPSON:1,30\r\n"}}) << QStringLiteral("talk 200000 40000 $GPRMC,")
        << QStringList{"GPSON:1,30"};
  }
  void answerAtTheQuietsEnd() {
    QFETCH(QStringList, sentForms);
    QFETCH(QStringList, answerKeys);
    QFETCH(QString, chunks);
    QFETCH(QString, talk);
    QFETCH(QStringList, lines);
    testsupport::SimulatedSerialLink device(QStringLiteral("tests/fixtures/device/silent.json"));
    QVERIFY(device.open());
    CommunicationManager& link = CommunicationManager::instance();
    if (!talk.isEmpty()) QVERIFY(!device.sim().control(talk, QStringLiteral("talking")).isEmpty());
    CommandAnswer answer(link, sentForms, QStringLiteral("test"), answerKeys);
    answer.written(60000);
    QVERIFY(testsupport::await(link.sendCommand(sentForms.first(), {}, QStringLiteral("#"))));
    QTRY_VERIFY_WITH_TIMEOUT(device.sim().received().contains(sentForms.last().toLatin1()),
                             testsupport::kAwaitTimeoutMs);
    QVERIFY(!device.sim().control(chunks, QStringLiteral("ok chunks")).isEmpty());
    QVERIFY(testsupport::await(answer.wait()));
    const bool stillTalking = !talk.isEmpty() && device.sim().waitForLine(QStringLiteral("ok talk"), 0).isEmpty();
    const QString seen = QStringLiteral("lines \"%1\", expected \"%2\"")
                             .arg(answer.lines().join(QLatin1Char('/')), lines.join(QLatin1Char('/')));
    QVERIFY2(answer.lines() == lines, qPrintable(seen));
    QVERIFY2(talk.isEmpty() || stillTalking,
             qPrintable(QStringLiteral("the talk held the answer open until it ended: ") + seen));
  }

  // The wait for bytes the link still holds is bounded: under a flood of talk the link always holds some, and the
  // quiet still ends the reply while the device talks.
  void handOnWaitIsBounded() {
    testsupport::SimulatedSerialLink device(QStringLiteral("tests/fixtures/device/silent.json"));
    QVERIFY(device.open());
    CommunicationManager& link = CommunicationManager::instance();
    QCOMPARE(device.sim().control(QStringLiteral("talk 200000 40000 $GPRMC,"), QStringLiteral("talking")),
             QStringLiteral("talking 200000"));
    QTRY_VERIFY_WITH_TIMEOUT(link.holdsReceivedBytes(), testsupport::kAwaitTimeoutMs);
    // The reply's last bytes came well before: its quiet has been reached.
    const ChunkArrival lastReplyBytes = ChunkArrival::clock::now() - std::chrono::seconds(1);
    QuietEnd quiet;
    int looks = 0;
    while (const std::optional<ChunkArrival> look =
               quiet.lookAgainAt(&link, lastReplyBytes, std::chrono::milliseconds(CommandAnswer::kQuietMs))) {
      ++looks;
      QTest::qWait(static_cast<int>(std::max<qint64>(
          1, std::chrono::duration_cast<std::chrono::milliseconds>(*look - ChunkArrival::clock::now()).count())));
    }
    const bool stillTalking = device.sim().waitForLine(QStringLiteral("ok talk"), 0).isEmpty();
    QVERIFY2(stillTalking, qPrintable(QStringLiteral("the reply ended only after the talk, %1 looks").arg(looks)));
    QVERIFY2(looks > 0, "the link's held bytes were not waited for at all");
  }

  // A conversation whose owner goes (a page closed) hands the link on once nothing of it is still due: at once when
  // its answer is over, else when that answer comes or the device is unplugged, never while it is still due; a copy
  // of the hold kept elsewhere (a suspended cycle's) keeps nothing once the lease goes.
  void ownerGoneHandsTheLinkOn_data() {
    QTest::addColumn<QString>("after");  // what happens once the owner went: a simulator control line, or none
    QTest::addColumn<bool>("due");       // an answer is still due when the owner goes
    QTest::newRow("its answer already over") << QString() << false;
    QTest::newRow("its answer comes") << chunksAt({{300, "CHECK:OK\r\n"}}) << true;
    QTest::newRow("the device unplugged") << QStringLiteral("unplug") << true;
  }
  void ownerGoneHandsTheLinkOn() {
    QFETCH(QString, after);
    QFETCH(bool, due);
    testsupport::SimulatedSerialLink device(QStringLiteral("tests/fixtures/device/silent.json"));
    QVERIFY(device.open());
    CommunicationManager& link = CommunicationManager::instance();
    // What the device sent, as the link hands it on.
    QByteArray heard;
    const DataCallback listener(this, "ownerGoneHandsTheLinkOn", [&heard](const QByteArray& bytes) { heard += bytes; });
    link.addDataListener(listener, QStringLiteral("test listener"));
    const auto stopListening = qScopeGuard([&link, &listener] { link.removeDataListener(listener); });
    LinkLease::HoldPtr hold = link.conversation().tryTake(QStringLiteral("test owner"));
    QVERIFY(hold);
    const LinkLease::HoldPtr keptElsewhere = hold;
    auto answer = std::make_shared<CommandAnswer>(link, QStringList{"CHECK", "CHECK#"}, QStringLiteral("test"));
    answer->written(60000);
    QVERIFY(testsupport::await(link.sendCommand(QStringLiteral("CHECK"), {}, QStringLiteral("#"))));
    QTRY_VERIFY_WITH_TIMEOUT(device.sim().received().contains("CHECK#"), testsupport::kAwaitTimeoutMs);
    if (!due) {
      QVERIFY(!device.sim().control(chunksAt({{0, "OK\r\n"}}), QStringLiteral("ok chunks")).isEmpty());
      QVERIFY(testsupport::await(answer->wait()));
    }
    CommandAnswer::releaseWhenOver({std::exchange(answer, nullptr)}, std::exchange(hold, nullptr));
    QVERIFY2(link.conversation().isHeld() == due,
             qPrintable(QStringLiteral("held by \"%1\" right after the owner went").arg(link.conversation().holder())));
    if (!after.isEmpty()) {
      // The next writer waits from now on: it gets the link only once the answer came or the device went.
      QCoro::Task<QString> next = nextWriterFinds(&link, &heard, link.receivedStreamBreaks());
      QVERIFY(!device.sim().control(after, QStringLiteral("ok")).isEmpty());
      QCOMPARE(testsupport::await(std::move(next)), after == QLatin1String("unplug")
                                                        ? QStringLiteral("the device went")
                                                        : QStringLiteral("the answer came"));
    }
    // Well inside the answer's 60 s window: what ended it is the answer or the unplug.
    QTRY_VERIFY_WITH_TIMEOUT(!link.conversation().isHeld(), testsupport::kAwaitTimeoutMs);
  }
};

KORVANE_TEST_MAIN(TestCommandAnswer)
#include "test_command_answer.moc"
