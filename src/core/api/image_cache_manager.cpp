#include "core/api/image_cache_manager.h"

#include <qcoro/qcoronetworkreply.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QtEndian>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#include <algorithm>
#include <coroutine>
#include <memory>

#include "core/api/image_check.h"
#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/util/atomic_file.h"
#include "core/util/clock.h"
#include "core/util/image_bytes.h"
#include "core/util/regular_file.h"
#include "core/util/safe_file_name.h"
#include "core/util/self_contained_picture.h"
#include "core/util/service_slot.h"
#include "core/util/transfer_deadline.h"
#include "core/util/web_address.h"

namespace {

bool isAssetPath(const QString& url) { return url.startsWith(QLatin1String("assets/")); }

std::optional<qint64> integerTimestamp(const Json& entry) {
  const auto it = entry.find("timestamp");
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<qint64>();
}

std::optional<QString> textPath(const Json& entry) {
  const auto it = entry.find("path");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

ServiceSlot<ImageCacheManager> g_imageCacheManager("ImageCacheManager");
}  // namespace

void ImageCacheManager::initInstance(const AppServices& services) {
  g_imageCacheManager.create(new ImageCacheManager(services));
}

void ImageCacheManager::freeInstance() { g_imageCacheManager.free(); }

ImageCacheManager& ImageCacheManager::instance() { return g_imageCacheManager.get(); }

QString ImageCacheManager::defaultImage() { return QStringLiteral("assets/img_device_default_64@2x.png"); }

QCoro::Task<void> ImageCacheManager::init() {
  if (m_initialized) co_return;
  m_cacheDirPath = QStringLiteral("./imageCache");
  m_cacheMapFilePath = m_cacheDirPath + QDir::separator() + QStringLiteral("image_cache_map.json");
  if (!QDir().mkpath(m_cacheDirPath) || !QFileInfo(m_cacheDirPath).isDir()) {
    diag(QStringLiteral("Failed to initialize image cache directory: cannot create folder ") + m_cacheDirPath);
    co_return;
  }
  loadCacheMeta();
  diag(QStringLiteral("Image cache directory initialized: ") + m_cacheDirPath);
  m_initialized = true;
}

void ImageCacheManager::loadCacheMeta() {
  if (!QFileInfo::exists(m_cacheMapFilePath)) return;
  QString error;
  const Json map = json::readFile(m_cacheMapFilePath, &error);
  if (map.is_discarded() || !map.is_object()) {
    diag(QStringLiteral("Failed to load image cache mapping: ") +
         (map.is_discarded() ? error : QStringLiteral("not a JSON object")));
    return;
  }
  m_urlToPath.clear();
  std::vector<std::pair<std::string, Json>> entries;
  entries.reserve(map.size());
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (!it->is_object()) continue;
    const std::optional<QString> path = textPath(*it);
    const std::optional<qint64> timestamp = integerTimestamp(*it);
    if (!path || !timestamp) continue;
    // The map names files of the cache folder only: a path elsewhere (a system file) is never read.
    if (!namesCacheFile(*path)) {
      diag(QStringLiteral("Image cache entry outside the cache folder dropped: ") + *path);
      continue;
    }
    entries.emplace_back(it.key(), Json{{"path", path->toStdString()}, {"timestamp", *timestamp}});
    m_urlToPath.insert(QString::fromStdString(it.key()), *path);
  }
  m_cacheMeta = json::objectOf(std::move(entries));
}

void ImageCacheManager::saveCacheMeta() {
  QString error;
  if (!atomic_file::write(m_cacheMapFilePath, json::dumpIndented(m_cacheMeta), &error)) {
    diag(QStringLiteral("Failed to save image cache mapping: ") + error);
  }
}

Json ImageCacheManager::cacheEntry(const QString& url) const {
  const auto it = m_cacheMeta.find(url.toStdString());
  return it == m_cacheMeta.end() ? Json() : *it;
}

