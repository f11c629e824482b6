#include "core/app/window_manager.h"

namespace {
WindowManager*& instanceRef() {
  static WindowManager* manager = nullptr;
  return manager;
}
}  // namespace

WindowManager* WindowManager::instance() { return instanceRef(); }
void WindowManager::setInstance(WindowManager* manager) { instanceRef() = manager; }
