/*
 * Finds the interface through the current screen; null without one.
 */
#include "core/connection/connection_ui.h"

#include "core/app/core_ui.h"

ConnectionUi* ConnectionUi::current() {
  CoreUi* ui = CoreUi::current();
  return ui ? ui->connectionUi() : nullptr;
}
