#pragma once
#include <QColor>
#include <QPixmap>
#include <QString>

// An SVG resource drawn at size (logical pixels) for a device pixel ratio; with a valid tint every drawn pixel
// takes that colour (the icons are drawn in one colour and coloured per state).
QPixmap titleBarIcon(const QString& path, QSize size, const QColor& tint = QColor(), qreal devicePixelRatio = 1);
