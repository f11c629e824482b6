/*
 * Queues one command for the link's lease, and finds in the simulator's timeline when a command
 * arrived. The coroutine and its probe share one State. The coroutine fills it, the probe only
 * reads it.
 */
#include "support/link_probe.h"

#include "core/app/detached_task.h"
#include "core/link/communication_manager.h"

namespace testsupport {

struct LinkProbe::State {
  bool done = false;
  bool wrote = false;
};

LinkProbe::LinkProbe(CommunicationManager& link, QString command) : m_state(std::make_shared<State>()) {
  detachTask(&m_context, "LinkProbe::writeWhenFree", writeWhenFree(&link, std::move(command), m_state));
}

LinkProbe::~LinkProbe() = default;

bool LinkProbe::isDone() const { return m_state->done; }

bool LinkProbe::wrote() const { return m_state->wrote; }

QCoro::Task<void> LinkProbe::writeWhenFree(CommunicationManager* link, QString command, std::shared_ptr<State> state) {
  // The link may be destroyed while the coroutine waits for the lease; the guard is then null and
  // nothing is sent.
  const QPointer<CommunicationManager> guard(link);
  const LinkLease::HoldPtr hold = co_await link->conversation().take(QStringLiteral("test probe"));
  if (hold && guard) {
    const bool sent = co_await link->sendCommand(command);
    state->wrote = sent;
  }
  // Set on the give-up path too, and after wrote, so once done is true wrote is final.
  state->done = true;
}

std::optional<qint64> arrivalOf(const DeviceSimulatorProcess& sim, const QByteArray& text, qsizetype from) {
  const QList<DeviceSimulatorProcess::Arrival> arrivals = sim.timeline();
  for (qsizetype i = from; i < arrivals.size(); ++i) {
    if (arrivals[i].command.contains(text)) return arrivals[i].atMs;
  }
  return std::nullopt;
}

std::optional<qint64> lastArrivalOf(const DeviceSimulatorProcess& sim, const QByteArray& text, qsizetype from) {
  const QList<DeviceSimulatorProcess::Arrival> arrivals = sim.timeline();
  // With 5 lines and from 2 this looks at 4, 3, 2; a from past the end finds nothing.
  for (qsizetype i = arrivals.size() - 1; i >= from && i >= 0; --i) {
    if (arrivals[i].command.contains(text)) return arrivals[i].atMs;
  }
  return std::nullopt;
}

}  // namespace testsupport
