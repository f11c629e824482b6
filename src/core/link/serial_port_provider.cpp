#include "core/link/serial_port_provider.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <cerrno>
#include <exception>

#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/link/data_converter.h"
#include "core/link/timed_wait.h"
#include "core/util/clock.h"

namespace {
constexpr int kChunkBytes = 1024;
constexpr std::chrono::milliseconds kGather(50);
constexpr int kWatchdogMs = 2000;
constexpr int kWriteWaitMs = 500;
const QString kUserDisconnectReason = QStringLiteral("用户主动断开");

// Win32 codes as the port library of the other platform reports them: not found 2, access denied 5,
// busy 170. ERROR_DEVICE_NOT_CONNECTED (1167) stands for the I/O error of a vanished device.
int win32CodeFor(QSerialPort::SerialPortError error, const QString& errorString) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError: return 2;
    case QSerialPort::PermissionError: return errorString.contains(QLatin1String("ermission denied")) ? 5 : 170;
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError: return 1167;
    default: return -1;
  }
}

// The failure text of an open: the library's message and, when it maps to one, the Win32 code.
QString openFailureText(QSerialPort::SerialPortError error, const QString& errorString) {
  const int code = win32CodeFor(error, errorString);
  if (code < 0) return errorString;
  return QStringLiteral("%1, win32 error code is %2").arg(errorString).arg(code);
}

// The error of a port that failed while open. "errno = 5" marks a port taken away (access denied or busy),
// after which the link does not reconnect; on Linux errno 5 is EIO, the error of a pulled adapter or a
// closed pseudo-terminal, which must stay a loss and so is reported as 1167.
QString openPortErrorText(QSerialPort::SerialPortError error, const QString& errorString) {
  const int code = error == QSerialPort::PermissionError ? 5 : win32CodeFor(error, errorString);
  return QStringLiteral("%1 (OS Error, errno = %2)").arg(errorString).arg(code);
}

// The system could not take the bytes right now (EAGAIN: the buffer toward the device is full). QSerialPort reports
// it as the ResourceError of a vanished device, with the system's own text.
bool isTransientError(QSerialPort::SerialPortError error, const QString& errorString) {
  return error == QSerialPort::ResourceError && errorString == qt_error_string(EAGAIN);
}
}  // namespace

SerialPortProvider::SerialPortProvider(SerialPortNotificationSimulator& notifications,
                                       std::shared_ptr<SerialPortEnumerator> enumerator, QObject* parent)
    : QObject(parent),
      m_notifications(notifications),
      m_enumerator(enumerator ? std::move(enumerator) : std::make_shared<SystemSerialPortEnumerator>()) {
  // The reply reaches the listeners in the wake-up that ends its gather, not one turn of the event loop later.
  connect(&m_gather, &DeadlineTimer::timeout, this, [this] {
    handOnChunks(true);
    m_notifications.deliverNow();
  });
  m_watchdog.setTimerType(Qt::PreciseTimer);
  connect(&m_watchdog, &QTimer::timeout, this, &SerialPortProvider::checkConnectionStatus);
}

SerialPortProvider::~SerialPortProvider() {
  if (m_port) {
    m_port->disconnect(this);
    m_port->close();
    delete m_port;
  }
}

QString SerialPortProvider::errorMessageForCode(int code) {
  switch (code) {
    case 2: return QStringLiteral("找不到指定的串口设备");
    case 5: return QStringLiteral("访问被拒绝，请检查设备权限");
    case 170: return QStringLiteral("串口被其他程序占用");
    case 183: return QStringLiteral("串口已存在");
    case 995: return QStringLiteral("操作被用户中断");
    case 996: return QStringLiteral("重叠I/O操作未完成");
    case 997: return QStringLiteral("重叠I/O操作正在进行中");
    case 998: return QStringLiteral("内存分配访问无效");
    default: return QStringLiteral("未知错误");
  }
}

