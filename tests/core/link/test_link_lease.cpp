#include <QStringList>
#include <memory>

#include "core/app/detached_task.h"
#include "core/link/link_lease.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {
// Takes the lease in turn and notes the moment it got it; holds it until told to let go.
struct Taker {
  QString name;
  LinkLease::HoldPtr hold;
  bool ended = false;
};

std::shared_ptr<Taker> taker(const QString& name) {
  auto made = std::make_shared<Taker>();
  made->name = name;
  return made;
}

QCoro::Task<void> takeInTurn(LinkLease& lease, std::shared_ptr<Taker> taker, QStringList* order, int maxWaitMs) {
  taker->hold = co_await lease.take(taker->name, maxWaitMs);
  taker->ended = true;
  if (taker->hold) *order << taker->name;
}
}  // namespace

class TestLinkLease : public QObject {
  Q_OBJECT
 private slots:
  void init() { clock_source::setTimeScale(1.0); }

  // Whoever asks while the link is held waits its turn, first come first served; nobody can take it in between a
  // release and the next taker, and a taker that asks when the link is free gets it at once.
  void takersAreServedInTurn() {
    QObject scope;
    LinkLease lease;
    LinkLease::HoldPtr run = lease.tryTake(QStringLiteral("command run"));
    QVERIFY(run);
    QCOMPARE(lease.holder(), QStringLiteral("command run"));
    QVERIFY(!lease.tryTake(QStringLiteral("status poll")));
    QStringList order;
    auto wakeUps = taker(QStringLiteral("wake-ups"));
    auto console = taker(QStringLiteral("console"));
    detachTask(&scope, "takeInTurn", takeInTurn(lease, wakeUps, &order, LinkLease::kMaxWaitMs));
    detachTask(&scope, "takeInTurn", takeInTurn(lease, console, &order, LinkLease::kMaxWaitMs));
    QVERIFY(lease.hasWaiters());
    run.reset();
    // Handed on at the release: nobody else gets it meanwhile, though the taker goes on from the event loop.
    QCOMPARE(lease.holder(), QStringLiteral("wake-ups"));
    QVERIFY(!lease.tryTake(QStringLiteral("status poll")));
    QTRY_VERIFY(wakeUps->ended);
    QVERIFY(!console->ended);
    // A hold handed on (the wake-ups to their run) keeps the link until its last holder lets go.
    LinkLease::HoldPtr handed = wakeUps->hold;
    wakeUps->hold.reset();
    QTest::qWait(20);
    QVERIFY(!console->ended);
    handed.reset();
    QTRY_VERIFY(console->ended);
    QCOMPARE(order, (QStringList{"wake-ups", "console"}));
    console->hold->release();
    QVERIFY(!lease.isHeld());
    console->hold.reset();
    QVERIFY(lease.tryTake(QStringLiteral("status poll")));
  }

  // A taker waits no longer than its bound, and one that gave up is passed over; a lease that goes wakes its
  // takers empty-handed, and a hold that outlives it lets go of nothing.
  void waitsEnd() {
    QObject scope;
    auto lease = std::make_unique<LinkLease>();
    LinkLease::HoldPtr held = lease->tryTake(QStringLiteral("restart"));
    QStringList order;
    auto impatient = taker(QStringLiteral("impatient"));
    auto patient = taker(QStringLiteral("patient"));
    detachTask(&scope, "takeInTurn", takeInTurn(*lease, impatient, &order, 50));
    detachTask(&scope, "takeInTurn", takeInTurn(*lease, patient, &order, LinkLease::kMaxWaitMs));
    QTRY_VERIFY(impatient->ended);
    QVERIFY(!impatient->hold);
    QVERIFY(lease->hasWaiters());
    held.reset();
    QTRY_VERIFY(patient->ended);
    QCOMPARE(order, QStringList{"patient"});

    auto late = taker(QStringLiteral("late"));
    detachTask(&scope, "takeInTurn", takeInTurn(*lease, late, &order, LinkLease::kMaxWaitMs));
    lease.reset();
    QTRY_VERIFY(late->ended);
    QVERIFY(!late->hold);
    patient->hold.reset();
  }
};

KORVANE_TEST_MAIN(TestLinkLease)
#include "test_link_lease.moc"
