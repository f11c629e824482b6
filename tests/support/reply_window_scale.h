#pragma once
#include "core/util/reply_window.h"

namespace testsupport {

// The reply windows at scale for this scope, then as they were: for a case whose device answers at once or never,
// which otherwise waits out whole windows; a device late within the window needs them at 1.0.
class ReplyWindowScale {
 public:
  explicit ReplyWindowScale(double scale) : m_previous(reply_window::scale()) { reply_window::setScale(scale); }
  ~ReplyWindowScale() { reply_window::setScale(m_previous); }
  ReplyWindowScale(const ReplyWindowScale&) = delete;
  ReplyWindowScale& operator=(const ReplyWindowScale&) = delete;

 private:
  const double m_previous;
};

}  // namespace testsupport
