/*
 * Finds the running UI's file pickers, or nullptr without a UI.
 */
#include "core/app/file_pickers.h"

#include "core/app/core_ui.h"

FilePickers* FilePickers::current() {
  CoreUi* ui = CoreUi::current();
  return ui ? ui->filePickers() : nullptr;
}