int SerialPortProvider::errorCodeFromText(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("win32 error code is (\\d+)"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return -1;
  bool ok = false;
  const int code = match.captured(1).toInt(&ok);
  return ok ? code : -1;
}

// The enumerator cannot fail, so there is nothing to ask the system before the first listing.
QCoro::Task<void> SerialPortProvider::initialize() {
  if (m_initialized) co_return;
  m_initialized = true;
  notify();
}

QCoro::Task<void> SerialPortProvider::refreshAvailablePorts() {
  if (!m_initialized) co_await initialize();
  const QStringList names = m_enumerator->portNames();
  const QList<SerialPortListing> all = m_enumerator->ports();
  m_ports.clear();
  for (const QString& name : names) {
    QString friendly;
    for (const SerialPortListing& listing : all) {
      if (listing.name == name) {
        friendly = listing.friendlyName;
        break;
      }
    }
    m_ports.append({name, friendly.isEmpty() ? QStringLiteral("Unknown Device") : friendly, false});
  }
  if (m_ports.isEmpty()) m_lastError = QStringLiteral("当前无可用串口");
  notify();
}

QCoro::Task<int> SerialPortProvider::connectPort(QString portName, std::optional<int> baudRate) {
  if (!m_initialized) co_await initialize();
  if (baudRate) m_baudRate = *baudRate;
  const bool listed = std::any_of(m_ports.cbegin(), m_ports.cend(),
                                  [&portName](const SerialPortDeviceModel& p) { return p.name == portName; });
  if (!listed) {
    m_lastError = QStringLiteral("设备不存在: ") + portName;
    diag(QStringLiteral("SerialPortProvider: ") + m_lastError);
    notify();
    co_return -1;
  }
  notify();
  co_await disconnectPort();

  auto* port = new QSerialPort(this);
  port->setPortName(portName);
  port->setBaudRate(m_baudRate);
  port->setDataBits(QSerialPort::Data8);
  port->setParity(QSerialPort::NoParity);
  port->setStopBits(QSerialPort::OneStop);
  m_port = port;
  if (!port->open(QIODevice::ReadWrite)) {
    const QString text = openFailureText(port->error(), port->errorString());
    failOpen(portName, text);
    co_return errorCodeFromText(text);
  }
  if (!port->isOpen()) {
    failOpen(portName, QStringLiteral("无法打开串口"));
    co_return -1;
  }
  port->clear();
  connect(port, &QSerialPort::errorOccurred, this, &SerialPortProvider::onPortError);
  markEntry(portName, true);
  m_connected = SerialPortDeviceModel{portName, QString(), true};
  for (const SerialPortDeviceModel& p : std::as_const(m_ports)) {
    if (p.name == portName) m_connected = p;
  }
  callListener(portName, true, QString());
  startConnectionCheck(portName);
  startReading();
  diag(QStringLiteral("SerialPortProvider: opened ") + portName + QStringLiteral(" at ") + QString::number(m_baudRate));
  notify();
  co_return 0;
}

void SerialPortProvider::failOpen(const QString& portName, const QString& failureText) {
  const int code = errorCodeFromText(failureText);
  m_lastError = QStringLiteral("打开串口失败: ") + errorMessageForCode(code) + QStringLiteral(" (错误代码: ") +
                QString::number(code) + QLatin1Char(')');
  diag(QStringLiteral("SerialPortProvider: ") + m_lastError + QStringLiteral(" - ") + failureText);
  dropPort();
  markEntry(portName, false);
  callListener(portName, false, m_lastError);
  notify();
}

QCoro::Task<bool> SerialPortProvider::disconnectPort() {
  m_userDisconnected = true;
  stopConnectionCheck();
  if (!m_port) co_return true;
  stopReading();
  if (m_port->isOpen()) m_port->close();
  dropPort();
  if (m_connected) {
    const QString name = m_connected->name;
    markEntry(name, false);
    m_connected.reset();
    callListener(name, false, kUserDisconnectReason);
  }
  notify();
  co_return true;
}

bool SerialPortProvider::isPortOpen() const { return m_port && m_port->isOpen(); }

bool SerialPortProvider::holdsReceivedBytes() const {
  return (m_reading && m_port && (m_gather.isActive() || m_port->bytesAvailable() > 0)) || m_notifications.hasPending();
}

std::optional<QString> SerialPortProvider::getPortInfo(const QString& portName) {
  for (const SerialPortListing& listing : m_enumerator->ports()) {
    if (listing.name == portName) return listing.friendlyName;
  }
  return std::nullopt;
}

QCoro::Task<SerialPortOperationResult> SerialPortProvider::writeData(QByteArray bytes) {
  diag(QStringLiteral("写入数据: ") + devicelink::DataConverter::bytesToHex(bytes));
  if (!m_port) co_return SerialPortOperationResult{false, QStringLiteral("串口未连接")};
  if (!m_port->isOpen()) co_return SerialPortOperationResult{false, QStringLiteral("串口未打开")};
  // What came in before this write is handed on by itself: it cannot answer it, and a reply gathered into the
  // same chunk would be taken for old data.
  if (m_reading && m_port->bytesAvailable() > 0) handOnChunks(true);
  // An earlier write's full buffer is no judgement of this one.
  if (isTransientError(m_port->error(), m_port->errorString())) m_port->clearError();
  if (m_port->write(bytes) != bytes.size()) {
    co_return SerialPortOperationResult{false, QStringLiteral("写入数据失败: ") + m_port->errorString()};
  }
  // The port would only hand the bytes to the system at the event loop's next turn: they go now.
  m_port->flush();
  co_return co_await waitForWritten(m_port);
}

// Until the port reports its bytes gone, at most 500 ms (then they count as handed on). The wait is owned here,
// not by the port: the port's close, loss or deletion, or this provider's end, ends it as a failed write.
QCoro::Task<SerialPortOperationResult> SerialPortProvider::waitForWritten(QSerialPort* port) {
  // The system refused the bytes the flush handed it: nothing to wait for. A full buffer refuses nothing: the port
  // writes its bytes as the device reads.
  const bool refused = (port->error() == QSerialPort::WriteError || port->error() == QSerialPort::ResourceError) &&
                       !isTransientError(port->error(), port->errorString());
  if (!refused && port->bytesToWrite() == 0) co_return SerialPortOperationResult{true, QString()};
  bool done = false;
  if (!refused) {
    TimedWait written(clock_source::scaledMs(kWriteWaitMs), true);
    QObject::connect(port, &QSerialPort::bytesWritten, &written, [&written, port] {
      if (port->bytesToWrite() == 0) written.finish(true);
    });
    QObject::connect(port, &QSerialPort::errorOccurred, &written, [&written, port](QSerialPort::SerialPortError error) {
      if (isTransientError(error, port->errorString())) return;
      if (error == QSerialPort::WriteError || error == QSerialPort::ResourceError) written.finish(false);
    });
    QObject::connect(port, &QIODevice::aboutToClose, &written, [&written] { written.finish(false); });
    QObject::connect(port, &QObject::destroyed, &written, [&written] { written.finish(false); });
    QObject::connect(this, &QObject::destroyed, &written, [&written] { written.finish(false); });
    done = co_await written.wait();
  }
  if (done) co_return SerialPortOperationResult{true, QString()};
  co_return SerialPortOperationResult{false, QStringLiteral("写入数据失败: 串口已断开")};
}

QCoro::Task<bool> SerialPortProvider::startNotification(std::function<void(const QByteArray&)> callback) {
  if (!isPortOpen()) {
    diag(QStringLiteral("Serial port not connected, cannot start listening"));
    co_return false;
  }
  co_await stopNotification();
  m_notifications.listen(std::move(callback));
  co_return true;
}

QCoro::Task<bool> SerialPortProvider::stopNotification() {
  m_notifications.cancelAll();
  co_return true;
}

void SerialPortProvider::dispose() {
  stopConnectionCheck();
  detachTask(this, "SerialPortProvider::disconnectPort", disconnectPort());
}

void SerialPortProvider::setContext(QObject* context) {
  m_context = context;
  diag(QStringLiteral("SerialPortProvider: context has been set"));
}

void SerialPortProvider::callListener(const QString& name, bool connected, const QString& reason) {
  if (m_listener) m_listener(name, connected, reason);
}

void SerialPortProvider::markEntry(const QString& name, bool connected) {
  for (SerialPortDeviceModel& p : m_ports) {
    if (p.name == name) p.isConnected = connected;
  }
}

void SerialPortProvider::startReading() {
  if (!isPortOpen()) return;
  stopReading();
  m_reading = true;
  connect(m_port, &QSerialPort::readyRead, this, &SerialPortProvider::onReadyRead);
  if (m_port->bytesAvailable() > 0) onReadyRead();
}

void SerialPortProvider::stopReading() {
  if (m_port) disconnect(m_port, &QSerialPort::readyRead, this, &SerialPortProvider::onReadyRead);
  m_reading = false;
  m_gather.stop();
}

// Bytes are handed on as one chunk once 1024 are waiting or 50 ms after the first of them arrived.
void SerialPortProvider::onReadyRead() {
  if (!m_reading || !m_port) return;
  if (m_port->bytesAvailable() > 0 && !m_gather.isActive()) m_gatherFrom = ChunkArrival::clock::now();
  if (m_port->bytesAvailable() >= kChunkBytes) handOnChunks(false);
  if (m_port && m_port->bytesAvailable() > 0 && !m_gather.isActive()) m_gather.startAt(m_gatherFrom + kGather);
}

void SerialPortProvider::handOnChunks(bool timeUp) {
  if (!m_reading || !m_port) return;
  QPointer<QSerialPort> port = m_port;
  auto& hub = m_notifications;
  bool handedFull = false;
  while (port && port->bytesAvailable() >= kChunkBytes) {
    hub.simulateNotification(port->read(kChunkBytes), m_gatherFrom);
    handedFull = true;
  }
  if (timeUp && port && port->bytesAvailable() > 0) hub.simulateNotification(port->read(kChunkBytes), m_gatherFrom);
  if (!port || port->bytesAvailable() == 0) {
    m_gather.stop();
  } else if (handedFull || !m_gather.isActive()) {
    // What is left came after the bytes just handed on: its own 50 ms start now.
    m_gatherFrom = ChunkArrival::clock::now();
    m_gather.startAt(m_gatherFrom + kGather);
  }
}

// The first I/O failure of an open port is its loss; the port is closed from a queued call, never inside
// the library's error handler (a pseudo-terminal whose other side went away keeps raising read errors).
void SerialPortProvider::onPortError(QSerialPort::SerialPortError error) {
  auto* port = qobject_cast<QSerialPort*>(sender());
  if (error == QSerialPort::NoError || port != m_port || !m_connected || m_lossPending) return;
  if (isTransientError(error, port->errorString()) && port->bytesToWrite() > 0) {
    // A write that found the system's buffer full (the device reads slower than the tool writes): the port keeps
    // its bytes and writes them as the device reads. A read that finds the other end gone may carry the same text
    // (the error number of an earlier call) and stops the port's reading: with nothing waiting to be written it is
    // a loss, and bytes still waiting meet the gone end as an I/O error. The error stays set for the write waiting
    // on it; the next write clears it.
    diag(QStringLiteral("SerialPortProvider: port busy, not a loss: ") + port->errorString());
    return;
  }
  if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
      error != QSerialPort::PermissionError && error != QSerialPort::DeviceNotFoundError) {
    diag(QStringLiteral("SerialPortProvider: port error ") + port->errorString());
    return;
  }
  m_lossPending = true;
  stopReading();
  const QString text = openPortErrorText(error, port->errorString());
  diag(QStringLiteral("Error checking serial port status: ") + text + QStringLiteral(", notifying disconnection"));
  QMetaObject::invokeMethod(
      this,
      [this, guard = QPointer<QSerialPort>(port), text] {
        m_lossPending = false;
        if (!guard || guard != m_port || !m_connected) return;
        notifyDisconnection(m_connected->name, QStringLiteral("串口连接已断开: ") + text);
      },
      Qt::QueuedConnection);
}

