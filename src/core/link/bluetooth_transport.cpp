#include "core/link/bluetooth_transport.h"

#include "core/app/diagnostics.h"

BluetoothTransport::BluetoothTransport(BluetoothProvider* provider, const QString& deviceId,
                                       const QString& serviceUuid, const QString& writeCharacteristicUuid,
                                       const QString& notifyCharacteristicUuid, BluetoothProtocol protocol)
    : LinkTransport(
          LinkSettings{deviceId, serviceUuid, writeCharacteristicUuid, notifyCharacteristicUuid, protocol, {}}),
      m_provider(provider) {}

QCoro::Task<bool> BluetoothTransport::isUp() {
  co_return m_provider && co_await m_provider->isDeviceConnected(settings().deviceId);
}

QCoro::Task<bool> BluetoothTransport::subscribe(Sink sink) {
  const LinkSettings& s = settings();
  if (!m_provider) co_return false;
  if (!co_await m_provider->stopNotification(s.deviceId, *s.serviceUuid, *s.notifyCharacteristicUuid)) {
    diag(QStringLiteral("Failed to stop previous Bluetooth notifications (this may be normal): ") + s.deviceId);
  }
  co_return m_provider && co_await m_provider->startNotification(s.deviceId, *s.serviceUuid,
                                                                 *s.notifyCharacteristicUuid, std::move(sink));
}

QCoro::Task<bool> BluetoothTransport::reconnect(Sink sink) {
  const QString deviceId = settings().deviceId;
  diag(QStringLiteral("Attempting to reconnect Bluetooth device: ") + deviceId);
  if (!m_provider) co_return false;
  const bool connected = co_await m_provider->connectDevice(deviceId, kReconnectTimeoutMs);
  if (connected && m_provider) {
    const bool subscribed = co_await subscribe(std::move(sink));
    diag(subscribed ? QStringLiteral("Resubscribed to Bluetooth notifications successfully")
                    : QStringLiteral("Failed to resubscribe to Bluetooth notifications"));
  }
  co_return connected;
}

QCoro::Task<bool> BluetoothTransport::reopenAfterRestart(Sink) { co_return false; }

QCoro::Task<bool> BluetoothTransport::write(QByteArray bytes) {
  const LinkSettings& s = settings();
  if (!m_provider) {
    diag(QStringLiteral("Bluetooth configuration incomplete"));
    co_return false;
  }
  const BleOperationResult result =
      co_await m_provider->writeCharacteristic(s.deviceId, *s.serviceUuid, *s.writeCharacteristicUuid, bytes);
  co_return result.success;
}

QCoro::Task<bool> BluetoothTransport::close() {
  if (!m_provider) co_return false;
  const QString error = co_await m_provider->disconnectDevice(settings().deviceId);
  if (!error.isNull()) diag(QStringLiteral("CommunicationManager: Bluetooth disconnect failed: ") + error);
  co_return error.isNull();
}
