#pragma once
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <deque>
#include <memory>

class TimedWait;

// One conversation at a time on the device link. Whoever writes to the device (a command run, the wake-ups before
// it, a status poll, a console send, a restart, the apply page's identity checks) first takes the lease and holds it
// for its whole exchange: its writes, their answers or the end of their windows. So nothing another writer sent, and
// no late answer of another conversation, reaches a waiting command's window. Takers are served first come, first
// served. A hold is a shared object: the one who took it may hand it on (the wake-ups hand theirs to the run that
// follows, so the two are one conversation), and the link is free again once the last holder lets go of it, on every
// way out (an end, a stop, a lost link, a destroyed page). Nobody waits for ever: a wait ends at its bound.
class LinkLease {
  struct State;

 public:
  // A taken lease; the link is handed on when the last reference goes (or at release()).
  class Hold {
   public:
    ~Hold() { release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Lets go of the lease now (the hold's later end does nothing more).
    void release();

   private:
    friend class LinkLease;
    Hold(std::weak_ptr<State> state, quint64 id) : m_state(std::move(state)), m_id(id) {}
    std::weak_ptr<State> m_state;
    quint64 m_id;
  };
  using HoldPtr = std::shared_ptr<Hold>;

  // How long a taker waits at most before it gives up (scaled by clock_source); every holder's exchange is bounded
  // by its own windows well below it.
  static constexpr int kMaxWaitMs = 120000;

  LinkLease();
  ~LinkLease();
  LinkLease(const LinkLease&) = delete;
  LinkLease& operator=(const LinkLease&) = delete;

  // The hold at once when nobody holds the link and nobody waits for it; otherwise nullptr.
  HoldPtr tryTake(const QString& holder);
  // The hold once every earlier holder and taker is done; nullptr when maxWaitMs (scaled) passed first.
  QCoro::Task<HoldPtr> take(QString holder, int maxWaitMs = kMaxWaitMs);

  bool isHeld() const;
  // Who holds it; empty when nobody.
  QString holder() const;
  // Someone waits for the link: a holder that can end early (a status poll) gives it up.
  bool hasWaiters() const;

 private:
  struct Waiter {
    quint64 id;
    QString holder;
    QPointer<TimedWait> wait;
  };
  struct State {
    quint64 heldBy = 0;
    QString holder;
    quint64 nextId = 1;
    std::deque<Waiter> waiters;
    void release(quint64 id);
  };

  std::shared_ptr<State> m_state;
};
