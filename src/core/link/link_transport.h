#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

#include "core/link/bluetooth_protocol.h"
#include "core/link/connection_type.h"
#include "core/link/link_callback.h"

// What a set-up stored about the current link; the fields a kind does not use stay absent.
struct LinkSettings {
  QString deviceId;
  std::optional<QString> serviceUuid;
  std::optional<QString> writeCharacteristicUuid;
  std::optional<QString> notifyCharacteristicUuid;
  std::optional<BluetoothProtocol> protocol;
  std::optional<int> baudRate;
};

// One kind of device link under CommunicationManager, over its provider: is the device up, subscribe the
// received data, bring a lost link back, write bytes, close. A transport exists from the binding of its provider
// (without settings: the provider's reports come before any set-up) and is made again by each set-up with that
// link's settings; the newest one of a kind holds the provider's listeners. Received chunks and the provider's
// connection reports are its signals. Framing is the link's (DataConverter); a transport moves bytes. Every
// operation logs its own failures and yields false instead of throwing.
class LinkTransport : public QObject {
  Q_OBJECT
 public:
  explicit LinkTransport(LinkSettings settings) : m_settings(std::move(settings)) {}

  const LinkSettings& settings() const { return m_settings; }
  virtual ConnectionType kind() const = 0;
  // The provider's context (for the dialogs of a loss); null without one.
  virtual QObject* context() const = 0;
  virtual bool hasProvider() const = 0;

  // The set-up's check that the device is up.
  virtual QCoro::Task<bool> isUp() = 0;
  // Drops an earlier subscription and emits received for every chunk from now on; true when it stands.
  virtual QCoro::Task<bool> subscribe() = 0;
  // One attempt to bring a lost link back and subscribe again; true when the link is back.
  virtual QCoro::Task<bool> reconnect() = 0;
  // After the device's own restart: the link reopened with its set-up settings; false where a kind leaves
  // that to the normal reconnection.
  virtual QCoro::Task<bool> reopenAfterRestart() = 0;
  virtual QCoro::Task<bool> write(QByteArray bytes) = 0;
  virtual QCoro::Task<bool> close() = 0;
  // Whether bytes the device sent are still on their way to the received signal (a kind that gathers them first).
  virtual bool holdsReceivedBytes() const { return false; }

 signals:
  // One chunk of this link's device, unframed, with the moment its first byte came in.
  void received(const QByteArray& bytes, ChunkArrival arrivedAt);
  // The provider's report of a connect or a loss, whichever device it concerns.
  void stateReported(const QString& deviceId, bool connected, const QString& reason);

 private:
  LinkSettings m_settings;
};
