#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/util/json.h"

// The local copies of the server's last answers, for offline mode: one file per endpoint and parameter set in
// "dataCache" of the working directory. Name and content are tagged with HMAC-SHA256; a file whose tag does not
// match reads as absent. Copies never expire.
class OfflineCacheService {
 public:
  static OfflineCacheService& instance();

  // The preference that holds the tag key, and the key used while it is absent.
  static constexpr const char* kTagKeyPreference = "offline_cache_tag_key";
  static constexpr const char* kDefaultTagKey = "korvane-offline-426";

  static const QStringList& noCacheEndpoints();
  static bool shouldCache(const QString& endpoint);

  QString cacheTagKey() const;

  // Writes the record's JSON for a cacheable endpoint (atomically); returns "" or the failure.
  QString saveResponse(const QString& endpoint, const Json& record, const Json& parameters = nullptr);
  // The cached JSON value, or nothing (not cacheable, no file, a failed tag check, unreadable).
  std::optional<Json> getCachedResponse(const QString& endpoint, const Json& parameters = nullptr);

  static QString cacheKey(const QString& endpoint, const Json& parameters = nullptr);
  // base64 of the UTF-8 text, ".", the lower-case hex HMAC-SHA256 of the same bytes.
  QString encrypt(const QString& text) const;
  QString localPath() const;
  QString cacheFile(const QString& endpoint, const Json& parameters = nullptr) const;

 private:
  OfflineCacheService() = default;
  // The decoded bytes of tagged content (exactly two "."-separated parts) whose tag matches exactly.
  std::optional<QByteArray> checkedBytes(const QByteArray& content) const;
};
