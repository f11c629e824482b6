/*
 * Builds the form for one quick command and ties it to a state object that holds the values and
 * does the saving. Edits flow from the fields into m_state, and its changed signal runs refresh,
 * which sets what is visible and enabled. The save button starts saveCommand as a detached
 * coroutine, and a successful save accepts the dialog. The static show function owns the dialog's
 * life from creation to deletion.
 */
#include "ui/debug/quick_command_editor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/app/detached_task.h"
#include "ui/debug/command_widgets.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

namespace {}  // namespace

QuickCommandEditorDialog::QuickCommandEditorDialog(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                                   std::optional<CommandConfig> command, std::optional<int> index,
                                                   QWidget* context)
    : CommandDialogFrame(context, kWidth), m_root(root), m_state(store, root, ui, std::move(command), index) {
  setObjectName(QStringLiteral("quickCommandEditorDialog"));
  // Lets the frame ask whether a save is running; the state is read at the time of the call, not
  // now.
  setBusyCheck([this] { return m_state.isBusy(); });
  QVBoxLayout* column = content();
  QLabel* title = TextStyle::dialogTitle().label(
      rootText(m_root, m_state.isEditMode() ? "gui_editQuickCommand" : "gui_newQuickCommand"), box(),
      command_widgets::kPlain);
  title->setObjectName(QStringLiteral("dialogTitle"));
  column->addWidget(title);
  column->addSpacing(8);

  column->addWidget(TextStyle::fieldName().label(rootText(m_root, "gui_commandName"), box(), command_widgets::kPlain));
  m_nameField = command_widgets::field(rootText(m_root, "gui_pleaseEnterCommandName"), box());
  m_nameField->setObjectName(QStringLiteral("nameField"));
  // The fields are filled before their signals are connected below, so the starting values are not
  // sent back to the state as edits.
  m_nameField->setText(m_state.name());
  column->addWidget(m_nameField);
  column->addSpacing(8);
  column->addWidget(
      TextStyle::fieldName().label(rootText(m_root, "gui_commandContent"), box(), command_widgets::kPlain));
  m_contentField = command_widgets::field(rootText(m_root, "gui_pleaseEnterCommandContent"), box());
  m_contentField->setObjectName(QStringLiteral("contentField"));
  m_contentField->setText(m_state.content());
  column->addWidget(m_contentField);
  column->addSpacing(8);

  // The link, the label and the field are all created here whatever the command holds. refresh
  // shows either the link or the label with its field.
  CommonButton::Options link =
      command_widgets::linkButton(QStringLiteral("+ ") + rootText(m_root, "gui_addDescription"));
  link.onPressed = [this] { m_state.showDescription(); };
  m_addDescription = new CommonButton(link, box());
  m_addDescription->setObjectName(QStringLiteral("addDescriptionLink"));
  column->addWidget(m_addDescription, 0, Qt::AlignLeft);
  m_descriptionLabel =
      TextStyle::fieldName().label(rootText(m_root, "gui_description"), box(), command_widgets::kPlain);
  column->addWidget(m_descriptionLabel);
  m_descriptionField = new QPlainTextEdit(box());
  m_descriptionField->setObjectName(QStringLiteral("descriptionField"));
  m_descriptionField->setPlaceholderText(rootText(m_root, "gui_pleaseEnterDescription"));
  m_descriptionField->setFixedHeight(70);
  m_descriptionField->setFont(kitFont(14));
  m_descriptionField->setStyleSheet(
      QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 4px;"
                     " background: white; color: %2; }")
          .arg(kit_palette::css(kit_palette::outline), kit_palette::css(kit_palette::text)));
  m_descriptionField->setPlainText(m_state.description());
  column->addWidget(m_descriptionField);
  column->addSpacing(20);
  connect(m_nameField, &QLineEdit::textChanged, &m_state, &QuickCommandEditorDialogState::setName);
  connect(m_contentField, &QLineEdit::textChanged, &m_state, &QuickCommandEditorDialogState::setContent);
  // QPlainTextEdit::textChanged carries no text, unlike the QLineEdit signal, so the lambda reads
  // the field itself.
  connect(m_descriptionField, &QPlainTextEdit::textChanged, this,
          [this] { m_state.setDescription(m_descriptionField->toPlainText()); });

  QHBoxLayout* buttons = addButtonRow();
  CommonButton::Options save = CommonButton::primary(rootText(m_root, "gui_save"));
  save.onPressed = [this] { detachTask(this, "QuickCommandEditorDialog::saveCommand", saveCommand()); };
  m_save = addButton(buttons, save, QStringLiteral("saveButton"));
  m_cancel = addCancelButton(buttons, rootText(m_root, QStringLiteral("gui_cancel")));

  connect(&m_state, &QuickCommandEditorDialogState::changed, this, &QuickCommandEditorDialog::refresh);
  // Needed once by hand: no changed signal has reached the dialog yet, and until this runs the
  // link and the description field would both count as visible.
  refresh();
  m_nameField->setFocus();
}

QCoro::Task<void> QuickCommandEditorDialog::show(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                                 std::optional<CommandConfig> command, std::optional<int> index,
                                                 QWidget* context) {
  // The dialog may be destroyed along with its parent while the coroutine waits. The QPointer then
  // turns null and the deletion is skipped. Callers get no result, so they can't tell a save from
  // a cancel here.
  QPointer<QuickCommandEditorDialog> dialog =
      new QuickCommandEditorDialog(store, root, ui, std::move(command), index, context);
  co_await dialog_wait::openAndWait(dialog);
  if (dialog) dialog->deleteLater();
}

// Derives the widgets' visibility and enabled flags from the state alone, so it can run at any
// time and as often as needed. During a save both buttons are off, which prevents a second save
// from the button.
void QuickCommandEditorDialog::refresh() {
  const bool description = m_state.showsDescription();
  m_addDescription->setVisible(!description);
  m_descriptionLabel->setVisible(description);
  m_descriptionField->setVisible(description);
  const bool busy = m_state.isBusy();
  m_save->setEnabled(m_state.canSave() && !busy);
  m_cancel->setEnabled(!busy);
}

QCoro::Task<void> QuickCommandEditorDialog::saveCommand() {
  QPointer<QuickCommandEditorDialog> self(this);
  const bool saved = co_await m_state.save();
  // The order of the tests matters: isVisible() is a call on this object, which may have been
  // destroyed during the wait, so self comes first. The visibility test keeps a dialog that was
  // closed meanwhile from being accepted. After a failed save it stays open.
  if (self && saved && isVisible()) accept();
}
