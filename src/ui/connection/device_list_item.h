#pragma once
#include <QWidget>
#include <functional>

#include "core/link/device_item.h"

class AppRoot;
class CommonButton;
class ImageCacheManager;

// One model row: picture, code, description and up to three tags, and optionally the connect button. Hovering
// tints the row and, with showHoverImage, shows the model's hover card. Taps reach onTap only when it is given.
class DeviceListItem : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 84;
  static constexpr int kMaxTags = 3;

  struct Options {
    DeviceItemPtr device;
    std::function<void()> onConnect;
    std::function<void()> onTap;  // empty: taps are ignored
    bool showConnectButton = true;
    bool showHoverImage = true;
    AppRoot* root = nullptr;              // the texts' language
    ImageCacheManager* images = nullptr;  // the pictures' cache
  };

  explicit DeviceListItem(Options options, QWidget* parent = nullptr);
  ~DeviceListItem() override;

  // Takes the row out of its list: its hover card goes at once, the widget once the current event is handled.
  void dispose();

  const DeviceItemPtr& device() const { return m_options.device; }
  bool isHovered() const { return _isHovered; }
  CommonButton* connectButton() const { return m_connect; }
  // The tag texts shown (at most three).
  QStringList shownTags() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Options m_options;
  bool _isHovered = false;
  CommonButton* m_connect = nullptr;
  QString m_description;
  QStringList m_tags;
};
