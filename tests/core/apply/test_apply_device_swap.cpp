// The apply page when a device leaves midway, during its checks or its run, and another one (or the same one) is
// on the port at once: against the real device simulator, with the link's reports as the page gets them.
#include "core/util/clock.h"
#include "support/apply_state_fixture.h"
#include "support/device_simulator_process.h"

using namespace testsupport::apply_series;

class TestApplyDeviceSwap : public QObject, public ApplyStateFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(startFixture({QStringLiteral("en")})); }
  void init() { beginCase(); }
  void cleanup() { endCase(); }

  // A device that leaves during its checks or its run, with another one (or the same one) on the port at once, while
  // the answer to the command it was sent last is still due (it never comes). The device left keeps what it had (a cut
  // run its failed record; cut checks nothing at all), nothing of its checks is judged against the device now on the
  // port (no refusal, no failed attempt closing the link), and the device now on the port is checked and configured on
  // its own turn. The same device back after a cut run is asked about again.
  void deviceSwappedMidway_data() {
    QTest::addColumn<QString>("cutAt");      // the command whose answer is due when the device goes
    QTest::addColumn<bool>("manual");        // the technician's attempt; else the device the polling brought in
    QTest::addColumn<QString>("swappedIn");  // "imei": another device; "same": the device again
    QTest::newRow("run, another device") << "NOANSWER" << true << "imei";
    QTest::newRow("run of a device brought in, another device") << "NOANSWER" << false << "imei";
    QTest::newRow("run, the same device again") << "NOANSWER" << true << "same";
    QTest::newRow("model check, another device") << "VERSION" << true << "imei";
    QTest::newRow("IMEI check, another device") << "CHECK" << true << "imei";
    QTest::newRow("model check of a device brought in, another device") << "VERSION" << false << "imei";
    QTest::newRow("IMEI check of a device brought in, the same device again") << "CHECK" << false << "same";
  }
  void deviceSwappedMidway() {
    QFETCH(QString, cutAt);
    QFETCH(bool, manual);
    QFETCH(QString, swappedIn);
    clock_source::setTimeScale(0.2);
    const QString kImeiC = QStringLiteral("861234567890003");
    const QString kImeiCFull = QStringLiteral("8612345678900033");
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    Json commands = seriesCommands();
    if (cutAt == QLatin1String("NOANSWER")) commands.insert(commands.begin(), entry("Wait", "NOANSWER", true, 0));
    const QString path = writeConfigFile("series.json", manual ? commands : seriesCommands());
    ApplySeries series({sim.link()}, path, QStringLiteral("TX418"), 0, &m_language);
    // The device cut midway: A by the button, or B brought in by the polling after A.
    QString cut = kImeiA;
    QString cutFull = QStringLiteral("8612345678900011");
    QString next = kImeiB;
    QString nextFull = kImeiBFull;
    std::optional<QCoro::Task<void>> attempt;
    if (!manual) {
      testsupport::await(series.state->_tryConnection(), 30000);
      QCOMPARE(series.result(kImeiA), QStringLiteral("success"));
      writeConfigFile("series.json", commands);
      QVERIFY(sim.unplug());
      QTRY_VERIFY_WITH_TIMEOUT(series.state->isWaitingForDevice(), 5000);
      cut = kImeiB;
      cutFull = kImeiBFull;
      next = kImeiC;
      nextFull = kImeiCFull;
    }
    const bool runCut = cutAt == QLatin1String("NOANSWER");
    if (!runCut) QVERIFY(sim.control("answer " + cutAt + "|", QStringLiteral("ok")).startsWith(QStringLiteral("ok")));
    if (manual) {
      attempt = series.state->_tryConnection();
    } else {
      QVERIFY(sim.plugAsImei(cutFull));
    }
    QVERIFY(QTest::qWaitFor([&] { return sim.receivedBy(cutFull).contains(cutAt.toLatin1()); }, 30000));
    writeConfigFile("series.json", seriesCommands());
    if (!runCut) QVERIFY(sim.control("answer " + cutAt, QStringLiteral("ok")).startsWith(QStringLiteral("ok")));
    m_toasts.clear();
    // A question for the device run before is confirmed.
    m_screen.reconfigureAnswer = true;
    if (swappedIn == QLatin1String("imei")) {
      QVERIFY(sim.plugAsImei(nextFull));
    } else {
      QVERIFY(sim.unplug());
      QVERIFY(sim.plug());
      next = cut;
      nextFull = cutFull;
    }
    if (attempt) testsupport::await(std::move(*attempt), 30000);
    const bool askedAgain = swappedIn == QLatin1String("same") && runCut;
    if (askedAgain) {
      QTRY_VERIFY_WITH_TIMEOUT(m_screen.calls.contains("showReconfigureConfirmDialog " + cut), 30000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(series.result(next), QStringLiteral("success"), 30000);
    QVERIFY2(sim.receivedBy(nextFull).endsWith(kSeriesRun), sim.receivedBy(nextFull).right(80).constData());
    QStringList expected = manual ? QStringList() : QStringList{kImeiA};
    if (runCut && swappedIn == QLatin1String("imei")) {
      // The cut run's failed record stays beside the next device's.
      expected << cut << next;
      QCOMPARE(series.result(cut), QStringLiteral("failed"));
      const QStringList cutRecord = series.statuses(cut);
      QVERIFY2(!cutRecord.isEmpty() && cutRecord.first().startsWith(QStringLiteral("W: NOANSWER=")) &&
                   cutRecord.first() != QStringLiteral("W: NOANSWER=CommandStatus.success"),
               qPrintable(cutRecord.join('|')));
    } else {
      expected << next;
    }
    QCOMPARE(series.state->configuredImeis(), expected);
    QCOMPARE(series.state->deviceOutcome(), DeviceOutcome::succeeded);
    // Nothing was said against the device now on the port, and its link stayed open.
    for (const char* key : {"gui_checkModelFailed", "gui_checkImeiFailed", "gui_baudrateOrSerialportConnectionfailure"})
      QVERIFY2(!m_toasts.texts.contains(text(key)), qPrintable(m_toasts.texts.join('|')));
    QVERIFY(CommunicationManager::instance().isConnected());
    QVERIFY(!CommunicationManager::instance().isMonitoringPaused());
    QCOMPARE(m_screen.calls.size(), askedAgain ? 1 : 0);
  }
};

KORVANE_TEST_MAIN(TestApplyDeviceSwap)
#include "test_apply_device_swap.moc"
