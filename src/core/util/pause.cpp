#include "core/util/pause.h"

#include <QCoro/QCoroSignal>
#include <algorithm>
#include <chrono>
#include <memory>

#include "core/util/clock.h"
#include "core/util/deadline_timer.h"

namespace clock_source {
namespace {
// The caller goes on inside the timer's own wake-up, so the timer must outlive this frame until the loop turns.
struct DeleteLater {
  void operator()(DeadlineTimer* timer) const { timer->deleteLater(); }
};
}  // namespace

QCoro::Task<void> pause(int specifiedMs) {
  const std::unique_ptr<DeadlineTimer, DeleteLater> timer(new DeadlineTimer());
  // It fires from the event loop, never inside start(), so the wait below cannot miss it.
  timer->start(std::chrono::milliseconds(std::max(0, scaledMs(specifiedMs))));
  co_await qCoro(timer.get(), &DeadlineTimer::timeout);
}

}  // namespace clock_source
