#include "ui/connection/async_image_widget.h"

static void registerConnectionAssets() { Q_INIT_RESOURCE(connection_assets); }

namespace {
// The shipped pictures of the connection pages must be registered before the first one loads.
const QString& withAssets(const QString& url) {
  static const bool registered = (registerConnectionAssets(), true);
  Q_UNUSED(registered);
  return url;
}
}  // namespace

AsyncImageWidget::AsyncImageWidget(ImageCacheManager* images, const QString& imageUrl, const QString& identifier,
                                   int width, int height, QWidget* parent)
    : CachedImageView(images, withAssets(imageUrl), width, height, ImageFit::cover, identifier, nullptr, parent) {}
