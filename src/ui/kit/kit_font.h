#pragma once

#include <QFont>

// The kit's font at a size in logical pixels. The family list ends in a Simplified Chinese face so that
// Chinese text never falls back to Japanese glyph shapes.
QFont kitFont(double pixelSize, QFont::Weight weight = QFont::Normal);
