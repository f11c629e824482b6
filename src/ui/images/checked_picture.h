#pragma once
#include <QImage>
#include <QString>
#include <memory>
#include <optional>

class QSvgRenderer;

// A picture of the image cache, drawn from the bytes read here and checked as they are: the file may have been
// put in place after the cache judged it, and a reader given the path would open it again, and whatever it refers
// to. An SVG text that refers outside itself is refused whatever the file's name; the other readers are those of
// the format the bytes begin with.
namespace checked_picture {

struct Picture {
  QImage raster;
  std::shared_ptr<QSvgRenderer> svg;  // set for an SVG text
};

// The picture of the regular file at path (no link, no larger than the cache takes); nullopt with *error.
std::optional<Picture> load(const QString& path, QString* error);

}  // namespace checked_picture
