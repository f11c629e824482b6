/*
 * Passes open and close on to the popover while it exists.
 */
#include "ui/kit/popover_controller.h"

#include "ui/kit/velk_popover.h"

void PopoverController::open() {
  if (m_popover) m_popover->openPanel();
}

void PopoverController::close() {
  if (m_popover) m_popover->closePanel();
}
