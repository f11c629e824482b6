#pragma once
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <optional>

#include "core/link/device_item.h"

class AppRoot;
class ImageCacheManager;

// The single hover card of a window: the model's name, the picture of its serial connection and the suggested
// connection. One card at a time in a window; entering the row of the device whose card shows keeps that card.
// Each window keeps its card and the device it was last shown for.
class DeviceOverlayManager {
 public:
  static constexpr double kCardWidth = 264;

  // The hovered row's edges in window coordinates.
  struct RowEdges {
    double bottom = 0;
    double top = 0;
    double height = 0;
  };
  // Where the card goes in a window of that size: centred horizontally; below the row when 10 + 250 pixels fit
  // under it, else above it; 120 pixels above the window's bottom when the row is not known. Exactly one of
  // top and bottom is set (bottom: the card's bottom edge, from the window's top).
  struct Placement {
    double left = 0;
    double width = kCardWidth;
    std::optional<double> top;
    std::optional<double> bottom;
    bool operator==(const Placement&) const = default;
  };
  static Placement placement(QSizeF window, std::optional<RowEdges> row);

  // The card's texts in root's language; its picture through images.
  struct Sources {
    AppRoot* root = nullptr;
    ImageCacheManager* images = nullptr;
  };

  // context: any widget of the window that shows the card (here and below).
  static void showOverlay(QWidget* context, const DeviceItemPtr& device, Sources sources,
                          std::optional<RowEdges> row = std::nullopt);
  static void removeOverlay(QWidget* context);

  // The window's card on screen, nullptr when none; the device it was last shown for.
  static QWidget* currentCard(QWidget* context);
  static DeviceItemPtr currentDevice(QWidget* context);

 private:
  static void _showOverlayWithImage(QWidget* window, const DeviceItemPtr& device, Sources sources,
                                    std::optional<RowEdges> row);
};
