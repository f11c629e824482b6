#include "support/console_capture.h"

#include <unistd.h>
#include <QTest>
#include <atomic>
#include <cstdio>

namespace testsupport {
namespace {
// The innermost capture: a fatal message comes from whichever thread raised it (Qt Test's watchdog has its own).
std::atomic<ConsoleCapture*> g_active{nullptr};
// The handler before the outermost capture.
std::atomic<QtMessageHandler> g_base{nullptr};
}  // namespace

ConsoleCapture::ConsoleCapture() {
  m_file.open();
  std::fflush(stdout);
  m_saved = dup(STDOUT_FILENO);
  dup2(m_file.handle(), STDOUT_FILENO);
  m_outer = g_active.exchange(this);
  m_previousHandler = qInstallMessageHandler(&ConsoleCapture::onMessage);
  if (!m_outer) g_base.store(m_previousHandler);
}

ConsoleCapture::~ConsoleCapture() { restore(QTest::currentTestFailed()); }

QString ConsoleCapture::text() {
  restore(QTest::currentTestFailed());
  m_file.seek(0);
  return QString::fromUtf8(m_file.readAll());
}

QStringList ConsoleCapture::linesContaining(const QString& text) {
  return this->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(text);
}

void ConsoleCapture::onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  ConsoleCapture* capture = g_active.load();
  const QtMessageHandler next = capture ? capture->m_previousHandler : g_base.load();
  // The process ends after this message: whatever holds the console, the message and what came before it show.
  if (type == QtFatalMsg) {
    for (ConsoleCapture* c = capture; c; c = c->m_outer) c->restore(true);
  }
  if (next) next(type, context, message);
}

void ConsoleCapture::restore(bool replay) {
  if (m_saved < 0) return;
  std::fflush(stdout);
  dup2(m_saved, STDOUT_FILENO);
  close(m_saved);
  m_saved = -1;
  if (g_active.load() == this) g_active.store(m_outer);
  qInstallMessageHandler(m_previousHandler);
  if (replay) {
    m_file.seek(0);
    const QByteArray captured = m_file.readAll();
    std::fwrite(captured.constData(), 1, size_t(captured.size()), stdout);
    std::fflush(stdout);
  }
}

}  // namespace testsupport
