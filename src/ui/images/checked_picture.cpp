/*
 * The file is read once, and the check and the decoding both work on that one byte array. Each
 * stage that fails writes *error and returns nullopt, so error must not be null. Bytes without a
 * recognised raster format are tried as SVG.
 */
#include "ui/images/checked_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QSvgRenderer>

#include "core/api/image_cache_manager.h"
#include "core/api/image_check.h"
#include "core/util/regular_file.h"
#include "core/util/self_contained_picture.h"

namespace checked_picture {

std::optional<Picture> load(const QString& path, QString* error) {
  QString why;
  std::optional<QByteArray> bytes =
      regular_file::read(path, ImageCacheManager::kMaxImageBytes, &why, regular_file::Links::refuse);
  if (!bytes) {
    *error = why;
    return std::nullopt;
  }
  if (why = self_contained_picture::refusal(*bytes); !why.isEmpty()) {
    *error = why + QStringLiteral(": ") + path;
    return std::nullopt;
  }
  Picture picture;
  const QByteArray format = self_contained_picture::rasterFormat(*bytes);
  if (format.isEmpty()) {
    auto renderer = std::make_shared<QSvgRenderer>(*bytes);
    if (!renderer->isValid()) {
      *error = QStringLiteral("cannot read SVG image ") + path;
      return std::nullopt;
    }
    picture.svg = std::move(renderer);
    return picture;
  }
  // The buffer works on the array itself, not on a copy, so bytes must outlive the reader.
  QBuffer buffer(&*bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  // Without this the reader could choose another format from the content than the one passed in.
  reader.setAutoDetectImageFormat(false);
  // A picture needing more memory than this fails in read() and comes back null.
  reader.setAllocationLimit(ImageCheck::kMaxDecodeMegabytes);
  picture.raster = reader.read();
  if (picture.raster.isNull()) {
    *error = reader.errorString() + QStringLiteral(": ") + path;
    return std::nullopt;
  }
  return picture;
}

}  // namespace checked_picture
