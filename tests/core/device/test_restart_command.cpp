#include "core/device/restart_command.h"
#include "core/link/communication_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/simulated_links.h"

// The answer to a restart command put together from the link's pieces, across a report of the port: a reply begun
// before it is never finished by the bytes that come after it.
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
};

KORVANE_TEST_MAIN(TestRestartCommand)
#include "test_restart_command.moc"
