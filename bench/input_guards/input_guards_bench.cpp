// Each guard the tool runs over outside input, over the largest answer it reads (json::kMaxBytes, 16 MiB; a picture
// up to the image cache's 10 MiB) of several shapes, beside a plain copy of the same bytes; and again at a quarter of
// that size, so that the cost per byte shows whether it grows with the input (both sizes far beyond the processor's
// caches, so that only the guard's own shape tells them apart). The drawing limits, which refuse every SVG above
// their own size at once, are measured over those pictures and again over SVGs of that size (512 KiB). Prints, per
// guard and shape, "figure / goal" (CPU ms of the thread, median of five runs) and the ratio to the copy.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_size.h"
#include "core/api/image_cache_manager.h"
#include "core/app/diagnostics.h"
#include "core/debug/log_line.h"
#include "core/util/image_bytes.h"
#include "core/util/json.h"
#include "core/util/log_line.h"
#include "core/util/safe_file_name.h"
#include "core/util/self_contained_picture.h"
#include "core/util/web_address.h"

namespace {

// A guard reads its input a few times over; a plain copy reads and writes it once. Its goal is this many copies'
// time (or, for a guard whose own reader is Qt's XML reader, this share beyond that reader's time alone).
constexpr double kCopiesGoal = 64.0;
constexpr double kReaderGoal = 1.5;
// The cost per byte at the full size over that at a quarter: 1 for a cost in proportion to the input, 4 for one that
// grows with its square. The goal is the middle of the two (their geometric mean): on a busy machine a linear guard's
// figure wanders between about 0.8 and 1.9 from run to run.
constexpr double kGrowthGoal = 2.0;

qsizetype fullSize() { return bench_size::pick<qsizetype>(json::kMaxBytes, 64 * 1024); }
// A picture is read up to the image cache's own limit.
qsizetype fullPictureSize() { return bench_size::pick<qsizetype>(ImageCacheManager::kMaxImageBytes, 64 * 1024); }

// Milliseconds of this thread's CPU: the figures are taken on machines that run other work meanwhile.
QString repeatedTo(const QString& unit, qsizetype size) {
  QString text = unit.repeated(size / unit.size() + 1);
  text.truncate(size);
  return text;
}

QByteArray repeatedTo(const QByteArray& unit, qsizetype size) {
  QByteArray bytes = unit.repeated(size / unit.size() + 1);
  bytes.truncate(size);
  return bytes;
}

// The text shapes: a server message of "//x " (an address start every four characters), JSON holding ordinary
// addresses, plain text, and addresses that carry a user part (every one of them cut).
const std::vector<std::pair<std::string, QString>>& textUnits() {
  static const std::vector<std::pair<std::string, QString>> units{
      {"//x repeated", QStringLiteral("//x ")},
      {"JSON of addresses", QStringLiteral(R"({"id":17,"imageUrl":"http://127.0.0.1:8090/img/qs600.png"},)")},
      {"plain text", QStringLiteral("Quota exceeded, try again later. ")},
      {"user parts", QStringLiteral("see http://tech:Pw9@127.0.0.1:8090/help ")},
  };
  return units;
}

QByteArray noise(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  quint32 state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = char(state >> 16);
  }
  return bytes;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
  QByteArray length(4, '\0');
  qToBigEndian<quint32>(quint32(data.size()), length.data());
  const QByteArray typed = type + data;
  QByteArray sum(4, '\0');
  qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))),
                        sum.data());
  return length + typed + sum;
}

// A PNG of data chunks of 64 KiB up to size (the check walks the structure and its sums, not the pixels).
QByteArray png(qsizetype size) {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  bytes += pngChunk("IHDR", QByteArray::fromHex("00000100000001000802000000"));
  const QByteArray data = noise(64 * 1024);
  while (bytes.size() + data.size() + 24 < size) bytes += pngChunk("IDAT", data);
  return bytes + pngChunk("IEND", {});
}

// A JPEG of one scan up to size: its coded bytes with every 0xff stuffed.
QByteArray jpeg(qsizetype size) {
  QByteArray bytes = QByteArray::fromHex("ffd8ffdb0043") + QByteArray(65, '\1');
  bytes += QByteArray::fromHex("ffda000c03010002110311003f00");
  QByteArray scan = noise(size - bytes.size() - 2);
  scan.replace("\xff", QByteArray("\xff\x00", 2));
  scan.truncate(size - bytes.size() - 2);
  if (scan.endsWith('\xff')) scan.chop(1);
  return bytes + scan + QByteArray::fromHex("ffd9");
}

QByteArray svgOf(const QByteArray& start, const QByteArray& unit, const QByteArray& end, qsizetype size) {
  return start + repeatedTo(unit, size - start.size() - end.size()) + end;
}

const QByteArray kSvgStart = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)";

