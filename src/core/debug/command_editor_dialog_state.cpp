/*
 * Holds the editor's two text fields and turns them into one add, edit or delete. Options pick the
 * path: with onSave or onDelete set the page does the writing synchronously, otherwise the request
 * goes to ConfigManager and is awaited. During that wait m_busy turns further presses away, and a
 * QPointer tells whether the dialog survived it. What happened to the list is left in m_change for
 * the page to read.
 */
#include "core/debug/command_editor_dialog_state.h"

#include <QPointer>

#include "core/api/root_text.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"

CommandEditorDialogState::CommandEditorDialogState(ConfigManager& store, AppRoot* root, CoreUi* ui, Options options,
                                                   QObject* parent)
    : QObject(parent), m_store(store), m_root(root), m_ui(ui), m_options(std::move(options)) {
  // The command alone fills the fields, while edit mode also needs its index: a command given
  // without an index opens as a prefilled addition.
  if (m_options.command) {
    m_name = m_options.command->name;
    m_commandText = m_options.command->command;
  }
}

void CommandEditorDialogState::setName(const QString& name) {
  m_name = name;
  emit changed();
}

void CommandEditorDialogState::setCommandText(const QString& text) {
  m_commandText = text;
  emit changed();
}

CommandConfig CommandEditorDialogState::buildCommand() const {
  CommandConfig built;
  built.name = m_name;
  built.command = m_commandText;
  // The editor shows only name and text, so the other details are carried over from the edited
  // command; for a plain addition they keep CommandConfig's defaults.
  if (const std::optional<CommandConfig>& edited = m_options.command) {
    built.id = edited->id;
    built.description = edited->description;
    built.prefix = edited->prefix;
    built.suffix = edited->suffix;
    built.commandKey = edited->commandKey;
  }
  built.isConfigCommand = false;
  built.isNeedResponse = true;
  return built;
}

QCoro::Task<bool> CommandEditorDialogState::save() {
  if (m_busy || !canSave()) co_return false;
  const bool edit = isEditMode();
  const QString successKey = edit ? QStringLiteral("gui_commandEdited") : QStringLiteral("gui_commandAdded");
  CommandConfig command = buildCommand();
  // The callback reports its own failures, so a false adds no toast here and the dialog still
  // counts as done. An addition passes no index, even if the options hold one.
  if (m_options.onSave) {
    if (m_options.onSave(command, edit ? m_options.commandIndex : std::nullopt)) {
      ToastService::showSuccess(m_ui, rootText(m_root, successKey));
    }
    co_return true;
  }
  AppRoot* root = m_root;
  CoreUi* ui = m_ui;
  // The dialog may be destroyed while the store works; the pointer is then null and no member may
  // be touched after the wait.
  QPointer<CommandEditorDialogState> self(this);
  m_busy = true;
  emit changed();
  const QString error = co_await saveToStore(std::move(command));
  if (!self) co_return true;
  m_busy = false;
  // An empty string means stored; otherwise the text is logged as it is and also handed to
  // rootText as the key of the toast.
  if (error.isEmpty()) {
    ToastService::showSuccess(ui, rootText(root, successKey));
  } else {
    diag(QStringLiteral("Error message ") + error);
    ToastService::showError(ui, rootText(root, error));
  }
  emit changed();
  co_return true;
}

QCoro::Task<QString> CommandEditorDialogState::saveToStore(CommandConfig command) {
  ConfigManager& store = m_store;
  if (isEditMode()) {
    // Recorded before the wait, while the dialog surely exists; nothing after the co_await uses a
    // member.
    m_change = ListChange::replaced(*m_options.commandIndex);
    const int index = *m_options.commandIndex;
    co_return co_await store.updateCustomCommand(index, std::move(command));
  }
  // Only an addition goes through the store's unique naming; an edited command is stored under the
  // name as typed.
  command.name = store.generateUniqueCommandName4Cust(command.name);
  co_return co_await store.addCustomCommand(std::move(command));
}

QCoro::Task<bool> CommandEditorDialogState::deleteCommand() {
  if (m_busy || !isEditMode()) co_return false;
  const int index = *m_options.commandIndex;
  if (m_options.onDelete) {
    // The change is recorded only when the page confirms the write; after a false m_change stays
    // as it was, yet the dialog is done.
    if (m_options.onDelete(index)) m_change = ListChange::removed(index);
    co_return true;
  }
  QPointer<CommandEditorDialogState> self(this);
  m_busy = true;
  emit changed();
  co_await removeFromStore(m_store, m_root, m_ui, index);
  if (!self) co_return true;
  m_change = ListChange::removed(index);
  m_busy = false;
  emit changed();
  co_return true;
}

QCoro::Task<void> CommandEditorDialogState::removeFromStore(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                                            int index) {
  // A copy taken before the removal, so that the command can be recognised afterwards by more than
  // its position. An index outside the list leaves target empty, and there is then nothing to look
  // for.
  const CommandList before = *store.currentCustomCommands();
  std::optional<TrackedCommand> target;
  if (index >= 0 && index < before.size()) target = TrackedCommand{index, before.at(index)};
  co_await store.removeCustomCommand(index);
  // A refused or failed removal online leaves the command listed after the store's re-read.
  if (target && target->locateInStore(*store.currentCustomCommands(), ListChange::removed(index)) >= 0) {
    diag(QStringLiteral("Failed to delete custom instruction: ") + target->command.name +
         QStringLiteral(" is still listed"));
    ToastService::showError(ui, rootText(root, QStringLiteral("gui_deleteCustomCommandFailed")));
    co_return;
  }
  ToastService::showSuccess(ui, rootText(root, QStringLiteral("gui_commandDeleted")));
}
