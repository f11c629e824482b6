// One edit on a page of 100 instructions with 300 parameters (_onConfigValueChanged with its log lines), and a
// capture of 40 configuration commands into a store of 500 commands (time and writes of the store file).
// The page loads its instructions from the fake server in-process, fed a generated instruction fixture.
// KORVANE_BENCH_SMOKE=1: two edits.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <cstdio>

#include "bench_size.h"
#include "core/app/diagnostics.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_manager.h"
#include "core/startup/service_owner.h"
#include "page_bench_world.h"
#include "support/await_task.h"

namespace {

constexpr int kInstructions = 100;
const QString kModel = QStringLiteral("BENCH1");

Json generatedInstructions() {
  Json list = Json::array();
  int param = 5000;
  for (int i = 0; i < kInstructions; ++i) {
    Json params = Json::array();
    for (int p = 0; p < 3; ++p) {
      params.push_back({{"id", param++}, {"sort", p + 1}, {"type", p == 0 ? "switch" : "input"}, {"name", "p"}});
    }
    list.push_back({{"id", 1000 + i},
                    {"content", "SET" + std::to_string(i) + ",{0},{1},{2}#"},
                    {"name", "i"},
                    {"params", params},
                    {"queryCmd", "SET" + std::to_string(i) + "?"},
                    {"resultContent", "SET" + std::to_string(i) + ":{0},{1},{2}"},
                    {"resultParamVOS",
                     Json::array({{{"id", 1}, {"sort", 1}}, {{"id", 2}, {"sort", 2}}, {{"id", 3}, {"sort", 3}}})},
                    {"sort", i},
                    {"typeId", "5"},
                    {"waitRespond", 1},
                    {"showQueryCmd", 1},
                    {"executeFlag", "OK"}});
  }
  return Json{{kModel.toStdString(), list}};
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

  int storeWrites = 0;
  qint64 logLines = 0;
  setDiagnosticSink([&](const QString& line) {
    ++logLines;
    if (line.startsWith(QStringLiteral("保存自定义指令成功"))) ++storeWrites;
  });

  AppRoot& root = world.root;
  CurrentDeviceProvider& device = world.device;
  CommonFlagProvider& flags = world.flags;
  auto item = std::make_shared<DeviceItem>();
  item->modelCode = kModel;
  device.setCurrentDevice(item);
  ConfigManager& store = ConfigManager::instance();
  testsupport::await(store.init());
  testsupport::await(store.setCurrentDeviceModel(kModel));
  store.setCurrentDeviceImei(QStringLiteral("864000000000999"));

  AppServices pageServices = services.services();
  pageServices.root = &root;
  BaseConfigPageState page(pageServices, QStringLiteral("Bench"), 5);
  if (!testsupport::await(page._loadData(false)) || page.instructions().size() != kInstructions) {
    std::fprintf(stderr, "page not loaded: %lld instructions\n", static_cast<long long>(page.instructions().size()));
    return 1;
  }

  // The baseline: every parameter read from the device.
  Json form = Json::object();
  for (const InstructionDetailVO& instruction : page.instructions()) {
    for (const InstructionParamVO& param : *instruction.params) {
      const std::string key = "cmd_" + std::to_string(*instruction.id) + "_" + std::to_string(*param.id);
      form[key] = param.type == QLatin1String("switch") ? Json(true) : Json("10");
    }
  }
  // Cached as the page keeps what it read: by item key, a switch as its text.
  Json baseline = Json::object();
  for (auto it = form.begin(); it != form.end(); ++it) baseline[it.key()] = it->is_boolean() ? Json("true") : *it;
  flags.cachedPageValues().insert(5, std::make_shared<Json>(baseline));
  testsupport::await(page._parseResponseAndUpdateUI({}, page.instructions(), true));

  const int kEdits = bench_size::pick(200, 2);
  const qint64 linesBefore = logLines;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < kEdits; ++i) {
    form["cmd_1050_5151"] = std::to_string(i % 2 ? 11 : 10);
    page._onConfigValueChanged(form);
  }
  const double editMs = timer.nsecsElapsed() / 1e6 / kEdits;
  std::printf("one edit, 100 instructions / 300 items: %.3f ms (%lld log lines per edit)\n", editMs,
              static_cast<long long>((logLines - linesBefore) / kEdits));

  // A store of 500 commands, then 40 configuration commands captured into it.
  store.removeAllLocalConfigCommands();
  for (int i = 0; i < 500; ++i) {
    CommandConfig command;
    command.name = QStringLiteral("user %1").arg(i);
    command.command = QStringLiteral("USER%1#").arg(i);
    command.commandKey = i < 20 ? std::optional<QString>(QStringLiteral("cmd_%1").arg(1000 + i)) : std::nullopt;
    command.isConfigCommand = i < 20;
    store.currentCustomCommands()->append(command);
  }
  store.saveCurrentCustomCommands();
  Json captured = Json::object();
  for (int i = 0; i < 40; ++i) {
    const InstructionDetailVO& instruction = page.instructions()[i];
    for (const InstructionParamVO& param : *instruction.params) captured[std::to_string(*param.id)] = "7";
  }
  storeWrites = 0;
  timer.restart();
  testsupport::await(page._saveGeneratedCommands(captured));
  std::printf("capture of 40 commands into a store of 500: %.3f ms, %d write(s) of the store file, %lld commands now\n",
              timer.nsecsElapsed() / 1e6, storeWrites, static_cast<long long>(store.currentCustomCommands()->size()));
  return 0;
}
