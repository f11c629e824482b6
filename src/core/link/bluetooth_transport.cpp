/*
 * Carries the device link over a BluetoothProvider, turning its callbacks into the signals the
 * link's manager listens to and its operations into plain success or failure. Incoming values go
 * from the provider through handleValue, which filters by device and removes iotV2 framing, to the
 * received signal. Outgoing calls take device and characteristic ids from the settings, so the
 * UUIDs must be set before subscribe, reconnect or write runs.
 */
#include "core/link/bluetooth_transport.h"

#include "core/app/diagnostics.h"
#include "core/link/data_converter.h"

BluetoothTransport::BluetoothTransport(BluetoothProvider* provider, LinkSettings settings)
    : LinkTransport(std::move(settings)), m_provider(provider) {
  if (!provider) return;
  // The provider keeps these callbacks, so it can call them after this transport is gone; the
  // guarded pointer then turns the call into a no-op.
  const QPointer<BluetoothTransport> self(this);
  provider->setConnectionStateCallback([self](const QString& id, bool connected, const QString& reason) {
    if (self) emit self->stateReported(id, connected, reason);
  });
  provider->setValueCallback([self](const QString& id, const QString& characteristic, const QByteArray& bytes) {
    if (self) self->handleValue(id, characteristic, bytes);
  });
}

void BluetoothTransport::handleValue(const QString& deviceId, const QString& characteristicId,
                                     const QByteArray& bytes) {
  if (settings().deviceId.isEmpty() || deviceId != settings().deviceId) return;
  diag(QStringLiteral("蓝牙数据接收: deviceId=") + deviceId + QStringLiteral(", characteristicId=") + characteristicId +
       QStringLiteral(", 数据长度=") + QString::number(bytes.size()) + QStringLiteral("字节"));
  // An unset protocol does not equal iotV2, so its bytes pass on unchanged.
  emit received(
      settings().protocol == BluetoothProtocol::iotV2 ? devicelink::DataConverter::unframeIotV2(bytes) : bytes,
      ChunkArrival::clock::now());
}

QCoro::Task<bool> BluetoothTransport::isUp() {
  co_return m_provider&& co_await m_provider->isDeviceConnected(settings().deviceId);
}

QCoro::Task<bool> BluetoothTransport::subscribe() {
  const LinkSettings& s = settings();
  if (!m_provider) co_return false;
  // A failed stop is only logged, as there may be no earlier subscription to end.
  const bool stopped = co_await m_provider->stopNotification(s.deviceId, *s.serviceUuid, *s.notifyCharacteristicUuid);
  if (!stopped) {
    diag(QStringLiteral("Failed to stop previous Bluetooth notifications (this may be normal): ") + s.deviceId);
  }
  // The provider records this callback without calling it: the values arrive through handleValue, once.
  co_return m_provider&& co_await m_provider->startNotification(s.deviceId, *s.serviceUuid, *s.notifyCharacteristicUuid,
                                                                [](const QByteArray&) {});
}

QCoro::Task<bool> BluetoothTransport::reconnect() {
  const QString deviceId = settings().deviceId;
  diag(QStringLiteral("Attempting to reconnect Bluetooth device: ") + deviceId);
  if (!m_provider) co_return false;
  const bool connected = co_await m_provider->connectDevice(deviceId, kReconnectTimeoutMs);
  // The provider may be destroyed while the connect is awaited, hence the second test.
  if (connected && m_provider) {
    const bool subscribed = co_await subscribe();
    diag(subscribed ? QStringLiteral("Resubscribed to Bluetooth notifications successfully")
                    : QStringLiteral("Failed to resubscribe to Bluetooth notifications"));
  }
  // Reports the connection alone: a failed resubscription still gives true.
  co_return connected;
}

QCoro::Task<bool> BluetoothTransport::reopenAfterRestart() { co_return false; }

// The caller must keep this transport alive until the write ends, as sendData does with its shared
// pointer, because s refers to its settings.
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
  // Success is a null string, so an empty but non-null error still counts as a failure.
  if (!error.isNull()) diag(QStringLiteral("CommunicationManager: Bluetooth disconnect failed: ") + error);
  co_return error.isNull();
}
