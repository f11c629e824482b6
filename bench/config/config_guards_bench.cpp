// The configuration engine's checks of outside input at the largest size the tool accepts (a 16 MiB answer or
// file), each beside a plain copy of the same bytes: a reply format of many placeholders against a device reply, a
// placeholder numbered far beyond the reply, a command template read back, a file's commands against a catalogue
// of one command word, an import whose every name clashes, and a formula of text joins. The figure is the check's
// time over the copy's.
// KORVANE_BENCH_SMOKE=1: 64 KiB inputs, one run each.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "bench_size.h"
#include "core/api/models/instruction_detail_vo.h"
#include "core/app/diagnostics.h"
#include "core/calculator/formula_expression.h"
#include "core/config/command_list_rules.h"
#include "core/config/config_codec.h"
#include "core/config/config_file_commands.h"
#include "core/runner/command_run.h"
#include "core/util/json.h"

namespace {

// The largest answer or file the tool reads, and the longest reply the runner keeps of a device.
const qsizetype kBytes = bench_size::pick<qsizetype>(json::kMaxBytes, 64 * 1024);
const qsizetype kReplyChars = bench_size::pick<qsizetype>(CommandRun::kMaxPartialChars, 4 * 1024);

double medianMs(const std::function<void()>& work, int runs) {
  std::vector<double> times;
  runs = bench_size::runs(runs);
  for (int i = 0; i < runs; ++i) {
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    work();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    times.push_back((b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A deep copy of texts, the baseline every check is held against.
qsizetype copyOf(const QStringList& texts) {
  qsizetype size = 0;
  for (const QString& text : texts) {
    const QString copy(text.constData(), text.size());
    size += copy.size();
  }
  return size;
}

InstructionDetailVO replyInstruction(const QString& format) {
  Json detail = json::parse(QByteArray(
      R"({"id": 57, "resultParamVOS": [{"id": 1, "sort": 1}, {"id": 2, "sort": 2}],
          "params": [{"id": 301, "sort": 1, "type": "input"}, {"id": 302, "sort": 2, "type": "input"}]})"));
  detail["resultContent"] = format.toStdString();
  return InstructionDetailVO::fromJson(detail);
}

// "S:{0} {1} ..." of about chars characters, and a reply "S:0 1 ..." of about replyChars, one value short of it
// when the format is the longer (no match: every way of cutting is wrong).
struct ManyPlaceholders {
  QString format;
  QString reply;
};
ManyPlaceholders manyPlaceholders(qsizetype chars, qsizetype replyChars) {
  ManyPlaceholders m;
  m.format = QStringLiteral("S:");
  m.reply = QStringLiteral("S:");
  for (int i = 0; m.format.size() < chars; ++i) {
    m.format += QStringLiteral("{%1} ").arg(i);
    if (m.reply.size() < replyChars) m.reply += QStringLiteral("%1 ").arg(i);
  }
  return m;
}

struct Case {
  const char* what;
  QStringList inputs;  // the bytes the check reads
  std::function<void()> check;
  double goal;  // figure (check / copy) at most
};

std::vector<Case> cases() {
  std::vector<Case> all;
  {
    const ManyPlaceholders m = manyPlaceholders(kBytes / 2, kReplyChars);
    const InstructionDetailVO instruction = replyInstruction(m.format);
    all.push_back({"reply format of many placeholders, reply short of it",
                   {m.format, m.reply},
                   [instruction, reply = m.reply] { config_codec::parseReply(reply, instruction, nullptr); },
                   1000});
  }
  {
    const ManyPlaceholders m = manyPlaceholders(kReplyChars, kReplyChars);
    const InstructionDetailVO instruction = replyInstruction(m.format);
    all.push_back({"reply format of many placeholders, reply fitting it",
                   {m.format, m.reply},
                   [instruction, reply = m.reply] { config_codec::parseReply(reply, instruction, nullptr); },
                   1000});
  }
  {
    // The usual separator: each value ends at its comma.
    ManyPlaceholders m = manyPlaceholders(kBytes / 2, kReplyChars);
    m.format.replace(QLatin1Char(' '), QLatin1Char(','));
    m.reply.replace(QLatin1Char(' '), QLatin1Char(','));
    const InstructionDetailVO instruction = replyInstruction(m.format);
    all.push_back({"reply format of many comma-separated placeholders, reply short",
                   {m.format, m.reply},
                   [instruction, reply = m.reply] { config_codec::parseReply(reply, instruction, nullptr); },
                   1000});
  }
  {
    const QString format = QStringLiteral("GPS:{0},{2147483647}");
    const QString reply = QStringLiteral("GPS:ON,") + QString(kReplyChars, QLatin1Char('7'));
    const InstructionDetailVO instruction = replyInstruction(format);
    all.push_back({"placeholder {2147483647} against a reply",
                   {format, reply},
                   [instruction, reply] { config_codec::parseReply(reply, instruction, nullptr); },
                   1000});
  }
  {
    // A template of many placeholders and a stored text one value short of it.
    QString templateText = QStringLiteral("T");
    QString command = QStringLiteral("T");
    for (int i = 0; templateText.size() < kBytes / 2; ++i) {
      templateText += QStringLiteral(",{%1} ").arg(i);
      command += QStringLiteral(",%1 ").arg(i);
    }
    command.chop(command.size() - command.lastIndexOf(QLatin1Char(',')));
    all.push_back({"template of many placeholders read back",
                   {templateText, command},
                   [templateText, command] { config_file_commands::templateValues(templateText, command); },
                   1000});
  }
  {
    // A catalogue of one command word and a file of as many commands, each fitting one instruction.
    const int count = bench_size::pick(2000, 100);
    QList<InstructionDetailVO> instructions;
    CommandList commands;
    QStringList inputs;
    for (int i = 0; i < count; ++i) {
      InstructionDetailVO instruction;
      instruction.id = i + 1;
      instruction.content = QStringLiteral("TIMER,{0},{1}#%1").arg(i);
      instructions << instruction;
      CommandConfig command;
      command.name = QStringLiteral("timer %1").arg(i);
      command.command = QStringLiteral("TIMER,%1,60#%2").arg(i).arg(i);
      command.isConfigCommand = true;
      commands << command;
      inputs << *instruction.content << command.command << command.name;
    }
    const config_file_commands::InstructionsByType byType{{1, instructions}};
    all.push_back({"file of 2,000 commands, 2,000 instructions of one word", inputs,
                   [commands, byType] {
                     const config_file_commands::InstructionIndex index(byType);
                     for (const CommandConfig& command : commands) {
                       if (!index.instructionOf(command)) qFatal("a command no instruction takes");
                     }
                   },
                   2000});
  }
  {
    // An import whose every command clashes with a stored one, its names numbered as the stored ones are.
    const int count = static_cast<int>(kBytes / 160);
    CommandList stored;
    CommandList imported;
    QStringList inputs;
    for (int i = 0; i < count; ++i) {
      CommandConfig s;
      s.name = QStringLiteral("Command %1").arg(i);
      s.command = QStringLiteral("A,%1#").arg(i);
      CommandConfig numbered = s;
      numbered.name += QStringLiteral("(1)");
      CommandConfig c = s;
      c.command = QStringLiteral("B,%1#").arg(i);
      stored << s << numbered;
      imported << c;
      inputs << s.name << s.command << numbered.name << c.command;
    }
    all.push_back({"import of clashing names beside as many numbered ones", inputs,
                   [stored, imported] { command_list_rules::mergeImported(stored, imported); }, 500});
  }
  {
    QString formula = QStringLiteral("'start'");
    while (formula.size() < kBytes / 2) formula += QStringLiteral(" + 'abcdefgh'");
    all.push_back({"formula of text joins",
                   {formula},
                   [formula] {
                     if (!formula_expression::evaluate(formula, OrderedMap<CalcValue>()).ok) qFatal("join failed");
                   },
                   1000});
  }
  return all;
}

void BM_ReplyFormatOfManyPlaceholders(benchmark::State& state) {
  const ManyPlaceholders m = manyPlaceholders(state.range(0), kReplyChars);
  const InstructionDetailVO instruction = replyInstruction(m.format);
  for (auto _ : state) benchmark::DoNotOptimize(config_codec::parseReply(m.reply, instruction, nullptr));
}
BENCHMARK(BM_ReplyFormatOfManyPlaceholders)->Arg(16 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

void BM_TextJoins(benchmark::State& state) {
  QString formula = QStringLiteral("'start'");
  while (formula.size() < state.range(0)) formula += QStringLiteral(" + 'abcdefgh'");
  for (auto _ : state) benchmark::DoNotOptimize(formula_expression::evaluate(formula, OrderedMap<CalcValue>()));
}
BENCHMARK(BM_TextJoins)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

void report() {
  std::printf("\nEach check beside a copy of its input (CPU time, median); figure = check / copy:\n");
  for (const Case& c : cases()) {
    const double checkMs = medianMs(c.check, 3);
    const double copyMs = std::max(medianMs([&c] { benchmark::DoNotOptimize(copyOf(c.inputs)); }, 5), 0.001);
    qsizetype bytes = 0;
    for (const QString& input : c.inputs) bytes += input.size() * 2;
    const double figure = checkMs / copyMs;
    std::printf("  %-64s %9.2f ms; copy of %lld bytes %8.3f ms; figure / goal %.1f / %g (%s)\n", c.what, checkMs,
                static_cast<long long>(bytes), copyMs, figure, c.goal, figure <= c.goal ? "met" : "not met");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setDiagnosticSink([](const QString&) {});
  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  benchmark::RunSpecifiedBenchmarks();
  report();
  benchmark::Shutdown();
  return 0;
}
