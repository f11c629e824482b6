// Writes 100,000 lines through the application log in a temporary working directory and prints the time.
// The console echo (standard output) is part of every line: run with >/dev/null to time the log itself, or
// without to include a terminal. The figure goes to standard error; it fails beyond its goal of 1 s, except in a
// smoke run (KORVANE_BENCH_SMOKE=1: 100 lines).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_size.h"
#include "core/app/logger.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int kLines = bench_size::pick(100'000, 100);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Logger logger;
  logger.init();
  const QString text =
      QStringLiteral("Attempting to load custom command file: korvane_configs/QS600/default_custom_commands.json");
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < kLines; ++i) logger.log(text);
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  std::fprintf(stderr, "log: %d lines in %.3f s (%.1f us/line), file %lld bytes\n", kLines, seconds,
               seconds * 1e6 / kLines, static_cast<long long>(QFileInfo(logger.logFilePath()).size()));
  return seconds < 1.0 || bench_size::smoke() ? 0 : 1;
}
