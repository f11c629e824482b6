#pragma once
#include <qcoro/qcorotask.h>
#include <QPointer>

#include "core/link/link_lease.h"

class BaseConfigPageState;

// A configuration page's read of the device: the wake-ups before a forced read over a serial link, "CHECK" first for
// a device the link does not know, the query run, its turn again after a run that went first, and the reply map
// into the page's form, caches and store. The page is held weakly: each step ends without effect once it has gone or
// shows another group (target).
class ConfigDeviceRead {
 public:
  // A read the runner refused because another run went first waits for that run and is made again, its wake-ups too;
  // one that still gets no turn, or whose link stays busy, tells the technician so and changes nothing.
  static QCoro::Task<void> read(QPointer<BaseConfigPageState> page, bool forced, quint64 target);

 private:
  // How the run went: read (or ended for the page, whatever it read), refused by the runner for another run, or never
  // written for a link that stayed busy. The last two read nothing and change nothing the page holds.
  enum class Outcome { done, runnerTaken, linkBusy };
  // conversation: the link's conversation of the wake-ups before it, handed to the run.
  static QCoro::Task<Outcome> run(QPointer<BaseConfigPageState> page, bool forced, quint64 target,
                                  LinkLease::HoldPtr conversation);
};
