// The device panel with a model of 40 configuration groups, served by the fake server in-process:
// - the menu: setMenu (types and instructions from the server, the rows built) and the sidebar drawing its 40 rows
//   with their SVG icons from the image cache;
// - a switch from one group to another until the new group's configuration page shows its form with the values
//   of the page cache (no device traffic).
// Offscreen; run build/bin/device-panel-bench (KORVANE_BENCH_SMOKE=1: 4 groups, two runs).
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>

#include "bench_clock.h"
#include "bench_root.h"
#include "bench_server.h"
#include "bench_size.h"
#include "core/api/image_cache_manager.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_manager.h"
#include "core/device/device_panel_page_state.h"
#include "core/startup/service_owner.h"
#include "core/util/atomic_file.h"
#include "support/await_task.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/shell/window_startup.h"

namespace {

const int kGroups = bench_size::pick(40, 4);
const int kRuns = bench_size::pick(20, 2);
const QString kModel = QStringLiteral("BENCH40");

// Two instructions of three parameters per group.
Json instructions() {
  Json list = Json::array();
  int id = 1000;
  int param = 5000;
  for (int group = 1; group <= kGroups; ++group) {
    for (int i = 0; i < 2; ++i, ++id) {
      Json params = Json::array();
      for (int p = 0; p < 3; ++p) {
        params.push_back({{"id", param++}, {"sort", p + 1}, {"type", p == 0 ? "switch" : "input"}, {"name", "p"}});
      }
      list.push_back({{"id", id},
                      {"content", "SET" + std::to_string(id) + ",{0},{1},{2}#"},
                      {"name", "i"},
                      {"params", params},
                      {"queryCmd", "SET" + std::to_string(id) + "?"},
                      {"resultContent", "SET" + std::to_string(id) + ":{0},{1},{2}"},
                      {"sort", i},
                      {"typeId", std::to_string(group)},
                      {"waitRespond", 1},
                      {"showQueryCmd", 1},
                      {"executeFlag", "OK"}});
    }
  }
  return Json{{kModel.toStdString(), list}};
}

Json types() {
  Json list = Json::array();
  for (int group = 1; group <= kGroups; ++group) {
    list.push_back({{"id", group},
                    {"name", "Group " + std::to_string(group)},
                    {"sort", group},
                    {"iconUrl", "http://127.0.0.1/icons/" + std::string(group % 2 ? "network" : "workmode") +
                                    ".svg?group=" + std::to_string(group)}});
  }
  return list;
}

bool writeFixtures(const QString& from, const QString& to) {
  if (!BenchServer::copyFixtures(from, to)) return false;
  QDir(to).mkpath(QStringLiteral("files/icons"));
  for (const char* icon : {"network.svg", "workmode.svg"}) {
    QFile::copy(from + QStringLiteral("/files/icons/") + QString::fromLatin1(icon),
                to + QStringLiteral("/files/icons/") + QString::fromLatin1(icon));
  }
  QFile::remove(to + QStringLiteral("/instructions.json"));
  QFile::remove(to + QStringLiteral("/instruction_types.json"));
  return atomic_file::write(to + QStringLiteral("/instructions.json"), json::dump(instructions()).toUtf8()) &&
         atomic_file::write(to + QStringLiteral("/instruction_types.json"), json::dump(types()).toUtf8());
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer limit;
  limit.start();
  while (!done()) {
    if (limit.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// The page cache's key of a group's p-th parameter (0..5: three per instruction), as the page keeps its values:
// "cmd_<instruction id>_<parameter id>".
std::string itemKey(int group, int p) {
  const int instruction = 1000 + (group - 1) * 2 + p / 3;
  return "cmd_" + std::to_string(instruction) + "_" + std::to_string(5000 + (group - 1) * 6 + p);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The tool's services as its windows make them (their steps unreported: the output is the figures).
  ServiceOwner services(WindowStartup::services(), false);
  BenchServer server(writeFixtures);
  if (!server.ready()) return 1;
  setDiagnosticSink([](const QString&) {});

  BenchRoot world(services.services());
  AppServices window = services.services();
  testsupport::await(ConfigManager::instance().init());
  testsupport::await(ImageCacheManager::instance().init());
  auto item = std::make_shared<DeviceItem>();
  item->modelCode = kModel;
  item->name = kModel;
  world.device.setCurrentDevice(item);

  // The menu: built from the server, then drawn (the icons were fetched once before: they come from the cache).
  DevicePanelPageState menuState(window, 0);
  testsupport::await(menuState.setMenu());
  for (const auto& row : world.flags.cacheMenu()) {
    const QString url = json::stringOr(*row, "iconUrl");
    if (url.startsWith(QLatin1String("http"))) testsupport::await(ImageCacheManager::instance().getImagePath(url));
  }
  QList<double> setMenuMs;
  QList<double> drawMs;
  QWidget host;
  host.resize(1400, 900);
  host.show();
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    testsupport::await(menuState.setMenu());
    setMenuMs << timer.nsecsElapsed() / 1e6;
    timer.restart();
    LeftSidebarWidget::Options options;
    auto* sidebar = new LeftSidebarWidget(window, options, &host);
    sidebar->show();
    sidebar->grab();
    drawMs << timer.nsecsElapsed() / 1e6;
    delete sidebar;
  }
  std::printf(
      "menu of %d groups: setMenu (server fetch and rows) median %.2f ms; sidebar drawn with cached icons "
      "median %.2f ms; together %.2f ms (target < 50 ms)\n",
      kGroups, bench_clock::median(setMenuMs), bench_clock::median(drawMs),
      bench_clock::median(setMenuMs) + bench_clock::median(drawMs));

  // The panel, and the page cache filled for every group as the first visits would leave it.
  DevicePanelPage panel(window, QStringLiteral("en"), nullptr, 0);
  panel.resize(1400, 900);
  panel.show();
  if (!waitFor([&] { return world.flags.isMenuLoadCompleted(); })) return 1;
  for (const auto& row : world.flags.cacheMenu()) {
    if (!row->contains("id")) continue;
    const int group = (*row)["id"].get<int>();
    Json values = Json::object();
    for (int p = 0; p < 6; ++p) values[itemKey(group, p)] = p % 3 ? Json("7") : Json("true");
    world.flags.cachedPageValues().insert(group, std::make_shared<Json>(values));
  }
  const auto shows = [&](int group) {
    auto* page = qobject_cast<BaseConfigPage*>(panel.content());
    return page && page->state()->id() == group && !page->state()->isLoading() && page->form() && page->isVisible() &&
           !page->state()->formValues().empty() &&
           json::stringOr(page->state()->formValues(), itemKey(group, 1).c_str()) == "7";
  };
  QList<double> switchMs;
  for (int run = 0; run <= kRuns; ++run) {
    const int index = 1 + run % kGroups;  // rows 1..40 are the groups in sort order
    QElapsedTimer timer;
    timer.start();
    panel.state().select(index);
    if (!waitFor([&] { return shows(index); })) {
      std::fprintf(stderr, "group %d did not show\n", index);
      return 1;
    }
    panel.grab();
    if (run > 0) switchMs << timer.nsecsElapsed() / 1e6;  // the first builds the page
  }
  std::printf("group switch until the cached page shows: median %.2f ms, max %.2f ms (target < 100 ms)\n",
              bench_clock::median(switchMs), *std::max_element(switchMs.begin(), switchMs.end()));
  return 0;
}
