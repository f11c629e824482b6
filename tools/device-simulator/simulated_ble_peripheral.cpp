/*
 * Simulates a Bluetooth LE adapter and the trackers around it in memory, so a client of
 * BleTransport can scan, connect, subscribe and exchange commands without a radio. Scans run on
 * timers that emit scanResult. A client then connects, discovers services, subscribes with
 * setNotify and writes; write() turns the bytes into commands, asks the one DeviceScript shared by
 * the peripherals, and the reply returns later as valueChanged. Notifications reach only a device
 * that is connected and subscribed at that moment, so subscribing has to come before the reply is
 * due. The device at index 0 comes from the constructor and is the one meant wherever no id is
 * given.
 */
#include "simulated_ble_peripheral.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <chrono>

namespace {
struct ShortForms {
  QString service;
  QString notify;
  QString write;
};

// Protocols 2 and 3 have their own sets; any other number, 1 included, gets the default one.
ShortForms shortForms(int protocol) {
  switch (protocol) {
    case 2: return {QStringLiteral("fee0"), QStringLiteral("36f6"), QStringLiteral("36f5")};
    case 3: return {QStringLiteral("fee6"), QStringLiteral("feb6"), QStringLiteral("feb5")};
    default: return {QStringLiteral("fe43"), QStringLiteral("36f6"), QStringLiteral("36f5")};
  }
}
}  // namespace

// The device created here has to stay first in m_devices: setConnectable(), dropLink(),
// pushNotifications() and notifying() use front() without checking for an empty list.
SimulatedBlePeripheral::SimulatedBlePeripheral(DeviceScript script, QString deviceId, QString name, QObject* parent)
    : BleTransport(parent), m_script(std::move(script)) {
  const ShortForms forms = shortForms(m_script.bleProtocol());
  m_service = forms.service;
  m_notify = forms.notify;
  m_write = forms.write;
  Peripheral primary;
  primary.id = std::move(deviceId);
  primary.name = std::move(name);
  primary.rssi = -52;
  primary.protocol = m_script.bleProtocol();
  m_devices.push_back(Device{primary});
}

// Puts a 16-bit short form into the Bluetooth base UUID: "fee0" becomes
// 0000fee0-0000-1000-8000-00805f9b34fb.
QString SimulatedBlePeripheral::fullUuid(const QString& shortForm) {
  return QStringLiteral("0000%1-0000-1000-8000-00805f9b34fb").arg(shortForm);
}

// With upperCase the same UUIDs come in capitals. characteristic() compares text exactly, so a
// client has to hand back the spelling that discovery gave it.
QList<BleServiceInfo> SimulatedBlePeripheral::trackerServices(int protocol, bool upperCase) {
  const ShortForms forms = shortForms(protocol);
  const auto uuid = [upperCase](const QString& shortForm) {
    return upperCase ? fullUuid(shortForm).toUpper() : fullUuid(shortForm);
  };
  // The standard Generic Access service with its Device Name comes before the tracker's own, so a
  // client has to search the list rather than take the first entry.
  const BleServiceInfo generic{uuid(QStringLiteral("1800")),
                               {{uuid(QStringLiteral("2a00")), true, false, false, false}}};
  BleServiceInfo tracker{uuid(forms.service), {}};
  tracker.characteristics.append({uuid(forms.write), false, true, false, false});
  tracker.characteristics.append({uuid(forms.notify), true, false, true, false});
  return {generic, tracker};
}

// During a running scan the newcomer is scheduled at once, its times counted from this call and
// not from the scan's start. Otherwise the next startScan() picks it up.
void SimulatedBlePeripheral::addPeripheral(Peripheral peripheral) {
  m_devices.push_back(Device{std::move(peripheral)});
  if (m_scan) scheduleAdvertisements(m_devices.back().profile);
}

// Each timer is a child of m_scan, so deleting that object ends every pending sighting of the
// scan. The callbacks keep the id and look the device up again, so one removed meanwhile is simply
// not seen.
void SimulatedBlePeripheral::scheduleAdvertisements(const Peripheral& profile) {
  const QString id = profile.id;
  // Timers even at 0 ms: a zero single shot is a posted call, which a slow run may deliver after a timer due at
  // 1 ms, so devices would be found out of their order. Precise ones: a coarse timer may fire up to 5 % of its time
  // off, so two devices a few milliseconds apart could swap.
  for (int at : profile.seenAtMs) {
    auto* sighting = new QTimer(m_scan);
    sighting->setSingleShot(true);
    sighting->setTimerType(Qt::PreciseTimer);
    connect(sighting, &QTimer::timeout, this, [this, id, sighting] {
      sighting->deleteLater();
      advertise(id);
    });
    sighting->start(at);
  }
  // The first repeat comes one full interval after scheduling. With seenAtMs {0} and an interval
  // of 100, sightings fall at about 0, 100 and 200 ms.
  if (profile.advertiseEveryMs > 0) {
    auto* again = new QTimer(m_scan);
    connect(again, &QTimer::timeout, this, [this, id] { advertise(id); });
    again->start(profile.advertiseEveryMs);
  }
}

