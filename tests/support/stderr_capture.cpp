/*
 * Points the process's stderr descriptor at a file until the first text() or the destructor puts
 * the saved one back; later output is not captured.
 */
#include "support/stderr_capture.h"

#include <cstdio>
#include <unistd.h>

namespace testsupport {

StderrCapture::StderrCapture() {
  m_file.open();
  std::fflush(stderr);
  m_saved = dup(STDERR_FILENO);
  dup2(m_file.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture() { restore(); }

QString StderrCapture::text() {
  restore();
  m_file.seek(0);
  return QString::fromUtf8(m_file.readAll());
}

QStringList StderrCapture::linesContaining(const QString& text) {
  return this->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(text);
}

void StderrCapture::restore() {
  if (m_saved < 0) return;
  // Text still buffered belongs to the capture, so it goes out before the switch.
  std::fflush(stderr);
  dup2(m_saved, STDERR_FILENO);
  close(m_saved);
  m_saved = -1;
}

}  // namespace testsupport
