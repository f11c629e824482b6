#pragma once
#include <chrono>
#include <optional>

#include "core/link/link_callback.h"

class CommunicationManager;

// Whether a reply that no closing line ended has ended on the device's quiet: a given time without a byte of it
// after its last one. A device that seems to have gone quiet may not have: what it sent just before can still be on
// its way through the link (the port, the serial link's 50 ms gather, the chunks not yet handed to the listeners),
// and may be more of the reply (its closing "OK"). So the quiet is judged again once those bytes are in. That wait
// is bounded: a device that talks on without a pause always has bytes in the link, and its talk holds a reply open
// at most kHandOnWait beyond the quiet it reached.
class QuietEnd {
 public:
  // Two of the serial link's 50 ms gathers.
  static constexpr std::chrono::milliseconds kHandOnWait{100};
  // How often the link is looked at meanwhile.
  static constexpr std::chrono::milliseconds kHandOnStep{10};

  // The reply's last bytes came in at lastReplyBytes: nothing when it has ended (quiet has passed since, and the
  // link holds nothing that may be more of it), else when to look again. Each quiet gets its own bounded wait: once
  // more bytes of the reply came in (another lastReplyBytes), the next quiet is waited for afresh.
  std::optional<ChunkArrival> lookAgainAt(const CommunicationManager* link, ChunkArrival lastReplyBytes,
                                          std::chrono::milliseconds quiet);

 private:
  std::optional<ChunkArrival> m_quietOf;
  ChunkArrival m_handOnBound;
};
