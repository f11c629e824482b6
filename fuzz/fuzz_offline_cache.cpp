// The offline cache files: the tag, the base64 text and the HMAC of whatever a file holds, and the round trip of
// an answer saved and read back under any endpoint and parameters, up to the largest answers' shapes.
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

// A saved answer reads back as the same text and value; one the reader would refuse is not written and the copy
// before it stays.
void saveAndReadText(OfflineCacheService& cache, const QString& endpoint, const Json& params, const QByteArray& text) {
  const QString path = cache.cacheFile(endpoint, params);
  check(QFileInfo(path).absolutePath() == QDir(cache.localPath()).absolutePath(),
        QStringLiteral("a cache file outside the cache folder: ") + path);
  QDir().mkpath(cache.localPath());
  if (!OfflineCacheService::shouldCache(endpoint)) return;
  const QByteArray before = "{\"before\":1}";
  if (!cache.saveResponse(endpoint, before, params).isEmpty()) return;  // a name the file system refuses
  const QString error = cache.saveResponse(endpoint, text, params);
  const std::optional<QByteArray> read = cache.getCachedText(endpoint, params);
  if (text.size() > json::kMaxBytes) {
    check(!error.isEmpty() && read == before, QStringLiteral("an answer the reader refuses replaced the copy before"));
  } else {
    check(error.isEmpty(), QStringLiteral("an answer within the limits is not saved: ") + error);
    check(read == text, QStringLiteral("a saved answer reads back otherwise"));
    const Json parsed = json::parse(text);
    if (!parsed.is_discarded()) {
      const std::shared_ptr<const Json> value = cache.getCachedResponse(endpoint, params);
      check(value && *value == parsed, QStringLiteral("a saved answer parses otherwise"));
    }
  }
  QFile::remove(path);
}

void saveAndRead(OfflineCacheService& cache, fuzzsupport::InputPieces& parts) {
  const QByteArray text = parts.next();
  if (json::parse(text).is_discarded()) return;
  const QString endpoint = QString::fromUtf8(parts.next());
  saveAndReadText(cache, endpoint, parameters(parts.next()), text);
}

// The shapes of the largest answers: one element repeated up to 2,000,000 times (16 MB and beyond).
void saveLarge(OfflineCacheService& cache, fuzzsupport::InputPieces& parts) {
  const QByteArray element = parts.next();
  if (element.isEmpty() || json::parse(element).is_discarded()) return;
  const QByteArray text = fuzzsupport::repeatedAnswer("{\"data\":", element, parts);
  if (text.isEmpty()) return;
  saveAndReadText(cache, QStringLiteral("/instruction/detail/QS600"), nullptr, text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  OfflineCacheService& cache = OfflineCacheService::instance();
  switch (parts.choose(3)) {
    case 0: readAnyFile(cache, parts); break;
    case 1: saveAndRead(cache, parts); break;
    default: saveLarge(cache, parts); break;
  }
  return 0;
}