QString ImageCacheManager::imageFileName(const QString& url, const QString& identifier) {
  // A hash that every start computes alike: an old entry is renewed from the existing file of that name.
  const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256);
  const quint64 hash = qFromBigEndian<quint64>(digest.constData()) & 0x7fffffffffffffffULL;
  const QUrl parsed(url, QUrl::StrictMode);
  const bool svg = parsed.isValid() && parsed.path().toLower().endsWith(QLatin1String(".svg"));
  const QString name = identifier.isEmpty() ? QStringLiteral("img") : safeFileName(identifier);
  return name + QLatin1Char('_') + QString::number(hash) + (svg ? QStringLiteral(".svg") : QStringLiteral(".png"));
}

std::optional<QString> ImageCacheManager::validCachedPath(const QString& url) const {
  const Json entry = cacheEntry(url);
  if (!entry.is_object()) return std::nullopt;
  const std::optional<QString> path = textPath(entry);
  const std::optional<qint64> timestamp = integerTimestamp(entry);
  if (!path || !timestamp || clock_source::nowMs() - *timestamp > kValidityMs) return std::nullopt;
  if (!fileRefusal(*path).isEmpty()) return std::nullopt;
  return path;
}

bool ImageCacheManager::namesCacheFile(const QString& path) const {
  const QString folder = QFileInfo(m_cacheDirPath).canonicalFilePath();
  return !folder.isEmpty() && QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() == folder &&
         QFileInfo(path).fileName() != QFileInfo(m_cacheMapFilePath).fileName();
}

bool ImageCacheManager::isImageFile(const QString& path) {
  // A FIFO would hang the image view, the zero device would never end, a link would lead out of the folder.
  const QFileInfo info(path);
  return info.exists() && !regular_file::notPlainFile(path) && info.size() <= kMaxImageBytes;
}

ImageCacheManager::FileStamp ImageCacheManager::stampOf(const QString& path) {
  const QFileInfo info(path);
  FileStamp stamp{info.size(), info.lastModified()};
#ifdef Q_OS_UNIX
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
    stamp.inode = quint64(status.st_ino);
    stamp.changedNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
  }
#endif
  return stamp;
}

QString ImageCacheManager::fileRefusal(const QString& path) const {
  if (!isImageFile(path)) return QStringLiteral("no image file");
  const FileStamp stamp = stampOf(path);
  if (m_decodedFiles.value(path) == stamp) return {};
  QString why;
  const std::optional<QByteArray> bytes = regular_file::read(path, kMaxImageBytes, &why, regular_file::Links::refuse);
  if (!bytes) return why;
  if (stampOf(path) != stamp) return QStringLiteral("changed while read");
  why = refusal(*bytes, path.endsWith(QLatin1String(".svg")));
  if (why.isEmpty()) m_decodedFiles.insert(path, stamp);
  return why;
}

QString ImageCacheManager::refusal(const QByteArray& bytes, bool svg) const {
  // The structure first: it admits only the formats the views show, and finds what the readers fill in (a GIF
  // without its trailer, a BMP without its last rows).
  QString why = image_bytes::refusal(bytes, svg);
  // Before any reader sees it: an SVG (whatever the file's name) that refers outside itself would be opened there.
  if (why.isEmpty()) why = self_contained_picture::refusal(bytes);
  if (why.isEmpty()) {
    if (ImageCheck* check = CoreUi::lookup(m_services->ui, &CoreUi::imageCheck)) why = check->refusal(bytes, svg);
  }
  return why;
}

void ImageCacheManager::discardUndecodable(const QString& path) {
  // Only a regular file of the folder: a link is never followed, a file elsewhere never touched.
  if (!isImageFile(path) || !namesCacheFile(path)) return;
  const QString why = fileRefusal(path);
  if (why.isEmpty()) return;
  diag(QStringLiteral("Image file removed, it shows no picture (") + why + QStringLiteral("): ") + path);
  if (!QFile::remove(path)) diag(QStringLiteral("Image cache exception: cannot remove ") + path);
}

QString ImageCacheManager::urlToPath(const QString& url) const {
  const QString path = m_urlToPath.value(url);
  return path.isEmpty() || fileRefusal(path).isEmpty() ? path : QString();
}

std::optional<QString> ImageCacheManager::getCachedFilePath(const QString& url) const { return validCachedPath(url); }

