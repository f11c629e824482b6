// The offline cache files: the tag, the base64 text and the HMAC of whatever a file holds, and the round trip of
// an answer saved and read back under any endpoint and parameters.
#include <QDir>
#include <QFileInfo>

#include "core/api/cache_offline/offline_cache_service.h"
#include "core/util/json.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {
Json parameters(const QByteArray& text) {
  const Json value = json::parse(text);
  return value.is_discarded() ? Json(nullptr) : value;
}

void readAnyFile(OfflineCacheService& cache, fuzzsupport::InputPieces& parts) {
  const QString endpoint = QStringLiteral("/models/12");
  const Json params = parameters(parts.next());
  const QString path = cache.cacheFile(endpoint, params);
  check(QFileInfo(path).absolutePath() == QDir(cache.localPath()).absolutePath(),
        QStringLiteral("a cache file outside the cache folder: ") + path);
  QDir().mkpath(cache.localPath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;  // a name too long for the file system
  file.write(parts.next());
  file.close();
  cache.getCachedResponse(endpoint, params);
  file.remove();
}

void saveAndRead(OfflineCacheService& cache, fuzzsupport::InputPieces& parts) {
  const Json record = json::parse(parts.next());
  if (record.is_discarded()) return;
  const QString endpoint = QString::fromUtf8(parts.next());
  const Json params = parameters(parts.next());
  const QString path = cache.cacheFile(endpoint, params);
  check(QFileInfo(path).absolutePath() == QDir(cache.localPath()).absolutePath(),
        QStringLiteral("a cache file outside the cache folder: ") + path);
  QDir().mkpath(cache.localPath());
  if (!OfflineCacheService::shouldCache(endpoint) || !cache.saveResponse(endpoint, record, params).isEmpty()) return;
  const std::shared_ptr<const Json> read = cache.getCachedResponse(endpoint, params);
  check(read && json::dump(*read) == json::dump(record), QStringLiteral("a saved answer reads back otherwise"));
  QFile::remove(path);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  OfflineCacheService& cache = OfflineCacheService::instance();
  if (parts.choose(2) == 0) {
    readAnyFile(cache, parts);
  } else {
    saveAndRead(cache, parts);
  }
  return 0;
}
