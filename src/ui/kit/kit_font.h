#pragma once

#include <QFont>
#include <QStringList>

// The kit's family list. A Latin face comes first, so a text without Chinese characters never loads the large CJK
// faces; "Noto Sans CJK SC" comes before the other scripts' faces so that Chinese text never falls back to
// Japanese glyph shapes; the faces after it cover the built-in languages' other scripts (Thai, Arabic), which the
// CJK face lacks.
QStringList kitFontFamilies();
// The kit's font at a size in logical pixels.
QFont kitFont(double pixelSize, QFont::Weight weight = QFont::Normal);
// The application font of every window: the platform's size with the kit's families, so that a text nobody gave
// a font still shows in them.
QFont kitApplicationFont();
