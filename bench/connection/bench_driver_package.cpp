// The driver service's heavy steps: unpacking a generated 40 MB package of 2,000 entries (with the longest stretch
// the event loop was kept waiting), and the detection search over a 500 KB driver-store listing with 50 INF names.
// KORVANE_BENCH_SMOKE=1: a package of 20 entries, a 5 KB listing, one unpacking.
#include <benchmark/benchmark.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "bench_size.h"
#include "core/api/api_config.h"
#include "core/app/diagnostics.h"
#include "core/app/linux_windows_tools.h"
#include "core/connection/driver_service.h"
#include "core/startup/service_owner.h"

namespace {

const int kEntries = bench_size::pick(2000, 20);
constexpr int kEntryBytes = 20 * 1024;  // 2,000 × 20 KB ≈ 40 MB, incompressible

// "MODEL.zip": folders of 100 entries each, random bytes so the package keeps its size.
void writePackage(const QString& path) {
  QuaZip zip(path);
  zip.open(QuaZip::mdCreate);
  QByteArray bytes(kEntryBytes, Qt::Uninitialized);
  for (int i = 0; i < kEntries; ++i) {
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), kEntryBytes / 4);
    QuaZipFile file(&zip);
    file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("part%1/file%2.bin").arg(i / 100).arg(i)), nullptr, 0,
              Z_DEFLATED, 1);
    file.write(bytes);
    file.close();
  }
  zip.close();
}

void BM_UnpackPackage(benchmark::State& state) {
  QTemporaryDir dir;
  LinuxWindowsTools tools;
  DriverService service(tools, ApiConfig::instance());
  service.initialize(dir.filePath(QStringLiteral("drivers")));
  writePackage(dir.filePath(QStringLiteral("drivers/MODEL.zip")));
  qint64 longestStall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QDir(dir.filePath(QStringLiteral("drivers/MODEL"))).removeRecursively();
    state.ResumeTiming();
    // A 1 ms timer measures how long the event loop went without a turn while the package unpacked.
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
    tick.start(1);
    QEventLoop loop;
    QString error = QStringLiteral("not finished");
    [](DriverService* s, QString* out, QEventLoop* l) -> QCoro::Task<void> {
      *out = co_await s->extractDriverZipToDir(QStringLiteral("MODEL"), QString());
      l->quit();
    }(&service, &error, &loop);
    if (error == QStringLiteral("not finished")) loop.exec();
    tick.stop();
    if (!error.isEmpty()) state.SkipWithError(error.toStdString().c_str());
  }
  state.counters["longest_stall_ms"] = static_cast<double>(longestStall);
  state.counters["MB"] = kEntries * kEntryBytes / 1e6;
}
BENCHMARK(BM_UnpackPackage)->Unit(benchmark::kMillisecond)->Iterations(bench_size::runs(3));

void BM_DetectInListing(benchmark::State& state) {
  QStringList infFiles;
  for (int i = 0; i < 50; ++i) infFiles << QStringLiteral("/drivers/MODEL/sub%1/Driver_%2.INF").arg(i % 5).arg(i);
  QString listing;
  const qsizetype listingSize = bench_size::pick(500, 5) * 1024;
  for (int i = 0; listing.size() < listingSize; ++i) {
    listing += QStringLiteral(
                   "Published Name:     oem%1.inf\nOriginal Name:      vendor_driver_%1.inf\n"
                   "Provider Name:      Vendor %1\nClass Name:         Ports\nDriver Version:     "
                   "01/01/2024 1.0.%1\nSigner Name:        Microsoft Windows Hardware Compatibility\n\n")
                   .arg(i);
  }
  // Only the last INF is installed, and only in lower case: every name is searched twice.
  listing += QStringLiteral("Original Name:      driver_49.inf\n");
  for (auto _ : state) {
    const QString hit = DriverService::findInfInOutput(infFiles, listing, true);
    benchmark::DoNotOptimize(hit);
    if (hit.isEmpty()) state.SkipWithError("not found");
  }
  state.counters["listing_KB"] = listing.size() / 1024.0;
}
BENCHMARK(BM_DetectInListing)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The tool's services as the tool makes them (their steps unreported: the output is the figures).
  ServiceOwner services({}, false);
  setDiagnosticSink([](const QString&) {});
  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
