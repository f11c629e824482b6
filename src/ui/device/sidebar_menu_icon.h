#pragma once
#include <qcoro/qcorotask.h>
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class ImageCacheManager;
class QLabel;
class QSvgRenderer;
class LoadingSpinner;

// The 16 × 16 icon of a sidebar menu row: an SVG from an address (through the image cache), from an asset,
// or the fallback picture; drawn in one tint colour. A bitmap is never drawn: an address that leads to one
// shows the loading ring while it is fetched, then the fallback.
class SidebarMenuIcon : public QWidget {
  Q_OBJECT
 public:
  enum class Shown { none, svg, loading, fallback };
  static constexpr int kSize = 16;

  // images: the cache an address is fetched through.
  SidebarMenuIcon(ImageCacheManager& images, const QString& url, const QColor& tint, int iconSize = kSize,
                  QWidget* parent = nullptr);

  void setTint(const QColor& tint);
  Shown shown() const { return m_shown; }
  // Whether the text is an address of the image cache (rather than an asset path).
  static bool _isValidUrl(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // A shipped picture.
  void showFile(const QString& path);
  // A file of the image cache.
  void showCachedFile(const QString& path);
  void _buildFallbackIcon();
  void _buildLoadingIcon();
  static QCoro::Task<void> fetch(ImageCacheManager& images, QPointer<SidebarMenuIcon> icon, QString url);

  QString m_url;
  QColor m_tint;
  int m_iconSize;
  Shown m_shown = Shown::none;
  QString m_file;                       // a shipped picture
  std::shared_ptr<QSvgRenderer> m_svg;  // or a cached one, as its checked bytes read
  LoadingSpinner* m_spinner = nullptr;
};
