/*
 * Keeps one top-level window per process behind a function-local pointer. The first successful
 * initialize() creates it, and later calls only attach their screen to the window that exists. The
 * pointer is cleared when the window is destroyed, so a further initialize() makes a new one.
 */
#include "ui/shell/main_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/kit/kit_font.h"
#include "ui/shell/window_core_ui.h"

namespace {
MainWindow*& instanceRef() {
  static MainWindow* window = nullptr;
  return window;
}
}  // namespace

QString MainWindow::initialize(WindowCoreUi& screen) {
  if (instanceRef()) {
    // A screen made again (the services renewed) still reaches the window.
    screen.setWindow(instanceRef());
    return {};
  }
  // Checked before anything is created, so a failed call leaves no window behind and can be
  // repeated.
  if (!QGuiApplication::primaryScreen()) return QStringLiteral("No display available");
  // Every window kind, not only the one with the application root, draws in the kit's fonts.
  QApplication::setFont(kitApplicationFont());
  instanceRef() = new MainWindow();
  screen.setWindow(instanceRef());
  return {};
}

MainWindow* MainWindow::instance() { return instanceRef(); }

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
  setWindowFlag(Qt::FramelessWindowHint, true);
  setAttribute(Qt::WA_DeleteOnClose, true);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  setContent(new QWidget(this));
  // Closing deletes the window (WA_DeleteOnClose); without this reset instance() would return a
  // dangling pointer.
  connect(this, &QObject::destroyed, [] { instanceRef() = nullptr; });
}

void MainWindow::setContent(QWidget* content) {
  if (m_content == content) return;
  if (m_content) {
    m_layout->removeWidget(m_content);
    // Deferred, because the replacement may be requested from a handler of the old content itself.
    m_content->deleteLater();
  }
  m_content = content;
  if (m_content) m_layout->addWidget(m_content);
}

void MainWindow::centerOnScreen() {
  QScreen* display = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!display) return;
  QRect frame = frameGeometry();
  frame.moveCenter(display->availableGeometry().center());
  move(frame.topLeft());
}

void MainWindow::showWindow() {
  show();
  raise();
  activateWindow();
}
