/*
 * Finds the current window's error hook, or nullptr without a window.
 */
#include "core/api/network_error_hook.h"

#include "core/app/core_ui.h"

NetworkErrorHook* NetworkErrorHook::current() {
  CoreUi* ui = CoreUi::current();
  return ui ? ui->networkErrorHook() : nullptr;
}
