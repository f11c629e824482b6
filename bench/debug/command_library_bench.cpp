// The custom command library's selection at 100, 1,000 and 10,000 commands, in device mode (offline store):
// - the state object: select-all (the "select all" box ticked with nothing selected), one toggle (a card's checkbox
//   with everything selected) and clear-all (the box unticked with everything selected);
// - the page, the same three actions until the page has repainted (the grid rebuilds its visible cards).
// Each figure is the median of several runs (at least 7), printed as "figure / goal"; the reference is one pass over
// the shown list (shownCommands), which every action needs at least once. The shape is read from the printed figures:
// what each command beyond the first 100 costs (the figure less the 100-command one, over the commands added) at
// 1,000 and at 10,000 commands. A linear action costs the same per command at both (up to about 3x once the lists
// outgrow the caches), a quadratic one about 9x as much at 10,000; "flat" when the largest figure is no greater than
// the smallest.
// Offscreen; run build/bin/command-library-bench (KORVANE_BENCH_SMOKE=1: 10, 30 and 100 commands, one run).
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench_clock.h"
#include "bench_core_share.h"
#include "bench_size.h"
#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/debug/custom_command_page_state.h"
#include "core/startup/service_owner.h"
#include "support/await_task.h"
#include "ui/debug/custom_command_page.h"
#include "ui/shell/window_startup.h"