void SerialPortProvider::startConnectionCheck(const QString& portName) {
  stopConnectionCheck();
  m_userDisconnected = false;
  m_watchedPort = portName;
  auto* watch = new PortNodeWatch(m_enumerator->nodePaths(portName), this);
  if (watch->isWatching()) {
    m_nodeWatch = watch;
    connect(watch, &PortNodeWatch::mayHaveGone, this, &SerialPortProvider::onNodeEvent);
    return;
  }
  delete watch;
  // Nothing to watch (the enumerator's answers do not come from files, another system, or the system's watches
  // used up): the port is looked at every 2 s.
  m_watchdog.start(clock_source::scaledMs(kWatchdogMs));
}

void SerialPortProvider::stopConnectionCheck() {
  m_watchdog.stop();
  if (!m_nodeWatch) return;
  // It may be the one reporting right now.
  m_nodeWatch->disconnect(this);
  m_nodeWatch->deleteLater();
  m_nodeWatch = nullptr;
}

void SerialPortProvider::onNodeEvent() {
  auto* watch = qobject_cast<PortNodeWatch*>(sender());
  checkConnectionStatus();
  if (watch != m_nodeWatch || watch->isWatching()) return;
  // The port is still there but its watch has ended (its node replaced by another of the same name, or events
  // lost): watched afresh, or looked at every 2 s when that cannot be.
  startConnectionCheck(m_watchedPort);
}

