#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

namespace testsupport {

// Collects what the process writes to standard output (the console lines) while alive. Qt Test writes there too:
// when the test has failed by the end of the capture, what was captured goes out after all, so its FAIL lines
// (among the console lines around them) still show.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  // Everything written so far; ends the capture.
  QString text();
  // The lines holding text; ends the capture.
  QStringList linesContaining(const QString& text);

 private:
  void restore();
  QTemporaryFile m_file;
  int m_saved = -1;
};

}  // namespace testsupport
