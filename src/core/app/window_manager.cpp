/*
 * Finds this process's window through the current CoreUi, null without one.
 */
#include "core/app/window_manager.h"

#include "core/app/core_ui.h"

WindowManager* WindowManager::instance() {
  CoreUi* ui = CoreUi::current();
  return ui ? ui->windowManager() : nullptr;
}
