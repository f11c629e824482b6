#pragma once
#include <QColor>
#include <QPixmap>
#include <QString>

// A picture of the device panel by its asset name ("assets/icon_file_sidebar_on@2x.png", "device/menu_image.svg"):
// the panel's pictures are SVG drawings, rendered at size; with a valid tint every drawn pixel takes that colour.
// The resource path of an asset name.
QString devicePanelAsset(const QString& assetPath);
QPixmap devicePanelIcon(const QString& assetPath, QSize size, const QColor& tint = QColor());
