#pragma once

#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;

// A fade between hidden (0) and shown (1) with its own durations each way, run along the standard curve
// cubic (0.4, 0.0, 0.2, 1.0). Starting either way from the middle takes the matching share of the duration.
class FadeAnimation : public QObject {
  Q_OBJECT
 public:
  enum class Status { dismissed, forward, reverse, completed };

  FadeAnimation(int durationMs, int reverseDurationMs, QObject* parent = nullptr);

  void forward();
  void reverse();
  // Hidden at once, without running the fade.
  void reset();
  Status status() const { return m_status; }
  bool isShowing() const { return m_status == Status::forward || m_status == Status::completed; }
  double value() const { return m_value; }  // linear progress 0..1
  double opacity() const;                   // progress along the curve

  static QEasingCurve standardCurve();

 signals:
  void valueChanged(double opacity);
  void statusChanged(FadeAnimation::Status status);

 private:
  void runTo(double target, int fullDurationMs, Status running, Status done);
  void setStatus(Status status);

  int m_duration;
  int m_reverseDuration;
  double m_value = 0;
  Status m_status = Status::dismissed;
  QVariantAnimation* m_animation;
  QEasingCurve m_curve;
  QMetaObject::Connection m_finished;
};
