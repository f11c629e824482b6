#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "ui/kit/bubble_meta.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/tooltip_placement.h"

class BubbleBoxPainter;

enum class PaintingStyle { fill, stroke };

struct BoxShadow {
  QColor color;
  QPointF offset;
  double blurRadius = 0;
  double spread = 0;

  // The usual conversion of a blur radius to a normal blur's sigma.
  double blurSigma() const { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }
  bool operator==(const BoxShadow&) const = default;
};

// A box with an arrow pointing at the target. It adds no padding: the arrow lies outside the box, in the gap.
struct BubbleDecoration {
  QColor color = Qt::white;
  QColor borderColor = kit_palette::border;
  QSizeF boxSize;  // the target's size, to aim the arrow
  double shiftX = 0;
  TooltipPlacement placement = TooltipPlacement::top;
  QList<BoxShadow> shadows;
  double radius = 4;
  PaintingStyle style = PaintingStyle::fill;
  BubbleMeta bubbleMeta;

  // The bubble's outline (box with rounded corners and arrow) for a box at `rect`.
  QPainterPath outline(const QRectF& rect) const;
  // How far arrow and shadows reach outside the box on any side.
  double outset() const;
  BubbleBoxPainter createBoxPainter() const;
  bool operator==(const BubbleDecoration&) const = default;
};
