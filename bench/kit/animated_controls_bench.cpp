// The tool's own share of a core while each of its animated controls runs, beside the same window standing still:
// the debug page with the timer send running and its popover open over the running light button, the same with the
// popover closed (the light button alone), loading rings in a plain window (the sizes the pages use), and toasts
// coming one after another so that a card is always sliding. The share is the process's CPU time (every thread)
// over the wall time of a spell of the event loop; each figure is the median of several spells.
// Prints "figure / goal" for each control (goal 5 % of a core) beside the still window of the same kind measured in
// the same run. With KORVANE_BENCH_SCREENSHOTS=DIR it also saves what each spell showed (QWidget::grab) as
// DIR/animated_<name>.png, to compare the pictures of two trees by eye. Naming parts ("debug", "rings", "toasts")
// runs only those. Offscreen; KORVANE_BENCH_SMOKE=1: one short spell each.
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "bench_core_share.h"
#include "bench_root.h"
#include "bench_size.h"
#include "core/api/api_config.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/app/toast_notification_manager.h"
#include "core/debug/timer_send_controller.h"
#include "core/startup/service_owner.h"
#include "ui/debug/border_light_button.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/function_bar.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/toast_service_wrapper.h"
#include "ui/kit/velk_popover.h"
#include "ui/shell/window_startup.h"

namespace {

const int kSpells = bench_size::runs(5);
const int kSpellMs = bench_size::pick(1500, 150);
// What the fades and first frames take before a spell starts.
const int kSettleMs = bench_size::pick(600, 100);
constexpr double kGoalShare = 0.05;

// The median share of a core over the spells, the event loop running as in the tool.
double shareOfCore() { return bench_share::medianShareOfCore(kSpells, kSpellMs, kSettleMs); }

void saveGrab(QWidget* window, const QString& name) {
  const QString folder = qEnvironmentVariable("KORVANE_BENCH_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  window->grab().save(QDir(folder).filePath(QStringLiteral("animated_%1.png").arg(name)));
}

struct Figures {
  bool allMet = true;

  void still(const char* what, double share) { std::printf("  %-58s %5.1f %%\n", what, share * 100.0); }
  void control(const char* what, double share, double still) {
    const bool met = share <= kGoalShare;
    allMet = allMet && met;
    std::printf("  %-58s %5.1f %% / goal %.0f %% (%s; still window %.1f %%)\n", what, share * 100.0, kGoalShare * 100.0,
                met ? "met" : "NOT MET", still * 100.0);
  }
};

// The debug page: still, then the timer send running with its popover open, then with the popover closed.
bool debugPage(AppServices& services, Figures& figures) {
  DebugPage page(services);
  page.resize(1000, 700);
  page.show();
  const double still = shareOfCore();
  figures.still("debug page, still", still);
  saveGrab(&page, QStringLiteral("debug_page_still"));

  TimerSendController& timer = page.state().timerSend();
  timer.setCommand(QStringLiteral("CHECK"));
  timer.setIntervalMs(1000);
  VelkPopover* popover = page.functionBar()->timerPopover();
  popover->controller()->open();
  timer.start();
  BorderLightButton* light = page.functionBar()->lightButton(QStringLiteral("timerSend"));
  if (!timer.isRunning() || !popover->isOpen() || !light || !light->isAnimating()) {
    std::fprintf(stderr, "the timer send did not run with its popover open and its light moving\n");
    return false;
  }
  figures.control("timer send popover open, its light button running", shareOfCore(), still);
  saveGrab(&page, QStringLiteral("timer_send_popover_running"));

  popover->controller()->close();
  if (!bench_share::waitUntil([popover] { return !popover->isOpen(); }, 10000) || !light->isAnimating()) {
    std::fprintf(stderr, "the popover did not close, or the light stopped with it\n");
    return false;
  }
  figures.control("light button running (popover closed)", shareOfCore(), still);
  saveGrab(&page, QStringLiteral("light_button_running"));
  timer.stop();
  return true;
}

// A plain window, still, then with the loading rings the pages show, then with toasts coming one after another.
bool plainWindow(Figures& figures, bool rings, bool toasts) {
  auto* content = new QWidget;
  content->setAutoFillBackground(true);
  QPalette palette = content->palette();
  palette.setColor(QPalette::Window, kit_palette::surface);
  content->setPalette(palette);
  ToastServiceWrapper window(content);
  window.resize(1000, 700);
  window.show();
  const double still = shareOfCore();
  figures.still("plain window, still", still);

  if (rings) {
    // The largest ring a page shows alone (the reconnect and restart dialogs), then one of each size at once.
    const QList<QList<int>> sets = {{44}, {16, 32, 36, 44}};
    for (const QList<int>& diameters : sets) {
      auto* row = new QWidget(content);
      auto* layout = new QHBoxLayout(row);
      for (const int diameter : diameters) layout->addWidget(new LoadingSpinner(diameter, kit_palette::brand));
      row->setGeometry(300, 300, 400, 80);
      row->show();
      figures.control(diameters.size() == 1 ? "a loading ring (44 px)" : "four loading rings at once (16 to 44 px)",
                      shareOfCore(), still);
      saveGrab(&window, QStringLiteral("loading_rings_%1").arg(diameters.size()));
      delete row;
    }
  }
  if (!toasts) return true;

  // A new toast every 300 ms: each slides in for 300 ms, and the oldest of three fades out.
  QTimer next;
  int shown = 0;
  const auto showNext = [&window, &shown] {
    window.manager()->showToast(QStringLiteral("Saved %1").arg(++shown), ToastType::success);
  };
  QObject::connect(&next, &QTimer::timeout, &window, showNext);
  showNext();
  next.start(ToastNotificationManager::kFadeMs);
  figures.control("toasts, one every 300 ms (always one sliding)", shareOfCore(), still);
  saveGrab(&window, QStringLiteral("toasts"));
  next.stop();
  if (window.manager()->shown().isEmpty()) {
    std::fprintf(stderr, "no toast was shown\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication app(argc, argv);
  ServiceOwner services(WindowStartup::services(), false);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Preferences::instance().setFilePath(dir.filePath(QStringLiteral("preferences.json")));
  ApiConfig::instance().setOfflineMode(true);
  setDiagnosticSink([](const QString&) {});
  BenchRoot world(services.services());
  AppServices window = services.services();

  std::printf("share of a core, median of %d spells of %d ms:\n", kSpells, kSpellMs);
  Figures figures;
  const QStringList named = QCoreApplication::arguments().mid(1);
  const auto wanted = [&named](const char* part) { return named.isEmpty() || named.contains(QLatin1String(part)); };
  const bool ran = (!wanted("debug") || debugPage(window, figures)) &&
                   (!(wanted("rings") || wanted("toasts")) || plainWindow(figures, wanted("rings"), wanted("toasts")));
  services.services().root = nullptr;
  if (!ran) return 1;
  return figures.allMet || bench_size::smoke() ? 0 : 2;
}
