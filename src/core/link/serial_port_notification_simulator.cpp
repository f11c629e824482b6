/*
 * Queues received chunks and passes them to the listeners from a later turn of the event loop.
 * Each chunk is stored with the ids subscribed when it came in, and one queued deliver() serves
 * all that wait, unless deliverNow() empties the queue first. While a callback runs, its chunk's
 * arrival time is held for deliveringArrival().
 */
#include "core/link/serial_port_notification_simulator.h"

#include <QMetaObject>
#include <utility>

#include "core/util/service_slot.h"

namespace {
ServiceSlot<SerialPortNotificationSimulator> g_serialPortNotificationSimulator("SerialPortNotificationSimulator");
}  // namespace

void SerialPortNotificationSimulator::initInstance() {
  g_serialPortNotificationSimulator.create(new SerialPortNotificationSimulator());
}

void SerialPortNotificationSimulator::freeInstance() { g_serialPortNotificationSimulator.free(); }

SerialPortNotificationSimulator& SerialPortNotificationSimulator::instance() {
  return g_serialPortNotificationSimulator.get();
}

SerialPortNotificationSimulator::Subscription SerialPortNotificationSimulator::listen(
    std::function<void(const QByteArray&)> callback) {
  // Ids are not reused: after cancelAll(), a chunk still waiting for id 1 cannot reach a new
  // listener, which gets 2.
  const Subscription id = m_nextId++;
  m_listeners.append({id, std::move(callback)});
  return id;
}

void SerialPortNotificationSimulator::cancelAll() { m_listeners.clear(); }

void SerialPortNotificationSimulator::simulateNotification(const QByteArray& bytes, ChunkArrival arrivedAt) {
  if (m_listeners.isEmpty()) return;
  Pending pending{{bytes, arrivedAt}, {}};
  for (const Listener& l : m_listeners) pending.audience << l.id;
  m_pending.append(std::move(pending));
  if (!m_scheduled) {
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { deliver(); }, Qt::QueuedConnection);
  }
}

void SerialPortNotificationSimulator::deliverNow() {
  if (!m_delivering && !m_pending.isEmpty()) deliver();
}

// The call already queued finds nothing left and returns.
void SerialPortNotificationSimulator::deliver() {
  // Cleared before any callback, so a chunk handed in by one queues its own delivery; it lands in
  // the emptied m_pending, not in the batch being walked.
  m_scheduled = false;
  const QList<Pending> batch = std::exchange(m_pending, {});
  for (const Pending& pending : batch) {
    for (const Subscription id : pending.audience) {
      // Looked up each time: a listener may cancel itself or others while being called.
      for (const Listener& l : std::as_const(m_listeners)) {
        if (l.id == id) {
          // A copy, since cancelAll() inside the callback destroys the stored one.
          const auto callback = l.callback;
          // Puts back the outer time, even after an exception, when a callback's own event loop
          // delivers again.
          struct Restore {
            std::optional<ChunkArrival>& slot;
            std::optional<ChunkArrival> outer;
            ~Restore() { slot = outer; }
          } restore{m_delivering, std::exchange(m_delivering, pending.event.arrivedAt)};
          callback(pending.event.data);
          // The callback may have changed m_listeners, so the loop must not step on.
          break;
        }
      }
    }
  }
}

ChunkArrival SerialPortNotificationSimulator::deliveringArrival() const {
  return m_delivering.value_or(ChunkArrival::clock::now());
}
