#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>
#include <ctime>
#include <functional>

#include "bench_clock.h"

// What the process costs while its event loop runs: its CPU time (every thread), its share of a core over a spell
// of the loop, and the waits of a benchmark on the loop, which sleep: a wait that spun would add its own CPU to
// every figure.
namespace bench_share {

// CPU time of the whole process (every thread), in milliseconds, from the scheduler's own count (getrusage's is
// sampled at the tick, too coarse for the few milliseconds a paced stream or a still window costs).
inline double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The wall time of an action, in milliseconds.
inline double wallMs(const std::function<void()>& action) {
  QElapsedTimer timer;
  timer.start();
  action();
  return double(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop for `ms`, as the tool's own would run.
inline void turnEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Sleeps in the event loop until done() holds (checked after each wake-up), at most timeoutMs; whether it held.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  QTimer limit;  // wakes the wait at the deadline when nothing else does
  limit.setSingleShot(true);
  limit.start(timeoutMs);
  while (!done()) {
    if (timer.elapsed() >= timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The process's CPU time over the wall time of a spell of `ms` of the event loop: 1 is a whole core.
inline double shareOfCore(int ms) {
  QElapsedTimer wall;
  const double cpu = processCpuMs();
  wall.start();
  turnEventLoop(ms);
  return (processCpuMs() - cpu) / (double(wall.nsecsElapsed()) / 1e6);
}

// The median share of a core over `spells` spells of `spellMs`, after `settleMs` of the event loop in which what
// starts (fades, first frames, caches) is left out.
inline double medianShareOfCore(int spells, int spellMs, int settleMs) {
  turnEventLoop(settleMs);
  QList<double> shares;
  for (int spell = 0; spell < spells; ++spell) shares << shareOfCore(spellMs);
  return bench_clock::median(shares);
}

}  // namespace bench_share
