/*
 * The constructor puts the fallback up and then looks for the image in the cheapest place first:
 * the shipped resources, the sources decoded earlier in this process, a file the image cache
 * already has, and last an asynchronous fetch in resolve(). Whatever is found goes through
 * showSource(), which switches painting from the fallback to the image. The map of decoded sources
 * is shared by all views and has no lock, so views must stay on one thread.
 */
#include "ui/images/cached_image_view.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include "core/api/image_cache_manager.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "ui/images/checked_picture.h"

// The resource of a static library must be registered by name from outside any namespace.
static void registerImageAssets() { Q_INIT_RESOURCE(image_assets); }

namespace {

bool isAssetPath(const QString& url) { return url.startsWith(QLatin1String("assets/")); }

// Shipped images live in the resources under their own path.
QString localFile(const QString& path) { return isAssetPath(path) ? QStringLiteral(":/") + path : path; }

}  // namespace

CachedImageView::CachedImageView(ImageCacheManager* images, const QString& url, int width, int height, ImageFit fit,
                                 const QString& identifier, QWidget* errorWidget, QWidget* parent)
    : QWidget(parent), m_images(images), m_fit(fit), m_errorWidget(errorWidget) {
  registerImageAssets();
  setFixedSize(width, height);
  // Reparenting hands the error widget to this view, which deletes it with its other children.
  if (m_errorWidget) {
    m_errorWidget->setParent(this);
    m_errorWidget->setGeometry(rect());
  }
  // The fallback goes up before any lookup, so each early return below leaves something to see.
  showFallback();
  if (url.isEmpty() || isAssetPath(url)) {
    QString error;
    // An empty URL stands for the default image. An image found during construction emits
    // settled() before a caller can connect, so isShowingImage() is the way to learn of it.
    if (std::optional<Source> source =
            loadSource(localFile(url.isEmpty() ? ImageCacheManager::defaultImage() : url), &error)) {
      showSource(*source);
    }
    return;
  }
  if (const auto cached = memoryCache().constFind(url); cached != memoryCache().constEnd()) {
    showSource(*cached);
    return;
  }
  if (!m_images) return;
  const QString known = m_images->urlToPath(url);
  // A known path whose file is gone falls through to resolve(). A file that exists but fails to
  // load is logged and the fallback stays, with no fetch started.
  if (!known.isEmpty() && QFileInfo::exists(known)) {
    QString error;
    if (std::optional<Source> source = loadSource(known, &error)) {
      memoryCache().insert(url, *source);
      showSource(*source);
    } else {
      diag(QStringLiteral("File cached image loading error: ") + error);
    }
    return;
  }
  detachTask(this, "CachedImageView::resolve", resolve(url, identifier));
}

CachedImageView::~CachedImageView() = default;

void CachedImageView::clearMemoryCache() { memoryCache().clear(); }

// Keyed by the URL, not by the file path. A function-local static is built on first use, and
// entries stay until clearMemoryCache().
QHash<QString, CachedImageView::Source>& CachedImageView::memoryCache() {
  static QHash<QString, Source> cache;
  return cache;
}

QSize CachedImageView::Source::naturalSize() const { return svg ? svg->defaultSize() : raster.size(); }

// Returns nullopt with *error set on failure, so error must not be null. On success exactly one of
// raster and svg is filled, which naturalSize() and paintEvent() rely on.
std::optional<CachedImageView::Source> CachedImageView::loadSource(const QString& path, QString* error) {
  Source source;
  if (!path.startsWith(QLatin1String(":/"))) {
    // A file of the image cache: drawn from the bytes checked now, never from a reader given the path.
    std::optional<checked_picture::Picture> picture = checked_picture::load(path, error);
    if (!picture) return std::nullopt;
    source.raster = std::move(picture->raster);
    source.svg = std::move(picture->svg);
    return source;
  }
  // Resource files are told apart by their name alone, while for files of the image cache the
  // bytes decide.
  if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
    auto renderer = std::make_shared<QSvgRenderer>(path);
    if (!renderer->isValid()) {
      *error = QStringLiteral("cannot read SVG image ") + path;
      return std::nullopt;
    }
    source.svg = std::move(renderer);
    return source;
  }
  QImageReader reader(path);
  source.raster = reader.read();
  if (source.raster.isNull()) {
    *error = reader.errorString() + QStringLiteral(": ") + path;
    return std::nullopt;
  }
  return source;
}

