/*
 * Runs two timer-driven watches that hand over to each other: polling tries to reconnect while a
 * port is listed, and monitoring waits for a port to appear. Polling ends on success, on an empty
 * port list or when the attempts run out, and then starts monitoring, except in Bluetooth mode; a
 * port found by monitoring starts polling again. Each watch has a busy flag that makes its ticks
 * skip while an earlier lookup is suspended. The host supplies the ports, the mode and the
 * reconnect itself, while reopen is a separate sequence that uses neither timer.
 */
#include "core/apply/reconnect_polling.h"

#include <QTimer>

#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/util/clock.h"

namespace {
// A tick may end its own timer: it goes once the tick has returned.
void dropTimer(QTimer*& timer) {
  if (!timer) return;
  timer->stop();
  // Deleting at once would destroy the timer inside its own timeout signal; clearing the caller's
  // pointer also marks the watch as ended.
  timer->deleteLater();
  timer = nullptr;
}
}  // namespace

ReconnectPolling::ReconnectPolling(Host host, QObject* parent) : QObject(parent), m_host(std::move(host)) {}

void ReconnectPolling::startPolling() {
  diag(QStringLiteral("Starting reconnection polling, current attempts: ") + QString::number(m_attempts));
  // m_attempts is kept, so a restart during polling goes on counting toward kMaxAttempts.
  m_cancelled = false;
  dropTimer(m_reconnectTimer);
  m_reconnectTimer = new QTimer(this);
  connect(m_reconnectTimer, &QTimer::timeout, this, &ReconnectPolling::pollTick);
  m_reconnectTimer->start(clock_source::scaledMs(kTickMs));
}

void ReconnectPolling::stopPolling() {
  dropTimer(m_reconnectTimer);
  m_attempts = 0;
  startMonitoring();
}

void ReconnectPolling::startMonitoring() {
  if (m_host.isBluetoothMode()) return;
  diag(QStringLiteral("Starting device monitoring, waiting for serial device insertion"));
  m_cancelled = false;
  dropTimer(m_monitorTimer);
  m_monitorTimer = new QTimer(this);
  connect(m_monitorTimer, &QTimer::timeout, this, &ReconnectPolling::monitorTick);
  m_monitorTimer->start(clock_source::scaledMs(kTickMs));
}

void ReconnectPolling::cancel() {
  m_cancelled = true;
  dropTimer(m_reconnectTimer);
  dropTimer(m_monitorTimer);
  m_attempts = 0;
}

// The port list read afresh; false when this object went or the watches were cancelled meanwhile.
QCoro::Task<bool> ReconnectPolling::refreshPorts() {
  QPointer<ReconnectPolling> self(this);
  QPointer<SerialPortProvider> provider(m_host.ports());
  if (!provider) co_return false;
  co_await provider->refreshAvailablePorts();
  // cancel cannot end a coroutine that is already suspended, so its flag is tested here after the
  // wait.
  co_return self&& provider && !m_cancelled;
}

void ReconnectPolling::pollTick() {
  if (m_pollBusy) return;
  detachTask(this, "ReconnectPolling::pollOnce", pollOnce());
}

QCoro::Task<void> ReconnectPolling::pollOnce() {
  // Tested before the attempt: the tick after the last failed attempt ends the watch.
  if (m_attempts >= kMaxAttempts) {
    diag(QStringLiteral("Reached maximum reconnection attempts, stopping reconnection"));
    stopPolling();
    co_return;
  }
  if (m_host.isBluetoothMode()) co_return;
  QPointer<ReconnectPolling> self(this);
  m_pollBusy = true;
  const bool listed = co_await refreshPorts();
  // The object may have been destroyed during the wait, so self is tested before any member is
  // touched.
  if (!self) co_return;
  m_pollBusy = false;
  if (!listed) co_return;
  if (m_host.ports()->ports().isEmpty()) {
    diag(QStringLiteral("No serial device detected, stopping reconnection"));
    stopPolling();
    co_return;
  }
  ++m_attempts;
  diag(QStringLiteral("Attempting reconnection (%1/%2)").arg(m_attempts).arg(kMaxAttempts));
  m_pollBusy = true;
  const bool ok = co_await m_host.attemptReconnect();
  if (!self) co_return;
  m_pollBusy = false;
  if (!ok || m_cancelled) co_return;
  diag(QStringLiteral("Reconnection successful!"));
  // Also starts monitoring; monitorTick ends that watch at its first tick if the host is not
  // waiting for a device.
  stopPolling();
  co_await m_host.reconnected();
}

void ReconnectPolling::monitorTick() {
  if (!m_host.isWaitingForDevice()) {
    dropTimer(m_monitorTimer);
    return;
  }
  if (m_monitorBusy) return;
  detachTask(this, "ReconnectPolling::lookForDevice", lookForDevice());
}

QCoro::Task<void> ReconnectPolling::lookForDevice() {
  QPointer<ReconnectPolling> self(this);
  m_monitorBusy = true;
  const bool listed = co_await refreshPorts();
  if (!self) co_return;
  m_monitorBusy = false;
  // The wait may have outlived its reason: a null m_monitorTimer means the watch was ended
  // meanwhile, and polling must not start.
  if (!listed || m_host.ports()->ports().isEmpty() || !m_host.isWaitingForDevice() || !m_monitorTimer) co_return;
  diag(QStringLiteral("Serial device insertion detected, restarting reconnection"));
  dropTimer(m_monitorTimer);
  m_host.deviceInserted();
  startPolling();
}

QCoro::Task<ReconnectPolling::Reopened> ReconnectPolling::reopen(CommunicationManager* link, QString port,
                                                                 int baudRate) {
  QPointer<CommunicationManager> guardedLink(link);
  QPointer<SerialPortProvider> provider(m_host.ports());
  if (!guardedLink || !provider) co_return Reopened::closed;
  diag(QStringLiteral("Attempting serial port reconnection: ") + port);
  co_await provider->disconnectPort();
  if (!provider) co_return Reopened::closed;
  const int code = co_await provider->connectPort(port, baudRate);
  if (!guardedLink || !provider) co_return Reopened::closed;
  if (code != 0) {
    diag(QStringLiteral("Serial port reconnection failed, error code: ") + QString::number(code));
    co_return Reopened::closed;
  }
  diag(QStringLiteral("Serial port reconnection successful"));
  if (co_await guardedLink->setupSerialPortConnection(port, baudRate)) {
    diag(QStringLiteral("Communication manager reconnected successfully"));
    co_return Reopened::up;
  }
  diag(QStringLiteral("Communication manager reconnection failed"));
  // The port did open, so it is closed again when the manager could not be set up on it.
  if (provider) co_await provider->disconnectPort();
  co_return Reopened::unbound;
}

QString ReconnectPolling::portName(const QString& selected) {
  // "COM3 - USB Serial" splits at 4 and gives "COM3"; a name without the separator comes back
  // unchanged.
  const qsizetype separator = selected.indexOf(QStringLiteral(" - "));
  return separator >= 0 ? selected.left(separator).trimmed() : selected;
}

int ReconnectPolling::baudRate(const QString& text) {
  bool isNumber = false;
  const int baud = text.toInt(&isNumber);
  // Text that is empty or no number falls back to 921600; "115200" gives 115200.
  return isNumber ? baud : 921600;
}
