#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/util/json.h"

class Preferences;
struct AppServices;

// The local copies of the server's last answers, for offline mode: one file per endpoint and parameter set in
// "dataCache" of the working directory. Name and content are tagged with HMAC-SHA256; a file whose tag does not
// match reads as absent. Copies never expire.
class OfflineCacheService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static OfflineCacheService& instance();

  // The preference that holds the tag key, and the key used while it is absent.
  static constexpr const char* kTagKeyPreference = "offline_cache_tag_key";
  static constexpr const char* kDefaultTagKey = "korvane-offline-426";

  static const QStringList& noCacheEndpoints();
  static bool shouldCache(const QString& endpoint);

  QString cacheTagKey() const;

  // The largest file the reader takes: a JSON text of json::kMaxBytes in base64 (four characters per three
  // bytes), a dot and the 64-digit tag.
  static constexpr qint64 kMaxFileBytes = (json::kMaxBytes + 2) / 3 * 4 + 1 + 64;

  // Writes the JSON text of an answer for a cacheable endpoint (atomically); returns "" or the failure. A text
  // that the reader would refuse (over json::kMaxBytes) is not written and the earlier copy stays.
  QString saveResponse(const QString& endpoint, const QByteArray& json, const Json& parameters = nullptr);
  // The cached JSON text, or nothing (not cacheable, no file, a failed tag check, unreadable). A file read again
  // with the same content and tag key gives the text it gave before without checking it again.
  std::optional<QByteArray> getCachedText(const QString& endpoint, const Json& parameters = nullptr);
  // The cached JSON value: getCachedText parsed, or nothing (also for text that does not parse).
  std::shared_ptr<const Json> getCachedResponse(const QString& endpoint, const Json& parameters = nullptr);

  // The endpoint and its parameters (top-level keys sorted) with every character but ASCII letters and digits
  // made "_"; when that could merge two texts (a "-", "_", blank or other character in an outside value) the
  // key also ends in "_" and a short hash of the original, so "Kqs600-Lite" and "Kqs600_Lite" keep two files.
  static QString cacheKey(const QString& endpoint, const Json& parameters = nullptr);
  // base64 of the UTF-8 text, ".", the lower-case hex HMAC-SHA256 of the same bytes.
  QString encrypt(const QString& text) const;
  QByteArray tagged(const QByteArray& bytes) const;
  QString localPath() const;
  QString cacheFile(const QString& endpoint, const Json& parameters = nullptr) const;

 private:
  // preferences: where the tag key is read.
  explicit OfflineCacheService(const Preferences& preferences) : m_preferences(preferences) {}

  const Preferences& m_preferences;
  // Tagged content (exactly two "."-separated parts): its first part base64-decoded in its own buffer, and the
  // tag. Nothing for another shape or text that is no base64.
  struct Split {
    QByteArray text;
    QByteArray tag;
  };
  static std::optional<Split> split(QByteArray&& content);

  // The texts last read, by file: a page opened again in offline mode reads the same large catalogue, and
  // checking its tag costs far more than comparing the text with the one read before.
  struct ReadText {
    QByteArray tag;
    QString tagKey;
    QByteArray text;
  };
  static constexpr qsizetype kReadTextsKept = 4;
  QHash<QString, ReadText> m_readTexts;
};
