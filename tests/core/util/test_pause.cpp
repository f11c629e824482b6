/*
 * Runs clock_source::pause under different time scales and checks, through a flag set by a small
 * coroutine, when it ends relative to the call, to the elapsed time and to a plain QTimer.
 */
#include <QElapsedTimer>
#include <QTimer>

#include "core/util/clock.h"
#include "core/util/pause.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {
// ended is written after the pause, so it must outlive the task.
QCoro::Task<void> pauseThenMark(int ms, bool* ended) {
  co_await clock_source::pause(ms);
  *ended = true;
}
}  // namespace

class TestPause : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this after each data row too, so a row's scale doesn't carry over to the next
  // test.
  void cleanup() { clock_source::setTimeScale(1.0); }

  // Never shorter than the scaled time, and always ended from the event loop, never inside the call.
  void waitsTheScaledTime_data() {
    QTest::addColumn<int>("specifiedMs");
    QTest::addColumn<double>("scale");
    QTest::newRow("as asked") << 60 << 1.0;
    QTest::newRow("scaled down") << 600 << 0.1;
    QTest::newRow("zero") << 0 << 1.0;
    QTest::newRow("negative counts as zero") << -5 << 1.0;
  }
  void waitsTheScaledTime() {
    QFETCH(int, specifiedMs);
    QFETCH(double, scale);
    clock_source::setTimeScale(scale);
    bool ended = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::Task<void> task = pauseThenMark(specifiedMs, &ended);
    // A QCoro task starts running when called, so a pause that didn't suspend would already have
    // set the flag here.
    QVERIFY(!ended);
    testsupport::await(std::move(task));
    QVERIFY(ended);
    // For 600 at scale 0.1 the bound is about 60 ms; -5 is clamped to 0 first.
    QVERIFY(elapsed.elapsed() >= clock_source::scaledMs(std::max(0, specifiedMs)));
  }

  // A shortened pause ends before an unscaled timer of the same length.
  void scaledPauseEndsBeforeTheUnscaledTime() {
    clock_source::setTimeScale(0.01);
    bool ended = false;
    bool timerFirst = false;
    QTimer unscaled;
    unscaled.setSingleShot(true);
    // Becomes true only if the 2000 ms timer fires while the pause, about 20 ms at this scale, is
    // still pending.
    connect(&unscaled, &QTimer::timeout, this, [&] { timerFirst = !ended; });
    unscaled.start(2000);
    testsupport::await(pauseThenMark(2000, &ended));
    QVERIFY(!timerFirst);
  }
};

KORVANE_TEST_MAIN(TestPause)
#include "test_pause.moc"
