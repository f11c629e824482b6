/*
 * Renders an SVG to a pixmap, tinted if asked, and keeps the result in QPixmapCache under a key
 * made of every input that changes the picture.
 */
#include "ui/kit/title_bar_icon.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// Q_INIT_RESOURCE must not be used inside a namespace, hence a plain static function.
static void registerTitleBarIcons() { Q_INIT_RESOURCE(app_title_bar_icons); }

QPixmap titleBarIcon(const QString& path, QSize size, const QColor& tint, qreal devicePixelRatio) {
  static const bool registered = (registerTitleBarIcons(), true);
  Q_UNUSED(registered);
  // Bars repaint on every hover change: each look is drawn once.
  const QString key = QStringLiteral("titleBarIcon:%1:%2x%3:%4:%5")
                          .arg(path)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(tint.isValid() ? tint.name(QColor::HexArgb) : QStringLiteral("-"))
                          .arg(devicePixelRatio);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  // The pixmap is sized in device pixels and painted in logical ones: 18 × 18 at a ratio of 1.5
  // gives 27 × 27.
  pixmap = QPixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QSvgRenderer renderer(path);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  if (tint.isValid()) {
    // SourceIn takes the tint's colour but keeps the drawn shape's alpha, so the background stays
    // clear and the edges stay smooth.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), tint);
  }
  painter.end();
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}
