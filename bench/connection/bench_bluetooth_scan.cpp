// The Bluetooth tab shown while 200 scripted peripherals each advertise 10 times a second (every 100 ms) for
// 30 s. Four in five carry names of known models and are listed; the fifth are strangers the tab leaves out.
// Measured: the process's CPU time (user + system) over the advertising window, per second of advertising, with
// the scene's own timers included (so the tool's share is at most this); the tab's redraws; and, once a second
// and at the end, whether the rows are the listed devices in the order they were first seen.
// KORVANE_BENCH_SMOKE=1 (or a seconds argument): 1 s of advertising; the CPU limit then does not decide the exit
// status in a smoke run, the rows' order does.
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

#include "bench_size.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/connection/bluetooth_connection_content_state.h"
#include "core/link/bluetooth_provider.h"
#include "core/startup/service_owner.h"
#include "simulated_ble_peripheral.h"
#include "support/await_task.h"
#include "ui/connection/bluetooth_connection_content.h"
#include "ui/shell/window_startup.h"

namespace {
constexpr int kPeripherals = 200;
constexpr int kAdvertiseEveryMs = 100;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QString peripheralName(int i) {
  static const char* prefixes[] = {"K71-", "MB726_", "TX950-", "R839K-", "ZZ9-"};
  return QString::fromLatin1(prefixes[i % 5]) + QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
}
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // The tool's services as its windows make them (their steps unreported: the output is the figures).
  ServiceOwner services(WindowStartup::services(), false);
  setDiagnosticSink([](const QString&) {});
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : bench_size::pick(30, 1);

  DeviceScript script;
  if (!script.load(QStringLiteral(KORVANE_SOURCE_DIR "/tests/fixtures/device/tx418n.json"), nullptr)) return 1;
  auto scene = std::make_unique<SimulatedBlePeripheral>(script, QStringLiteral("00:00"), QStringLiteral("ZZ9-000000"));
  QStringList expected;
  for (int i = 0; i < kPeripherals; ++i) {
    SimulatedBlePeripheral::Peripheral p;
    p.id = QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'));
    p.name = peripheralName(i);
    p.rssi = -40 - i % 50;
    // First seen one after another over the first 200 ms, then every 100 ms.
    p.seenAtMs = {1 + i};
    p.advertiseEveryMs = kAdvertiseEveryMs;
    scene->addPeripheral(p);
    if (i % 5 != 4) expected << p.id;
  }
  AppRoot root;
  auto* language = new LanguageProvider(services.services(), &root);
  root.registerInstance<LanguageProvider>(language);
  root.registerInstance<BluetoothProvider>(new BluetoothProvider(std::move(scene), &root));
  services.services().root = &root;
  testsupport::await(language->loadLanguageConfigFromFile("en"));
  language->setCurrentLanguageCode("en");

  AppServices window = services.services();
  window.root = &root;
  BluetoothConnectionContent tab(window, false);
  tab.resize(1000, 700);
  tab.show();
  // The first initialization starts the scan; then every peripheral has been seen once.
  runFor(400);
  const int redrawsBefore = tab.redrawCount();
  const double cpuBefore = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  int orderChecks = 0;
  int orderFaults = 0;
  const auto rowIds = [&tab] {
    QStringList ids;
    for (QWidget* row : tab.rows()) ids << row->objectName();
    return ids;
  };
  while (wall.elapsed() < seconds * 1000) {
    runFor(1000);
    ++orderChecks;
    if (rowIds() != expected) ++orderFaults;
  }
  const double cpu = cpuSeconds() - cpuBefore;
  const double elapsed = wall.elapsed() / 1000.0;
  const int redraws = tab.redrawCount() - redrawsBefore;
  runFor(2 * BluetoothConnectionContent::kRedrawIntervalMs);
  const bool finalOrder = rowIds() == expected;

  std::printf("peripherals %d, advertising every %d ms, %.1f s: %.0f advertisements\n", kPeripherals, kAdvertiseEveryMs,
              elapsed, elapsed * kPeripherals * 1000.0 / kAdvertiseEveryMs);
  std::printf("CPU %.3f s = %.1f ms per second of advertising (%.1f %% of one core; limit 10 %%)\n", cpu,
              cpu * 1000.0 / elapsed, cpu * 100.0 / elapsed);
  std::printf("redraws %d (%.1f per second; at most %d)\n", redraws, redraws / elapsed,
              1000 / BluetoothConnectionContent::kRedrawIntervalMs);
  std::printf("rows %lld of %lld listed, order kept at %d of %d checks and at the end: %s\n",
              static_cast<long long>(tab.rows().size()), static_cast<long long>(expected.size()),
              orderChecks - orderFaults, orderChecks, finalOrder ? "yes" : "no");
  const bool ok = (cpu * 100.0 / elapsed < 10.0 || bench_size::smoke()) && orderFaults == 0 && finalOrder;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
