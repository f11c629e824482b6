/*
 * Builds a form that saves a command under a name, with a description field that stays hidden
 * until its link is pressed. The fields are read only when save runs; it hands them to the
 * DebugPageState, which does the saving, and closes the dialog if that succeeded. m_busy spans the
 * wait: it blocks a second save and answers the frame's busy check. The static show makes the
 * dialog, waits for it to close and then deletes it.
 */
#include "ui/debug/save_as_quick_command_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/debug/debug_page_state.h"
#include "ui/debug/command_widgets.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

namespace {}  // namespace

// The state is held by reference and not owned, and its root supplies the texts, so it must be
// alive while the dialog is built and when a save starts.
SaveAsQuickCommandDialog::SaveAsQuickCommandDialog(DebugPageState& state, const QString& command, QWidget* context)
    : CommandDialogFrame(context, kWidth), m_state(state) {
  setObjectName(QStringLiteral("saveAsQuickCommandDialog"));
  setBusyCheck([this] { return m_busy; });
  QVBoxLayout* column = content();
  column->addWidget(TextStyle::dialogTitle().label(rootText(m_state.root(), "gui_saveAsQuickCommand"), box(),
                                                   command_widgets::kPlain));
  column->addSpacing(8);
  column->addWidget(
      TextStyle::fieldName().label(rootText(m_state.root(), "gui_commandName"), box(), command_widgets::kPlain));
  m_name = command_widgets::field(rootText(m_state.root(), "gui_pleaseEnterCommandName"), box());
  m_name->setObjectName(QStringLiteral("nameField"));
  column->addWidget(m_name);
  column->addSpacing(8);
  column->addWidget(
      TextStyle::fieldName().label(rootText(m_state.root(), "gui_commandContent"), box(), command_widgets::kPlain));
  m_content = command_widgets::field(QStringLiteral("STATUS#"), box());
  m_content->setObjectName(QStringLiteral("contentField"));
  // The command is only a starting value: the user may edit it, and save reads the field, not this
  // argument.
  m_content->setText(command);
  column->addWidget(m_content);
  column->addSpacing(8);

  CommonButton::Options link =
      command_widgets::linkButton(QStringLiteral("+ ") + rootText(m_state.root(), "gui_addDescription"));
  // This works one way: the link goes away and nothing hides the field again, so from then on a
  // description is part of each save.
  link.onPressed = [this] {
    diag(QStringLiteral("click show descriptionInput "));
    m_addDescription->hide();
    m_descriptionLabel->show();
    m_description->show();
  };
  m_addDescription = new CommonButton(link, box());
  m_addDescription->setObjectName(QStringLiteral("addDescriptionLink"));
  column->addWidget(m_addDescription, 0, Qt::AlignLeft);
  m_descriptionLabel =
      TextStyle::fieldName().label(rootText(m_state.root(), "gui_description"), box(), command_widgets::kPlain);
  m_descriptionLabel->hide();
  column->addWidget(m_descriptionLabel);
  m_description = new QPlainTextEdit(box());
  m_description->setObjectName(QStringLiteral("descriptionField"));
  m_description->setPlaceholderText(rootText(m_state.root(), "gui_pleaseEnterDescription"));
  m_description->setFixedHeight(70);
  m_description->setFont(kitFont(14));
  m_description->hide();
  column->addWidget(m_description);
  column->addSpacing(20);

  QHBoxLayout* buttons = addButtonRow();
  CommonButton::Options save = CommonButton::primary(rootText(m_state.root(), "gui_confirmSave"));
  // The local options variable hides the method of the same name, hence this->save().
  save.onPressed = [this] { detachTask(this, "SaveAsQuickCommandDialog::save", this->save()); };
  m_save = addButton(buttons, save, QStringLiteral("saveButton"));
  addCancelButton(buttons, rootText(m_state.root(), QStringLiteral("gui_cancel")));
  m_name->setFocus();
}

// The command is taken by value, so the coroutine owns its text and doesn't depend on the caller's
// string.
QCoro::Task<void> SaveAsQuickCommandDialog::show(DebugPageState& state, QString command, QWidget* context) {
  QPointer<SaveAsQuickCommandDialog> dialog = new SaveAsQuickCommandDialog(state, command, context);
  co_await dialog_wait::openAndWait(dialog);
  if (dialog) dialog->deleteLater();
}

QCoro::Task<void> SaveAsQuickCommandDialog::save() {
  // The save button isn't disabled during a save, so a further press ends here without effect.
  if (m_busy) co_return;
  QPointer<SaveAsQuickCommandDialog> self(this);
  QPointer<DebugPageState> state(&m_state);
  // No value means that the description was never asked for; once the link was pressed, even an
  // empty field is passed as an empty text. isVisibleTo looks only at the hiding up to the box, so
  // the label counts as shown even while the dialog itself is not on screen, where isVisible would
  // be false.
  const std::optional<QString> description = m_description->isVisible() || m_descriptionLabel->isVisibleTo(box())
                                                 ? std::optional(m_description->toPlainText())
                                                 : std::nullopt;
  m_busy = true;
  const bool saved = co_await m_state.saveAsQuickCommand(m_name->text(), m_content->text(), description);
  // This test must come before m_busy is written, since the dialog may have been destroyed during
  // the wait.
  if (!self) co_return;
  m_busy = false;
  // After a failed save the dialog stays open with its fields, and m_busy is already cleared for
  // another try.
  if (saved && state) accept();
}
