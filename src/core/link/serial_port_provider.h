#pragma once
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/link/link_callback.h"
#include "core/link/port_node_watch.h"
#include "core/link/serial_port_device_model.h"
#include "core/link/serial_port_enumerator.h"
#include "core/link/serial_port_notification_simulator.h"
#include "core/util/deadline_timer.h"

// The wired half of the device link: lists ports, opens one (8N1 at the remembered baud rate), gathers what
// it receives into chunks for the hub, watches that the port is still there, writes, and reports every connect and
// disconnect to one connection-state listener.
class SerialPortProvider : public QObject {
  Q_OBJECT
 public:
  using StateListener = std::function<void(const QString& portName, bool connected, const QString& reason)>;

  // notifications: the process's hub the received chunks go through. A null enumerator means the system's ports
  // plus KORVANE_EXTRA_SERIAL_PORTS.
  explicit SerialPortProvider(SerialPortNotificationSimulator& notifications,
                              std::shared_ptr<SerialPortEnumerator> enumerator = nullptr, QObject* parent = nullptr);
  ~SerialPortProvider() override;

  QCoro::Task<void> initialize();
  QCoro::Task<void> refreshAvailablePorts();
  // 0 when open; -1 for an unknown name or a failure without a Win32 code; otherwise the Win32 code.
  QCoro::Task<int> connectPort(QString portName, std::optional<int> baudRate = std::nullopt);
  QCoro::Task<bool> disconnectPort();
  bool isPortOpen() const;
  // Bytes the open port received that its listeners have not had yet (in the port, in the gather, or in the hub).
  bool holdsReceivedBytes() const;
  std::optional<QString> getPortInfo(const QString& portName);
  QCoro::Task<SerialPortOperationResult> writeData(QByteArray bytes);
  QCoro::Task<bool> startNotification(std::function<void(const QByteArray&)> callback);
  QCoro::Task<bool> stopNotification();
  void dispose();

  void setContext(QObject* context);
  // The one set here (the link's flow prefers the navigator's while it is mounted).
  QObject* context() const { return m_context.data(); }
  SerialPortNotificationSimulator& notifications() const { return m_notifications; }

  void setConnectionStateListener(StateListener listener) { m_listener = std::move(listener); }

  bool isUserDisconnected() const { return m_userDisconnected; }
  int baudRate() const { return m_baudRate; }
  QList<SerialPortDeviceModel> ports() const { return m_ports; }
  std::optional<SerialPortDeviceModel> connectedDevice() const { return m_connected; }
  QString lastError() const { return m_lastError; }
  bool isWatchdogRunning() const { return m_watchdog.isActive() || m_nodeWatch; }

  // The code table: Win32 code → message.
  static QString errorMessageForCode(int code);
  // Finds "win32 error code is N" in a failure text; -1 when absent.
  static int errorCodeFromText(const QString& text);

 signals:
  void changed();

 private:
  void notify() { emit changed(); }
  void callListener(const QString& name, bool connected, const QString& reason);
  void markEntry(const QString& name, bool connected);
  void failOpen(const QString& portName, const QString& failureText);
  void startReading();
  void stopReading();
  void onReadyRead();
  void handOnChunks(bool timeUp);
  void onPortError(QSerialPort::SerialPortError error);
  void startConnectionCheck(const QString& portName);
  void stopConnectionCheck();
  void checkConnectionStatus();
  void onNodeEvent();
  void notifyDisconnection(const QString& portName, const QString& reason);
  void dropPort();
  QCoro::Task<SerialPortOperationResult> waitForWritten(QSerialPort* port);

  SerialPortNotificationSimulator& m_notifications;
  std::shared_ptr<SerialPortEnumerator> m_enumerator;
  QPointer<QObject> m_context;
  bool m_initialized = false;
  bool m_userDisconnected = false;
  QSerialPort* m_port = nullptr;
  bool m_reading = false;
  // Ends the gather 50 ms after m_gatherFrom, on time (a millisecond late on every reply adds up in a run).
  DeadlineTimer m_gather;
  // When the first byte of the bytes being gathered came in.
  ChunkArrival m_gatherFrom;
  QList<SerialPortDeviceModel> m_ports;
  std::optional<SerialPortDeviceModel> m_connected;
  QString m_lastError;
  int m_baudRate = 115200;
  StateListener m_listener;
  // The open port's node watched, so a healthy idle port costs no wake-up; the 2 s timer where it cannot be.
  PortNodeWatch* m_nodeWatch = nullptr;
  QTimer m_watchdog;
  QString m_watchedPort;
  bool m_lossPending = false;
};
