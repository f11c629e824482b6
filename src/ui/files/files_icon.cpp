/*
 * Turns an asset name into a pixmap: PNG files, told by their first bytes and not by their name,
 * are scaled and tinted here, and anything else goes to titleBarIcon.
 */
#include "ui/files/files_icon.h"

#include <QFile>
#include <QPainter>

#include "ui/device/device_panel_icon.h"
#include "ui/kit/title_bar_icon.h"

// Stays outside any namespace, because Q_INIT_RESOURCE cannot be used inside one.
static void registerFilesAssets() {
  Q_INIT_RESOURCE(files_assets);
  Q_INIT_RESOURCE(image_assets);
}

QPixmap filesIcon(const QString& assetPath, QSize size, const QColor& tint) {
  static const bool registered = (registerFilesAssets(), true);
  Q_UNUSED(registered);
  // The device panel's pictures register themselves on first use.
  const QString path = devicePanelAsset(assetPath);
  QFile file(path);
  const bool raster = file.open(QIODevice::ReadOnly) && file.peek(4) == QByteArray("\x89PNG", 4);
  if (!raster) return titleBarIcon(path, size, tint, 2);
  // The shared images are PNG pictures.
  QPixmap picture(path);
  if (picture.isNull()) return picture;
  // A size of 20 x 20 gives at most 40 x 40 pixels, shown as 20 x 20 through the pixel ratio of 2
  // set below.
  picture = picture.scaled(size * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (tint.isValid()) {
    QPainter painter(&picture);
    // SourceIn keeps the picture's transparency and replaces only its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), tint);
  }
  picture.setDevicePixelRatio(2);
  return picture;
}
