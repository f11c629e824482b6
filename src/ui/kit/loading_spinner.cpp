#include "ui/kit/loading_spinner.h"

#include <QBasicTimer>
#include <QPainter>
#include <QSet>
#include <QTimerEvent>

namespace {

// One clock for every shown ring of the process: the rings step together, so that a window with several of them
// wakes once and paints them in one pass at each step.
class RingClock : public QObject {
 public:
  static constexpr int kStepMs = 33;
  static constexpr int kStepDegrees = 12;

  static RingClock& shared() {
    // Made with the first ring shown, kept to the end of the process, idle while no ring shows.
    static RingClock* clock = new RingClock;
    return *clock;
  }

  void join(LoadingSpinner* ring) {
    m_rings.insert(ring);
    if (!m_timer.isActive()) m_timer.start(kStepMs, Qt::CoarseTimer, this);
  }
  void leave(LoadingSpinner* ring) {
    m_rings.remove(ring);
    if (m_rings.isEmpty()) m_timer.stop();
  }
  bool turns(const LoadingSpinner* ring) const { return m_rings.contains(const_cast<LoadingSpinner*>(ring)); }
  int angle() const { return m_angle; }

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != m_timer.timerId()) return;
    m_angle = (m_angle + kStepDegrees) % 360;
    for (LoadingSpinner* ring : std::as_const(m_rings)) ring->update();
  }

 private:
  QSet<LoadingSpinner*> m_rings;
  QBasicTimer m_timer;
  int m_angle = 0;
};

}  // namespace

LoadingSpinner::LoadingSpinner(int diameter, QColor color, QWidget* parent) : QWidget(parent), m_color(color) {
  setFixedSize(diameter, diameter);
}

LoadingSpinner::~LoadingSpinner() { RingClock::shared().leave(this); }

bool LoadingSpinner::isTurning() const { return RingClock::shared().turns(this); }

void LoadingSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  RingClock::shared().join(this);
}

void LoadingSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  RingClock::shared().leave(this);
}

void LoadingSpinner::paintEvent(QPaintEvent*) {
  const int angle = RingClock::shared().angle();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double stroke = std::max(2.0, width() / 11.0);
  const QRectF r = QRectF(rect()).adjusted(stroke / 2 + 1, stroke / 2 + 1, -stroke / 2 - 1, -stroke / 2 - 1);
  QColor faint = m_color;
  faint.setAlpha(40);
  p.setPen(QPen(faint, stroke));
  p.drawEllipse(r);
  p.setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(r, -angle * 16, 100 * 16);
}
