/*
 * Tells from the status of a run's rows which commands went out, and from that whether none did.
 */
#include "core/runner/run_writes.h"

namespace run_writes {

bool rowWritten(const CommandRunResult& result, qsizetype i) {
  if (i < 0 || i >= result.items.size()) return false;
  switch (result.items.at(i).status) {
    case CommandStatus::success:
    case CommandStatus::timeout:
    case CommandStatus::running: return true;
    case CommandStatus::failed:
      // A recorded reply end shows that the device answered; an index the list does not have reads
      // as none, thus not written.
      return result.replyEnds.value(i, ReplyGroups::EndRule::none) != ReplyGroups::EndRule::none;
    case CommandStatus::pending: return false;
  }
  return false;
}

bool wroteNothing(const CommandRunResult& result) {
  if (!result.started) return true;
  for (qsizetype i = 0; i < result.items.size(); ++i) {
    if (rowWritten(result, i)) return false;
  }
  return true;
}

}  // namespace run_writes
