// The start-up baseline: an empty Qt Widgets window of the login window's size. Its first paint prints
// "first paint <ns>" and its first expose (the window system shows it) "first window <ns>" (steady clock,
// CLOCK_MONOTONIC) to standard error, as the tool does when KORVANE_REPORT_FIRST_PAINT is set.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>

namespace {
void report(const char* what) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::fprintf(stderr, "%s %lld\n", what,
               static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

class EmptyWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    if (m_reported) return;
    m_reported = true;
    report("first paint");
  }

 private:
  bool m_reported = false;
};

// The window's first expose; the tool watches its windows the same way (ui/shell/first_window_report).
class FirstExpose : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto* window = qobject_cast<QWindow*>(watched);
    if (!m_reported && event->type() == QEvent::Expose && window && window->isExposed()) {
      m_reported = true;
      report("first window");
    }
    return false;
  }

 private:
  bool m_reported = false;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  FirstExpose expose;
  app.installEventFilter(&expose);
  EmptyWindow window;
  window.resize(440, 546);
  window.show();
  return QApplication::exec();
}
