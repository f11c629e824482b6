#include <QSignalSpy>
#include <chrono>

#include "core/util/deadline_timer.h"
#include "support/harness.h"

using namespace std::chrono_literals;
using Clock = DeadlineTimer::Clock;

class TestDeadlineTimer : public QObject {
  Q_OBJECT
 private slots:
  // Fires once, never before its deadline, whatever came before it: a deadline already past, a start replaced
  // by a later or an earlier one.
  void firesOnceNotBeforeItsDeadline_data() {
    QTest::addColumn<int>("firstMs");  // -1: no earlier start
    QTest::addColumn<int>("deadlineMs");
    QTest::newRow("ahead") << -1 << 60;
    QTest::newRow("already past") << -1 << -5;
    QTest::newRow("replaces an earlier deadline") << 20 << 120;
    QTest::newRow("replaces a later deadline") << 400 << 40;
  }
  void firesOnceNotBeforeItsDeadline() {
    QFETCH(int, firstMs);
    QFETCH(int, deadlineMs);
    DeadlineTimer timer;
    std::vector<Clock::time_point> fired;
    connect(&timer, &DeadlineTimer::timeout, this, [&fired] { fired.push_back(Clock::now()); });
    if (firstMs >= 0) timer.start(std::chrono::milliseconds(firstMs));
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    timer.startAt(deadline);
    // Never inside the call that starts it, even when its moment has passed.
    QVERIFY(fired.empty());
    QVERIFY(timer.isActive());
    QTRY_COMPARE_WITH_TIMEOUT(fired.size(), size_t(1), 10000);
    QVERIFY(fired[0] >= deadline);
    QVERIFY(!timer.isActive());
    // The replaced deadline is gone with its start.
    QTest::qWait(std::max(firstMs, deadlineMs) + 100);
    QCOMPARE(fired.size(), size_t(1));
  }

  // A stop ends it for good, also when its moment has come but the event loop has not handed it on yet.
  void stopEndsIt_data() {
    QTest::addColumn<int>("deadlineMs");
    QTest::newRow("before the deadline") << 50;
    QTest::newRow("deadline passed, not yet handed on") << -1;
  }
  void stopEndsIt() {
    QFETCH(int, deadlineMs);
    DeadlineTimer timer;
    QSignalSpy fired(&timer, &DeadlineTimer::timeout);
    timer.start(std::chrono::milliseconds(deadlineMs));
    timer.stop();
    QVERIFY(!timer.isActive());
    QTest::qWait(150);
    QCOMPARE(fired.count(), 0);
    // And it starts again as new.
    timer.start(10ms);
    QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 10000);
  }
};

KORVANE_TEST_MAIN(TestDeadlineTimer)
#include "test_deadline_timer.moc"