// Keeps only the constructor's device, with its connection state and received bytes untouched.
void SimulatedBlePeripheral::removeAllPeripherals() { m_devices.resize(1); }

// Null for an unknown id; with duplicate ids the first one added answers.
SimulatedBlePeripheral::Device* SimulatedBlePeripheral::device(const QString& id) {
  for (Device& d : m_devices) {
    if (d.profile.id == id) return &d;
  }
  return nullptr;
}

const SimulatedBlePeripheral::Device* SimulatedBlePeripheral::device(const QString& id) const {
  return const_cast<SimulatedBlePeripheral*>(this)->device(id);
}

// Looks in the profile's own service list when it has one, else in the protocol's standard list,
// the same choice discoverServices() makes. The two must agree, or a client could discover a
// characteristic that setNotify() and write() then reject.
std::optional<BleCharacteristicInfo> SimulatedBlePeripheral::characteristic(const Device& d, const QString& service,
                                                                            const QString& c) const {
  const QList<BleServiceInfo> services = d.profile.services ? *d.profile.services : trackerServices(d.profile.protocol);
  for (const BleServiceInfo& s : services) {
    if (s.uuid != service) continue;
    for (const BleCharacteristicInfo& info : s.characteristics) {
      if (info.uuid == c) return info;
    }
  }
  return std::nullopt;
}

// With false, connectDevice() still reports success but no connectionChanged follows. A link
// already up stays up.
void SimulatedBlePeripheral::setConnectable(bool connectable) {
  m_devices.front().profile.connect = connectable ? ConnectAnswer::accept : ConnectAnswer::acceptedNeverConnected;
}

// Any state but poweredOn ends the scan and clears every link and subscription. No
// connectionChanged is emitted for those links: adapterStateChanged is the only sign a client
// gets.
void SimulatedBlePeripheral::setAdapterState(BleAdapterState state) {
  m_adapterState = state;
  if (state != BleAdapterState::poweredOn) {
    delete m_scan;
    for (Device& d : m_devices) {
      d.connected = false;
      d.notifyingCharacteristic.clear();
    }
  }
  emit adapterStateChanged(state);
}

void SimulatedBlePeripheral::dropLink() { dropLink(m_devices.front().profile.id); }

// The state is cleared before the signal, so a slot that asks isPeripheralConnected() already sees
// the link down. Nothing is emitted for an unknown or unconnected device.
void SimulatedBlePeripheral::dropLink(const QString& deviceId) {
  Device* d = device(deviceId);
  if (!d || !d->connected) return;
  d->connected = false;
  d->notifyingCharacteristic.clear();
  emit connectionChanged(deviceId, false, QStringLiteral("link lost"));
}

void SimulatedBlePeripheral::pushNotification(const QByteArray& bytes) { pushNotification(m_devices.front(), bytes); }

// Offsets count from this call. Connection and subscription are checked when each chunk is due, so
// chunks that fall after a dropped link are lost, not queued.
void SimulatedBlePeripheral::pushNotifications(const QList<TimedChunk>& chunks) {
  const QString id = m_devices.front().profile.id;
  for (const TimedChunk& chunk : chunks) {
    QTimer::singleShot(chunk.atMs, Qt::PreciseTimer, this, [this, id, bytes = chunk.bytes] {
      if (Device* target = device(id)) pushNotification(*target, bytes);
    });
  }
}

void SimulatedBlePeripheral::pushNotification(Device& d, const QByteArray& bytes) {
  if (d.connected && !d.notifyingCharacteristic.isEmpty()) {
    emit valueChanged(d.profile.id, d.notifyingCharacteristic, bytes);
  }
}

// A null id means the first device; an empty but non-null one is looked up like any other id.
// Unknown ids give an empty list.
QList<QByteArray> SimulatedBlePeripheral::received(const QString& deviceId) const {
  const Device* d = deviceId.isNull() ? &m_devices.front() : device(deviceId);
  return d ? d->received : QList<QByteArray>();
}

bool SimulatedBlePeripheral::isPeripheralConnected(const QString& deviceId) const {
  const Device* d = device(deviceId);
  return d && d->connected;
}

