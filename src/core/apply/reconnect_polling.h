#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <functional>

class CommunicationManager;
class QTimer;
class SerialPortProvider;

// The apply page's two periodic watches of its serial port, each ticking once a second (clock_source scales the
// period for tests): the reconnection polling, which tries the chosen port at most 10 times and stops as soon as no
// port is listed at all, and the insertion monitor, which restarts the polling when a port appears while a device
// is awaited. Every stop of the polling starts the monitor. A tick whose predecessor still waits on the port does
// nothing, so two opens of one port never overlap.
class ReconnectPolling : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTickMs = 1000;
  static constexpr int kMaxAttempts = 10;

  // What the watches ask of the page.
  struct Host {
    std::function<SerialPortProvider*()> ports;
    // Ticks do nothing, and the monitor does not start, in Bluetooth mode.
    std::function<bool()> isBluetoothMode;
    std::function<bool()> isWaitingForDevice;
    // One reconnection try; true when the link is back and bound.
    std::function<QCoro::Task<bool>()> attemptReconnect;
    // After a successful try, once the polling has stopped: the page takes the device in.
    std::function<QCoro::Task<void>()> reconnected;
    // The monitor saw a port while a device is awaited, just before the polling starts again.
    std::function<void()> deviceInserted;
  };

  explicit ReconnectPolling(Host host, QObject* parent = nullptr);

  void startPolling();
  // Also starts the monitor.
  void stopPolling();
  void startMonitoring();
  // Both watches cancelled, the try count at 0 (the page is left).
  void cancel();

  enum class Reopened { up, closed, unbound };
  // One reconnection: the port closed if open (a close by the program, no loss), opened again and the link bound
  // to it. A port that opens but cannot be bound is closed again (unbound).
  QCoro::Task<Reopened> reopen(CommunicationManager* link, QString port, int baudRate);

  // The port part of a picker text "name - description".
  static QString portName(const QString& selected);
  // The baud text as a number; 921600 when it is none.
  static int baudRate(const QString& text);

  bool isPolling() const { return m_reconnectTimer != nullptr; }
  bool isMonitoring() const { return m_monitorTimer != nullptr; }
  int attempts() const { return m_attempts; }

 private:
  void pollTick();
  QCoro::Task<void> pollOnce();
  void monitorTick();
  QCoro::Task<void> lookForDevice();
  QCoro::Task<bool> refreshPorts();

  Host m_host;
  QTimer* m_reconnectTimer = nullptr;
  QTimer* m_monitorTimer = nullptr;
  int m_attempts = 0;
  bool m_pollBusy = false;
  bool m_monitorBusy = false;
  bool m_cancelled = false;
};
