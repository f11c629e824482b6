#pragma once
#include "core/api/image_check.h"

// The image cache's check through the readers CachedImageView draws with: QSvgRenderer for an ".svg" file and for
// SVG content, the QImageReader of the bytes' own format for any other; an SVG that refers outside itself is
// refused before any reader sees it. A picture is decoded only once its declared size is within the limits, under the
// reader's allocation limit, and a reader that complains while decoding (corrupt JPEG data, which it fills in with
// grey) has not read a whole picture.
class QtImageCheck : public ImageCheck {
 public:
  QString refusal(const QByteArray& bytes, bool svg) override;
};
