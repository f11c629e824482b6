/*
 * Keeps one process-wide CoreUi pointer without owning it; install returns the previous one for
 * putting back.
 */
#include "core/app/core_ui.h"

namespace {
CoreUi*& currentUiRef() {
  static CoreUi* ui = nullptr;
  return ui;
}
}  // namespace

CoreUi* CoreUi::current() { return currentUiRef(); }

CoreUi* CoreUi::install(CoreUi* ui) {
  CoreUi* previous = currentUiRef();
  currentUiRef() = ui;
  return previous;
}
