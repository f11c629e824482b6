/*
 * Builds style-sheet text from a width, margins and a handle colour; the scroll area's version
 * puts a rule for transparent grounds before the scroll bar rules.
 */
#include "ui/kit/kit_scroll.h"

QString kitThinScrollBarStyle(int width, const QMargins& margins, const QColor& handle) {
  // Style sheets list margins as top, right, bottom, left, while QMargins starts at the left:
  // QMargins(0, 6, 2, 6) becomes "6px 2px 6px 0px".
  return QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: %1px; margin: %2px %3px %4px %5px; }"
             "QScrollBar::handle:vertical { background: %6; border-radius: 2px; min-height: 24px; }"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
      .arg(width)
      .arg(margins.top())
      .arg(margins.right())
      .arg(margins.bottom())
      .arg(margins.left())
      .arg(kit_palette::css(handle));
}

QString kitTransparentScrollAreaStyle(int width, const QMargins& margins, const QColor& handle) {
  return QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }") +
         kitThinScrollBarStyle(width, margins, handle);
}
