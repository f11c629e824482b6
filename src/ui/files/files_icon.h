#pragma once
#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

// A picture of the configuration-file pages by its asset name ("assets/icon_settingfile@2x.png"), rendered at
// size; with a valid tint every drawn pixel takes that colour. The pages' own drawings, the shared images and the
// device panel's pictures are all reachable by name.
QPixmap filesIcon(const QString& assetPath, QSize size, const QColor& tint = QColor());
