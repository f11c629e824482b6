#pragma once
#include <QPointer>

#include "core/link/bluetooth_provider.h"
#include "core/link/link_transport.h"

// The Bluetooth LE link: one connected device of a BluetoothProvider, written through its write
// characteristic. Its received values come through the provider's value callback, which this transport installs
// with the connection-state callback; the notification's own callback is only recorded by the provider.
class BluetoothTransport : public LinkTransport {
  Q_OBJECT
 public:
  // The connect time-out of a reconnection after a loss.
  static constexpr int kReconnectTimeoutMs = 4000;

  // Installs itself as the provider's connection-state and value callbacks; settings without a device before a
  // set-up.
  BluetoothTransport(BluetoothProvider* provider, LinkSettings settings = {});

  ConnectionType kind() const override { return ConnectionType::bluetooth; }
  QObject* context() const override { return m_provider ? m_provider->context() : nullptr; }
  bool hasProvider() const override { return m_provider; }

  QCoro::Task<bool> isUp() override;
  QCoro::Task<bool> subscribe() override;
  QCoro::Task<bool> reconnect() override;
  // A Bluetooth device is left to the normal reconnection.
  QCoro::Task<bool> reopenAfterRestart() override;
  QCoro::Task<bool> write(QByteArray bytes) override;
  QCoro::Task<bool> close() override;

  // The value callback: a value of this link's device is received, without its iotV2 frame; others are dropped.
  void handleValue(const QString& deviceId, const QString& characteristicId, const QByteArray& bytes);

 private:
  QPointer<BluetoothProvider> m_provider;
};
