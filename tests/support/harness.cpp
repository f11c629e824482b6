#include "support/harness.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QTcpServer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// The leak checker's entry: linked in with AddressSanitizer, or preloaded into a plain build (LD_PRELOAD=liblsan.so.0).
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace testsupport {
namespace {
QTemporaryDir*& tempDir() {
  static QTemporaryDir* dir = nullptr;
  return dir;
}
// Whether top is a window of its own opened over window (a dialog or a popup menu of one of its widgets).
bool opensOver(const QWidget* top, const QWidget* window) {
  for (const QWidget* parent = top->parentWidget(); parent; parent = parent->window()->parentWidget()) {
    if (parent->window() == window) return true;
  }
  return false;
}

QString envOr(const char* name, const QString& fallback) {
  const QByteArray v = qgetenv(name);
  return v.isEmpty() ? fallback : QString::fromLocal8Bit(v);
}
}  // namespace

void prepareEnvironment() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  tempDir() = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/korvane-test-XXXXXX"));
  const QString dir = tempDir()->path();
  QDir().mkpath(dir + QStringLiteral("/home"));
  qputenv("HOME", (dir + QStringLiteral("/home")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (dir + QStringLiteral("/home/.config")).toLocal8Bit());
  qputenv("XDG_DATA_HOME", (dir + QStringLiteral("/home/.local/share")).toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (dir + QStringLiteral("/home/.cache")).toLocal8Bit());
  qputenv("KORVANE_PREFERENCES_FILE", (dir + QStringLiteral("/prefs/preferences.json")).toLocal8Bit());
  QDir::setCurrent(dir);
  std::atexit([] {
    delete tempDir();
    tempDir() = nullptr;
  });
}

// Qt Test's watchdog (a thread of its own) ends a test function, each data row on its own, that runs past
// QTEST_FUNCTION_TIMEOUT with "QFATAL : Class::function(row) Test function timed out" and a FAIL! line for the
// same case. Its default of 5 minutes lies past CTest's limit, which names nothing.
void guardEveryTestFunction() {
  // Two thirds of CTest's limit for the program (tests/CMakeLists.txt): the rest leaves Qt Test time for its stack
  // dump (gdb, where it can attach), which comes before the lines that name the function.
  constexpr int kTestFunctionLimitSeconds = KORVANE_TEST_TIMEOUT_S * 2 / 3;
  if (qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) return;
  qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(kTestFunctionLimitSeconds * 1000));
}

namespace {
std::atomic<ProgramPhase> g_phase{ProgramPhase::setUp};

// Runs on the guard's own thread once the program has outlived its time: the main thread is stuck, so Qt Test's
// current function and row stay as they are while they are read.
[[noreturn]] void reportHang(const char* testClass, int console, int seconds) {
  char where[512];
  switch (g_phase.load()) {
    case ProgramPhase::setUp:
      std::snprintf(where, sizeof where, "%s's set-up (application, services, test object)", testClass);
      break;
    case ProgramPhase::tearDown:
      std::snprintf(where, sizeof where, "%s's tear-down (leak check, test object, services, application)", testClass);
      break;
    case ProgramPhase::tests: {
      const char* function = QTest::currentTestFunction();
      const char* row = QTest::currentDataTag();
      std::snprintf(where, sizeof where, "%s::%s(%s)", testClass, function ? function : "<between functions>",
                    row ? row : "");
      break;
    }
  }
  char line[768];
  const int length =
      std::snprintf(line, sizeof line,
                    "HANG: %s still ran %d s after the program started; ended before CTest's limit\n", where, seconds);
  (void)!write(console, line, size_t(std::min<int>(length, int(sizeof line) - 1)));
  std::abort();
}
}  // namespace

