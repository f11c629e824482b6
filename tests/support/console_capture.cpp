#include "support/console_capture.h"

#include <unistd.h>
#include <QTest>
#include <cstdio>

namespace testsupport {

ConsoleCapture::ConsoleCapture() {
  m_file.open();
  std::fflush(stdout);
  m_saved = dup(STDOUT_FILENO);
  dup2(m_file.handle(), STDOUT_FILENO);
}

ConsoleCapture::~ConsoleCapture() { restore(); }

QString ConsoleCapture::text() {
  restore();
  m_file.seek(0);
  return QString::fromUtf8(m_file.readAll());
}

QStringList ConsoleCapture::linesContaining(const QString& text) {
  return this->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(text);
}

void ConsoleCapture::restore() {
  if (m_saved < 0) return;
  std::fflush(stdout);
  dup2(m_saved, STDOUT_FILENO);
  close(m_saved);
  m_saved = -1;
  if (QTest::currentTestFailed()) {
    m_file.seek(0);
    const QByteArray captured = m_file.readAll();
    std::fwrite(captured.constData(), 1, size_t(captured.size()), stdout);
    std::fflush(stdout);
  }
}

}  // namespace testsupport
