/*
 * Builds fonts on one shared family list, either at a given pixel size and weight or from the
 * application's current font.
 */
#include "ui/kit/kit_font.h"

#include <QGuiApplication>
#include <cmath>

QStringList kitFontFamilies() {
  return {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Segoe UI"),       QStringLiteral("Noto Sans"),
          QStringLiteral("Noto Sans CJK SC"),   QStringLiteral("Noto Sans Thai"), QStringLiteral("Noto Sans Arabic")};
}

QFont kitFont(double pixelSize, QFont::Weight weight) {
  QFont font;
  font.setFamilies(kitFontFamilies());
  // QFont takes whole pixels, so the size is rounded: 13.5 becomes 14.
  font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
  font.setWeight(weight);
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}

QFont kitApplicationFont() {
  QFont font = QGuiApplication::font();
  font.setFamilies(kitFontFamilies());
  return font;
}
