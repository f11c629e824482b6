#include <QCoro/QCoroTask>

#include "core/api/language_provider.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_status.h"
#include "core/runner/reply_groups.h"
#include "core/runner/reply_matcher.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/link_probe.h"
#include "support/recording_core_ui.h"
#include "support/simulated_serial_link.h"

namespace {
QCoro::Task<CommandRunResult> runToItsEnd(std::shared_ptr<CommandRun> run) { co_return co_await *run; }

// A text as the device's pieces may leave it: a CR LF whose LF came apart shows one dot fewer at the end of one
// reply, and where the pause between them outlasted the quiet that ends a reply (a busy machine runs the device's
// pieces late), the LF opens the next reply with a dot of its own. The dots at both ends (after "R: ") are left out
// of the comparison.
QString withoutEdgeDots(QString text) {
  while (text.endsWith(QLatin1Char('.'))) text.chop(1);
  const qsizetype head = text.startsWith(QLatin1String("R: ")) ? 3 : 0;
  while (text.size() > head && text[head] == QLatin1Char('.')) text.remove(head, 1);
  return text;
}

// A setting with the execute flag OK (format empty), or a query with that reply format whose value is kept under
// the key "value".
CommandItem queryOrSetting(const QString& content, const QString& format) {
  CommandItem item;
  item.commandContent = content;
  if (format.isEmpty()) {
    item.executeFlags = QStringList{QStringLiteral("OK")};
  } else {
    item.isQueryCommand = true;
    item.key = QStringLiteral("value");
    item.responseFormat = format;
  }
  return item;
}

// The pieces of bytes for the simulator's "chunks" control line: pieces of size bytes (0: whole), gapMs apart, the
// first one atMs after the line reached the simulator.
QString piecesAt(const QByteArray& bytes, int atMs, int size, int gapMs) {
  QString pieces;
  const qsizetype step = size > 0 ? size : bytes.size();
  for (qsizetype at = 0, n = 0; at < bytes.size(); at += step, ++n)
    pieces += QStringLiteral(" %1:%2").arg(atMs + n * gapMs).arg(QString::fromLatin1(bytes.mid(at, step).toHex()));
  return pieces;
}

// The simulator's "chunks" control line that sends bytes cut into pieces of size bytes, gapMs apart (size 0: whole),
// the first one at once.
QString chunksLine(const QByteArray& bytes, int size, int gapMs) {
  return QStringLiteral("chunks") + piecesAt(bytes, 0, size, gapMs);
}
}  // namespace

