#pragma once
#include <QtGlobal>
#include <string>
#include <vector>

// A benchmark runs at its full size, or, with KORVANE_BENCH_SMOKE set, at a tiny one: the tests labelled
// "bench-smoke" run every benchmark that way, so that one which no longer starts, runs each of its parts or ends
// fails the suite. A smoke run's figures mean nothing, and its exit status leaves the goals out: only what went
// wrong (a lost byte, a hang, a run that failed) fails it.
namespace bench_size {

inline bool smoke() { return qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE"); }

// The full size normally, the tiny one in a smoke run.
template <typename T>
T pick(T full, T tiny) {
  return smoke() ? tiny : full;
}

// A count of runs whose median is printed: one in a smoke run.
inline int runs(int full) { return smoke() ? 1 : full; }

// A Google Benchmark program's arguments: in a smoke run each benchmark stops after its first iteration.
class BenchmarkArguments {
 public:
  BenchmarkArguments(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) m_texts.emplace_back(argv[i]);
    if (smoke()) m_texts.emplace_back("--benchmark_min_time=0.000001");
    for (std::string& text : m_texts) m_pointers.push_back(text.data());
    m_count = static_cast<int>(m_pointers.size());
  }
  int* argc() { return &m_count; }
  char** argv() { return m_pointers.data(); }

 private:
  std::vector<std::string> m_texts;
  std::vector<char*> m_pointers;
  int m_count = 0;
};

}  // namespace bench_size
