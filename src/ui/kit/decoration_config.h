#pragma once

#include <QColor>
#include <QList>

#include "ui/kit/bubble_decoration.h"
#include "ui/kit/kit_palette.h"

// The bubble look a tooltip's user gives.
struct DecorationConfig {
  PaintingStyle style = PaintingStyle::fill;
  QColor backgroundColor;
  QColor borderColor = kit_palette::border;
  double radius = 4;
  QList<BoxShadow> shadows;
  BubbleMeta bubbleMeta;
};
