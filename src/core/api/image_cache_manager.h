#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/util/json.h"

class QNetworkAccessManager;

// Device images downloaded once into the folder "imageCache" of the working directory; "image_cache_map.json"
// remembers which file belongs to which URL; entries that name a file outside the folder are dropped when it is
// loaded. Paths beginning with "assets/" name shipped images and pass through.
class ImageCacheManager : public QObject {
  Q_OBJECT
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static ImageCacheManager& instance();

  static constexpr qint64 kValidityMs = 604800000;
  // Bodies larger than this are refused.
  static constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;
  // A download that receives nothing for this long fails; one that trickles ends at its TransferDeadline.
  static constexpr int kDownloadTimeoutMs = 30000;
  static QString defaultImage();

  // Prepares the folder and loads the map file; does nothing once done. A failure is written and leaves the
  // manager uninitialised.
  QCoro::Task<void> init();
  bool isInitialized() const { return m_initialized; }
  QString cacheDirPath() const { return m_cacheDirPath; }
  QString cacheMapFilePath() const { return m_cacheMapFilePath; }

  // The local path of the image (downloaded now when needed), the URL itself for "assets/" paths, or
  // defaultImage() when the image cannot be had. Requests for one URL share one download.
  QCoro::Task<QString> getImagePath(QString url, QString identifier = QString());
  // The local path when the URL has a valid entry whose file exists.
  std::optional<QString> getCachedFilePath(const QString& url) const;
  // The path last recorded for the URL, whatever its age; "" when none, or when no image file is there (a FIFO,
  // a link, one larger than kMaxImageBytes).
  QString urlToPath(const QString& url) const;
  // The entry of the URL as the map file holds it ({"path", "timestamp"}); null when none.
  Json cacheEntry(const QString& url) const;

  // The file name an image of url gets: identifier + "_" + stable hash + ".svg" or ".png".
  static QString imageFileName(const QString& url, const QString& identifier);

 signals:
  // A download (or the reuse of an existing file) of url ended with path.
  void downloadComplete(const QString& url, const QString& path);

 private:
  ImageCacheManager() = default;

  std::optional<QString> validCachedPath(const QString& url) const;
  // A regular file (not a link) of at most kMaxImageBytes; looked at without opening it.
  static bool isImageFile(const QString& path);
  QCoro::Task<QString> waitForDownload(QString url);
  QCoro::Task<QString> download(QString url, QString identifier);
  // The body of a plain GET, or nullopt with *error (status or failure).
  QCoro::Task<std::optional<QByteArray>> fetch(QString url, QString* error);
  void record(const QString& url, const QString& path);
  void notifyDownloadComplete(const QString& url, const QString& path);
  void loadCacheMeta();
  void saveCacheMeta();
  QNetworkAccessManager* network();

  bool m_initialized = false;
  QString m_cacheDirPath;
  QString m_cacheMapFilePath;
  Json m_cacheMeta = Json::object();
  QHash<QString, QString> m_urlToPath;
  QSet<QString> m_downloading;
  QPointer<QNetworkAccessManager> m_network;
};
