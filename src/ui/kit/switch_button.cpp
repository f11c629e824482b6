/*
 * Paints a checkable button as a track and a thumb from its checked state, while QAbstractButton
 * does the toggling.
 */
#include "ui/kit/switch_button.h"

#include <QPainter>

#include "ui/kit/kit_palette.h"

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFixedSize(44, 24);
  setCursor(Qt::PointingHandCursor);
}

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? kit_palette::brand : kit_palette::outline);
  p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
  p.setBrush(Qt::white);
  // The thumb keeps 2 px from the track's edge: 20 px wide, it sits at x = 2 when off and 44 - 20
  // - 2 = 22 when on.
  const double d = height() - 4;
  p.drawEllipse(QRectF(isChecked() ? width() - d - 2 : 2, 2, d, d));
  if (hasFocus()) {
    p.setPen(QPen(kit_palette::brand.lighter(150), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
  }
}
