#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include "ui/kit/bubble_decoration.h"

class QPainter;

// A bubble drawn once for its look, its size and the screen's pixel ratio, then shown as an image: a repaint (a
// step of its fade, a control animating beneath it) costs one image draw instead of its shadows' blur.
class BubbleImage {
 public:
  // Paints what BubbleBoxPainter paints for `decoration` with its box at `offset` of `size`, in the painter's
  // opacity; draws it afresh only when the decoration, the size or the painter's pixel ratio changed.
  void paint(QPainter& painter, const BubbleDecoration& decoration, QPointF offset, QSizeF size);

  // The bubble as last drawn, with room around its box for the arrow and the shadows (null before the first paint).
  const QImage& image() const { return m_image; }

 private:
  BubbleDecoration m_decoration;
  QSizeF m_size;
  qreal m_ratio = 0;
  QPointF m_phase;
  QImage m_image;
};
