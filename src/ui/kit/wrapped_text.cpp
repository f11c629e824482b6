/*
 * Builds a text layout line by line, stacking the lines from the top and summing their heights.
 */
#include "ui/kit/wrapped_text.h"

#include <QTextLayout>
#include <QTextOption>

qreal layOutWrapped(QTextLayout& layout, qreal width) {
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width comes first: it decides how much text the line takes.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}
