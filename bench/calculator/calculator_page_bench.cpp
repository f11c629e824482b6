// The calculator page on the UI thread: one keystroke in a text input (value stored, placeholders chosen again,
// every control shown with the new values) in the largest authored mode and in a generated mode of 30 elements,
// and Calculate on each authored mode with the record's save (its pauses scaled away).
// KORVANE_BENCH_SMOKE=1: two keystrokes, one Calculate each.
#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

#include "bench_size.h"
#include "core/app/diagnostics.h"
#include "core/startup/service_owner.h"
#include "core/util/clock.h"
#include "ui/calculator/device_calculator_page.h"
#include "ui/calculator/stateful_text_field.h"

namespace {

// One device of one mode: 30 elements (inputs with range hints, dropdowns, switches, one combo), 20 formulas with
// conditions over the form values.
QByteArray generatedConfig() {
  Json ui = Json::array();
  for (int i = 0; i < 30; ++i) {
    const std::string id = "e" + std::to_string(i);
    // The id is also the element's only variable, so a formula reads an element by naming its id.
    Json element = {{"id", id}, {"order", i}, {"variables", {id}}};
    switch (i % 3) {
      case 0:
        element["type"] = "input";
        element["config"] = {{"labelKey", id}, {"default", 10 + i}, {"rangeHint", "1~1000"}, {"unitKey", "mA"}};
        break;
      case 1:
        element["type"] = "dropdown";
        element["config"] = {{"labelKey", id},
                             {"default", 1},
                             {"options", {{{"label", "one"}, {"value", 1}}, {{"label", "two"}, {"value", 2}}}}};
        break;
      default: element["type"] = "switch"; element["config"] = {{"labelKey", id}, {"default", true}};
    }
    ui.push_back(element);
  }
  Json formulas = Json::object();
  for (int i = 0; i < 20; ++i) {
    // Multiples of 3 are exactly the ids given the input type above, so no formula reads a
    // dropdown or a switch. Each of the ten inputs feeds two formulas: i = 4 and i = 14 both give
    // e12.
    const std::string input = "e" + std::to_string((i % 10) * 3);
    // Two alternatives, the second without a condition. The inputs' defaults run from 10 to 37, so
    // no condition holds at first; a 1 typed after e0's default of 10 makes 101, and e0's
    // condition does.
    formulas["f" + std::to_string(i)] = {{{"condition", input + " > 100"}, {"expression", input + " * 2"}},
                                         {{"expression", input + " + " + std::to_string(i)}}};
  }
  const Json config = {
      {{"name", "Generated"},
       {"modes", {{{"name", "Thirty"}, {"constants", {{"k", 1}}}, {"ui", ui}, {"formulas", formulas}}}}}};
  return QByteArray::fromStdString(config.dump());
}

// Blocks until the task has finished while events keep being handled; the task's result is
// dropped.
template <typename T>
void run(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  // Nothing is captured: parameters are kept in the coroutine's own frame, while captures would go
  // with the temporary lambda at the first suspension. The pointers to locals hold because the
  // function does not return before the coroutine has set the flag.
  [](QCoro::Task<T> t, bool* d, QEventLoop* l) -> QCoro::Task<void> {
    co_await std::move(t);
    *d = true;
    l->quit();
  }(std::move(task), &done, &loop);
  // A task that never suspends has already called quit(), which does nothing on a loop not yet
  // running; exec() would then wait forever.
  if (!done) loop.exec();
}

// Counts the CPU time of all threads of the process; time spent waiting is not in it.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double medianMs(const std::function<void()>& work, int runs) {
  std::vector<double> times;
  runs = bench_size::runs(runs);
  for (int i = 0; i < runs; ++i) {
    const double start = cpuMs();
    work();
    times.push_back(cpuMs() - start);
  }
  std::sort(times.begin(), times.end());
  // With 21 runs this is the 11th figure in order; with an even count, the upper of the middle
  // two. At least one run is required.
  return times[times.size() / 2];
}

void line(const QString& what, double ms, double goalMs) {
  std::printf("  %-60s %8.3f ms / %g ms goal (%s)\n", qPrintable(what), ms, goalMs, ms <= goalMs ? "met" : "not met");
}

// sendEvent delivers at once, so the field's handlers have run when this returns and a caller can
// time them.
void key(QWidget* field, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(field, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(field, &release);
}

// A keystroke and its undoing, each timed alone, in the first text input of the page's current mode.
void typing(DeviceCalculatorPage& page, const QString& what) {
  QApplication::processEvents();
  // The current mode must have at least one text field, since the result is used unchecked.
  StatefulTextField* field = page.findChild<StatefulTextField*>();
  field->setFocus();
  // The cursor goes to the end with nothing selected, so the digit is appended and Backspace
  // removes just that digit; each pass starts from the same text.
  field->end(false);
  std::vector<double> times;
  for (int i = 0; i < bench_size::pick(41, 2); ++i) {
    double start = cpuMs();
    key(field, Qt::Key_1, QStringLiteral("1"));
    times.push_back(cpuMs() - start);
    start = cpuMs();
    key(field, Qt::Key_Backspace, QString());
    times.push_back(cpuMs() - start);
    // Work the keystrokes left queued runs here, outside both timed spans.
    QApplication::processEvents();
  }
  std::sort(times.begin(), times.end());
  line(QStringLiteral("keystroke, ") + what + QStringLiteral(" (median)"), times[times.size() / 2], 16);
  line(QStringLiteral("keystroke, ") + what + QStringLiteral(" (slowest)"), times.back(), 16);
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin when constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir folder;
  // Relative paths, such as CalcConfig below, now resolve inside the temporary folder, which is
  // deleted on exit.
  QDir::setCurrent(folder.path());
  setDiagnosticSink([](const QString&) {});
  clock_source::setTimeScale(0.001);
  ServiceOwner services({}, false);
  std::printf("Calculator page figures against their goals (CPU time of the process):\n");
  {
    DeviceCalculatorPage page(services.services(), QStringLiteral("en"));
    page.resize(700, 720);
    page.show();
    DeviceCalculatorPageState* state = page.state();
    typing(page, QStringLiteral("authored mode ") + state->mode()->name);
    for (int d = 0; d < state->devices().size(); ++d) {
      state->_onDeviceChanged(d);
      for (int m = 0; m < state->devices()[d].modes.size(); ++m) {
        state->_onModeChanged(m);
        // Events queued by the mode change are handled before timing starts, so they don't count
        // towards Calculate.
        QApplication::processEvents();
        line(QStringLiteral("Calculate with its record, ") + state->mode()->name,
             medianMs([state] { run(state->_calculateResults()); }, 21), 50);
      }
    }
  }
  {
    QDir(QStringLiteral("CalcConfig")).removeRecursively();
    QDir().mkpath(QStringLiteral("CalcConfig"));
    QFile file(QStringLiteral("CalcConfig/config.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(generatedConfig()) < 0) qFatal("cannot write the configuration");
    // Closing flushes QFile's buffer, so the whole configuration is on disk before the next page
    // is made.
    file.close();
    DeviceCalculatorPage page(services.services(), QStringLiteral("en"));
    page.resize(700, 720);
    page.show();
    typing(page, QStringLiteral("generated mode of 30 elements"));
  }
  return 0;
}
