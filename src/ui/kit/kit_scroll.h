#pragma once
#include <QColor>
#include <QMargins>
#include <QString>

#include "ui/kit/kit_palette.h"

// Style-sheet rules of the kit's thin vertical scroll bar: no arrows, a rounded handle on a transparent track.
// `margins` keep the handle off the edges of the area it scrolls.
QString kitThinScrollBarStyle(int width = 6, const QMargins& margins = QMargins(0, 6, 2, 6),
                              const QColor& handle = kit_palette::scrollHandle);
// The same rules for a scroll area whose frame, viewport and content show the ground beneath them.
QString kitTransparentScrollAreaStyle(int width = 6, const QMargins& margins = QMargins(0, 6, 2, 6),
                                      const QColor& handle = kit_palette::scrollHandle);
