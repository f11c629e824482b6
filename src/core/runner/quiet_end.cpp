/*
 * Judges whether a pause in the device's bytes ends a reply, or gives the time to judge it again.
 */
#include "core/runner/quiet_end.h"

#include "core/link/communication_manager.h"

std::optional<ChunkArrival> QuietEnd::lookAgainAt(const CommunicationManager* link, ChunkArrival lastReplyBytes,
                                                  std::chrono::milliseconds quiet) {
  const ChunkArrival now = ChunkArrival::clock::now();
  if (now < lastReplyBytes + quiet) return lastReplyBytes + quiet;
  // The bound is set once per pause; renewing it at every look would never let the wait run out.
  if (m_quietOf != lastReplyBytes) {
    m_quietOf = lastReplyBytes;
    m_handOnBound = now + kHandOnWait;
  }
  if (!link || now >= m_handOnBound || !link->holdsReceivedBytes()) return std::nullopt;
  return std::min(m_handOnBound, now + kHandOnStep);
}
