// A generated page of 100 instructions with 300 parameters of mixed types: the bridge's conversion into
// sections, and the form built from them until it is on screen (offscreen), as after every query.
#include <benchmark/benchmark.h>
#include <QApplication>

#include "core/api/language_provider.h"
#include "core/app/diagnostics.h"
#include "core/config/instruction_config_bridge.h"
#include "core/startup/service_owner.h"
#include "ui/config/configuration_page.h"
#include "ui/shell/window_startup.h"

namespace {

LanguageProvider* language() {
  static LanguageProvider* provider = [] {
    auto* p = new LanguageProvider;
    Json table = Json::object();
    for (int i = 0; i < 300; ++i) table["instruction_p" + std::to_string(i)] = "Parameter " + std::to_string(i);
    for (int i = 0; i < 100; ++i) table["instruction_i" + std::to_string(i)] = "Instruction " + std::to_string(i);
    for (const char* key : {"instruction_a", "instruction_b", "instruction_c", "unit_ms"}) table[key] = key;
    p->setLanguageTable(QStringLiteral("en"), table);
    p->setCurrentLanguageCode(QStringLiteral("en"));
    return p;
  }();
  return provider;
}

QList<InstructionDetailVO> generatedPage() {
  static const char* types[] = {"switch", "radio", "select", "checkbox", "input", "input"};
  QList<InstructionDetailVO> page;
  int param = 0;
  for (int i = 0; i < 100; ++i) {
    InstructionDetailVO vo;
    vo.id = 1000 + i;
    vo.name = QStringLiteral("instruction_i%1").arg(i);
    vo.msg = QStringLiteral("instruction_i%1").arg(i);
    vo.sort = (i * 37) % 11;
    vo.content = QStringLiteral("SET%1,{0},{1},{2}#").arg(i);
    vo.queryCmd = QStringLiteral("SET%1?").arg(i);
    vo.showQueryCmd = 1;
    QList<InstructionParamVO> params;
    for (int k = 0; k < 3; ++k, ++param) {
      InstructionParamVO p;
      p.id = param;
      p.name = QStringLiteral("instruction_p%1").arg(param);
      p.type = QString::fromLatin1(types[param % 6]);
      p.defaultVal = QStringLiteral("1");
      if (param % 6 == 5) p.unit = QStringLiteral("unit_ms");
      if (param % 6 >= 4) p.dataRangeVO = QList<DataRangeVO>{{QStringLiteral("100"), QStringLiteral("1")}};
      if (param % 6 >= 1 && param % 6 <= 3) {
        p.paramItemVO = QList<ParamItemVO>{{1, QStringLiteral("instruction_b"), 2, QStringLiteral("1")},
                                           {2, QStringLiteral("instruction_a"), 1, QStringLiteral("0")},
                                           {3, QStringLiteral("instruction_c"), 3, QStringLiteral("2")}};
      }
      params << p;
    }
    vo.params = params;
    page << vo;
  }
  return page;
}

void convertToConfigSections(benchmark::State& state) {
  const QList<InstructionDetailVO> page = generatedPage();
  for (auto _ : state) {
    benchmark::DoNotOptimize(InstructionConfigBridge::convertToConfigSections(page, *language()));
  }
}
BENCHMARK(convertToConfigSections)->Unit(benchmark::kMillisecond);

void createFormUntilShown(benchmark::State& state) {
  const auto sections = std::make_shared<const QList<ConfigSection>>(
      InstructionConfigBridge::convertToConfigSections(generatedPage(), *language()));
  for (auto _ : state) {
    config::ConfigurationPage::Options options;
    options.title = QStringLiteral("Generated");
    options.sections = sections;
    options.updateTime = QStringLiteral("2026-12-14 10:00:00");
    config::ConfigurationPage form(options, language());
    form.resize(1100, 800);
    form.show();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(form.isVisible());
  }
}
BENCHMARK(createFormUntilShown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The tool's services as its windows make them (their steps unreported: the output is the figures).
  ServiceOwner services(WindowStartup::services(), false);
  // The conversion's diagnostic lines go nowhere here: the figure is the conversion's own time.
  setDiagnosticSink([](const QString&) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