void SerialPortProvider::checkConnectionStatus() {
  if (m_userDisconnected) {
    stopConnectionCheck();
    diag(QStringLiteral("User actively disconnected, stopping detection"));
    return;
  }
  if (!m_port) {
    diag(QStringLiteral("Serial port object is null, stopping detection"));
    stopConnectionCheck();
    return;
  }
  const QString name = m_watchedPort;
  if (!m_port->isOpen()) {
    if (m_connected) notifyDisconnection(name, QStringLiteral("串口连接已关闭"));
    return;
  }
  // Only the open port is looked at: a scan of every port each tick costs an idle tool more than the open port.
  try {
    if (!m_enumerator->listsPort(name)) {
      if (m_connected) notifyDisconnection(name, QStringLiteral("串口设备已移除"));
      return;
    }
    if (!m_enumerator->hasPortInfo(name) && m_connected)
      notifyDisconnection(name, QStringLiteral("串口PortInfo不可用"));
  } catch (const std::exception& e) {
    diag(QStringLiteral("Error refreshing serial port list: ") + QString::fromLocal8Bit(e.what()));
  }
}

void SerialPortProvider::notifyDisconnection(const QString& portName, const QString& reason) {
  diag(QStringLiteral("SerialPortProvider: port lost ") + portName + QStringLiteral(": ") + reason);
  // What arrived before the loss (a device's last reply before it restarts) is still handed on.
  auto& hub = m_notifications;
  while (m_port && m_port->bytesAvailable() > 0) hub.simulateNotification(m_port->read(kChunkBytes), m_gatherFrom);
  markEntry(portName, false);
  stopReading();
  if (m_port && m_port->isOpen()) m_port->close();
  dropPort();
  m_connected.reset();
  callListener(portName, false, reason);
  stopConnectionCheck();
  notify();
}

void SerialPortProvider::dropPort() {
  if (!m_port) return;
  m_port->disconnect(this);
  m_port->deleteLater();
  m_port = nullptr;
}
