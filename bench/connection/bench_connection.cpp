// The wired tab's model list with 1,000 models: the list built from the server's reply (records, items, filter
// and the rows in view drawn), and one keystroke of the search (filter and redraw of the rows in view).
// KORVANE_BENCH_SMOKE=1: 20 models.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "bench_size.h"
#include "core/api/api_client.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/connection/device_item_rule.h"
#include "core/connection/wired_connection_content_state.h"
#include "core/startup/service_owner.h"
#include "support/await_task.h"
#include "ui/connection/device_list_view.h"
#include "ui/connection/wired_connection_content.h"
#include "ui/shell/window_startup.h"

namespace {
// The window's services as main() hands them on (the bench's own root).
AppServices g_services;
// The same count sizes the list built directly, the catalogue the fake server serves and the check
// that the tab has finished loading, so the three must keep sharing it.
const int kModels = bench_size::pick(1000, 20);

// 1,000 models shaped like the server's: codes, descriptions, types, tags and pictures vary.
Json generatedModels() {
  Json models = Json::array();
  const char* families[] = {"QS", "TX", "MB", "K", "DVR-"};
  for (int i = 0; i < kModels; ++i) {
    Json model = Json::object();
    model["id"] = 1000 + i;
    // i % 5 picks the family and 100 + i the number: i = 21 gives "TX121". In the full run two
    // codes begin with "TX12" (i = 21 and 26); with 20 models the numbers end at 119 and none
    // does.
    model["modelCode"] = std::string(families[i % 5]) + std::to_string(100 + i);
    model["modelDescription"] = "Tracker model " + std::to_string(i) + (i % 3 ? " for vehicles" : " for assets");
    // Each fourth model (i = 0, 4, 8, ...) has no baudRate key, so parsing also meets records with
    // the field absent.
    if (i % 4) model["baudRate"] = "115200";
    model["serialPortName"] = "USB-SERIAL CH340";
    model["deviceTypeId"] = Json::array({1 + i % 3});
    model["tags"] = "4G,GNSS,battery,fleet";
    model["modelImages"] = Json::array({"assets/img_device_default_78@2x.png"});
    models.push_back(model);
  }
  return models;
}

// Wraps the array in the envelope that ModelListResponse::fromJson() is given below; main() writes
// the bare array to models.json instead.
QByteArray reply(const Json& models) {
  return QByteArray::fromStdString(Json{{"code", 0}, {"msg", "success"}, {"data", models}}.dump());
}

// Gives the event loop one short run: the zero timer ends it, and events already posted, such as
// layout requests, are handled on the way.
void settle() {
  QEventLoop loop;
  QTimer::singleShot(0, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_ListFromServerRecord(benchmark::State& state) {
  // Generated and serialised once, outside the loop, so the figure holds the parsing of the text
  // but not its making.
  const QByteArray text = reply(generatedModels());
  LanguageProvider* language = g_services.root->get<LanguageProvider>();
  DeviceListView list({});
  list.resize(1100, 600);
  list.show();
  settle();
  for (auto _ : state) {
    const QList<DeviceModel> models = ModelListResponse::fromJson(json::parse(text)).data;
    const DeviceItemRule rule(DeviceItemRule::wiredTab(),
                              [language](const QString& key) { return language->translate(key); });
    QList<DeviceItemPtr> items;
    items.reserve(models.size());
    for (const DeviceModel& model : models) items.append(rule.build(model));
    list.setDevices(items);
    // repaint() draws at once, where update() would only post a request and leave the drawing
    // outside the timed part.
    list.viewport()->repaint();
    // Emptying the list is untimed, and each pass thus starts from an empty view instead of
    // replacing 1,000 items.
    state.PauseTiming();
    list.setDevices({});
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListFromServerRecord)->Unit(benchmark::kMillisecond);

// The real wired tab, loaded from the fake server once; each keystroke types or deletes one letter.
void BM_SearchKeystroke(benchmark::State& state) {
  WiredConnectionContent content(g_services, {}, false);
  content.resize(1100, 600);
  content.show();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    // The loop ends either here or at the 10 second limit, which is why the size is tested again
    // after exec().
    if (content.state()->allDevices().size() == kModels) loop.quit();
  });
  poll.start(20);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  if (content.state()->allDevices().size() != kModels) {
    state.SkipWithError("the model list did not load");
    return;
  }
  // Neighbours differ by one letter, also across the wrap from "" back to "t" (the ninth pass, i =
  // 8), so each setText() really changes the text.
  const QStringList texts{"t", "tx", "tx1", "tx12", "tx1", "tx", "t", ""};
  int i = 0;
  for (auto _ : state) {
    content.searchBox()->setText(texts[i++ % texts.size()]);
    content.listView()->viewport()->repaint();
    state.PauseTiming();
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which chooses its platform plugin on construction. A value
  // already set in the environment is kept.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // The tool's services as its windows make them (their steps unreported: the output is the figures).
  ServiceOwner services(WindowStartup::services(), false);
  setDiagnosticSink([](const QString&) {});

  // The fake server serves the generated catalogue.
  QTemporaryDir fixtures;
  for (const QFileInfo& file : QDir(QStringLiteral(KORVANE_FIXTURE_DIR)).entryInfoList(QDir::Files)) {
    QFile::copy(file.filePath(), fixtures.filePath(file.fileName()));
  }
  QFile models(fixtures.filePath(QStringLiteral("models.json")));
  // QFile::copy() carries the permissions over, so a read-only fixture would leave a copy that
  // cannot be opened for writing; removing it first avoids that.
  models.remove();
  if (!models.open(QIODevice::WriteOnly)) return 1;
  models.write(QByteArray::fromStdString(generatedModels().dump()));
  // Closing flushes the catalogue to disk before the server is started on the folder.
  models.close();
  QProcess server;
  server.start(QCoreApplication::applicationDirPath() + QStringLiteral("/fake-config-server"),
               {QStringLiteral("--fixtures"), fixtures.path()});
  QByteArray out;
  while (!out.contains('\n') && server.waitForReadyRead(5000)) out += server.readAllStandardOutput();
  // Also catches a server that exited or stayed silent for 5 seconds, as the text is then empty.
  // From "PORT 40123\n", mid(5) and trimmed() leave "40123".
  if (!out.startsWith("PORT ")) return 1;
  ApiClient::instance().updateBaseUrl(QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(out.mid(5).trimmed()));

  AppRoot root;
  auto* language = new LanguageProvider(services.services(), &root);
  root.registerInstance<LanguageProvider>(language);
  root.registerLazy<DeviceModelListViewModel>(
      [&] { return new DeviceModelListViewModel(*services.services().deviceModelListApi); });
  root.registerLazy<DeviceModelViewModel>(
      [&] { return new DeviceModelViewModel(*services.services().deviceModelApi); });
  services.services().root = &root;
  // Benchmark functions receive only their State, so the services reach them through this global;
  // it must be filled before RunSpecifiedBenchmarks().
  g_services = services.services();
  g_services.root = &root;
  // Awaited before the run because the list benchmark translates inside its timed part.
  testsupport::await(language->loadLanguageConfigFromFile(QStringLiteral("en")));

  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.kill();
  // Waits for the killed process to end before the QProcess and then the fixtures folder, declared
  // earlier, are destroyed.
  server.waitForFinished(3000);
  return 0;
}
