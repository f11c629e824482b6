#pragma once
#include <qcoro/qcorotask.h>

namespace clock_source {

// Waits specifiedMs, scaled like the other named durations (scaledMs), on a DeadlineTimer: never shorter than asked,
// since devices and technicians count on these pauses, and not a millisecond late the way a coarse timer wakes.
// It always resumes from the event loop, also for 0 or less.
QCoro::Task<void> pause(int specifiedMs);

}  // namespace clock_source
