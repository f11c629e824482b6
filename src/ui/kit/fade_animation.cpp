/*
 * Moves one linear progress value between 0 and 1 and reports it mapped through an easing curve.
 * forward() and reverse() both go through runTo(), which stops the current run and starts from
 * wherever the progress stands, while reset() jumps to 0. Listeners get the curved opacity with
 * valueChanged, and statusChanged only when the status differs.
 */
#include "ui/kit/fade_animation.h"

#include <QVariantAnimation>
#include <cmath>

FadeAnimation::FadeAnimation(int durationMs, int reverseDurationMs, QObject* parent)
    : QObject(parent),
      m_duration(durationMs),
      m_reverseDuration(reverseDurationMs),
      m_animation(new QVariantAnimation(this)),
      m_curve(standardCurve()) {
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    m_value = v.toDouble();
    emit valueChanged(opacity());
  });
}

QEasingCurve FadeAnimation::standardCurve() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
  return curve;
}

double FadeAnimation::opacity() const { return m_curve.valueForProgress(m_value); }

void FadeAnimation::forward() { runTo(1.0, m_duration, Status::forward, Status::completed); }

void FadeAnimation::reverse() { runTo(0.0, m_reverseDuration, Status::reverse, Status::dismissed); }

void FadeAnimation::reset() {
  m_animation->stop();
  disconnect(m_finished);
  m_value = 0;
  emit valueChanged(opacity());
  setStatus(Status::dismissed);
}

void FadeAnimation::runTo(double target, int fullDurationMs, Status running, Status done) {
  m_animation->stop();
  // Each run connects its own end handler. If the last one stayed, the end of a reverse would also
  // report completed.
  disconnect(m_finished);
  // From 0.25 forward at 200 ms for the full way: 0.75 * 200 = 150 ms.
  const int duration = static_cast<int>(std::lround(std::abs(target - m_value) * fullDurationMs));
  if (duration <= 0) {
    m_value = target;
    emit valueChanged(opacity());
    setStatus(done);
    return;
  }
  setStatus(running);
  m_animation->setStartValue(m_value);
  m_animation->setEndValue(target);
  m_animation->setDuration(duration);
  m_finished = connect(m_animation, &QVariantAnimation::finished, this, [this, done] { setStatus(done); });
  m_animation->start();
}

void FadeAnimation::setStatus(Status status) {
  if (m_status == status) return;
  m_status = status;
  emit statusChanged(status);
}
