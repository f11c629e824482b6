#include "core/device/restart_command.h"
#include "core/link/communication_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/link_probe.h"
#include "support/simulated_links.h"

// The answer to a restart or factory-reset command: put together from the link's pieces, across a report of the
// port (a reply begun before it is never finished by the bytes that come after it), another command's late answer
// never taken for it, and the link held for it until that answer came.
class TestRestartCommand : public QObject {
  Q_OBJECT
  std::unique_ptr<testsupport::SimulatedLinks> m_links;

 private slots:
  void init() {
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/silent.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
  }
  void cleanup() {
    testsupport::await(CommunicationManager::instance().disconnect());
    m_links.reset();
  }

  void replyStartsAfreshAfterAReport_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("unconfirmed");
    QTest::newRow("a cut refusal finished by other bytes is none") << QByteArray("ERR") << QByteArray("OR\r\n") << ""
                                                                   << "OR";
    QTest::newRow("a whole refusal after a cut start is one") << QByteArray("RES") << QByteArray("ERROR\r\n") << "ERROR"
                                                              << "";
  }
  void replyStartsAfreshAfterAReport() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, refusal);
    QFETCH(QString, unconfirmed);
    CommunicationManager& link = CommunicationManager::instance();
    auto outcome = RestartCommand::send(link, QStringLiteral("RESET"), nullptr);
    QVERIFY(m_links->sim().waitForReceived(7));
    link.notifyDataReceived(before);
    // The port reported open again, as after a reconnection: what follows is another stretch of the device's bytes.
    link.handleSerialConnectionState(m_links->sim().link(), true, QString());
    link.notifyDataReceived(after);
    const RestartCommand::Outcome got = testsupport::await(std::move(outcome), 15000);
    QVERIFY(got.sent);
    QCOMPARE(got.refusal.value_or(QString()), refusal);
    QCOMPARE(got.unconfirmed.value_or(QString()), unconfirmed);
  }
  // Another command's answer that comes after the restart was written (a wake-up's late echo and OK) is no answer to
  // the restart: alone it leaves the restart unanswered, so it goes on as after silence (not stopped as by an answer
  // it cannot confirm), and the device's own refusal that follows it still stops the restart.
  void anotherCommandsLateAnswerIsNotTaken_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("late");
    QTest::addColumn<int>("pieceSize");  // 0: whole
    QTest::addColumn<bool>("refused");   // the device's ERROR follows it
    const QByteArray echoAndOk("GPSON\r\nOK\r\n");
    QTest::newRow("GPSON's echo and OK, then silence") << "RESET" << echoAndOk << 0 << false;
    QTest::newRow("the same, 2 bytes a piece") << "RESET" << echoAndOk << 2 << false;
    QTest::newRow("framed with #, factory reset") << "FACTORY" << QByteArray("GPSON#OK#") << 0 << false;
    QTest::newRow("LOG,1's echo and OK, then the refusal") << "RESET" << QByteArray("LOG,1\r\nOK\r\n") << 0 << true;
    QTest::newRow("GPSON's echo and OK in pieces, then the refusal") << "FACTORY" << echoAndOk << 3 << true;
  }
  void anotherCommandsLateAnswerIsNotTaken() {
    QFETCH(QString, command);
    QFETCH(QByteArray, late);
    QFETCH(int, pieceSize);
    QFETCH(bool, refused);
    CommunicationManager& link = CommunicationManager::instance();
    // The wake-ups went out before, as the status page's or a read's do.
    for (const char* wakeUp : {"LOG,1", "GPSON"})
      QVERIFY(testsupport::await(link.sendCommand(QString::fromLatin1(wakeUp), {}, QStringLiteral("#"))));
    auto outcome = RestartCommand::send(link, command, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(m_links->sim().received().contains(command.toLatin1() + "\r\n"), 10000);
    QString chunks = QStringLiteral("chunks");
    const qsizetype step = pieceSize > 0 ? pieceSize : late.size();
    for (qsizetype at = 0, n = 0; at < late.size(); at += step, ++n)
      chunks += QStringLiteral(" %1:%2").arg(200 + n * 20).arg(QString::fromLatin1(late.mid(at, step).toHex()));
    if (refused) chunks += QStringLiteral(" 900:%1").arg(QString::fromLatin1(QByteArray("ERROR\r\n").toHex()));
    m_links->sim().control(chunks, QStringLiteral("ok chunks"));
    const RestartCommand::Outcome got = testsupport::await(std::move(outcome), 15000);
    const QString seen =
        QStringLiteral("sent %1, refusal \"%2\", unconfirmed \"%3\"")
            .arg(got.sent)
            .arg(got.refusal.value_or(QStringLiteral("-")), got.unconfirmed.value_or(QStringLiteral("-")));
    QVERIFY2(got.sent && !got.unconfirmed, qPrintable(seen));
    QVERIFY2(got.refusal == (refused ? std::optional<QString>(QStringLiteral("ERROR")) : std::nullopt),
             qPrintable(seen));
  }

  // The command and its answer are one conversation on the link: another writer that asks for the link meanwhile
  // writes only once the answer (600 ms late, whole or in pieces) came.
  void holdsTheLinkUntilItsAnswer_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("pieces");  // the simulator's "pieces" line, or none
    QTest::newRow("restart, answer whole") << "RESET" << QString();
    QTest::newRow("factory reset, answer in pieces") << "FACTORY"
                                                     << "pieces 2 20";
  }
  void holdsTheLinkUntilItsAnswer() {
    QFETCH(QString, command);
    QFETCH(QString, pieces);
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    QCOMPARE(sim.control(QStringLiteral("answer %1|%1 OK").arg(command), QStringLiteral("ok")),
             QStringLiteral("ok answer ") + command);
    QCOMPARE(sim.control(QStringLiteral("delay 600"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    if (!pieces.isEmpty()) QCOMPARE(sim.control(pieces, QStringLiteral("ok")), QStringLiteral("ok pieces"));
    CommunicationManager& link = CommunicationManager::instance();
    auto outcome = RestartCommand::send(link, command, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(sim, command.toLatin1()).has_value(), 10000);
    testsupport::LinkProbe probe(link, QStringLiteral("PROBE"));
    const RestartCommand::Outcome got = testsupport::await(std::move(outcome), 15000);
    QVERIFY2(got.goesOn(), qPrintable(got.refusal.value_or(got.unconfirmed.value_or(QStringLiteral("not sent")))));
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(sim, "PROBE").has_value(), 10000);
    const qint64 written = *testsupport::arrivalOf(sim, command.toLatin1());
    const qint64 probed = *testsupport::arrivalOf(sim, "PROBE");
    QVERIFY2(probed >= written + 600,
             qPrintable(QStringLiteral("the other writer's command came %1 ms after %2, its answer 600 ms late")
                            .arg(probed - written)
                            .arg(command)));
  }
};

KORVANE_TEST_MAIN(TestRestartCommand)
#include "test_restart_command.moc"
