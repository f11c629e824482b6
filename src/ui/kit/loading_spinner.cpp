#include "ui/kit/loading_spinner.h"

#include <QBasicTimer>
#include <QPainter>
#include <QSet>
#include <QTimerEvent>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// One clock for every shown ring of the process: the rings step together, so that a window with several of them
// wakes once and paints them in one pass at each step. It keeps each frame a ring has shown (a look, a size, a
// pixel ratio, an angle: 30 steps a turn) as an image, so that a step costs one image draw instead of stroking the
// circle and the arc again; the frames go when the last ring hides.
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
    if (m_rings.isEmpty()) {
      m_timer.stop();
      m_frames.clear();
    }
  }
  bool turns(const LoadingSpinner* ring) const { return m_rings.contains(const_cast<LoadingSpinner*>(ring)); }
  int angle() const { return m_angle; }

  // The frame of a ring of `size` and `color` at the clock's angle, for a device of `ratio` whose pixels the ring's
  // corner falls between by `phase` (a fractional pixel ratio): drawn the first time it is asked for.
  const QImage& frame(QSize size, const QColor& color, qreal ratio, QPointF phase) {
    QImage& image =
        m_frames[std::make_tuple(size.width(), size.height(), color.rgba(), ratio, phase.x(), phase.y(), m_angle)];
    if (image.isNull()) {
      image = QImage(QSize(static_cast<int>(std::ceil(size.width() * ratio)) + 1,
                           static_cast<int>(std::ceil(size.height() * ratio)) + 1),
                     QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(ratio);
      image.fill(Qt::transparent);
      QPainter p(&image);
      LoadingSpinner::paintFrame(p, QRectF(phase / ratio, QSizeF(size)), color, m_angle);
    }
    return image;
  }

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
  std::map<std::tuple<int, int, QRgb, qreal, qreal, qreal, int>, QImage> m_frames;
};

}  // namespace

LoadingSpinner::LoadingSpinner(int diameter, QColor color, QWidget* parent) : QWidget(parent), m_color(color) {
  setFixedSize(diameter, diameter);
}

LoadingSpinner::~LoadingSpinner() { RingClock::shared().leave(this); }

bool LoadingSpinner::isTurning() const { return RingClock::shared().turns(this); }

int LoadingSpinner::angle() { return RingClock::shared().angle(); }

void LoadingSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  RingClock::shared().join(this);
}

void LoadingSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  RingClock::shared().leave(this);
}

void LoadingSpinner::paintFrame(QPainter& p, const QRectF& bounds, const QColor& color, int angle) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double stroke = std::max(2.0, bounds.width() / 11.0);
  const QRectF r = bounds.adjusted(stroke / 2 + 1, stroke / 2 + 1, -stroke / 2 - 1, -stroke / 2 - 1);
  QColor faint = color;
  faint.setAlpha(40);
  p.setPen(QPen(faint, stroke));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(r);
  p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(r, -angle * 16, 100 * 16);
  p.restore();
}

void LoadingSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The painter's scale is the device's pixel ratio (the screen's, or that of an image the ring is rendered into).
  const QTransform toDevice = p.deviceTransform();
  const qreal ratio = toDevice.m11();
  // Where the ring's corner falls between device pixels: the frame is drawn from the whole pixel before it, with
  // the ring moved into it by the rest, so that its edges fall where a direct paint puts them.
  const QPointF corner = toDevice.map(QPointF(0, 0));
  const QPointF phase(corner.x() - std::floor(corner.x()), corner.y() - std::floor(corner.y()));
  p.drawImage(-phase / ratio, RingClock::shared().frame(size(), m_color, ratio, phase));
}
