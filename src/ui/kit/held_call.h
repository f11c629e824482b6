#pragma once

// Runs a widget's callback from a copy of it. The call may lead the page to draw its rows again at once, handing
// this very widget new callbacks: the copy keeps the running call, and all it captured, alive until it returns.
// The arguments are copies too, so none refers into the parameters the redraw replaces. (A widget the redraw
// drops goes by deleteLater, so the widget itself outlives the call.)
template <typename Callback, typename... Args>
void heldCall(const Callback& callback, Args... args) {
  if (!callback) return;
  const Callback held = callback;
  held(args...);
}