bool SimulatedBlePeripheral::notifying() const { return !m_devices.front().notifyingCharacteristic.isEmpty(); }

// Refused requests are counted too.
QCoro::Task<BleStatus> SimulatedBlePeripheral::enable() {
  ++m_enableRequests;
  if (m_enableAnswer == EnableAnswer::refuse) co_return BleStatus{false, QStringLiteral("the user refused")};
  setAdapterState(BleAdapterState::poweredOn);
  co_return BleStatus{};
}

void SimulatedBlePeripheral::advertise(const QString& id) {
  if (const Device* d = device(id)) emit scanResult({d->profile.id, d->profile.name, d->profile.rssi});
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::startScan() {
  if (m_adapterState != BleAdapterState::poweredOn) co_return BleStatus{false, QStringLiteral("adapter off")};
  // A second start replaces the running scan: its timers go, and each device's times begin again
  // from zero.
  delete m_scan;
  m_scan = new QObject(this);
  ++m_scanStarts;
  for (const Device& d : m_devices) scheduleAdvertisements(d.profile);
  co_return BleStatus{};
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::stopScan() {
  delete m_scan;
  co_return BleStatus{};
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::connectDevice(QString deviceId, int timeoutMs) {
  ++m_connectRequests;
  Device* d = device(deviceId);
  if (!d) co_return BleStatus{false, QStringLiteral("no such device")};
  if (m_adapterState != BleAdapterState::poweredOn) co_return BleStatus{false, QStringLiteral("adapter off")};
  switch (d->profile.connect) {
    case ConnectAnswer::refuse: co_return BleStatus{false, QStringLiteral("connection refused")};
    case ConnectAnswer::never:
      // Other calls can run during this wait and may remove the device, so d must not be used
      // after it.
      co_await QCoro::sleepFor(std::chrono::milliseconds(timeoutMs));
      co_return BleStatus{false, QStringLiteral("connection timed out")};
    case ConnectAnswer::acceptedNeverConnected: co_return BleStatus{};
    case ConnectAnswer::accept: break;
  }
  // Connecting again while connected succeeds without a second connectionChanged.
  if (!d->connected) {
    d->connected = true;
    emit connectionChanged(deviceId, true, QString());
  }
  co_return BleStatus{};
}

// A failing disconnection leaves the link up. An unknown or already disconnected device counts as
// success, without a signal.
QCoro::Task<BleStatus> SimulatedBlePeripheral::disconnectDevice(QString deviceId) {
  Device* d = device(deviceId);
  if (d && d->profile.disconnect == DisconnectAnswer::fail)
    co_return BleStatus{false, QStringLiteral("disconnection failed")};
  if (d && d->connected) {
    d->connected = false;
    d->notifyingCharacteristic.clear();
    emit connectionChanged(deviceId, false, QString());
  }
  co_return BleStatus{};
}

QCoro::Task<BleResult<bool>> SimulatedBlePeripheral::isConnected(QString deviceId) {
  co_return BleResult<bool>{true, isPeripheralConnected(deviceId), QString()};
}

QCoro::Task<BleResult<QList<BleServiceInfo>>> SimulatedBlePeripheral::discoverServices(QString deviceId) {
  using Result = BleResult<QList<BleServiceInfo>>;
  const Device* d = device(deviceId);
  if (!d || !d->connected) co_return Result{false, {}, QStringLiteral("not connected")};
  co_return Result{true, d->profile.services ? *d->profile.services : trackerServices(d->profile.protocol), QString()};
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::setNotify(QString deviceId, QString serviceId, QString characteristicId,
                                                         bool enabled) {
  Device* d = device(deviceId);
  if (!d || !d->connected) co_return BleStatus{false, QStringLiteral("not connected")};
  const std::optional<BleCharacteristicInfo> c = characteristic(*d, serviceId, characteristicId);
  if (!c || (!c->notify && !c->indicate)) co_return BleStatus{false, QStringLiteral("characteristic cannot notify")};
  if (d->profile.withoutCccd.contains(characteristicId)) {
    co_return BleStatus{false, QStringLiteral("no client characteristic configuration descriptor")};
  }
  // A device holds one subscription at a time: enabling a second characteristic replaces the
  // first, and disabling one that is not current changes nothing.
  if (enabled) {
    d->notifyingCharacteristic = characteristicId;
  } else if (d->notifyingCharacteristic == characteristicId) {
    d->notifyingCharacteristic.clear();
  }
  // The subscription itself still reports success; the loss shows only through connectionChanged,
  // emitted before this call returns.
  if (enabled && d->profile.dropsAfterSubscribing) {
    d->connected = false;
    d->notifyingCharacteristic.clear();
    emit connectionChanged(deviceId, false, QStringLiteral("link lost"));
  }
  co_return BleStatus{};
}

QCoro::Task<BleResult<QByteArray>> SimulatedBlePeripheral::read(QString deviceId, QString, QString) {
  if (!isPeripheralConnected(deviceId)) co_return BleResult<QByteArray>{false, {}, QStringLiteral("not connected")};
  co_return BleResult<QByteArray>{true, QByteArray(), QString()};
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::write(QString deviceId, QString serviceId, QString characteristicId,
                                                     QByteArray value) {
  Device* d = device(deviceId);
  if (!d || !d->connected) co_return BleStatus{false, QStringLiteral("not connected")};
  const std::optional<BleCharacteristicInfo> c = characteristic(*d, serviceId, characteristicId);
  if (!c || !c->write) co_return BleStatus{false, QStringLiteral("characteristic not writable")};
  // Stored raw and before parsing, so received() also shows writes that hold no complete command.
  d->received.append(value);
  for (const QString& command : commandsIn(d->profile.protocol, value)) answer(deviceId, command);
  co_return BleStatus{};
}

QCoro::Task<BleResult<int>> SimulatedBlePeripheral::requestMtu(QString deviceId, int mtu) {
  ++m_mtuRequests;
  if (!isPeripheralConnected(deviceId)) co_return BleResult<int>{false, 0, QStringLiteral("not connected")};
  // Grants at most 247: a request for 512 gets 247, one for 100 gets 100. Reply chunks keep the
  // script's size whatever is granted.
  co_return BleResult<int>{true, std::min(mtu, 247), QString()};
}

// iotV2 writes are frames 79 Lh Ll 43 text 03; the other dialects write the bare text.
QList<QString> SimulatedBlePeripheral::commandsIn(int protocol, const QByteArray& bytes) {
  if (protocol != 2) return {QString::fromLatin1(bytes).trimmed()};
  QList<QString> out;
  qsizetype at = 0;
  // Several frames may share one write. Five bytes is the smallest frame, one with empty text.
  while (at + 5 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0x79) {
    // The length, high byte first, counts the text and the closing 03 but not the 43. For 79 00 03
    // 43 41 42 03 it is 3, so end is 0 + 4 + 3 - 1 = 6, the text is the two bytes "AB", and the
    // next frame starts at 7.
    const int length = (static_cast<unsigned char>(bytes[at + 1]) << 8) | static_cast<unsigned char>(bytes[at + 2]);
    const qsizetype end = at + 4 + length - 1;
    // A malformed or cut frame ends the parsing: commands before it are kept, the rest of the
    // write is dropped and not joined to the next write.
    if (length < 1 || end >= bytes.size() || bytes[at + 3] != 0x43 || bytes[end] != 0x03) break;
    out << QString::fromLatin1(bytes.mid(at + 4, length - 1));
    at = end + 1;
  }
  return out;
}

// The id must belong to a known device, as write() has checked, since the lookup result is used
// directly.
void SimulatedBlePeripheral::answer(const QString& deviceId, const QString& command) {
  const Device* d = device(deviceId);
  const int protocol = d->profile.protocol;
  const DeviceScript::Answer reply = m_script.answer(command);
  QList<QByteArray> notifications;
  for (const QString& line : reply.lines) {
    const QByteArray text = line.toLatin1();
    if (protocol == 2) {
      // One more than the text, for the closing 03, as commandsIn() expects. A framed line goes
      // out as a single notification, whatever the chunk size.
      const int length = static_cast<int>(text.size()) + 1;
      QByteArray frame;
      frame.append(char(0x79)).append(char((length >> 8) & 0xFF)).append(char(length & 0xFF)).append(char(0x43));
      notifications << frame + text + char(0x03);
    } else {
      // A size of 0 or less sends the line whole. At size 20 a 45-byte line gives 20, 20 and 5
      // bytes; the next line starts a new chunk, and an empty line sends nothing.
      const int chunk = m_script.bleChunkSize() > 0 ? m_script.bleChunkSize() : static_cast<int>(text.size());
      for (qsizetype at = 0; at < text.size(); at += chunk) notifications << text.mid(at, chunk);
    }
  }
  // The gap runs across line borders as well: a delay of 100 and a gap of 10 put three
  // notifications at 100, 110 and 120 ms.
  int at = reply.delayMs;
  for (const QByteArray& n : notifications) {
    QTimer::singleShot(at, Qt::PreciseTimer, this, [this, deviceId, n] {
      if (Device* target = device(deviceId)) pushNotification(*target, n);
    });
    at += m_script.chunkGapMs();
  }
}
