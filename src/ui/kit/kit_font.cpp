#include "ui/kit/kit_font.h"

#include <QStringList>
#include <cmath>

QFont kitFont(double pixelSize, QFont::Weight weight) {
  QFont font;
  font.setFamilies({QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Segoe UI"),
                    QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
  font.setWeight(weight);
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}
