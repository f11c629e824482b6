#include "core/api/image_cache_manager.h"

#include <QDir>
#include <QFileInfo>

#include "core/app/diagnostics.h"

ImageCacheManager& ImageCacheManager::instance() {
  static ImageCacheManager manager;
  return manager;
}

QCoro::Task<void> ImageCacheManager::init() {
  if (m_initialized) co_return;
  m_cacheDirPath = QStringLiteral("./imageCache");
  if (!QDir().mkpath(m_cacheDirPath) || !QFileInfo(m_cacheDirPath).isDir()) {
    diag(QStringLiteral("Failed to initialize image cache directory: cannot create folder ") + m_cacheDirPath);
    co_return;
  }
  diag(QStringLiteral("Image cache directory initialized: ") + m_cacheDirPath);
  m_initialized = true;
}
