#pragma once
#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "core/app/diagnostics.h"
#include "support/service_set.h"

class QWidget;

namespace testsupport {

// Puts the test in a fresh temporary working directory with its own preference store, offscreen.
// Called by KORVANE_TEST_MAIN before the test object runs; the folder is removed at exit.
void prepareEnvironment();
// Gives the offscreen platform one display of that size (after prepareEnvironment, before the application).
void useOffscreenDisplay(int width, int height);
// Several displays of these sizes side by side, left to right from x = 0; the first is the primary one.
void useOffscreenDisplays(const QList<QSize>& sizes);
// The temporary working directory of this test process.
QString workDir();
// A program built beside the tests (korvane, the device simulator, the fake server).
QString binary(const QString& name);
// A file under the source tree (fixtures).
QString sourcePath(const QString& relative);
// A local server address nobody listens on: every request to it fails at once.
QString refusedUrl();
// widget->grab() with the windows of its own that lie over it (dialogs, popup menus) drawn where they show.
QPixmap grabWithWindows(QWidget* widget);
// Saves grabWithWindows(widget) as <screenshot dir>/<name>.png and returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);

// With the leak checker (a build with AddressSanitizer, or a plain one run with liblsan preloaded): the leak check, run
// once the last test has returned and while the application still lives, instead of at exit. A task still waiting on a
// live object (a reply, a timer) when the tests end is then not counted (in the tool such a task simply ends with its
// window); memory lost during the tests is. Elsewhere it does nothing.
void checkLeaksNow();

// Gives every test function, each data row on its own, a limit well inside CTest's limit for the whole program
// (two thirds of it): a test that hangs then ends with lines that name its function and row, instead of CTest
// ending the program with no case named. Called by runTests; QTEST_FUNCTION_TIMEOUT set by hand wins.
void guardEveryTestFunction();

// Where a test program stands, for the program guard below.
enum class ProgramPhase { setUp, tests, tearDown };
// Guards the whole program as guardEveryTestFunction guards each function, for the hangs that limit leaves out
// (the set-up, initTestCase, cleanupTestCase, the tear-down): a program that still runs at eleven twelfths of
// CTest's limit (KORVANE_PROGRAM_TIMEOUT_S, else the limit it was built with) ends there with a line naming the
// test class and where it stood (in the tests: Qt Test's function and data row), written to the standard error the
// program started with, so no capture of the console swallows it. Called by runTests, which then marks the phases.
void guardTheProgram(const char* testClass);
void enterPhase(ProgramPhase phase);

// What runs one test file's tests: from the program's arguments (without the test's name) to its exit code.
using TestEntry = int (*)(int argc, char** argv);
// The test programs hold a folder's test files each (tests/core/api → core_api_tests); the first argument picks
// the file by its name ("test_json"), which children started with the program's own path inherit through the
// environment. Returns true so a file-scope constant can hold the call.
bool registerTest(const char* file, TestEntry entry);

// A left-button drag on widget from one of its points to another (press, one move, release).
void drag(QWidget* widget, QPoint from, QPoint to);

// Collects every diagnostic line while alive (and still echoes them to the console).
class DiagCapture {
 public:
  DiagCapture();
  ~DiagCapture();
  QStringList lines() const { return m_lines; }
  bool contains(const QString& text) const;              // some line contains text
  int indexOf(const QString& text, int from = 0) const;  // first line containing text
  void clear() { m_lines.clear(); }

 private:
  QStringList m_lines;
  DiagnosticSink m_previous;
};

// Runs the test class TestObject in a fresh environment (prepareEnvironment), on offscreen displays of these sizes
// (none: the platform's own). The services (ServiceSet) are made after the application and freed before
// it, after the test object; file is the test's source (Qt Test finds its data beside it).
template <typename TestObject>
int runTests(int argc, char** argv, const char* file, const QList<QSize>& displays) {
  prepareEnvironment();
  guardEveryTestFunction();
  guardTheProgram(TestObject::staticMetaObject.className());
  if (!displays.isEmpty()) useOffscreenDisplays(displays);
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  ServiceSet services;
  TestObject tc;
#ifdef QT_TESTCASE_BUILDDIR
  QTest::setMainSourcePath(file, QT_TESTCASE_BUILDDIR);
#else
  QTest::setMainSourcePath(file);
#endif
  enterPhase(ProgramPhase::tests);
  const int result = QTest::qExec(&tc, argc, argv);
  enterPhase(ProgramPhase::tearDown);
  checkLeaksNow();
  return result;
}
// The same on one display of width × height (0 × 0: the platform's own).
template <typename TestObject>
int runTests(int argc, char** argv, const char* file, int width = 0, int height = 0) {
  return runTests<TestObject>(argc, argv, file, width > 0 ? QList<QSize>{QSize(width, height)} : QList<QSize>{});
}

}  // namespace testsupport

#define KORVANE_TEST_MAIN(TestObject) KORVANE_TEST_MAIN_WITH_DISPLAY(TestObject, 0, 0)

// The same on one offscreen display of width × height (0 × 0: the platform's own).
#define KORVANE_TEST_MAIN_WITH_DISPLAY(TestObject, width, height)                  \
  static int run##TestObject(int argc, char** argv) {                              \
    return testsupport::runTests<TestObject>(argc, argv, __FILE__, width, height); \
  }                                                                                \
  [[maybe_unused]] static const bool registered##TestObject = testsupport::registerTest(__FILE__, run##TestObject);

// The same on offscreen displays of these sizes side by side (QSize values; the first is the primary one).
#define KORVANE_TEST_MAIN_WITH_DISPLAYS(TestObject, ...)                                       \
  static int run##TestObject(int argc, char** argv) {                                          \
    return testsupport::runTests<TestObject>(argc, argv, __FILE__, QList<QSize>{__VA_ARGS__}); \
  }                                                                                            \
  [[maybe_unused]] static const bool registered##TestObject = testsupport::registerTest(__FILE__, run##TestObject);

// A test file with a start of its own (a child role before the tests, which then go through runTests): entry is
// its int(int, char**).
#define KORVANE_TEST_ENTRY(entry) \
  [[maybe_unused]] static const bool registered_##entry = testsupport::registerTest(__FILE__, entry);
