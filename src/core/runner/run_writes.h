#pragma once
#include "core/runner/command_run.h"

// What a run's rows show of the commands it wrote to the device.
namespace run_writes {

// Whether the run's row i went out on the link: it got an answer (a value, the device's refusal, a reply the judge
// rejected), its window passed without one, a command without reply was judged over its window, or it was in flight
// when the run ended. A row never reached, one whose write failed, one without a command, or one stopped or cut off
// by a lost link before any reply is taken as not written.
bool rowWritten(const CommandRunResult& result, qsizetype i);
// Not one command of the run went out: refused before its start, the link never taken, retired before its first
// write, or every write failed. The device was told nothing.
bool wroteNothing(const CommandRunResult& result);

}  // namespace run_writes
