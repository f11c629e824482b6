#pragma once
#include <QAbstractScrollArea>
#include <QHash>
#include <functional>
#include <optional>

#include "core/link/device_item.h"

class AppRoot;
class DeviceListItem;
class ImageCacheManager;

// The scrolling list of model rows on a white panel. Only the rows in view exist: a long list costs no more
// to show or to filter than the rows that fit. Rows that leave the list (or the view) are disposed.
class DeviceListView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kMargin = 16;
  static constexpr int kGap = 8;

  struct Options {
    QList<DeviceItemPtr> devices;
    std::function<void(const DeviceItemPtr&)> onConnect;
    std::function<void(const DeviceItemPtr&)> onDeviceTap;  // empty: rows ignore taps
    std::optional<bool> showConnectButton;                  // unset counts as true (also the hover card)
    AppRoot* root = nullptr;                                // the rows' language
    ImageCacheManager* images = nullptr;                    // the rows' pictures
  };

  explicit DeviceListView(Options options, QWidget* parent = nullptr);

  void setDevices(const QList<DeviceItemPtr>& devices);
  // Builds the rows in view anew (their texts follow the current language).
  void rebuildRows();
  const QList<DeviceItemPtr>& devices() const { return m_options.devices; }
  // The rows that exist, top to bottom.
  QList<DeviceListItem*> visibleRows() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateScrollRange();
  void layoutRows();
  DeviceListItem* makeRow(const DeviceItemPtr& device);

  Options m_options;
  QHash<const DeviceItem*, DeviceListItem*> m_rows;
};
