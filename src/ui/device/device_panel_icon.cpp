/*
 * Turns the device panel's asset names into resource paths and tinted pixmaps, with the
 * compiled-in resource registered before the first path is returned.
 */
#include "ui/device/device_panel_icon.h"

#include "ui/kit/title_bar_icon.h"

// Q_INIT_RESOURCE has to be used outside any namespace, hence a free function.
static void registerDevicePanelAssets() { Q_INIT_RESOURCE(device_panel_assets); }

QString devicePanelAsset(const QString& assetPath) {
  static const bool registered = (registerDevicePanelAssets(), true);
  Q_UNUSED(registered);
  return QStringLiteral(":/") + assetPath;
}

QPixmap devicePanelIcon(const QString& assetPath, QSize size, const QColor& tint) {
  return titleBarIcon(devicePanelAsset(assetPath), size, tint, 2);
}