void guardTheProgram(const char* testClass) {
  bool given = false;
  const int limit = qEnvironmentVariableIntValue("KORVANE_PROGRAM_TIMEOUT_S", &given);
  const int seconds = given && limit > 0 ? limit : KORVANE_TEST_TIMEOUT_S;
  const auto after = std::chrono::milliseconds(seconds * 1000LL * 11 / 12);
  // Taken before anything can capture the console.
  const int console = dup(STDERR_FILENO);
  g_phase = ProgramPhase::setUp;
  std::thread([testClass, console, after] {
    std::this_thread::sleep_for(after);
    reportHang(testClass, console, int(after.count() / 1000));
  }).detach();
}

void enterPhase(ProgramPhase phase) { g_phase = phase; }

void useOffscreenDisplay(int width, int height) { useOffscreenDisplays({QSize(width, height)}); }

void useOffscreenDisplays(const QList<QSize>& sizes) {
  const QString config = workDir() + QStringLiteral("/screens.json");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(config));
  QStringList screens;
  int x = 0;
  for (const QSize& size : sizes) {
    screens << QStringLiteral(R"({"name": "display%1", "x": %2, "y": 0, "width": %3, "height": %4,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})")
                   .arg(screens.size())
                   .arg(x)
                   .arg(size.width())
                   .arg(size.height());
    x += size.width();
  }
  file.write(QStringLiteral(R"({"screens": [%1]})").arg(screens.join(QStringLiteral(", "))).toUtf8());
  file.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
}

void checkLeaksNow() {
  // Ends the process with the report when memory was lost; no second check runs at exit.
  if (__lsan_do_leak_check) __lsan_do_leak_check();
}

QString workDir() { return tempDir() ? tempDir()->path() : QDir::currentPath(); }

QString binary(const QString& name) {
  // Tests and tools share build/bin, so a test started by hand finds them beside itself.
  return envOr("KORVANE_BIN_DIR", QCoreApplication::applicationDirPath()) + QLatin1Char('/') + name;
}

QString sourcePath(const QString& relative) {
  return envOr("KORVANE_SOURCE_DIR", QStringLiteral(KORVANE_SOURCE_ROOT)) + QLatin1Char('/') + relative;
}

void drag(QWidget* widget, QPoint from, QPoint to) {
  QTest::mousePress(widget, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), widget->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &move);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

QString refusedUrl() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost);
  const quint16 port = server.serverPort();
  server.close();
  return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

QPixmap grabWithWindows(QWidget* widget) {
  QPixmap shot = widget->grab();
  const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  QList<QWidget*> over;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && opensOver(top, widget->window()) && top->geometry().intersects(area)) over << top;
  }
  // The widget list has no order: windows stack in the order they were made (a dialog opened over another lies
  // above it), and popups (menus) above the dialogs.
  const QWindowList windows = QGuiApplication::topLevelWindows();
  const auto layer = [&windows](const QWidget* top) {
    return std::pair(top->windowType() == Qt::Popup, windows.indexOf(top->windowHandle()));
  };
  std::stable_sort(over.begin(), over.end(),
                   [&layer](const QWidget* a, const QWidget* b) { return layer(a) < layer(b); });
  QPainter painter(&shot);
  for (QWidget* top : over) painter.drawPixmap(top->geometry().topLeft() - area.topLeft(), top->grab());
  return shot;
}

QString saveScreenshot(QWidget* widget, const QString& name) {
  const QString dir = envOr("KORVANE_SCREENSHOT_DIR", workDir() + QStringLiteral("/screenshots"));
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  grabWithWindows(widget).save(path);
  return path;
}

DiagCapture::DiagCapture() {
  m_previous = setDiagnosticSink([this](const QString& line) {
    m_lines << line;
    consoleLine(line);
  });
}

DiagCapture::~DiagCapture() { setDiagnosticSink(std::move(m_previous)); }

bool DiagCapture::contains(const QString& text) const { return indexOf(text) >= 0; }

int DiagCapture::indexOf(const QString& text, int from) const {
  for (int i = from; i < m_lines.size(); ++i) {
    if (m_lines[i].contains(text)) return i;
  }
  return -1;
}

}  // namespace testsupport
