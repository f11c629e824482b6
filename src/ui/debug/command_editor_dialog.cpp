/*
 * Builds a form for one command on top of the dialog frame and keeps its data in m_state. Edits in
 * the two fields flow into m_state, whose changed signal brings the buttons up to date through
 * refresh(). Save and delete run as coroutines on m_state and close the dialog when they report
 * success. Callers use show(), which waits for the close and hands back the list change that
 * m_state recorded.
 */
#include "ui/debug/command_editor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "core/api/root_text.h"
#include "core/app/detached_task.h"
#include "ui/debug/command_widgets.h"
#include "ui/debug/tinted_icon_button.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/text_style.h"

CommandEditorDialog::CommandEditorDialog(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                         CommandEditorDialogState::Options options, QWidget* context)
    : CommandDialogFrame(context, kWidth), m_root(root), m_state(store, root, ui, std::move(options)) {
  setObjectName(QStringLiteral("commandEditorDialog"));
  // While m_state is busy, reject() refuses, so neither Escape nor a press outside ends the dialog
  // during a save or delete.
  setBusyCheck([this] { return m_state.isBusy(); });
  QVBoxLayout* column = content();

  auto* top = new QHBoxLayout;
  QLabel* title = TextStyle::dialogTitle().label(m_state.options().title, box(), command_widgets::kPlain);
  title->setObjectName(QStringLiteral("dialogTitle"));
  top->addWidget(title);
  top->addStretch(1);
  TintedIconButton* close = command_widgets::closeButton(box());
  connect(close, &QAbstractButton::clicked, this, &CommandEditorDialog::reject);
  top->addWidget(close);
  column->addLayout(top);
  column->addSpacing(8);

  const QString hint = rootText(m_root, QStringLiteral("gui_pleaseInput"));
  column->addWidget(TextStyle::fieldName().label(rootText(m_root, QStringLiteral("gui_commandName")), box(),
                                                 command_widgets::kPlain));
  m_nameField = command_widgets::field(hint, box());
  m_nameField->setObjectName(QStringLiteral("nameField"));
  m_nameField->setText(m_state.name());
  column->addWidget(m_nameField);
  column->addSpacing(8);
  column->addWidget(TextStyle::fieldName().label(rootText(m_root, QStringLiteral("gui_commandContent")), box(),
                                                 command_widgets::kPlain));
  m_commandField = command_widgets::field(hint, box());
  m_commandField->setObjectName(QStringLiteral("commandField"));
  m_commandField->setText(m_state.commandText());
  column->addWidget(m_commandField);
  column->addSpacing(20);
  // Connected after the fields got their first text, so filling them does not call the setters as
  // if the user had typed.
  connect(m_nameField, &QLineEdit::textChanged, &m_state, &CommandEditorDialogState::setName);
  connect(m_commandField, &QLineEdit::textChanged, &m_state, &CommandEditorDialogState::setCommandText);

  QHBoxLayout* buttons = addButtonRow();
  CommonButton::Options save = CommonButton::primary(rootText(m_root, QStringLiteral("gui_confirmSave")));
  // A button callback cannot await, so the coroutine is handed to detachTask. The delete button
  // does the same.
  save.onPressed = [this] { detachTask(this, "CommandEditorDialog::saveCommand", saveCommand()); };
  m_save = addButton(buttons, save, QStringLiteral("saveButton"));
  if (m_state.isEditMode()) {
    CommonButton::Options remove = CommonButton::danger(rootText(m_root, QStringLiteral("gui_delete")));
    remove.onPressed = [this] { detachTask(this, "CommandEditorDialog::deleteCommand", deleteCommand()); };
    m_delete = addButton(buttons, remove, QStringLiteral("deleteButton"));
  }
  m_cancel = addCancelButton(buttons, rootText(m_root, QStringLiteral("gui_cancel")));

  connect(&m_state, &CommandEditorDialogState::changed, this, &CommandEditorDialog::refresh);
  // Runs once by hand to set the first button states. It must follow the making of the buttons, as
  // m_save and m_cancel have no value before.
  refresh();
  m_nameField->setFocus();
}

QCoro::Task<ListChange> CommandEditorDialog::show(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                                  CommandEditorDialogState::Options options, QWidget* context) {
  // The dialog is a child of context's window and may be destroyed with it during the wait. The
  // QPointer is then null and the caller gets a default ListChange.
  QPointer<CommandEditorDialog> dialog = new CommandEditorDialog(store, root, ui, std::move(options), context);
  co_await dialog_wait::openAndWait(dialog);
  if (!dialog) co_return ListChange{};
  // The change is copied out before the dialog, which owns m_state, is given up for deletion.
  const ListChange change = dialog->m_state.change();
  dialog->deleteLater();
  co_return change;
}

void CommandEditorDialog::refresh() {
  const bool busy = m_state.isBusy();
  m_save->setEnabled(m_state.canSave() && !busy);
  if (m_delete) m_delete->setEnabled(!busy);
  m_cancel->setEnabled(!busy);
}

// The await may outlast the dialog, so self is tested first and isVisible() is reached only while
// the object still exists. A failed save leaves the dialog open with the input in place, and one
// that is already hidden is not accepted again.
QCoro::Task<void> CommandEditorDialog::saveCommand() {
  QPointer<CommandEditorDialog> self(this);
  const bool done = co_await m_state.save();
  if (self && done && isVisible()) accept();
}

QCoro::Task<void> CommandEditorDialog::deleteCommand() {
  QPointer<CommandEditorDialog> self(this);
  const bool done = co_await m_state.deleteCommand();
  if (self && done && isVisible()) accept();
}
