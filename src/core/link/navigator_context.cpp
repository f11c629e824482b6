/*
 * Asks the current CoreUi for its navigator; null without a CoreUi.
 */
#include "core/link/navigator_context.h"

#include "core/app/core_ui.h"

namespace navigator_context {

QObject* current() {
  CoreUi* ui = CoreUi::current();
  return ui ? ui->navigator() : nullptr;
}

}  // namespace navigator_context
