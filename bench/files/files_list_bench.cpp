// The configuration-file list's load with 500 local configuration files of 200 commands each in "configs" (450 at
// the top, 50 in a sub-folder) and 100 cloud entries from the fake server in-process, which answers at once:
// - the local scan alone (every file read for its meta);
// - the whole load: "temp" emptied, the model list, the local scan, the cloud list and the entries built, against
//   its goal;
// - beside them a baseline: the same files' bytes only read.
// Offscreen; run build/bin/files-list-bench (KORVANE_BENCH_SMOKE=1: a few files, one run).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>

#include "bench_clock.h"
#include "bench_server.h"
#include "bench_size.h"
#include "core/api/api_client.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/files/configuration_file_listing.h"
#include "core/files/configuration_page_state.h"
#include "core/startup/service_owner.h"
#include "core/util/atomic_file.h"
#include "support/await_task.h"
#include "ui/shell/window_startup.h"

namespace {

const int kLocalFiles = bench_size::pick(500, 10);
// The last tenth in a sub-folder.
const int kTopFiles = kLocalFiles - kLocalFiles / 10;
const int kCommands = bench_size::pick(200, 5);
const int kCloudFiles = bench_size::pick(100, 5);
const int kRuns = bench_size::runs(10);
constexpr double kGoalMs = 100;

QByteArray configFile(int n) {
  Json commands = Json::array();
  for (int c = 0; c < kCommands; ++c) {
    commands.push_back({{"name", "Command " + std::to_string(c)},
                        {"command", "SET" + std::to_string(c) + "," + std::to_string(n) + ",30#"},
                        {"isConfigCommand", c % 4 != 0},
                        {"id", 1000 + c}});
  }
  const Json file{{"meta",
                   {{"name", "Fleet file " + std::to_string(n)},
                    {"modelCode", n % 2 ? "QS600" : "TX950"},
                    {"description", "benchmark file"},
                    {"createtimestamp", "2026-01-01"}}},
                  {"commands", commands}};
  return json::dump(file).toUtf8();
}

bool writeFixtures(const QString& from, const QString& to) {
  if (!BenchServer::copyFixtures(from, to)) return false;
  QFile::remove(to + QStringLiteral("/cloud_files.json"));
  Json files = Json::array();
  for (int i = 0; i < kCloudFiles; ++i) {
    files.push_back({{"id", 9000 + i},
                     {"createTime", 1765100000000LL + i * 60000LL},
                     {"fileKey", "cfg/" + std::to_string(9000 + i) + ".json"},
                     {"fileUrl", "http://127.0.0.1/cloud/bench_" + std::to_string(i) + ".json"},
                     {"fileName", "bench_" + std::to_string(i) + ".json"},
                     {"userId", 101},
                     {"businessType", 7},
                     {"fileAliasName", "Cloud file " + std::to_string(i)},
                     {"fileDescription", "benchmark"},
                     {"businessId", 12},
                     {"modelId", i % 3 ? 12 : 40}});
  }
  return atomic_file::write(to + QStringLiteral("/cloud_files.json"),
                            json::dump(Json{{"capacity", "95.4"}, {"files", files}}).toUtf8());
}

bool writeLocalFiles() {
  for (int n = 0; n < kLocalFiles; ++n) {
    const QString path = n < kTopFiles ? QStringLiteral("configs/file_%1.json").arg(n)
                                       : QStringLiteral("configs/fleet/file_%1.json").arg(n);
    QDir().mkpath(QFileInfo(path).path());
    if (!atomic_file::write(path, configFile(n))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ServiceOwner services(WindowStartup::services(), false);
  // The local files go into the working directory, beside the server's fixtures.
  BenchServer server(
      [](const QString& from, const QString& to) { return writeFixtures(from, to) && writeLocalFiles(); });
  if (!server.ready()) return 1;
  ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
  setDiagnosticSink([](const QString&) {});
  testsupport::await(ConfigManager::instance().init());

  // The page's services as the page takes them from its window (named, as the tests name them: a member added
  // to the bundle never shifts the others).
  const AppServices& window = services.services();
  DeviceModelListViewModel models(*window.deviceModelListApi);
  LanguageProvider language{window};
  CurrentDeviceProvider devices{*window.config};
  CommonFlagProvider flags;
  ConfigurationPageState state({.modelList = &models,
                                .flags = &flags,
                                .devices = &devices,
                                .language = &language,
                                .config = window.config,
                                .configFiles = window.configFiles,
                                .apiConfig = window.apiConfig,
                                .userFiles = window.userFileListApi,
                                .modelApi = window.deviceModelApi,
                                .ui = window.ui},
                               {});
  testsupport::await(state._loadConfigurationFiles());
  if (state.configFiles().size() != kLocalFiles + kCloudFiles) {
    std::fprintf(stderr, "listed %lld entries, expected %d\n", static_cast<long long>(state.configFiles().size()),
                 kLocalFiles + kCloudFiles);
    return 1;
  }

  // The baseline: only the bytes of the same files read, in the same run.
  QStringList paths;
  for (const QString& sub : {QStringLiteral("configs"), QStringLiteral("configs/fleet")}) {
    for (const QString& name : QDir(sub).entryList({QStringLiteral("*.json")}, QDir::Files)) {
      paths << sub + QLatin1Char('/') + name;
    }
  }
  QList<double> readMs;
  QList<double> scanMs;
  QList<double> loadMs;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    qsizetype bytes = 0;
    for (const QString& path : std::as_const(paths)) {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) bytes += file.readAll().size();
    }
    readMs << timer.nsecsElapsed() / 1e6;
    if (bytes == 0) return 1;
    timer.restart();
    const file_listing::LocalScan scan = file_listing::scanLocalFiles(QStringLiteral("configs"), state.modelCodes());
    scanMs << timer.nsecsElapsed() / 1e6;
    if (scan.files.size() != kLocalFiles) return 1;
    timer.restart();
    testsupport::await(state._loadConfigurationFiles());
    loadMs << timer.nsecsElapsed() / 1e6;
  }
  const double load = bench_clock::median(loadMs);
  std::printf(
      "%d local files of %d commands, %d cloud entries, medians of %d runs:\n"
      "  whole list load %.1f ms / goal %.0f ms (%.2f of the goal), max %.1f ms\n"
      "  local scan %.1f ms; baseline, the same files' bytes only read: %.1f ms (load %.1fx the baseline)\n",
      kLocalFiles, kCommands, kCloudFiles, kRuns, load, kGoalMs, load / kGoalMs,
      *std::max_element(loadMs.begin(), loadMs.end()), bench_clock::median(scanMs), bench_clock::median(readMs),
      load / bench_clock::median(readMs));
  return 0;
}
