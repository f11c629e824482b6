#pragma once
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <utility>

#include "core/device/device_info_widget_state.h"

class CommonButton;
class ImageCacheManager;
class QLabel;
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
  // The state changed: it is drawn at the next frame, whatever changed meanwhile.
  void scheduleRedraw();
  // Draws the header and the cards: the cards are made again only when their layout changed (other cards or
  // items), otherwise only the values that changed are set.
  void redraw();
  void makeCards();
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
  QTimer m_redrawTimer;
  // What the cards were made from: titles, and per item its code, label, style and icon.
  QStringList m_cardLayout;
  // The value labels of the cards' items in order, with what each shows.
  QList<std::pair<QPointer<QLabel>, QString>> m_values;
  QString m_shownTitle;
  QString m_shownButtonText;
  QList<QPointer<QWidget>> m_watched;
};