QCoro::Task<QString> ImageCacheManager::getImagePath(QString url, QString identifier) {
  if (isAssetPath(url)) co_return url;
  if (url.isEmpty()) co_return defaultImage();
  if (const std::optional<QString> cached = validCachedPath(url)) {
    // Each use renews the entry, so an image in use never expires.
    record(url, *cached);
    co_return *cached;
  }
  if (m_downloading.contains(url)) co_return co_await waitForDownload(url);
  m_downloading.insert(url);
  const QString path = co_await download(url, identifier);
  m_downloading.remove(url);
  co_return path;
}

namespace {

// Waits for the end of url's download. Downloads often end back to back, and QCoro's signal awaiter takes each
// emission through a queued call that may still arrive after the awaiter has gone (a use after free): this one
// listens directly, stops listening at the first matching emission, and resumes its waiter from the event loop.
// Its state is shared, so the copies the coroutine machinery may make all refer to one listener.
class DownloadEnd {
 public:
  DownloadEnd(ImageCacheManager* cache, QString url) : m_state(std::make_shared<State>()) {
    m_state->cache = cache;
    m_state->url = std::move(url);
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    const std::weak_ptr<State> weak = m_state;
    m_state->connection = QObject::connect(
        m_state->cache, &ImageCacheManager::downloadComplete, m_state->cache,
        [weak, waiter](const QString& url, const QString& path) {
          const std::shared_ptr<State> state = weak.lock();
          if (!state || url != state->url) return;
          QObject::disconnect(state->connection);
          state->path = path;
          QMetaObject::invokeMethod(
              QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
  }
  QString await_resume() const { return m_state->path; }

 private:
  struct State {
    ~State() { QObject::disconnect(connection); }
    ImageCacheManager* cache = nullptr;
    QString url;
    QString path;
    QMetaObject::Connection connection;
  };
  std::shared_ptr<State> m_state;
};

}  // namespace

QCoro::Task<QString> ImageCacheManager::waitForDownload(QString url) {
  co_return co_await DownloadEnd(this, std::move(url));
}

void ImageCacheManager::notifyDownloadComplete(const QString& url, const QString& path) {
  emit downloadComplete(url, path);
}

void ImageCacheManager::record(const QString& url, const QString& path) {
  m_urlToPath.insert(url, path);
  m_cacheMeta[url.toStdString()] = Json{{"path", path.toStdString()}, {"timestamp", clock_source::nowMs()}};
  saveCacheMeta();
}

QCoro::Task<QString> ImageCacheManager::download(QString url, QString identifier) {
  QString failure;
  if (!m_initialized) {
    failure = QStringLiteral("ImageCacheManager未初始化，请先调用init(cacheDirPath: ...)");
  } else {
    const QString path = m_cacheDirPath + QDir::separator() + imageFileName(url, identifier);
    // Anything but an image file under the image's name (a link, a FIFO) goes: the download takes its place,
    // and is never written through a link.
    if (const std::optional<QString> why = regular_file::notPlainFile(path); why && !QFile::remove(path)) {
      diag(QStringLiteral("Image cache exception: cannot remove ") + *why);
    }
    // A file that shows no picture (cut, damaged, left by an older version) is never adopted: it goes, and so
    // does one the URL's entry names, and the image is fetched again.
    discardUndecodable(path);
    discardUndecodable(m_urlToPath.value(url));
    if (fileRefusal(path).isEmpty()) {
      record(url, path);
      diag(QStringLiteral("Using existing image file: ") + web_address::shown(url) + QStringLiteral(" -> ") + path);
      notifyDownloadComplete(url, path);
      co_return path;
    }
    QString fetchError;
    const std::optional<QByteArray> body = co_await fetch(url, &fetchError);
    if (!body) {
      diag(fetchError);
      notifyDownloadComplete(url, defaultImage());
      co_return defaultImage();
    }
    // Only a whole picture is kept: a file in the cache is reused as it is, so a broken one would stay for good.
    failure = refusal(*body, path.endsWith(QLatin1String(".svg")));
    // Written whole or not at all: a cut download is never taken for a cached image.
    if (failure.isEmpty() && atomic_file::write(path, *body, &failure)) {
      m_decodedFiles.insert(path, stampOf(path));
      record(url, path);
      diag(QStringLiteral("Image downloaded and cached: ") + web_address::shown(url) + QStringLiteral(" -> ") + path);
      notifyDownloadComplete(url, path);
      co_return path;
    }
  }
  diag(QStringLiteral("Image cache exception: ") + failure);
  notifyDownloadComplete(url, defaultImage());
  co_return defaultImage();
}

QCoro::Task<std::optional<QByteArray>> ImageCacheManager::fetch(QString url, QString* error) {
  const QUrl target(url, QUrl::StrictMode);
  QString refusal = web_address::refusal(url);
  if (refusal.isEmpty() && !target.isValid()) refusal = QStringLiteral("not a valid URL: ") + web_address::shown(url);
  if (!refusal.isEmpty()) {
    *error = QStringLiteral("Image cache exception: ") + refusal;
    co_return std::nullopt;
  }
  QNetworkRequest request(target);
  request.setTransferTimeout(kDownloadTimeoutMs);
  // The bytes as stored: Qt's own decompression drops the declared length and ends a cut stream without an error.
  request.setRawHeader("Accept-Encoding", "identity");
  QNetworkReply* reply = network()->get(request);
  const TransferDeadline deadline(reply);
  bool tooLarge = false;
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64 total) {
    if (received > kMaxImageBytes || total > kMaxImageBytes) {
      tooLarge = true;
      reply->abort();
    }
  });
  co_await qCoro(reply).waitForFinished();
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (tooLarge) {
    *error = QStringLiteral("Image cache exception: image larger than ") + QString::number(kMaxImageBytes) +
             QStringLiteral(" bytes");
    co_return std::nullopt;
  }
  if (deadline.hasRunOut()) {
    *error = QStringLiteral("Image cache exception: ") + deadline.failureText();
    co_return std::nullopt;
  }
  if (status != 0 && status != 200) {
    *error = QStringLiteral("Image download failed: ") + QString::number(status);
    co_return std::nullopt;
  }
  if (reply->error() != QNetworkReply::NoError) {
    *error = QStringLiteral("Image cache exception: ") + reply->errorString();
    co_return std::nullopt;
  }
  // Asked for the bytes as stored: compressed bytes are no image, whichever header names the compression (Qt
  // undoes only chunking: "Transfer-Encoding: gzip, chunked" hands over gzip data).
  const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed();
  if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0) {
    *error = QStringLiteral("Image cache exception: the server sent the image encoded (") +
             QString::fromLatin1(encoding) + QLatin1Char(')');
    co_return std::nullopt;
  }
  const QByteArray transfer = reply->rawHeader("Transfer-Encoding");
  for (const QByteArray& coding : transfer.split(',')) {
    const QByteArray name = coding.trimmed().toLower();
    if (!transfer.isEmpty() && name != "chunked" && name != "identity") {
      *error = QStringLiteral("Image cache exception: the server sent the image encoded (Transfer-Encoding: ") +
               QString::fromLatin1(transfer) + QLatin1Char(')');
      co_return std::nullopt;
    }
  }
  const QByteArray body = reply->readAll();
  // A connection that closes early may still end without an error: a body other than the one length declared is
  // cut. A length that is no plain number, or two of them (Qt joins them with ","), declares nothing sure.
  if (reply->hasRawHeader("Content-Length")) {
    const QByteArray length = reply->rawHeader("Content-Length").trimmed();
    const bool plain = !length.isEmpty() && length.size() <= 18 &&
                       std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!plain) {
      *error = QStringLiteral("Image cache exception: the server declared no single length (Content-Length: ") +
               QString::fromLatin1(length) + QLatin1Char(')');
      co_return std::nullopt;
    }
    if (body.size() != length.toLongLong()) {
      *error = QStringLiteral("Image cache exception: the download ended after %1 of %2 bytes")
                   .arg(body.size())
                   .arg(QString::fromLatin1(length));
      co_return std::nullopt;
    }
  }
  co_return body;
}

QNetworkAccessManager* ImageCacheManager::network() {
  // Freed with the manager, while the application is whole.
  if (!m_network) m_network = new QNetworkAccessManager(this);
  return m_network;
}
