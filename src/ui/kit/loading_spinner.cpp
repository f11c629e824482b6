#include "ui/kit/loading_spinner.h"

#include <QPainter>
#include <QTimer>

LoadingSpinner::LoadingSpinner(int diameter, QColor color, QWidget* parent)
    : QWidget(parent), m_color(color), m_timer(new QTimer(this)) {
  setFixedSize(diameter, diameter);
  connect(m_timer, &QTimer::timeout, this, [this] {
    m_angle = (m_angle + 12) % 360;
    update();
  });
  m_timer->setInterval(33);
}

bool LoadingSpinner::isTurning() const { return m_timer->isActive(); }

void LoadingSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_timer->start();
}

void LoadingSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_timer->stop();
}

void LoadingSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double stroke = std::max(2.0, width() / 11.0);
  const QRectF r = QRectF(rect()).adjusted(stroke / 2 + 1, stroke / 2 + 1, -stroke / 2 - 1, -stroke / 2 - 1);
  QColor faint = m_color;
  faint.setAlpha(40);
  p.setPen(QPen(faint, stroke));
  p.drawEllipse(r);
  p.setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(r, -m_angle * 16, 100 * 16);
}
