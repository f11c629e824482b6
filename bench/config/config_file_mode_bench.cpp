// One differing edit of a configuration page in file mode, from the form's report (_onConfigValueChanged) until
// the configuration file holds it: a file of 500 commands, a page of 30 instructions. The page loads its
// instructions from the fake server in-process, fed a generated instruction fixture.
// KORVANE_BENCH_SMOKE=1: two edits.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_size.h"
#include "core/app/diagnostics.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_manager.h"
#include "core/config/configuration_file_layout.h"
#include "core/startup/service_owner.h"
#include "page_bench_world.h"
#include "support/await_task.h"

namespace {

// Builds a catalogue and a configuration file whose ids, names and texts agree, loads a page over
// both, then times edits of one parameter. The order in main matters: the file is written after
// the store's start-up, and the device gets its model and file before the page loads. A second
// loop times the file update by itself and puts the old texts back, so a final edit follows and
// the file is searched for its value. Once the page has loaded, that search decides the exit
// status; the times are only printed.
constexpr int kInstructions = 30;
constexpr int kFileCommands = 500;
const int kEdits = bench_size::pick(200, 2);
const QString kModel = QStringLiteral("BENCH2");
// Relative, so it lands in the temporary directory that PageBenchWorld makes current; it must not
// be written before the world exists.
const QString kFile = QStringLiteral("temp/configs/bench.json");

// Ids run on across instructions: instruction i has id 2000 + i and parameters 7000 + 3i to 7002 +
// 3i, a switch and two inputs. For i = 15 that is 2015 with 7045, 7046 and 7047. The edits in main
// use one of these as a literal key, so a change of numbering must be carried over there.
Json generatedInstructions() {
  Json list = Json::array();
  int param = 7000;
  for (int i = 0; i < kInstructions; ++i) {
    Json params = Json::array();
    params.push_back({{"id", param++},
                      {"sort", 1},
                      {"type", "switch"},
                      {"name", "p"},
                      {"defaultVal", "ON"},
                      {"paramItemVO", Json::array({{{"value", "ON"}, {"name", "On"}, {"sort", 1}},
                                                   {{"value", "OFF"}, {"name", "Off"}, {"sort", 2}}})}});
    for (int p = 2; p <= 3; ++p) {
      params.push_back({{"id", param++}, {"sort", p}, {"type", "input"}, {"name", "p"}, {"defaultVal", "10"}});
    }
    list.push_back({{"id", 2000 + i},
                    {"content", "SET" + std::to_string(i) + ",{0},{1},{2}#"},
                    {"name", "i"},
                    {"params", params},
                    {"sort", i},
                    {"typeId", "5"},
                    {"waitRespond", 1},
                    {"showQueryCmd", 1},
                    {"executeFlag", "OK"}});
  }
  return Json{{kModel.toStdString(), list}};
}

// The page's 30 configuration commands, then configuration commands of other pages and custom commands.
bool writeConfigurationFile() {
  CommandList commands;
  for (int i = 0; i < kFileCommands; ++i) {
    CommandConfig command;
    const bool ownPage = i < kInstructions;
    command.name = ownPage ? QStringLiteral("cmd_%1").arg(2000 + i) : QStringLiteral("cmd_%1").arg(5000 + i);
    // The page's own texts are the catalogue's templates filled with its defaults ON, 10 and 10,
    // so file and catalogue start out in agreement.
    command.command =
        ownPage ? QStringLiteral("SET%1,ON,10,10#").arg(i) : QStringLiteral("OTHER%1,1,120,apn.example#").arg(i);
    command.description = command.name + QStringLiteral(" auto generated");
    command.commandKey = command.name;
    command.isConfigCommand = i < 400;
    // Only the name changes; key and description keep the cmd_ form set above. Of the 500
    // commands, 30 are the page's, 370 other pages' and 100 custom.
    if (!command.isConfigCommand) command.name = QStringLiteral("custom %1").arg(i);
    command.configType = QStringLiteral("Bench");
    command.configTypeId = ownPage ? 5 : 6;
    command.executeFlags = {QStringLiteral("OK")};
    commands << command;
  }
  configuration_file_layout::Meta meta;
  meta.name = QStringLiteral("bench.json");
  meta.modelCode = kModel;
  meta.createtimestamp = QStringLiteral("2025-01-01");
  return configuration_file_layout::writeIndented(kFile, configuration_file_layout::make(meta, commands));
}

// Sorts its own copy and needs at least one time. The median is the upper middle one: 200 times
// give indexes 100 and 180, while the two of a smoke run give index 1, the maximum, for both
// figures.
std::string summary(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (const double t : ms) sum += t;
  char text[160];
  std::snprintf(text, sizeof text, "mean %.3f ms, median %.3f ms, 90th percentile %.3f ms, max %.3f ms",
                sum / ms.size(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The tool's services as the tool makes them (their steps unreported: the output is the figures).
  ServiceOwner services({}, false);
  PageBenchWorld world(services.services(), generatedInstructions());
  if (!world.ready()) {
    std::fprintf(stderr, "cannot start the fake server\n");
    return 1;
  }
  setDiagnosticSink([](const QString&) {});
  CurrentDeviceProvider& device = world.device;
  // The store's start-up empties "./temp", so the file is written after it.
  testsupport::await(ConfigManager::instance().init());
  if (!writeConfigurationFile()) return 1;
  auto item = std::make_shared<DeviceItem>();
  item->modelCode = kModel;
  device.setCurrentDevice(item);
  auto file = std::make_shared<ConfigurationFile>();
  file->name = QStringLiteral("bench.json");
  file->path = kFile;
  file->isTemp = true;
  device.setIsConfigFileMode(true);
  device.setConfigFile(file);
  // The id 5 must match the page's type in its constructor call, the catalogue's typeId and the
  // file's configTypeId.
  world.flags.setCacheMenu({std::make_shared<Json>(Json{{"type", "item"}, {"id", 5}})});

  AppServices pageServices = services.services();
  pageServices.root = &world.root;
  BaseConfigPageState page(pageServices, QStringLiteral("Bench"), 5);
  // Three parameters for each of 30 instructions must give 90 values; timing a page that loaded
  // less would give misleading figures.
  if (!testsupport::await(page._loadData(false)) || page.instructions().size() != kInstructions ||
      page.formValues().size() != size_t(kInstructions * 3)) {
    std::fprintf(stderr, "page not loaded: %lld instructions, %zu values\n",
                 static_cast<long long>(page.instructions().size()), page.formValues().size());
    return 1;
  }

  Json form = BaseConfigPageState::_convertToCommandKeyFormat(page.formValues(), page.instructions());
  std::vector<double> times;
  for (int i = 0; i < kEdits; ++i) {
    // Parameter 7046 is the first input of instruction 2015, placeholder {1} of SET15. Values
    // start at 11 because the file holds 10, so each edit differs from the one before.
    form["cmd_2015_7046"] = std::to_string(11 + i);
    QElapsedTimer timer;
    timer.start();
    page._onConfigValueChanged(form);
    times.push_back(timer.nsecsElapsed() / 1e6);
  }
  // The file's part alone: one read and one write of the 500 commands with the page's 30.
  CommandList pageCommands;
  for (int i = 0; i < kInstructions; ++i) {
    CommandConfig command;
    command.name = QStringLiteral("cmd_%1").arg(2000 + i);
    command.command = QStringLiteral("SET%1,ON,10,10#").arg(i);
    command.isConfigCommand = true;
    pageCommands << command;
  }
  std::vector<double> fileTimes;
  for (int i = 0; i < kEdits; ++i) {
    QElapsedTimer timer;
    timer.start();
    ConfigFileManager::instance().updateCommandsByName(kFile, pageCommands);
    fileTimes.push_back(timer.nsecsElapsed() / 1e6);
  }
  // A last edit, after the file-only writes put the page's old texts back.
  form["cmd_2015_7046"] = std::to_string(11 + kEdits);
  page._onConfigValueChanged(form);
  QFile written(kFile);
  // Read straight after the edit, with no event loop run between, so a write put off until later
  // would show as NO. A full run looks for SET15,ON,211,10#; a file that cannot be opened also
  // counts as NO.
  const bool holdsLast = written.open(QIODevice::ReadOnly) &&
                         written.readAll().contains(QByteArray("SET15,ON,") + QByteArray::number(11 + kEdits) + ",10#");
  std::printf(
      "one edit in file mode, file of %d commands, page of %d instructions: %s (target < 16 ms); "
      "the file holds the last edit: %s\n",
      kFileCommands, kInstructions, summary(times).c_str(), holdsLast ? "yes" : "NO");
  std::printf("  of which the file's read and atomic write: %s\n", summary(fileTimes).c_str());
  return holdsLast ? 0 : 1;
}
