// The image cache map ("imageCache/image_cache_map.json"): the entries read from it (only files of the cache
// folder), and what a lookup gives.
#include <qcoro/qcorotask.h>
#include <QDir>
#include <QFileInfo>

#include "core/api/image_cache_manager.h"
#include "core/app/app_services.h"
#include "core/util/json.h"
#include "fuzz_support.h"

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  const QByteArray text = parts.next();
  fuzzsupport::writeFile(QStringLiteral("imageCache/image_cache_map.json"), text);
  ImageCacheManager::freeInstance();
  // No screen: the picture's structure alone is judged.
  static const AppServices services;
  ImageCacheManager::initInstance(services);
  ImageCacheManager& cache = ImageCacheManager::instance();
  QCoro::waitFor(cache.init());
  check(cache.isInitialized(), QStringLiteral("the image cache did not start"));
  const QString folder = QFileInfo(QStringLiteral("imageCache")).canonicalFilePath();
  const Json map = json::parse(text);
  if (!map.is_object()) return 0;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const QString url = QString::fromStdString(it.key());
    const Json entry = cache.cacheEntry(url);
    // An entry is kept whole ({"path", "timestamp"}) or not at all.
    if (entry.is_null()) continue;
    check(entry.is_object() && entry.size() == 2 && entry["path"].is_string() && entry["timestamp"].is_number_integer(),
          QStringLiteral("a kept entry of another shape: ") + url);
    const QString path = QString::fromStdString(entry["path"].get<std::string>());
    // Only files of the cache folder are ever looked up.
    check(QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() == folder,
          QStringLiteral("a kept entry outside the cache folder: ") + path);
    const QString looked = cache.urlToPath(url);
    check(looked.isEmpty() || looked == path, QStringLiteral("an entry's path and the lookup differ: ") + url);
    cache.getCachedFilePath(url);
  }
  const QString url = QString::fromUtf8(parts.next());
  const QString name = ImageCacheManager::imageFileName(url, QString::fromUtf8(parts.next()));
  // One path part (a leading dot only hides the file, which the cache folder does not mind).
  check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") &&
            name != QLatin1String(".."),
        QStringLiteral("an image file name that is no plain name: ") + name);
  return 0;
}
