/*
 * Holds the editor's field texts and writes them to the store as one command. The setters only
 * change the fields and signal a redraw; nothing reaches the store until save(). That runs as a
 * coroutine, with the busy flag blocking a second save while the first one waits.
 */
#include "core/debug/quick_command_editor_dialog_state.h"

#include <QPointer>

#include "core/api/root_text.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"

QuickCommandEditorDialogState::QuickCommandEditorDialogState(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                                             std::optional<CommandConfig> command,
                                                             std::optional<int> index, QObject* parent)
    : QObject(parent), m_store(store), m_root(root), m_ui(ui), m_command(std::move(command)), m_index(index) {
  // Both command and index are needed: a command without an index leaves the fields blank and is
  // saved as a new one.
  if (isEditMode()) {
    m_name = m_command->name;
    m_content = m_command->command;
    m_description = m_command->description.value_or(QString());
  }
}

void QuickCommandEditorDialogState::setName(const QString& text) {
  m_name = text;
  emit changed();
}

void QuickCommandEditorDialogState::setContent(const QString& text) {
  m_content = text;
  emit changed();
}

void QuickCommandEditorDialogState::setDescription(const QString& text) {
  m_description = text;
  emit changed();
}

bool QuickCommandEditorDialogState::showsDescription() const {
  return m_showDescription || (m_command && m_command->description);
}

void QuickCommandEditorDialogState::showDescription() {
  m_showDescription = true;
  emit changed();
}

QCoro::Task<bool> QuickCommandEditorDialogState::save() {
  if (m_busy || !canSave()) co_return false;
  CommandConfig command;
  command.name = m_name;
  command.command = m_content;
  // An emptied description stays unset instead of being stored as an empty string.
  if (!m_description.isEmpty()) command.description = m_description;
  command.isConfigCommand = false;
  command.isNeedResponse = true;
  // Copied to locals because this object may be destroyed while the store call is awaited.
  ConfigManager& store = m_store;
  AppRoot* root = m_root;
  CoreUi* ui = m_ui;
  const bool edit = isEditMode();
  QPointer<QuickCommandEditorDialogState> self(this);
  m_busy = true;
  emit changed();
  QString error;
  if (edit) {
    error = co_await store.updateQuickCommand(*m_index, std::move(command));
  } else {
    // Only an added command gets a unique name; an edit keeps the name as typed.
    command.name = store.generateUniqueCommandName4Quick(command.name);
    error = co_await store.addQuickCommand(std::move(command));
  }
  // With the dialog gone the caller still gets the result, but no toast is shown. From the signal
  // below onwards only locals are used.
  if (!self) co_return error.isEmpty();
  m_busy = false;
  emit changed();
  if (!error.isEmpty()) {
    diag(QStringLiteral("Error message ") + error);
    ToastService::showError(ui, rootText(root, error));
    co_return false;
  }
  ToastService::showSuccess(
      ui, rootText(root, edit ? QStringLiteral("gui_commandEdited") : QStringLiteral("gui_commandAdded")));
  co_return true;
}