// The arguments are taken by value because the coroutine outlives the constructor's references:
// its frame needs its own copies after the first suspension.
QCoro::Task<void> CachedImageView::resolve(QString url, QString identifier) {
  QPointer<CachedImageView> self(this);
  const QString path = co_await m_images->getImagePath(url, identifier);
  // The view can be destroyed while the path is awaited, so no member may be touched before this
  // test.
  if (!self) co_return;
  // The default image's path as an answer means there is no image of its own. The fallback is
  // already showing, so only settled() is left to emit, as after a failed load.
  if (path != ImageCacheManager::defaultImage()) {
    QString error;
    if (std::optional<Source> source = loadSource(path, &error)) {
      memoryCache().insert(url, *source);
      showSource(*source);
      co_return;
    }
    diag(QStringLiteral("Image loading error: ") + error);
  }
  emit settled();
}

void CachedImageView::showSource(const Source& source) {
  // The copy is cheap, since QImage shares its pixels and the SVG renderer is held by a shared
  // pointer. It also keeps the image alive when the map it came from is cleared.
  m_source = source;
  m_showingImage = true;
  if (m_errorWidget) m_errorWidget->hide();
  update();
  emit settled();
}

void CachedImageView::showFallback() {
  m_showingImage = false;
  if (m_errorWidget) {
    // The default image is loaded only when there is no error widget to show, and kept for later
    // calls.
    m_errorWidget->show();
  } else if (!m_defaultSource) {
    QString error;
    m_defaultSource = loadSource(localFile(ImageCacheManager::defaultImage()), &error);
  }
  update();
}

// Centres the drawn size in the view. A 200 × 100 image in a 100 × 100 view gives 100 × 50 at (0,
// 25) for contain, and 200 × 100 at (-50, 0) for cover.
QRectF CachedImageView::targetRect(QSizeF natural) const {
  const QSizeF box = size();
  // Without a natural size there is no ratio to keep, and the divisions below would be by zero.
  if (natural.isEmpty()) return QRectF(QPointF(0, 0), box);
  QSizeF drawn = natural;
  switch (m_fit) {
    case ImageFit::fill: drawn = box; break;
    case ImageFit::contain: drawn = natural.scaled(box, Qt::KeepAspectRatio); break;
    case ImageFit::cover: drawn = natural.scaled(box, Qt::KeepAspectRatioByExpanding); break;
    case ImageFit::fitWidth: drawn = natural * (box.width() / natural.width()); break;
    case ImageFit::fitHeight: drawn = natural * (box.height() / natural.height()); break;
    case ImageFit::none: break;
    case ImageFit::scaleDown:
      // An image that fits in both directions keeps its natural size; this mode never enlarges.
      if (natural.width() > box.width() || natural.height() > box.height()) {
        drawn = natural.scaled(box, Qt::KeepAspectRatio);
      }
      break;
  }
  return QRectF(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn);
}

void CachedImageView::paintEvent(QPaintEvent*) {
  // With an error widget as fallback nothing is painted here, because that child draws itself.
  const std::optional<Source>& source = m_showingImage ? m_source : (m_errorWidget ? std::nullopt : m_defaultSource);
  if (!source) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Modes such as cover and none can give a target larger than the view.
  painter.setClipRect(rect());
  const QRectF target = targetRect(source->naturalSize());
  if (source->svg) {
    source->svg->render(&painter, target);
  } else {
    painter.drawImage(target, source->raster);
  }
}

void CachedImageView::resizeEvent(QResizeEvent*) {
  if (m_errorWidget) m_errorWidget->setGeometry(rect());
}
