#pragma once
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include "core/device/device_info_widget_state.h"

class CommonButton;
class ImageCacheManager;
class PageHeader;
class QScrollArea;
class QVBoxLayout;

// The device status page: a header with the device's image and name and the refresh button with its countdown,
// and below it the cards of live status values. Draws DeviceInfoWidgetState and forwards the button; the page
// counts as on screen while some part of it is visible.
class DeviceInfoWidget : public QWidget {
  Q_OBJECT
 public:
  explicit DeviceInfoWidget(const AppServices& services, QWidget* parent = nullptr);
  ~DeviceInfoWidget() override;

  DeviceInfoWidgetState& state() { return m_state; }
  CommonButton* refreshButton() const { return m_refreshButton; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void updateVisibility();
  void watchAncestors();
  QWidget* _buildDeviceIcon(const QString& path, const QString& identifier);
  QWidget* _buildInfoCard(const InfoCard& card);
  QWidget* _buildInfoItem(const QVariantMap& item);
  QWidget* _buildInfoIcon(const QString& path);

  DeviceInfoWidgetState m_state;
  ImageCacheManager* m_images;
  QWidget* m_iconSlot;
  QPointer<QWidget> _deviceIcon;
  PageHeader* m_header;
  CommonButton* m_refreshButton;
  QScrollArea* m_scroll;
  QWidget* m_cards = nullptr;
  QList<QPointer<QWidget>> m_watched;
};
