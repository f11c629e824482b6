// The device status page under a talkative device: lines handed to the link's listeners in the chunks a serial
// link makes (up to 1024 bytes), through the page's state and its widget, with the event loop turning between
// chunks as it does in the tool (so the widget draws its frames), against a plain read of the same chunks (each
// chunk read as text and cut into lines). Most lines are the device's own log; every hundredth is a status reply
// whose battery value changes, so values are drawn as they change.
// Prints "figure / goal": the CPU per line and the share of a core at 921,600 baud (lines of about 10 bytes), and
// the ratio to the plain read measured in the same run. Then the same for a device whose every line names its IMEI
// (each answered CHECK does, and some devices report it on their own): the page switches the command store only when
// the IMEI changes, so such a line costs about what any other line costs. Offscreen; an argument gives the number of
// lines (200,000); KORVANE_BENCH_SMOKE=1: a few thousand lines.
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "bench_clock.h"
#include "bench_root.h"
#include "bench_server.h"
#include "bench_size.h"
#include "core/api/api_client.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/config/config_manager.h"
#include "core/link/communication_manager.h"
#include "core/startup/service_owner.h"
#include "support/await_task.h"
#include "ui/device/device_info_widget.h"
#include "ui/shell/window_startup.h"

namespace {

qsizetype g_lines = bench_size::pick<qsizetype>(200000, 4000);
const int kRuns = bench_size::runs(5);
// A serial link hands bytes on in chunks of at most this many.
constexpr qsizetype kChunkBytes = 1024;
// 921,600 baud: 92,160 bytes a second. The goal: such a device keeps under a tenth of a core busy.
constexpr double kBytesPerSecond = 92160.0;
constexpr double kCoreShareGoal = 0.10;

// The device's lines in chunks as the link hands them on; imei: every line names the device's IMEI.
QList<QByteArray> chunksOf(qsizetype lines, bool imei = false) {
  QList<QByteArray> chunks;
  QByteArray chunk;
  for (qsizetype i = 0; i < lines; ++i) {
    QByteArray line = i % 100 == 99 ? "Battery:" + QByteArray::number(i / 100 % 100) + "%;GPS:1\r\n"
                                    : "LOG," + QByteArray::number(i) + "\r\n";
    if (imei) line.prepend("IMEI:865432109876543;");
    if (chunk.size() + line.size() > kChunkBytes) chunks << std::exchange(chunk, QByteArray());
    chunk += line;
  }
  if (!chunk.isEmpty()) chunks << chunk;
  return chunks;
}

// The CPU the page's state and widget spend on the chunks, the event loop turning between them as in the tool.
double pageCpuMs(CommunicationManager& link, const QList<QByteArray>& chunks) {
  const double start = bench_clock::threadCpuMs();
  for (const QByteArray& chunk : chunks) {
    link.notifyDataReceived(chunk);
    QCoreApplication::processEvents();
  }
  // The last frame is drawn too.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return bench_clock::threadCpuMs() - start;
}

double coreShare(double perLineUs, double bytesPerLine) { return perLineUs * 1e-6 * kBytesPerSecond / bytesPerLine; }

qsizetype bytesOf(const QList<QByteArray>& chunks) {
  qsizetype bytes = 0;
  for (const QByteArray& chunk : chunks) bytes += chunk.size();
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // build/bin/status-page-bench [LINES]
  if (argc > 1 && QByteArray(argv[1]).toLongLong() > 0) g_lines = QByteArray(argv[1]).toLongLong();
  ServiceOwner services(WindowStartup::services(), false);
  BenchServer server;
  if (!server.ready()) return 1;
  ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
  setDiagnosticSink([](const QString&) {});

  BenchRoot world(services.services());
  world.flags.setIsNeedRefreshInfo(false);
  AppServices window = services.services();
  testsupport::await(ConfigManager::instance().init());
  auto item = std::make_shared<DeviceItem>();
  item->modelCode = QStringLiteral("ST900");
  item->name = QStringLiteral("ST900");
  world.device.setCurrentDevice(item);

  // The page as the panel shows it, its cards built from the model's status list (no device: its commands fail).
  DeviceInfoWidget page(window);
  page.resize(960, 640);
  QSignalSpy refreshed(&page.state(), &DeviceInfoWidgetState::refreshed);
  page.show();
  if (!refreshed.wait(20000) || page.state().allInfoCards().isEmpty()) {
    std::fprintf(stderr, "the page did not build its cards\n");
    return 1;
  }
  DeviceInfoWidgetState::setFailureCount(0);

  const QList<QByteArray> chunks = chunksOf(g_lines);
  const QList<QByteArray> imeiChunks = chunksOf(g_lines, true);
  const qsizetype bytes = bytesOf(chunks);
  CommunicationManager& link = CommunicationManager::instance();
  QList<double> pageMs;
  QList<double> imeiMs;
  QList<double> plainMs;
  qsizetype plainLines = 0;
  for (int run = 0; run < kRuns; ++run) {
    // The plain read: each chunk as text, cut into its lines.
    double start = bench_clock::threadCpuMs();
    plainLines = 0;
    for (const QByteArray& chunk : chunks) {
      const QString text = QString::fromLatin1(chunk);
      plainLines += text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size();
    }
    plainMs << bench_clock::threadCpuMs() - start;

    pageMs << pageCpuMs(link, chunks);
    imeiMs << pageCpuMs(link, imeiChunks);
  }
  if (plainLines != g_lines) {
    std::fprintf(stderr, "the plain read found %lld lines of %lld\n", qlonglong(plainLines), qlonglong(g_lines));
    return 1;
  }

  const double perLineUs = bench_clock::median(pageMs) * 1000.0 / double(g_lines);
  const double plainPerLineUs = bench_clock::median(plainMs) * 1000.0 / double(g_lines);
  const double bytesPerLine = double(bytes) / double(g_lines);
  const double share = coreShare(perLineUs, bytesPerLine);
  std::printf("status page, %lld lines (%.1f bytes each) in %lld chunks, median of %d runs:\n", qlonglong(g_lines),
              bytesPerLine, qlonglong(chunks.size()), kRuns);
  std::printf("  state + widget: %.2f us per line; plain read: %.3f us per line; ratio %.0fx\n", perLineUs,
              plainPerLineUs, perLineUs / plainPerLineUs);
  std::printf("  share of a core at 921,600 baud: %.1f %% / goal %.0f %% (%s)\n", share * 100.0, kCoreShareGoal * 100.0,
              share <= kCoreShareGoal ? "met" : "NOT MET");
  const double imeiPerLineUs = bench_clock::median(imeiMs) * 1000.0 / double(g_lines);
  const double imeiBytesPerLine = double(bytesOf(imeiChunks)) / double(g_lines);
  const double imeiShare = coreShare(imeiPerLineUs, imeiBytesPerLine);
  std::printf("every line with the IMEI (%.1f bytes each): %.2f us per line, %.1fx a line without\n", imeiBytesPerLine,
              imeiPerLineUs, imeiPerLineUs / perLineUs);
  std::printf("  share of a core at 921,600 baud: %.1f %% / goal %.0f %% (%s)\n", imeiShare * 100.0,
              kCoreShareGoal * 100.0, imeiShare <= kCoreShareGoal ? "met" : "NOT MET");
  return 0;
}
