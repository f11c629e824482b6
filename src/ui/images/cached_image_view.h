#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

class ImageCacheManager;
class QSvgRenderer;

// How an image fills its view.
enum class ImageFit { fill, contain, cover, fitWidth, fitHeight, none, scaleDown };

// The image view of a device image: an "assets/" path shows the shipped image; a remote URL shows the cached file,
// downloaded through images when needed. Until the image is ready, and when it cannot be had, the fallback shows:
// errorWidget, or the default device image at the same size and fit.
class CachedImageView : public QWidget {
  Q_OBJECT
 public:
  // images: the window's image cache; null for a view of a shipped image (a remote URL then shows the fallback).
  CachedImageView(ImageCacheManager* images, const QString& url, int width, int height,
                  ImageFit fit = ImageFit::contain, const QString& identifier = QString(),
                  QWidget* errorWidget = nullptr, QWidget* parent = nullptr);
  ~CachedImageView() override;

  // Whether the view shows its own image rather than the fallback.
  bool isShowingImage() const { return m_showingImage; }

  // Drops the image sources kept in memory (tests).
  static void clearMemoryCache();

 signals:
  // The view settled: its image or, for good, the fallback.
  void settled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // One decoded image, shared by every view of its URL. The decoded images are kept for the process, not per
  // window: a view looks its URL up when made, often before it has a window, and the data never changes.
  struct Source {
    QImage raster;
    std::shared_ptr<QSvgRenderer> svg;
    QSize naturalSize() const;
  };
  static std::optional<Source> loadSource(const QString& path, QString* error);
  static QHash<QString, Source>& memoryCache();

  QCoro::Task<void> resolve(QString url, QString identifier);
  void showSource(const Source& source);
  void showFallback();
  QRectF targetRect(QSizeF natural) const;

  ImageCacheManager* m_images;
  ImageFit m_fit;
  std::optional<Source> m_source;
  std::optional<Source> m_defaultSource;
  QPointer<QWidget> m_errorWidget;
  bool m_showingImage = false;
};
