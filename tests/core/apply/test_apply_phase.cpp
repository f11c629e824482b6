// The apply page's phase: where each event leads from each phase (and where it cannot happen), and what the
// connection card and the page's reads make of each phase.
#include "core/apply/apply_phase.h"
#include "core/apply/configuarion_apply_page_state.h"
#include "support/harness.h"
#include "support/service_set.h"

Q_DECLARE_METATYPE(ApplyPhase)
Q_DECLARE_METATYPE(ApplyEvent)

namespace {
using P = ApplyPhase;
using E = ApplyEvent;
constexpr std::optional<ApplyPhase> kRefused = std::nullopt;
}  // namespace

class TestApplyPhase : public QObject {
  Q_OBJECT
 private slots:
  void step_data() {
    QTest::addColumn<ApplyPhase>("from");
    QTest::addColumn<ApplyEvent>("event");
    QTest::addColumn<std::optional<ApplyPhase>>("to");
    auto row = [](P from, E event, std::optional<ApplyPhase> to) {
      QTest::addRow("%s, %s", qPrintable(applyPhaseText(from)), qPrintable(applyEventText(event)))
          << from << event << to;
    };
    // The technician's attempt, and where it ends.
    row(P::idle, E::attempt, P::connecting);
    row(P::attemptFailed, E::attempt, P::connecting);
    row(P::connecting, E::failed, P::attemptFailed);
    row(P::connecting, E::deviceUp, P::connected);
    // A port that would not open also reports a loss: the attempt ends waiting, with its failure shown.
    row(P::connecting, E::deviceGone, P::detecting);
    row(P::detecting, E::failed, P::awaitingFailed);
    // A device already on the link is not connected again; only an attempt or a device can fail.
    row(P::connected, E::attempt, kRefused);
    row(P::idle, E::failed, kRefused);
    row(P::awaiting, E::failed, kRefused);
    row(P::connected, E::failed, P::attemptFailed);
    // The start clears a failure shown, and keeps a device awaited.
    row(P::attemptFailed, E::started, P::idle);
    row(P::awaitingFailed, E::started, P::awaiting);
    row(P::idle, E::started, P::idle);
    row(P::connected, E::started, P::connected);
    // One device after another: gone, looked for, back; or the page reset for the next one.
    row(P::connected, E::deviceGone, P::detecting);
    row(P::awaiting, E::attempt, P::detecting);
    row(P::awaitingFailed, E::attempt, P::detecting);
    row(P::detecting, E::deviceUp, P::connected);
    row(P::connected, E::nextDevice, P::awaiting);
    row(P::attemptFailed, E::nextDevice, P::awaiting);
    row(P::idle, E::deviceUp, P::connected);
  }
  void step() {
    QFETCH(ApplyPhase, from);
    QFETCH(ApplyEvent, event);
    QFETCH(std::optional<ApplyPhase>, to);
    const std::optional<ApplyPhase> next = applyPhaseStep(from, event);
    QCOMPARE(next.has_value(), to.has_value());
    if (to) QCOMPARE(applyPhaseText(*next), applyPhaseText(*to));
  }

  // What the page reads of each phase: the card's first line and the three states it draws from.
  void reads_data() {
    QTest::addColumn<ApplyPhase>("phase");
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("connecting");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("waiting");
    const QString waiting = QStringLiteral("gui_waitingForDeviceConnection");
    const QString failed = QStringLiteral("gui_baudrateOrSerialportConnectionfailure");
    QTest::newRow("idle") << P::idle << waiting << false << false << false;
    QTest::newRow("connecting") << P::connecting << "gui_connecting" << true << false << false;
    QTest::newRow("attemptFailed") << P::attemptFailed << failed << false << false << false;
    QTest::newRow("connected") << P::connected << "gui_status2" << false << true << false;
    QTest::newRow("awaiting") << P::awaiting << waiting << false << false << true;
    QTest::newRow("detecting") << P::detecting << "gui_connectionDetection" << true << false << true;
    QTest::newRow("awaitingFailed") << P::awaitingFailed << failed << false << false << true;
  }
  void reads() {
    QFETCH(ApplyPhase, phase);
    QFETCH(QString, card);
    QFETCH(bool, connecting);
    QFETCH(bool, connected);
    QFETCH(bool, waiting);
    QCOMPARE(connectionStatusKey(phase), card);
    QCOMPARE(isConnecting(phase), connecting);
    QCOMPARE(isConnected(phase), connected);
    QCOMPARE(isWaitingForDevice(phase), waiting);
  }

  // The page's phase changes through the one step, which logs it.
  void stateLogsItsSteps() {
    ConfiguarionApplyPageState state(nullptr, ConfiguarionApplyPageState::servicesOf(testsupport::services()));
    testsupport::DiagCapture log;
    state._resetForNextDevice();
    QCOMPARE(state.phase(), ApplyPhase::awaiting);
    QVERIFY(log.contains(QStringLiteral("Apply page phase: idle -> awaiting (next device)")));
    QVERIFY(state.isWaitingForDevice());
  }
};

KORVANE_TEST_MAIN(TestApplyPhase)
#include "test_apply_phase.moc"
