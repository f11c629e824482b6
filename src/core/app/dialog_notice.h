#pragma once
#include <QString>

// What a modal dialog says on a line of its own while it is open: the window's toasts lie under the dialog, which
// covers their corner on a laptop's screen.
struct DialogNotice {
  enum class Tone { info, error };
  Tone tone = Tone::info;
  QString text;  // "" when there is nothing to say
  bool operator==(const DialogNotice&) const = default;
};
