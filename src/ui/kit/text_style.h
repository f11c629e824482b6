#pragma once

#include <QColor>
#include <QFont>

// Font and colour of a text.
struct TextStyle {
  QFont font;
  QColor color;
};