namespace {
// The window's services as main() hands them on (the bench's own root).
AppServices g_services;

constexpr double kGoalMs = 20.0;
const QList<int> kSizes = bench_size::pick<QList<int>>({100, 1000, 10000}, {10, 30, 100});

CommandList commands(int count) {
  CommandList list;
  list.reserve(count);
  for (int n = 0; n < count; ++n) {
    CommandConfig c;
    c.id = n + 1;
    c.name = QStringLiteral("Command %1").arg(n);
    c.command = QStringLiteral("PARAM%1,1,120#").arg(n);
    list.append(c);
  }
  return list;
}

struct Figures {
  double reference = 0;
  double selectAll = 0;
  double toggle = 0;
  double clearAll = 0;
};

int runsFor(int count) { return bench_size::runs(count >= 10000 ? 7 : 21); }

Figures measureState(int count) {
  CustomCommandPageState state(g_services);
  QList<double> reference, selectAll, toggle, clearAll;
  for (int run = 0; run < runsFor(count); ++run) {
    reference << bench_share::wallMs([&] { (void)state.shownCommands(); });
    selectAll << bench_share::wallMs([&] { state.setAllSelected(true); });
    toggle << bench_share::wallMs([&] { state.toggleSelect(count / 2); });
    state.toggleSelect(count / 2);
    clearAll << bench_share::wallMs([&] { state.setAllSelected(false); });
    if (state.hasSelection()) std::fprintf(stderr, "clear-all left a selection\n");
  }
  return {bench_clock::median(reference), bench_clock::median(selectAll), bench_clock::median(toggle),
          bench_clock::median(clearAll)};
}

// The page until repainted: the action, the cards it dropped freed, and a synchronous repaint.
Figures measurePage(int count) {
  CustomCommandPage page(g_services);
  page.resize(1200, 800);
  page.show();
  page.repaint();
  // As the event loop would: the posted layout and update requests handled, the dropped cards freed.
  const auto settle = [] {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  const auto untilPainted = [&page, &settle](const std::function<void()>& action) {
    return bench_share::wallMs([&] {
      action();
      settle();
      page.repaint();
    });
  };
  QList<double> reference, selectAll, toggle, clearAll;
  CustomCommandPageState& state = page.state();
  for (int run = 0; run < runsFor(count); ++run) {
    reference << untilPainted([&] { page.rebuild(); });
    // The selection bar (and its box) shows once one card is selected.
    state.toggleSelect(0);
    settle();
    selectAll << untilPainted([&] { page.selectAllBox()->click(); });
    toggle << untilPainted([&] { state.toggleSelect(count / 2); });
    state.toggleSelect(count / 2);
    settle();
    clearAll << untilPainted([&] { page.selectAllBox()->click(); });
    if (state.hasSelection()) std::fprintf(stderr, "clear-all left a selection\n");
  }
  return {bench_clock::median(reference), bench_clock::median(selectAll), bench_clock::median(toggle),
          bench_clock::median(clearAll)};
}

// The shape from the cost of each command beyond the smallest size (which holds the page's fixed cost of redrawing
// its visible cards), at the middle and the largest size: both printed beside the label they give.
void printShape(const char* what, const QList<double>& figures) {
  const auto perAddedUs = [&figures](int i) { return 1000 * (figures[i] - figures[0]) / (kSizes[i] - kSizes[0]); };
  const double middle = perAddedUs(1);
  const double largest = perAddedUs(2);
  // The ratio a quadratic action shows: its cost per added command grows with the sizes' sums.
  const double quadratic = double(kSizes[2] + kSizes[0]) / (kSizes[1] + kSizes[0]);
  const double ratio = middle > 0 ? largest / middle : 0;
  // Read from the printed figures only: no growth at all is flat; a middle figure within 1 us of the smallest gives
  // no cost per command to compare.
  const char* shape = figures[2] <= figures[0]          ? "flat"
                      : figures[1] - figures[0] < 0.001 ? "unclear: the middle size too close to the smallest"
                      : ratio <= 3                      ? "linear"
                      : ratio >= quadratic * 2 / 3      ? "quadratic"
                                                        : "worse than linear";
  std::printf(
      "  %-10s %d: %8.3f ms  %d: %8.3f ms  %d: %8.3f ms / %.0f ms   per command beyond %d: %.3f us at %d, %.3f us at "
      "%d (%.1fx; linear 1x, quadratic %.1fx) -> %s\n",
      what, kSizes[0], figures[0], kSizes[1], figures[1], kSizes[2], figures[2], kGoalMs, kSizes[0], middle, kSizes[1],
      largest, kSizes[2], ratio, quadratic, shape);
}

void report(const char* title, const QList<Figures>& bySize) {
  std::printf("%s\n", title);
  const auto column = [&bySize](double Figures::*field) {
    QList<double> values;
    for (const Figures& f : bySize) values << f.*field;
    return values;
  };
  printShape("reference", column(&Figures::reference));
  printShape("select-all", column(&Figures::selectAll));
  printShape("toggle", column(&Figures::toggle));
  printShape("clear-all", column(&Figures::clearAll));
  const Figures& largest = bySize.last();
  std::printf("  %d commands vs the reference: select-all %.1fx, toggle %.1fx, clear-all %.1fx\n", kSizes.last(),
              largest.selectAll / largest.reference, largest.toggle / largest.reference,
              largest.clearAll / largest.reference);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The services' log lines and the offscreen platform's warnings would bury the figures.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication app(argc, argv);
  ServiceOwner services(WindowStartup::services(), false);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Preferences::instance().setFilePath(dir.filePath(QStringLiteral("preferences.json")));
  setDiagnosticSink([](const QString&) {});
  ApiConfig::instance().setOfflineMode(true);

  AppRoot root;
  LanguageProvider language{services.services()};
  CurrentDeviceProvider device{ConfigManager::instance()};
  root.registerInstance<LanguageProvider>(&language);
  root.registerInstance<CurrentDeviceProvider>(&device);
  services.services().root = &root;
  g_services = services.services();
  g_services.root = &root;
  ConfigManager& store = ConfigManager::instance();
  if (!testsupport::await(store.init()).isEmpty()) return 1;
  store.setCurrentDeviceImei(QStringLiteral("861234567890123"));
  testsupport::await(store.setCurrentDeviceModel(QStringLiteral("BENCH")));

  // One page built and drawn first, so that no size pays for the first fonts, icons and styles.
  *store.currentCustomCommands() = commands(kSizes.first());
  measurePage(kSizes.first());
  QList<Figures> state;
  QList<Figures> page;
  for (int count : kSizes) {
    *store.currentCustomCommands() = commands(count);
    state << measureState(count);
    page << measurePage(count);
  }
  report("custom command selection, state object (median of the runs, ms):", state);
  report("custom command selection, page until repainted (median of the runs, ms):", page);
  services.services().root = nullptr;
  return 0;
}
