#pragma once
#include <QList>
#include <algorithm>
#include <ctime>

// The clocks and the middle figure the benchmarks measure with.
namespace bench_clock {

// CPU time of the calling thread, in milliseconds: what the work itself cost, whatever else the machine runs.
inline double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The middle one of the values (0 for none).
inline double median(QList<double> values) {
  std::sort(values.begin(), values.end());
  return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

}  // namespace bench_clock