// The picture shapes: rasters of the given size, SVGs the size the drawing limits let through (beyond it every SVG
// is refused at once), and two SVGs of the given size.
std::vector<std::pair<std::string, QByteArray>> pictures(qsizetype size, qsizetype svgSize) {
  const QByteArray rect = R"(<rect x="1" y="2" width="3" height="4" fill="#abc"/>)";
  QByteArray attributes = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect )";
  const QByteArray entities = "<!DOCTYPE svg [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>" + kSvgStart + "<text>";
  return {
      {"PNG", png(size)},
      {"JPEG", jpeg(size)},
      {"SVG of shapes (kept by the structure)", svgOf(kSvgStart, rect, "</svg>", svgSize)},
      {"SVG, one element's attributes (refused)", svgOf(attributes, "a=\"\" ", "/></svg>", svgSize)},
      {"SVG of entity references (refused)", svgOf(entities, "&e;", "</text></svg>", svgSize)},
      {"SVG of empty groups beyond the size (refused)", svgOf(kSvgStart, "<g></g>", "</svg>", size)},
      {"SVG of style rules beyond the size (refused)",
       svgOf(kSvgStart + "<style>", ".a{fill:red}", "</style></svg>", size)},
      {"SVG, one long path (kept)", svgOf(kSvgStart + "<path d=\"M0 0", " L1 1", "\"/></svg>", svgSize)},
      {"SVG of empty groups within the size (refused)", svgOf(kSvgStart, "<g/>", "</svg>", svgSize)},
      {"SVG of rules beyond the style work (refused)",
       svgOf(kSvgStart + "<style>", ".a{fill:red}", "</style>" + rect.repeated(16) + "</svg>", svgSize)},
  };
}

// Whether Qt's XML reader would read the shape whole, so that a guard is judged against that reader alone.
bool readerReadsWhole(const std::string& shape) {
  return shape.find("kept") != std::string::npos || shape.find("within the size") != std::string::npos ||
         shape.find("style work") != std::string::npos;
}

using TextGuard = std::function<qsizetype(const QString&)>;
using BytesGuard = std::function<qsizetype(const QByteArray&)>;

// The text guards, each as the tool runs it.
const std::vector<std::pair<std::string, TextGuard>>& textGuards() {
  static const std::vector<std::pair<std::string, TextGuard>> guards{
      {"copy", [](const QString& text) { return QString(text.constData(), text.size()).size(); }},
      {"log line (diag)",
       [](const QString& text) {
         diag(text);
         return text.size();
       }},
      {"addresses in a line", [](const QString& text) { return web_address::shownInText(text).size(); }},
      {"server text quoted", [](const QString& text) { return web_address::quoted(text).size(); }},
      {"server value (trace bodies)", [](const QString& text) { return web_address::shownValue(text).size(); }},
      {"one address shown", [](const QString& text) { return web_address::shown(text).size(); }},
      {"one line", [](const QString& text) { return log_line::oneLine(text).size(); }},
      {"file name (saved logs)", [](const QString& text) { return safeFileName(text).size(); }},
      {"saved log's lines", [](const QString& text) { return LogLine::parse(text).size(); }},
  };
  return guards;
}

const std::vector<std::pair<std::string, BytesGuard>>& bytesGuards() {
  static const std::vector<std::pair<std::string, BytesGuard>> guards{
      {"copy", [](const QByteArray& bytes) { return QByteArray(bytes.constData(), bytes.size()).size(); }},
      {"XML reader alone",
       [](const QByteArray& bytes) {
         QXmlStreamReader xml(bytes);
         qsizetype tokens = 0;
         while (!xml.atEnd()) tokens += xml.readNext();
         return tokens;
       }},
      {"image check",
       [](const QByteArray& bytes) { return image_bytes::refusal(bytes, bytes.startsWith("<")).size(); }},
      {"drawing limits", [](const QByteArray& bytes) { return self_contained_picture::refusal(bytes).size(); }},
  };
  return guards;
}

// Median CPU ms of each benchmark, by name.
std::map<std::string, double>& medians() {
  static std::map<std::string, double> figures;
  return figures;
}

std::string nameOf(const std::string& guard, const std::string& shape, bool full) {
  return guard + " / " + shape + (full ? " / full" : " / quarter");
}

template <typename Input, typename Guard>
void measure(benchmark::State& state, const std::string& name, const Input& input, const Guard& guard) {
  std::vector<double> runs;
  for (auto _ : state) {
    const double start = bench_clock::threadCpuMs();
    benchmark::DoNotOptimize(guard(input));
    runs.push_back(bench_clock::threadCpuMs() - start);
  }
  std::sort(runs.begin(), runs.end());
  medians()[name] = runs[runs.size() / 2];
}

// Inputs live for the whole run: the benchmarks read them after main has set them up.
std::map<std::string, QString>& texts() {
  static std::map<std::string, QString> inputs;
  return inputs;
}
std::map<std::string, QByteArray>& bytes() {
  static std::map<std::string, QByteArray> inputs;
  return inputs;
}

