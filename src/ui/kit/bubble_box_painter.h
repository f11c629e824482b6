#pragma once

#include <QPointF>
#include <QSizeF>

#include "ui/kit/bubble_decoration.h"

class QPainter;

// Paints a BubbleDecoration: fill, optional hairline border, shadows, and the fill once more over them.
class BubbleBoxPainter {
 public:
  explicit BubbleBoxPainter(BubbleDecoration decoration) : m_decoration(std::move(decoration)) {}

  // Paints the bubble whose box lies at `offset` with `size`; nothing without a size.
  void paint(QPainter& painter, QPointF offset, QSizeF size) const;

 private:
  BubbleDecoration m_decoration;
};
