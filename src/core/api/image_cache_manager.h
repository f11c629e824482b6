#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/util/json.h"

class QNetworkAccessManager;
struct AppServices;

// Device images downloaded once into the folder "imageCache" of the working directory; "image_cache_map.json"
// remembers which file belongs to which URL; entries that name a file outside the folder are dropped when it is
// loaded. Paths beginning with "assets/" name shipped images and pass through. Only a picture that the screen's
// image readers decode (CoreUi::imageCheck) is cached or reused; in a process without a screen the picture's
// structure alone is judged.
class ImageCacheManager : public QObject {
  Q_OBJECT
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one. services: the owner's
  // bundle, whose screen is asked for the image check when a picture is judged.
  static void initInstance(const AppServices& services);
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
  // The local path when the URL has a valid entry whose file exists and shows a picture.
  std::optional<QString> getCachedFilePath(const QString& url) const;
  // The path last recorded for the URL, whatever its age; "" when none, or when no image file is there (a FIFO,
  // a link, one larger than kMaxImageBytes, one that does not decode).
  QString urlToPath(const QString& url) const;
  // The entry of the URL as the map file holds it ({"path", "timestamp"}); null when none.
  Json cacheEntry(const QString& url) const;

  // The file name an image of url gets: identifier + "_" + stable hash + ".svg" or ".png".
  static QString imageFileName(const QString& url, const QString& identifier);

 signals:
  // A download (or the reuse of an existing file) of url ended with path.
  void downloadComplete(const QString& url, const QString& path);

 private:
  explicit ImageCacheManager(const AppServices& services) : m_services(&services) {}

  std::optional<QString> validCachedPath(const QString& url) const;
  // A regular file (not a link) of at most kMaxImageBytes; looked at without opening it.
  static bool isImageFile(const QString& path);
  // "" when path is an image file whose picture decodes, else why not; a file is read once per process while it
  // stays as it was.
  QString fileRefusal(const QString& path) const;
  // "" when bytes are one whole picture that the tool can show (svg: kept as a ".svg" file); else why not.
  QString refusal(const QByteArray& bytes, bool svg) const;
  // Whether path names a file directly inside the cache folder, other than the map.
  bool namesCacheFile(const QString& path) const;
  // A file at path that is no picture to reuse (left by an older version, cut or damaged) goes when it is a
  // regular file of the cache folder, so that the image is fetched again.
  void discardUndecodable(const QString& path);
  QCoro::Task<QString> waitForDownload(QString url);
  QCoro::Task<QString> download(QString url, QString identifier);
  // The body of a plain GET, or nullopt with *error (status or failure).
  QCoro::Task<std::optional<QByteArray>> fetch(QString url, QString* error);
  void record(const QString& url, const QString& path);
  void notifyDownloadComplete(const QString& url, const QString& path);
  void loadCacheMeta();
  void saveCacheMeta();
  QNetworkAccessManager* network();

  // A file as it stands: a file put in its place (renamed over it, or rewritten in place at the same size and
  // modification time) is another file, so its picture is judged again.
  struct FileStamp {
    qint64 size = -1;
    QDateTime modified;
    quint64 inode = 0;
    qint64 changedNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp stampOf(const QString& path);

  const AppServices* m_services;
  bool m_initialized = false;
  QString m_cacheDirPath;
  QString m_cacheMapFilePath;
  Json m_cacheMeta = Json::object();
  QHash<QString, QString> m_urlToPath;
  QSet<QString> m_downloading;
  QPointer<QNetworkAccessManager> m_network;
  // The files whose picture decoded, as they were then.
  mutable QHash<QString, FileStamp> m_decodedFiles;
};
