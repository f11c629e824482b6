#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QtGlobal>

namespace testsupport {

// Collects what the process writes to standard output (the console lines) while alive. Qt Test writes there too:
// when the test has failed by the end of the capture, what was captured goes out after all, so its FAIL lines
// (among the console lines around them) still show. A fatal message (Qt Test's per-function time limit among them)
// gives the console back first, with what was captured, so the lines that name the hung test reach CTest.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  // Everything written so far; ends the capture.
  QString text();
  // The lines holding text; ends the capture.
  QStringList linesContaining(const QString& text);

 private:
  static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
  // Puts standard output back; what was captured goes out too when replay is set.
  void restore(bool replay);
  QTemporaryFile m_file;
  int m_saved = -1;
  ConsoleCapture* m_outer = nullptr;
  QtMessageHandler m_previousHandler = nullptr;
};

}  // namespace testsupport
