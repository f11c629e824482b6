#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

#include "core/link/link_callback.h"

// One received chunk of a serial port.
struct SerialPortNotificationEvent {
  QByteArray data;
  ChunkArrival arrivedAt;
};

// The process-wide hub every serial provider feeds its received chunks into; whoever subscribed receives
// them, later and in arrival order. A chunk that arrives while nobody listens is dropped.
class SerialPortNotificationSimulator : public QObject {
  Q_OBJECT
 public:
  using Subscription = quint64;

  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static SerialPortNotificationSimulator& instance();

  Subscription listen(std::function<void(const QByteArray&)> callback);
  void cancelAll();
  // arrivedAt: when the chunk's first byte came in.
  void simulateNotification(const QByteArray& bytes, ChunkArrival arrivedAt = ChunkArrival::clock::now());
  // Hands on what is waiting now instead of at the event loop's next turn: for a provider called by the event loop
  // itself (its gather's end), with nothing of its own left to do. Inside a listener it leaves them for that turn.
  void deliverNow();
  // While a listener is called: when the chunk handed to it came in; otherwise now.
  ChunkArrival deliveringArrival() const;
  int subscriptionCount() const { return static_cast<int>(m_listeners.size()); }
  // Chunks handed in and not yet handed on.
  bool hasPending() const { return !m_pending.isEmpty(); }

 private:
  SerialPortNotificationSimulator() = default;
  void deliver();

  struct Listener {
    Subscription id;
    std::function<void(const QByteArray&)> callback;
  };
  struct Pending {
    SerialPortNotificationEvent event;
    QList<Subscription> audience;
  };
  QList<Listener> m_listeners;
  QList<Pending> m_pending;
  Subscription m_nextId = 1;
  bool m_scheduled = false;
  std::optional<ChunkArrival> m_delivering;
};
