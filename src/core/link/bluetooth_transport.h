#pragma once
#include <QPointer>

#include "core/link/bluetooth_provider.h"
#include "core/link/link_transport.h"

// The Bluetooth LE link: one connected device of a BluetoothProvider, written through its write
// characteristic. Its received values reach the link through the provider's value callback, not the sink
// (the provider only records that one).
class BluetoothTransport : public LinkTransport {
 public:
  // The connect time-out of a reconnection after a loss.
  static constexpr int kReconnectTimeoutMs = 4000;

  BluetoothTransport(BluetoothProvider* provider, const QString& deviceId, const QString& serviceUuid,
                     const QString& writeCharacteristicUuid, const QString& notifyCharacteristicUuid,
                     BluetoothProtocol protocol);

  ConnectionType kind() const override { return ConnectionType::bluetooth; }
  QObject* context() const override { return m_provider ? m_provider->context() : nullptr; }
  bool hasProvider() const override { return m_provider; }

  QCoro::Task<bool> isUp() override;
  QCoro::Task<bool> subscribe(Sink sink) override;
  QCoro::Task<bool> reconnect(Sink sink) override;
  // A Bluetooth device is left to the normal reconnection.
  QCoro::Task<bool> reopenAfterRestart(Sink sink) override;
  QCoro::Task<bool> write(QByteArray bytes) override;
  QCoro::Task<bool> close() override;

 private:
  QPointer<BluetoothProvider> m_provider;
};
