// The start-up baseline: an empty Qt Widgets window of the login window's size. Its first paint prints
// "first paint <ns>" (steady clock, CLOCK_MONOTONIC) to standard error, as the tool's login page does when
// KORVANE_REPORT_FIRST_PAINT is set.
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace {
class EmptyWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    if (m_reported) return;
    m_reported = true;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "first paint %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  }

 private:
  bool m_reported = false;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  EmptyWindow window;
  window.resize(440, 546);
  window.show();
  return QApplication::exec();
}
