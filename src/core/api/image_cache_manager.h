#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

// Device images downloaded once into the folder "imageCache" of the working directory.
class ImageCacheManager {
 public:
  static ImageCacheManager& instance();
  // Prepares the folder; does nothing once done. A failure is written and leaves the manager uninitialised.
  QCoro::Task<void> init();
  bool isInitialized() const { return m_initialized; }

 private:
  ImageCacheManager() = default;
  bool m_initialized = false;
  QString m_cacheDirPath;
};
