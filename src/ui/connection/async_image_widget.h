#pragma once
#include "ui/images/cached_image_view.h"

// A model picture at a fixed size, always drawn with cover fit, through the image cache; the default device
// picture shows while it loads and when it cannot be had.
class AsyncImageWidget : public CachedImageView {
  Q_OBJECT
 public:
  // images: the window's image cache; identifier names the cached file (the callers pass the model id).
  AsyncImageWidget(ImageCacheManager* images, const QString& imageUrl, const QString& identifier, int width, int height,
                   QWidget* parent = nullptr);
};
