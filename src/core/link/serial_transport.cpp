/*
 * Carries the device link over one provider port by turning link operations into awaited provider
 * calls. Received chunks and connection changes travel the other way, through callbacks that
 * re-emit them as this object's signals. The provider is held weakly and may vanish while a
 * coroutine is suspended, so it is tested again before its next use. Both ways of reopening close
 * the old port first and subscribe only after connectPort() gives 0.
 */
#include "core/link/serial_transport.h"

#include <QCoro/QCoroTimer>
#include <chrono>

#include "core/app/diagnostics.h"
#include "core/link/serial_port_notification_simulator.h"
#include "core/util/clock.h"

SerialTransport::SerialTransport(SerialPortProvider* provider, LinkSettings settings)
    : LinkTransport(std::move(settings)),
      m_provider(provider),
      m_notifications(provider ? &provider->notifications() : nullptr) {
  if (!provider) return;
  // The provider keeps a single listener, so a transport built later on the same provider takes
  // the reports over from this one. The weak self turns a report arriving after this transport's
  // end into a no-op.
  provider->setConnectionStateListener(
      [self = QPointer<SerialTransport>(this)](const QString& id, bool connected, const QString& reason) {
        if (self) emit self->stateReported(id, connected, reason);
      });
}

std::function<void(const QByteArray&)> SerialTransport::receiver() {
  return [self = QPointer<SerialTransport>(this)](const QByteArray& bytes) {
    if (self) emit self->received(bytes, self->m_notifications->deliveringArrival());
  };
}

QCoro::Task<bool> SerialTransport::isUp() { co_return m_provider && m_provider->isPortOpen(); }

QCoro::Task<bool> SerialTransport::subscribe() {
  if (!m_provider) co_return false;
  // After a loss or a reopen there may be no earlier subscription left to stop.
  const bool stopped = co_await m_provider->stopNotification();
  if (!stopped && m_provider) {
    diag(QStringLiteral("Failed to stop previous serial port notifications (this may be normal): ") +
         m_provider->lastError());
  }
  // Reached even when the stop failed, so that failure never prevents a new subscription. The test
  // short-circuits to false if the provider went away during the stop.
  co_return m_provider&& co_await m_provider->startNotification(receiver());
}

// The port counts as back when it is listed again and reopens at the provider's remembered baud rate.
QCoro::Task<bool> SerialTransport::reconnect() {
  const QString port = settings().deviceId;
  diag(QStringLiteral("Attempting to reconnect serial port: ") + port);
  if (!m_provider) co_return false;
  if (!m_provider->getPortInfo(port)) {
    diag(QStringLiteral("Error during serial port reconnection: port not present: ") + port);
    co_return false;
  }
  const bool closed = co_await m_provider->disconnectPort();
  if (!closed || !m_provider) {
    diag(QStringLiteral("Error during serial port reconnection: the old port could not be closed"));
    co_return false;
  }
  const int code = co_await m_provider->connectPort(port);
  if (code != 0) {
    diag(QStringLiteral("Serial port reconnection failed, error code: ") + QString::number(code));
    co_return false;
  }
  // A failed subscription is only logged: the true returned below reports a reopened port, not
  // that chunks are arriving.
  const bool subscribed = co_await subscribe();
  diag(subscribed ? QStringLiteral("Resubscribed to serial port notifications successfully")
                  : QStringLiteral("Failed to resubscribe serial port notifications"));
  co_return true;
}

QCoro::Task<bool> SerialTransport::reopenAfterRestart() {
  if (!m_provider) co_return false;
  const QString port = settings().deviceId;
  // Read before the first suspension, while the provider is known to exist. A rate in the settings
  // wins: 9600 there is used even if the provider remembers 115200.
  const int baudRate = settings().baudRate.value_or(m_provider->baudRate());
  diag(QStringLiteral("Attempting to reconnect Serial port: ") + port);
  // Unlike in reconnect(), the result is ignored: a failed close does not end the attempt, and
  // connectPort() decides.
  co_await m_provider->disconnectPort();
  co_await QCoro::sleepFor(std::chrono::milliseconds(clock_source::scaledMs(kRestartReopenPauseMs)));
  // A provider lost during the close or the pause yields -1 and so takes the same failure path as
  // a refused open.
  const int code = m_provider ? co_await m_provider->connectPort(port, baudRate) : -1;
  if (code != 0) {
    diag(QStringLiteral("Serial port reconnection attempt failed with error code: ") + QString::number(code));
    co_return false;
  }
  diag(QStringLiteral("Serial port reconnection successful. Setting up notifications..."));
  const bool subscribed = m_provider && co_await m_provider->startNotification(receiver());
  diag(subscribed ? QStringLiteral("Successfully set up Serial port notifications.")
                  : QStringLiteral("Failed to set up Serial port notifications."));
  co_return true;
}

QCoro::Task<bool> SerialTransport::write(QByteArray bytes) {
  if (!m_provider) {
    diag(QStringLiteral("Serial port provider not set"));
    co_return false;
  }
  const SerialPortOperationResult result = co_await m_provider->writeData(bytes);
  if (!result.success) diag(QStringLiteral("Serial port data send failed: ") + result.message);
  co_return result.success;
}

QCoro::Task<bool> SerialTransport::close() {
  if (!m_provider) co_return false;
  const bool stopped = co_await m_provider->stopNotification();
  if (!stopped) diag(QStringLiteral("Failed to stop serial port notifications"));
  // Closing goes ahead even if stopping failed; the result is that of the disconnect alone.
  co_return m_provider&& co_await m_provider->disconnectPort();
}
