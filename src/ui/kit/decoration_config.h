#pragma once

#include <QColor>
#include <QList>

#include "ui/kit/bubble_decoration.h"

// The bubble look a tooltip's user gives.
struct DecorationConfig {
  PaintingStyle style = PaintingStyle::fill;
  QColor backgroundColor;
  QColor borderColor = QColor(0xE4, 0xE7, 0xED);
  double radius = 4;
  QList<BoxShadow> shadows;
  BubbleMeta bubbleMeta;
};