void registerAll() {
  const int runs = bench_size::runs(5);
  for (const bool full : {true, false}) {
    const qsizetype size = full ? fullSize() : fullSize() / 4;
    const qsizetype pictureSize = full ? fullPictureSize() : fullPictureSize() / 4;
    for (const auto& [shape, unit] : textUnits()) {
      const std::string key = shape + (full ? "/full" : "/quarter");
      texts()[key] = repeatedTo(unit, size);
      for (const auto& [guard, run] : textGuards()) {
        const std::string name = nameOf(guard, shape, full);
        benchmark::RegisterBenchmark(
            name.c_str(), [name, key, run = run](benchmark::State& state) { measure(state, name, texts()[key], run); })
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
      }
    }
    // The drawing limits refuse every SVG above their size at once: the SVGs that are read are that size.
    const qsizetype svgSize = full ? self_contained_picture::kMaxSvgBytes : self_contained_picture::kMaxSvgBytes / 4;
    for (auto& [shape, picture] : pictures(pictureSize, svgSize)) {
      const std::string key = shape + (full ? "/full" : "/quarter");
      bytes()[key] = picture;
      for (const auto& [guard, run] : bytesGuards()) {
        // Qt's XML reader alone, the baseline of a picture it reads whole: over the refused ones it would take
        // hours (that is why they are refused).
        if (guard == "XML reader alone" && !readerReadsWhole(shape)) continue;
        const std::string name = nameOf(guard, shape, full);
        benchmark::RegisterBenchmark(
            name.c_str(), [name, key, run = run](benchmark::State& state) { measure(state, name, bytes()[key], run); })
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

// One guard's figure: its time against its goal, the ratio to the copy, and its growth. Gives whether both goals
// are met.
bool printFigure(const std::string& guard, const std::string& shape, bool againstReader) {
  const double ms = medians()[nameOf(guard, shape, true)];
  const double copy = medians()[nameOf("copy", shape, true)];
  const double reader = againstReader ? medians()[nameOf("XML reader alone", shape, true)] : 0.0;
  const double goal = againstReader ? kReaderGoal * reader : kCopiesGoal * copy;
  const double small = medians()[nameOf(guard, shape, false)];
  // Below a millisecond at the small size the growth is noise: it is shown, not judged.
  const double growth = small > 0 ? ms / (4.0 * small) : 0.0;
  const bool judged = small >= 1.0;
  const bool met = ms <= goal && (!judged || growth <= kGrowthGoal);
  std::printf("  %-28s %-40s %9.1f ms / %8.1f ms goal (%s %.1f ms: %.1fx); per byte, full / quarter %.2f / %s\n",
              guard.c_str(), shape.c_str(), ms, goal, againstReader ? "reader alone" : "copy",
              againstReader ? reader : copy, againstReader ? ms / std::max(reader, 1e-3) : ms / std::max(copy, 1e-3),
              growth, judged ? (growth <= kGrowthGoal ? "goal <= 2 (met)" : "goal <= 2 (NOT MET)") : "(too short)");
  if (!met) std::printf("    NOT MET\n");
  return met;
}

bool printFigures() {
  std::printf(
      "\nGuards over %lld characters of text and %lld bytes of pictures (CPU ms of the thread, median of %d): "
      "figure / goal\n",
      static_cast<long long>(fullSize()), static_cast<long long>(fullPictureSize()), bench_size::runs(5));
  std::printf(
      "goals: %.0f copies' time (a reader of Qt's own: %.1f times that reader alone); cost per byte at the "
      "full size at most %.1f times that at a quarter\n",
      kCopiesGoal, kReaderGoal, kGrowthGoal);
  bool met = true;
  for (const auto& [shape, unit] : textUnits()) {
    for (const auto& [guard, run] : textGuards()) {
      if (guard != "copy") met = printFigure(guard, shape, false) && met;
    }
  }
  for (const auto& [shape, picture] : bytes()) {
    if (!shape.ends_with("/full")) continue;
    const std::string name = shape.substr(0, shape.size() - 5);
    // A picture the XML reader reads whole is judged against that reader; one refused unread, against the copy.
    met = printFigure("image check", name, readerReadsWhole(name)) && met;
  }
  for (const auto& [shape, picture] : bytes()) {
    if (!shape.ends_with("/full")) continue;
    // The drawing limits read an SVG once, front to back, and a raster picture not at all.
    const std::string name = shape.substr(0, shape.size() - 5);
    met = printFigure("drawing limits", name, readerReadsWhole(name)) && met;
  }
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The log's lines go nowhere: what is measured is the guard before them.
  setDiagnosticSink([](const QString&) {});
  registerAll();
  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const bool met = printFigures();
  return met || bench_size::smoke() ? 0 : 1;
}
