#include "core/link/link_lease.h"

#include "core/app/diagnostics.h"
#include "core/link/timed_wait.h"
#include "core/util/clock.h"
#include "core/util/pause.h"

LinkLease::LinkLease() : m_state(std::make_shared<State>()) {}

LinkLease::~LinkLease() {
  // Takers still waiting wake up empty-handed; holds outliving the link let go of nothing.
  for (const Waiter& waiter : std::exchange(m_state->waiters, {})) {
    if (waiter.wait) waiter.wait->finish(false);
  }
}

void LinkLease::Hold::release() {
  const std::shared_ptr<State> state = m_state.lock();
  m_state.reset();
  if (state) state->release(m_id);
}

// The lease goes to the first taker still waiting, at once: nobody can take it in between.
void LinkLease::State::release(quint64 id) {
  if (heldBy != id) return;
  diag(QStringLiteral("Device link free: %1 is done").arg(holder));
  heldBy = 0;
  holder.clear();
  while (!waiters.empty()) {
    const Waiter next = waiters.front();
    waiters.pop_front();
    if (!next.wait || !next.wait->isRunning()) continue;
    heldBy = next.id;
    holder = next.holder;
    diag(QStringLiteral("Device link handed to ") + holder);
    next.wait->finish(true);
    return;
  }
}

LinkLease::HoldPtr LinkLease::tryTake(const QString& holder) {
  if (m_state->heldBy != 0 || hasWaiters()) return nullptr;
  const quint64 id = m_state->nextId++;
  m_state->heldBy = id;
  m_state->holder = holder;
  diag(QStringLiteral("Device link taken by ") + holder);
  return HoldPtr(new Hold(m_state, id));
}

QCoro::Task<LinkLease::HoldPtr> LinkLease::take(QString holder, int maxWaitMs) {
  if (HoldPtr hold = tryTake(holder)) co_return hold;
  const std::shared_ptr<State> state = m_state;
  const quint64 id = state->nextId++;
  diag(QStringLiteral("%1 waits for the device link, held by %2").arg(holder, state->holder));
  TimedWait wait(clock_source::scaledMs(maxWaitMs), false);
  state->waiters.push_back(Waiter{id, holder, &wait});
  const bool granted = co_await wait.wait();
  // Ended from inside a release, a time-out or the lease's end: the taker goes on from the event loop, once the
  // wait (part of this frame) is no longer in the middle of ending.
  co_await clock_source::pause(0);
  if (!granted || state->heldBy != id) {
    diag(QStringLiteral("%1 gave up waiting for the device link, held by %2").arg(holder, state->holder));
    co_return LinkLease::HoldPtr();
  }
  co_return HoldPtr(new Hold(state, id));
}

bool LinkLease::isHeld() const { return m_state->heldBy != 0; }

QString LinkLease::holder() const { return m_state->holder; }

bool LinkLease::hasWaiters() const {
  for (const Waiter& waiter : m_state->waiters) {
    if (waiter.wait && waiter.wait->isRunning()) return true;
  }
  return false;
}
