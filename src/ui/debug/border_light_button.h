#pragma once
#include <QAbstractButton>
#include <QRegion>
#include <QVariantAnimation>

// A pill button of the function bar. Lit, it is drawn inside a light that circles its border once every 2 s; the
// light moves only while the button is lit, active and shown, and each of its steps repaints the outline alone.
class BorderLightButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 2000;
  // The light takes 30 steps a second: a 1 px line moves smoothly so, at half the repaints of the animation clock.
  static constexpr int kStepsPerTurn = kPeriodMs * 30 / 1000;

  explicit BorderLightButton(const QString& text, QWidget* parent = nullptr);

  // `suffix` follows the text in the brand's blue (the split's timeout).
  void setLabel(const QString& text, const QString& suffix = QString());
  void setFlags(bool isLit, bool isActive);
  bool isLit() const { return m_lit; }
  bool isActive() const { return m_active; }
  bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }
  const QString& suffix() const { return m_suffix; }
  // What a step of the light repaints: the strips along the top and bottom edges and the two rounded ends.
  QRegion lightRegion() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateAnimation();

  QString m_suffix;
  bool m_lit = false;
  bool m_active = true;
  QVariantAnimation m_animation;
  int m_step = 0;
};
