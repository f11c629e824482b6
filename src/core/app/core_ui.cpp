#include "core/app/core_ui.h"

namespace {
CoreUi*& currentRef() {
  static CoreUi* ui = nullptr;
  return ui;
}
}  // namespace

CoreUi* CoreUi::current() { return currentRef(); }

CoreUi* CoreUi::install(CoreUi* ui) {
  CoreUi* previous = currentRef();
  currentRef() = ui;
  return previous;
}