// Whatever the device says, each reply is judged as the answer of the command that caused it: a reply that echoes
// or names another command is that command's, a reply is whole at its line end, its "#" or the device's silence,
// and a refusal framed with "#" is a refusal. The device here answers nothing of its own; each row's bytes are sent
// by the simulator after the command was written, whole, one byte every 10 ms, and three bytes every 60 ms: every
// way gives the same verdict.
class TestReplyAttribution : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(testsupport::await(ConfigManager::instance().init()).isEmpty()); }

  void init() {
    m_link = std::make_unique<testsupport::SimulatedSerialLink>(QStringLiteral("tests/fixtures/device/silent.json"));
    QVERIFY(m_link->open());
    m_device.setCurrentDevice(testsupport::SimulatedSerialLink::runnerDevice());
  }

  void cleanup() {
    if (m_run) {
      m_run->stop();
      m_run->retire();
      m_run.reset();
    }
    m_link.reset();
  }

  void shapes_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("needsReply");
    QTest::addColumn<QString>("format");      // empty: a setting with the execute flag OK; else a query
    QTest::addColumn<QStringList>("before");  // what the link wrote before the run
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("success");
    // The row's status line up to the answer's own line: a query's value line on its own is its whole answer, taken
    // at once; its closing OK is added once it came.
    QTest::addColumn<QString>("text");
    const QStringList wakeUps{"LOG,1", "GPSON", "GPSON"};
    QTest::newRow("a wake-up's echo and OK, then the refusal")
        << "APN,slowapn" << true << QString() << wakeUps << QByteArray("GPSON\r\nOK\r\nERROR\r\n") << false
        << "R: ERROR";
    QTest::newRow("a wake-up's echo and OK, then the setting's OK")
        << "APN,slowapn" << true << QString() << wakeUps << QByteArray("LOG,1\r\nOK\r\nAPN:slowapn OK\r\n") << true
        << "R: APN:slowapn OK";
    QTest::newRow("LED: while BUZZER? waits")
        << "BUZZER?" << true << "BUZZER:{0},{1}" << QStringList{"LED?"}
        << QByteArray("LED:1,G,1,2\r\nOK\r\nBUZZER:1,1\r\nOK\r\n") << true << "R: BUZZER:1,1";
    QTest::newRow("GPS:ON while SIGNAL? waits")
        << "SIGNAL?" << true << "SIGNAL:{0},{1},{2},{3}" << QStringList{"GPS?"}
        << QByteArray("GPS:ON,40\r\nSIGNAL:7,60,depot,80\r\nOK\r\n") << true << "R: SIGNAL:7,60,depot,80";
    QTest::newRow("a setting's value line, then its OK")
        << "APN,cmnet" << true << QString() << QStringList{} << QByteArray("APN:cmnet\r\nOK\r\n") << true
        << "R: APN:cmnet..OK";
    QTest::newRow("framed with #, no line end")
        << "GPS?" << true << "GPS:{0},{1}" << QStringList{} << QByteArray("GPS:ON,30#") << true << "R: GPS:ON,30#";
    // A device that ends its echo with CR LF has shown it ends its lines: its text without an ending would be cut,
    // but a "#" ends the reply.
    QTest::newRow("echo with a line end, the reply framed with # alone")
        << "APN?" << true << "APN:{0}" << QStringList{} << QByteArray("APN?\r\nAPN:cmnet#") << true
        << "R: APN?..APN:cmnet#";
    QTest::newRow("two framed lines") << "APN,cmnet" << true << QString() << QStringList{}
                                      << QByteArray("APN:cmnet#OK#") << true << "R: APN:cmnet#OK#";
    QTest::newRow("ERROR#") << "APN,x" << true << QString() << QStringList{} << QByteArray("ERROR#") << false
                            << "R: ERROR#";
    QTest::newRow("fail# then its line end")
        << "APN,x" << true << QString() << QStringList{} << QByteArray("fail#\r\n") << false << "R: fail#";
    QTest::newRow("ERROR# to a command that awaits no reply")
        << "APN,x" << false << QString() << QStringList{} << QByteArray("ERROR#") << false << "R: ERROR#";
    // A query's reply is its value: one that holds none read nothing.
    QTest::newRow("a query answered by its echo and OK")
        << "GPS?" << true << "GPS:{0},{1}" << QStringList{} << QByteArray("GPS?\r\nOK\r\n") << false << "R: GPS?..OK";
    QTest::newRow("no ending at all: whole once the device is quiet")
        << "TIMER?" << true << "TIMER:{0}" << QStringList{} << QByteArray("TIMER:60") << true << "R: TIMER:60";
  }
  void shapes() {
    QFETCH(QString, content);
    QFETCH(bool, needsReply);
    QFETCH(QString, format);
    QFETCH(QStringList, before);
    QFETCH(QByteArray, reply);
    QFETCH(bool, success);
    QFETCH(QString, text);
    CommunicationManager& link = CommunicationManager::instance();
    for (const QString& command : before)
      QVERIFY(testsupport::await(link.sendCommand(command, {}, QStringLiteral("#"))));
    CommandItem item = queryOrSetting(content, format);
    item.isNeedResponse = needsReply;
    for (const auto& [size, gapMs] : {std::pair{0, 0}, std::pair{1, 10}, std::pair{3, 60}}) {
      const CommandRunResult result = runWithReply({item}, {chunksLine(reply, size, gapMs)});
      const QString seen = QStringLiteral("pieces of %1, %2 ms apart: %3 \"%4\"")
                               .arg(size)
                               .arg(gapMs)
                               .arg(result.items.value(0).status == CommandStatus::success ? "success" : "not")
                               .arg(result.items.value(0).responseText);
      QVERIFY2(result.started && result.items.size() == 1, qPrintable(seen));
      QVERIFY2((result.items[0].status == CommandStatus::success) == success, qPrintable(seen));
      QVERIFY2(result.items[0].status != CommandStatus::timeout, qPrintable(seen));
      QVERIFY2(withoutEdgeDots(result.items[0].responseText).startsWith(text), qPrintable(seen));
      if (!format.isEmpty()) {
        QVERIFY2(withoutEdgeDots(result.responseData.value(QStringLiteral("value"))).startsWith(text.mid(3)),
                 qPrintable(seen));
      }
    }
  }

  // An answer taken at its value line before its reply has ended: the rest of that reply (its closing line, cut off
  // into a piece of its own after a pause) is still the first command's, and the next command is written only once
  // it came or the device went quiet, so the next command is judged on its own answer. A closing line that the link
  // still gathers when the quiet is reached is the reply's too.
  void restOfAnAnswer_data() {
    QTest::addColumn<QString>("first");   // a query (with its format) or a setting with the execute flag OK
    QTest::addColumn<QString>("format");  // empty: a setting
    QTest::addColumn<QString>("chunks");  // the simulator's pieces, ms after the first command reached it
    QTest::addColumn<bool>("secondSucceeds");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");
    const auto hex = [](const char* text) { return QString::fromLatin1(QByteArray(text).toHex()); };
    QTest::newRow("a query's OK after a pause, then a setting refused")
        << "GPS?"
        << "GPS:{0},{1}"
        << QStringLiteral("chunks 0:%1 300:%2 1000:%3").arg(hex("GPS:ON,30\r\n"), hex("OK\r\n"), hex("ERROR\r\n"))
        << false << "R: GPS:ON,30..OK"
        << "R: ERROR";
    QTest::newRow("a query's value in 3-byte pieces 300 ms apart, then a setting refused")
        << "GPS?"
        << "GPS:{0},{1}"
        << QStringLiteral("chunks 0:%1 300:%2 600:%3 900:%4 1200:%5 2400:%6")
               .arg(hex("GPS"), hex(":ON"), hex(",30"), hex("\r\nO"), hex("K\r\n"), hex("ERROR\r\n"))
        << false << "R: GPS:ON,30..OK"
        << "R: ERROR";
    QTest::newRow("ERROR after the value line, then a setting's OK")
        << "GPS?"
        << "GPS:{0},{1}"
        << QStringLiteral("chunks 0:%1 300:%2 1000:%3").arg(hex("GPS:ON,30\r\n"), hex("ERROR\r\n"), hex("OK\r\n"))
        << true << "R: GPS:ON,30..ERROR"
        << "R: OK";
    QTest::newRow("no closing line: the quiet ends it, then a setting refused")
        << "SOS?"
        << "SOS:{0}" << QStringLiteral("chunks 0:%1 1200:%2").arg(hex("SOS:112\r\n"), hex("ERROR\r\n")) << false
        << "R: SOS:112"
        << "R: ERROR";
    // The OK comes 460 ms after the value line was handed on (50 ms after it came): when the quiet after the value
    // line is reached, the OK is still in the link's gather. It is still this reply's.
    QTest::newRow("a query's OK still in the link when the quiet is reached, then a setting refused")
        << "GPS?"
        << "GPS:{0},{1}"
        << QStringLiteral("chunks 0:%1 510:%2 1500:%3").arg(hex("GPS:ON,30\r\n"), hex("OK\r\n"), hex("ERROR\r\n"))
        << false << "R: GPS:ON,30..OK"
        << "R: ERROR";
    QTest::newRow("a setting's OK still in the link when the quiet is reached, then a setting refused")
        << "APN,cmnet" << QString()
        << QStringLiteral("chunks 0:%1 510:%2 1500:%3").arg(hex("APN:cmnet\r\n"), hex("OK\r\n"), hex("ERROR\r\n"))
        << false << "R: APN:cmnet..OK"
        << "R: ERROR";
    QTest::newRow("a setting's value line, its OK after a pause, then a setting refused")
        << "APN,cmnet" << QString()
        << QStringLiteral("chunks 0:%1 300:%2 1000:%3").arg(hex("APN:cmnet\r\n"), hex("OK\r\n"), hex("ERROR\r\n"))
        << false << "R: APN:cmnet..OK"
        << "R: ERROR";
  }
  void restOfAnAnswer() {
    QFETCH(QString, first);
    QFETCH(QString, format);
    QFETCH(QString, chunks);
    QFETCH(bool, secondSucceeds);
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);
    const CommandItem one = queryOrSetting(first, format);
    CommandItem two;
    two.commandContent = QStringLiteral("BUZZER,1");
    two.executeFlags = QStringList{QStringLiteral("OK")};
    const CommandRunResult result = runWithReply({one, two}, {chunks});
    QVERIFY(result.started && result.items.size() == 2);
    const QString seen = QStringLiteral("first %1 \"%2\", second %3 \"%4\"")
                             .arg(commandStatusText(result.items[0].status), result.items[0].responseText,
                                  commandStatusText(result.items[1].status), result.items[1].responseText);
    QVERIFY2(result.items[0].status == CommandStatus::success, qPrintable(seen));
    QVERIFY2(withoutEdgeDots(result.items[0].responseText) == firstText, qPrintable(seen));
    QVERIFY2((result.items[1].status == CommandStatus::success) == secondSucceeds, qPrintable(seen));
    QVERIFY2(withoutEdgeDots(result.items[1].responseText) == secondText, qPrintable(seen));
    if (!format.isEmpty())
      QVERIFY2(result.responseData.value(QStringLiteral("value")).startsWith(firstText.mid(3, 7)), qPrintable(seen));
  }

  // A command answered after its window: its answer is no answer to the next command, whether it names its command
  // or is a bare OK, and whether it comes 300 ms after the window or is still coming when the grace after the window
  // has passed (a value line 1.3 s after the window and its OK 1.7 s after it: the device is not quiet yet; or the
  // value line just before the grace's end, its bytes still in the link's gather when the grace ends); the next
  // command takes only what comes after its own write.
  void lateAnswerIsNotTheNextCommands_data() {
    QTest::addColumn<bool>("query");
    // The pieces of the simulator's "chunks" line, each at its time in ms after the first command reached the device.
    QTest::addColumn<QString>("late");
    QTest::addColumn<bool>("nextAnswered");
    // The window is 1 s: 1300 ms is 300 ms after it; the grace after it ends at 2500 ms.
    const QString soon = piecesAt("GPS:ON,30\r\nOK\r\n", 1300, 2, 20);
    const QString soonOk = piecesAt("OK\r\n", 1300, 2, 20);
    QTest::newRow("a query's value, the next answered") << true << soon << true;
    QTest::newRow("a query's value, the next silent") << true << soon << false;
    QTest::newRow("a setting's bare OK, the next answered") << false << soonOk << true;
    QTest::newRow("a setting's bare OK, the next silent") << false << soonOk << false;
    QTest::newRow("a query's value line past the grace, its OK after it")
        << true << piecesAt("GPS:ON,30\r\n", 2300, 0, 0) + piecesAt("OK\r\n", 2700, 0, 0) << false;
    QTest::newRow("the same in pieces of 3 bytes")
        << true << piecesAt("GPS:ON,30\r\n", 2300, 3, 30) + piecesAt("OK\r\n", 2700, 3, 30) << false;
    QTest::newRow("a query's value line at the grace's end, its OK after it")
        << true << piecesAt("GPS:ON,30\r\n", 2480, 0, 0) + piecesAt("OK\r\n", 2880, 0, 0) << false;
    QTest::newRow("a setting's value line at the grace's end in pieces, its OK after it")
        << false << piecesAt("GPS:ON\r\n", 2470, 3, 20) + piecesAt("OK\r\n", 2880, 0, 0) << false;
    QTest::newRow("a setting's value line past the grace, its OK after it")
        << false << piecesAt("GPS:ON\r\n", 2300, 0, 0) + piecesAt("OK\r\n", 2700, 0, 0) << false;
  }
  void lateAnswerIsNotTheNextCommands() {
    QFETCH(bool, query);
    QFETCH(QString, late);
    QFETCH(bool, nextAnswered);
    const CommandItem first = query ? queryOrSetting(QStringLiteral("GPS?"), QStringLiteral("GPS:{0},{1}"))
                                    : queryOrSetting(QStringLiteral("GPS,ON"), QString());
    const CommandItem apn = queryOrSetting(QStringLiteral("APN,x"), QString());
    testsupport::DiagCapture diag;
    m_run = CommandExecutionController::instance().prepare(
        {first, apn},
        {&CommunicationManager::instance(), &m_device, nullptr, &CommandExecutionController::instance(),
         testsupport::services().ui},
        nullptr, true, CommandRunSettings{100, 1, ReplyMatcher::standard});
    const qsizetype before = m_link->sim().received().size();
    QCoro::Task<CommandRunResult> task = runToItsEnd(m_run);
    const QByteArray firstSent = first.commandContent->toLatin1() + '#';
    QTRY_VERIFY_WITH_TIMEOUT(m_link->sim().received().mid(before).contains(firstSent), testsupport::kAwaitTimeoutMs);
    // Timed from the write: what of it has passed already is taken off each piece's time. The simulator reports the
    // arrival on its own channel, which a busy machine may hand on after the bytes.
    std::optional<qint64> written;
    QTRY_VERIFY_WITH_TIMEOUT(
        (written = testsupport::arrivalOf(m_link->sim(), first.commandContent->toLatin1())).has_value(),
        testsupport::kAwaitTimeoutMs);
    const qint64 passed = QDateTime::currentMSecsSinceEpoch() - *written;
    QString control = QStringLiteral("chunks");
    for (const QString& piece : late.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const qsizetype colon = piece.indexOf(QLatin1Char(':'));
      control += QStringLiteral(" %1%2")
                     .arg(std::max<qint64>(0, piece.left(colon).toLongLong() - passed))
                     .arg(piece.mid(colon));
    }
    m_link->sim().control(control, QStringLiteral("ok chunks"));
    QTRY_VERIFY_WITH_TIMEOUT(m_link->sim().received().mid(before).contains("APN,x#"), testsupport::kAwaitTimeoutMs);
    if (nextAnswered) m_link->sim().control(chunksLine("OK\r\n", 0, 0), QStringLiteral("ok chunks"));
    const CommandRunResult result = testsupport::await(std::move(task));
    const QString seen = QStringLiteral("first %1 \"%2\", next %3 \"%4\"")
                             .arg(commandStatusText(result.items.value(0).status), result.items.value(0).responseText,
                                  commandStatusText(result.items.value(1).status), result.items.value(1).responseText);
    QVERIFY2(result.items.value(0).status == CommandStatus::timeout, qPrintable(seen));
    QVERIFY2(result.items.value(1).status == (nextAnswered ? CommandStatus::success : CommandStatus::timeout),
             qPrintable(seen));
    if (nextAnswered) QCOMPARE(withoutEdgeDots(result.items[1].responseText), QStringLiteral("R: OK"));
    QVERIFY(!result.responseData.contains(QStringLiteral("value")));
    // Dropped before the next write; an answer sent at the grace's very end may reach the tool only after that write
    // on a busy machine, and is then dropped as its own command's reply: either way not the next command's.
    const bool atGraceEnd = QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("at the grace's end"));
    QVERIFY2(diag.contains(QStringLiteral("The previous command's late answer was not taken")) ||
                 (atGraceEnd && diag.contains(QStringLiteral("Ignoring another command's reply"))),
             qPrintable(seen));
  }

  // A read amid the device's own talk (a position report every 100 ms, every 5 ms so that the link always holds
  // some of it, or a flood of 20,000 a second, for 30 s): each query, answered by its value line alone with no closing
  // line, takes its own value and nothing of the talk, and the talk never holds the next query back: the read ends
  // while the device is still talking. Replies framed with "#" (echoed) or ended by CR LF, whole, in pieces and late.
  void readAmidTalk_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("control");  // the simulator's control line for its replies; empty: none
    QTest::addColumn<QStringList>("queries");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("talkPerSecond");
    const QStringList lineEnded{"APN?", "TIMER?", "SERVER?", "APN?", "TIMER?", "SERVER?"};
    const QStringList lineEndedValues{"APN:cmnet", "TIMER:60", "SERVER:0,gps.example.com,5001"};
    const QStringList framed{"SIGNAL?", "BUZZER?", "APN?", "SIGNAL?", "BUZZER?", "APN?"};
    const QStringList framedValues{"SIGNAL:7,45,home,80#", "BUZZER:1,1#", "APN:cmnet#"};
    QTest::newRow("CR LF, whole") << "tx418n.json" << QString() << lineEnded << lineEndedValues << 10;
    QTest::newRow("CR LF, in pieces of 4") << "tx418n.json"
                                           << "pieces 4 30" << lineEnded << lineEndedValues << 10;
    QTest::newRow("CR LF, 1.5 s late") << "tx418n.json"
                                       << "delay 1500" << lineEnded << lineEndedValues << 10;
    QTest::newRow("framed with #, whole") << "config_page_framed.json" << QString() << framed << framedValues << 10;
    QTest::newRow("framed with #, in pieces of 3") << "config_page_framed.json"
                                                   << "pieces 3 30" << framed << framedValues << 10;
    QTest::newRow("CR LF, whole, talk without a pause")
        << "tx418n.json" << QString() << lineEnded << lineEndedValues << 200;
    // The link hands the flood on in chunks of 1024 bytes, each ending in the middle of a line of talk.
    QTest::newRow("CR LF, whole, a flood of talk")
        << "tx418n.json" << QString() << lineEnded << lineEndedValues << 20000;
  }
  void readAmidTalk() {
    QFETCH(QString, model);
    QFETCH(QString, control);
    QFETCH(QStringList, queries);
    QFETCH(QStringList, values);
    QFETCH(int, talkPerSecond);
    QVERIFY(openDevice(model, QString(), control));
    QVERIFY(startTalk(talkPerSecond, 30));
    const CommandRunResult result = runAsThePageDoes(asThePageMakesThem(queries, {}), 10);
    const bool stillTalking = m_link->sim().waitForLine(QStringLiteral("ok talk"), 0).isEmpty();
    const QString said = described(queries, result);
    QVERIFY2(result.started && result.items.size() == queries.size(), qPrintable(said));
    for (qsizetype i = 0; i < queries.size(); ++i) {
      const QString value = result.responseData.value(QString::number(i));
      QVERIFY2(result.items[i].status == CommandStatus::success, qPrintable(said));
      QVERIFY2(value.contains(values[i % values.size()]), qPrintable(said));
      QVERIFY2(!value.contains(QLatin1String("GPRMC")), qPrintable(said));
    }
    // Each query written once, in order, and all of them while the device still talked.
    const QStringList written = writtenCommands();
    QCOMPARE(written.size(), queries.size());
    for (qsizetype i = 0; i < queries.size(); ++i) QVERIFY2(written[i].startsWith(queries[i]), qPrintable(said));
    QVERIFY2(stillTalking, qPrintable(QStringLiteral("the read ended after the device's talk: ") + said));
  }

  // Each reply ends by its own rule, and the device's talk (a position report every 100 ms, or a flood of them that
  // the link's chunks cut mid-line) is never a value, never an answer and never ends a wait: an echo opens only the
  // wait for its answer, which may come 1.5 s later with talk in between. Each command is written once, after the
  // previous one's answer, and the run records which rule ended the reply each command took: a "#" framed answer at
  // its line; a setting's closing OK; a device without closing lines ends its first reply on its quiet, which talk
  // never moves, and from then on each at its line.
  void eachReplyEndsByItsRule_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("prefix");   // the device's command prefix ("*QS,"), empty: none
    QTest::addColumn<QString>("control");  // the simulator's control line for its replies; empty: none
    QTest::addColumn<int>("talkPerSecond");
    QTest::addColumn<QStringList>("flags");     // every command's execute flags
    QTest::addColumn<QStringList>("commands");  // a query ends in "?", anything else is a setting
    QTest::addColumn<QStringList>("values");    // what each command's reply holds
    QTest::addColumn<QStringList>("ends");      // the rule that ended each reply
    const QStringList ok{"OK"};
    const QStringList framed{"SIGNAL?", "BUZZER?", "GPS,ON,40", "LED,1,G,1,2", "APN?"};
    const QStringList framedValues{"SIGNAL:7,45,home,80#", "BUZZER:1,1#", "OK#", "OK#", "APN:cmnet#"};
    const QString framedAnswer = ReplyGroups::endRuleName(ReplyGroups::EndRule::framedAnswer);
    const QString closing = ReplyGroups::endRuleName(ReplyGroups::EndRule::closingLine);
    const QStringList framedEnds{framedAnswer, framedAnswer, closing, closing, framedAnswer};
    QTest::newRow("framed with #, echoed") << "config_page_framed.json"
                                           << "*QS," << QString() << 0 << ok << framed << framedValues << framedEnds;
    QTest::newRow("framed with #, echoed, 1.5 s late, amid talk")
        << "config_page_framed.json"
        << "*QS,"
        << "delay 1500" << 10 << ok << framed << framedValues << framedEnds;
    QTest::newRow("framed with #, echoed, in pieces of 3, amid talk")
        << "config_page_framed.json"
        << "*QS,"
        << "pieces 3 30" << 10 << ok << framed << framedValues << framedEnds;
    // A setting without flags is taken by its echo and OK together: the echo's reply stays open for its answer.
    QTest::newRow("framed with #, echoed, 1.5 s late, amid talk, no execute flags")
        << "config_page_framed.json"
        << "*QS,"
        << "delay 1500" << 10 << QStringList{} << framed << framedValues << framedEnds;
    const QStringList lineEnded{"SIGNAL?", "GPS,ON,40", "BUZZER?"};
    const QStringList lineEndedValues{"SIGNAL:7,45,home,80", "OK", "BUZZER:1,1"};
    const QStringList lineEndedEnds{closing, closing, closing};
    QTest::newRow("CR LF, echoed, 1.5 s late, amid talk")
        << "config_page_echoed.json"
        << "*QS,"
        << "delay 1500" << 10 << ok << lineEnded << lineEndedValues << lineEndedEnds;
    QTest::newRow("CR LF, echoed, in pieces of 4, amid talk")
        << "config_page_echoed.json"
        << "*QS,"
        << "pieces 4 30" << 10 << ok << lineEnded << lineEndedValues << lineEndedEnds;
    const QStringList unclosed{"APN?", "TIMER?", "SERVER?", "APN?", "TIMER?"};
    const QStringList unclosedValues{"APN:cmnet", "TIMER:60", "SERVER:0,gps.example.com,5001", "APN:cmnet", "TIMER:60"};
    const QString atLine = ReplyGroups::endRuleName(ReplyGroups::EndRule::noClosingLine);
    const QStringList unclosedEnds{ReplyGroups::endRuleName(ReplyGroups::EndRule::quiet), atLine, atLine, atLine,
                                   atLine};
    QTest::newRow("CR LF, no closing lines")
        << "tx418n.json" << QString() << QString() << 0 << ok << unclosed << unclosedValues << unclosedEnds;
    QTest::newRow("CR LF, no closing lines, amid talk")
        << "tx418n.json" << QString() << QString() << 10 << ok << unclosed << unclosedValues << unclosedEnds;
    QTest::newRow("CR LF, no closing lines, amid a flood of talk")
        << "tx418n.json" << QString() << QString() << 20000 << ok << unclosed << unclosedValues << unclosedEnds;
  }
  void eachReplyEndsByItsRule() {
    QFETCH(QString, model);
    QFETCH(QString, prefix);
    QFETCH(QString, control);
    QFETCH(int, talkPerSecond);
    QFETCH(QStringList, flags);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, values);
    QFETCH(QStringList, ends);
    QVERIFY(openDevice(model, prefix, control));
    QVERIFY(startTalk(talkPerSecond, 60));
    const CommandRunResult result = runAsThePageDoes(asThePageMakesThem(commands, flags), 5);
    const QString said = described(commands, result);
    QVERIFY2(result.started && result.items.size() == commands.size(), qPrintable(said));
    for (qsizetype i = 0; i < commands.size(); ++i) {
      const QString text = result.items[i].responseText;
      QVERIFY2(result.items[i].status == CommandStatus::success, qPrintable(said));
      QVERIFY2(text.contains(values[i]) && !text.contains(QLatin1String("GPRMC")), qPrintable(said));
      if (result.items[i].isQueryCommand) {
        const QString value = result.responseData.value(QString::number(i));
        QVERIFY2(value.contains(values[i]) && !value.contains(QLatin1String("GPRMC")), qPrintable(said));
      }
    }
    QStringList endedBy;
    for (qsizetype i = 0; i < result.items.size(); ++i) endedBy << ReplyGroups::endRuleName(result.replyEnds.value(i));
    QCOMPARE(endedBy, ends);
    // Each command written once, in order.
    const QStringList written = writtenCommands();
    QCOMPARE(written.size(), commands.size());
    for (qsizetype i = 0; i < commands.size(); ++i) QVERIFY2(written[i].contains(commands[i]), qPrintable(said));
  }

  // The port lost in the middle of a reply: what came before the loss never joins what comes after it.
  void portLossStartsAfresh() {
    CommandItem gps;
    gps.commandContent = QStringLiteral("GPS?");
    gps.isQueryCommand = true;
    gps.key = QStringLiteral("gps");
    gps.responseFormat = QStringLiteral("GPS:{0},{1}");
    CommunicationManager& link = CommunicationManager::instance();
    m_run = CommandExecutionController::instance().prepare(
        {gps}, {&link, &m_device, nullptr, &CommandExecutionController::instance(), testsupport::services().ui},
        nullptr, true, CommandRunSettings{100, 1, ReplyMatcher::standard});
    QCoro::Task<CommandRunResult> task = runToItsEnd(m_run);
    QTRY_VERIFY_WITH_TIMEOUT(m_link->sim().received().contains("GPS?#"), testsupport::kAwaitTimeoutMs);
    m_run->handleReceivedData("GPS:ON,3");
    // Reported while the reports are paused: the flow does nothing with it, the stream still breaks.
    link.pauseConnectionListeners();
    link.handleSerialConnectionState(*link.currentDeviceId(), false, QStringLiteral("test: port lost"));
    link.resumeConnectionListeners();
    m_run->handleReceivedData("0\r\nOK\r\n");
    const CommandRunResult result = testsupport::await(std::move(task));
    QCOMPARE(result.items[0].status, CommandStatus::timeout);
    QVERIFY2(!result.responseData.contains(QStringLiteral("gps")), qPrintable(result.responseData.value("gps")));
  }

 private:
  // The link to a simulator of that model file (tests/fixtures/device/); the runner's device with that command
  // prefix (empty: the runner's own), and the simulator told the control line (empty: none).
  bool openDevice(const QString& model, const QString& prefix, const QString& control) {
    m_link = std::make_unique<testsupport::SimulatedSerialLink>(QStringLiteral("tests/fixtures/device/") + model);
    if (!m_link->open()) return false;
    std::shared_ptr<DeviceItem> device = testsupport::SimulatedSerialLink::runnerDevice();
    if (!prefix.isEmpty()) device->commandPrefix = prefix;
    m_device.setCurrentDevice(device);
    return control.isEmpty() || m_link->sim().control(control, QStringLiteral("ok")).startsWith(QLatin1String("ok"));
  }

  // The device's position reports, perSecond lines a second for about that many seconds (none at 0).
  bool startTalk(int perSecond, int seconds) {
    if (perSecond == 0) return true;
    const int lines = perSecond * seconds;
    const QString answer = m_link->sim().control(QStringLiteral("talk %1 %2 $GPRMC,").arg(lines).arg(perSecond),
                                                 QStringLiteral("talking"));
    if (answer == QStringLiteral("talking %1").arg(lines)) return true;
    qWarning("the simulator answered \"%s\" to its talk", qPrintable(answer));
    return false;
  }

  // Commands as the configuration page makes them: each with those execute flags, and a query (ending in "?") with
  // its index as its key and the catalogue's format, the value line's word and one placeholder.
  static QList<CommandItem> asThePageMakesThem(const QStringList& commands, const QStringList& flags) {
    QList<CommandItem> items;
    for (qsizetype i = 0; i < commands.size(); ++i) {
      CommandItem item;
      item.commandContent = commands[i];
      item.executeFlags = flags;
      if (commands[i].endsWith(QLatin1Char('?'))) {
        item.isQueryCommand = true;
        item.key = QString::number(i);
        item.responseFormat = commands[i].chopped(1) + QStringLiteral(":{0}");
      }
      items << item;
    }
    return items;
  }

  // A page's read: the items run to their end, each with a reply window of windowS seconds.
  CommandRunResult runAsThePageDoes(const QList<CommandItem>& items, int windowS) {
    m_run = CommandExecutionController::instance().prepare(
        items,
        {&CommunicationManager::instance(), &m_device, nullptr, &CommandExecutionController::instance(),
         testsupport::services().ui},
        nullptr, true, CommandRunSettings{100, windowS, ReplyMatcher::standard});
    return testsupport::await(runToItsEnd(m_run), 60000);
  }

  // The commands in the order they reached the simulator.
  QStringList writtenCommands() const {
    QStringList written;
    for (const testsupport::DeviceSimulatorProcess::Arrival& arrival : m_link->sim().timeline())
      written << QString::fromLatin1(arrival.command);
    return written;
  }

  // For a failure's message: each command's status, reply and stored value, the rule that ended each reply, and
  // what reached the device.
  QString described(const QStringList& commands, const CommandRunResult& result) const {
    QStringList seen;
    QStringList endedBy;
    for (qsizetype i = 0; i < result.items.size(); ++i) {
      seen << QStringLiteral("%1 %2 \"%3\" stored \"%4\"")
                  .arg(commands.value(i), commandStatusText(result.items[i].status), result.items[i].responseText,
                       result.responseData.value(QString::number(i)));
      endedBy << ReplyGroups::endRuleName(result.replyEnds.value(i));
    }
    return seen.join(QLatin1String(" | ")) + QStringLiteral("; ended by: ") + endedBy.join(QLatin1String(", ")) +
           QStringLiteral("; written: ") + writtenCommands().join(QLatin1Char(' '));
  }

  // Runs the items (a reply window of windowS seconds); once the first command has reached the simulator, it is
  // told each control line.
  CommandRunResult runWithReply(const QList<CommandItem>& items, const QStringList& controls, int windowS = 3) {
    m_run = CommandExecutionController::instance().prepare(
        items,
        {&CommunicationManager::instance(), &m_device, nullptr, &CommandExecutionController::instance(),
         testsupport::services().ui},
        nullptr, true, CommandRunSettings{100, windowS, ReplyMatcher::standard});
    const qsizetype before = m_link->sim().received().size();
    QCoro::Task<CommandRunResult> task = runToItsEnd(m_run);
    const QByteArray first = items[0].commandContent->toLatin1() + '#';
    if (!QTest::qWaitFor([&] { return m_link->sim().received().mid(before).contains(first); }, 5000)) return {};
    for (const QString& line : controls) m_link->sim().control(line, QStringLiteral("ok chunks"));
    CommandRunResult result = testsupport::await(std::move(task));
    m_run->retire();
    m_run.reset();
    return result;
  }

  CurrentDeviceProvider m_device{ConfigManager::instance()};
  std::unique_ptr<testsupport::SimulatedSerialLink> m_link;
  std::shared_ptr<CommandRun> m_run;
};

KORVANE_TEST_MAIN(TestReplyAttribution)
#include "test_reply_attribution.moc"
