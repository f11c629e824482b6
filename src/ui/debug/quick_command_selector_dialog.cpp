/*
 * Shows the quick commands as a table with check boxes, a search field and a confirm button. The
 * widgets hold no data of their own: typing and ticking go into m_state, and its changed signal
 * runs refresh, which rebuilds the rows and sets the header box and buttons from it. Confirming
 * awaits the state's own confirm and closes the dialog only on success. The static show makes the
 * dialog, waits until it has closed and then disposes of it.
 */
#include "ui/debug/quick_command_selector_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/app/detached_task.h"
#include "ui/debug/command_widgets.h"
#include "ui/debug/tinted_icon_button.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/text_style.h"

namespace {
// The header and the rows pass the same stretch to addColumns, so their columns get equal
// proportions.
constexpr int kSelectorCommandStretch = 5;
}  // namespace

QuickCommandSelectorDialog::QuickCommandSelectorDialog(
    ConfigManager& store, AppRoot* root, CoreUi* ui,
    QuickCommandSelectorDialogState::SelectedCallback onCommandsSelected, QWidget* context)
    : CommandDialogFrame(context, kWidth), m_root(root), m_state(store, root, ui, std::move(onCommandsSelected)) {
  setObjectName(QStringLiteral("quickCommandSelectorDialog"));
  setBusyCheck([this] { return m_state.isBusy(); });
  box()->setFixedHeight(kHeight);
  QVBoxLayout* column = content();
  column->setSpacing(12);

  auto* top = new QHBoxLayout;
  top->addWidget(
      TextStyle::dialogTitle().label(rootText(m_root, "gui_addCustomCommand"), box(), command_widgets::kPlain));
  top->addStretch(1);
  TintedIconButton* close = command_widgets::closeButton(box());
  connect(close, &QAbstractButton::clicked, this, &QuickCommandSelectorDialog::reject);
  top->addWidget(close);
  column->addLayout(top);

  m_search = command_widgets::searchBox(rootText(m_root, "gui_searchCommandName"), 400, box());
  m_search->setObjectName(QStringLiteral("searchBox"));
  connect(m_search, &QLineEdit::textChanged, &m_state, &QuickCommandSelectorDialogState::setSearchText);
  column->addWidget(m_search);

  QWidget* header = command_widgets::tableHeader(box());
  m_header = new QCheckBox(header);
  m_header->setObjectName(QStringLiteral("headerBox"));
  m_header->setFixedWidth(32);
  // clicked comes only from the user, not from setChecked, so refresh can set this box without
  // writing back into the state.
  connect(m_header, &QCheckBox::clicked, this, [this](bool checked) { m_state.setHeaderTicked(checked); });
  const auto title = [this, header](const char* key) {
    return TextStyle::fieldName().label(rootText(m_root, key), header, command_widgets::kPlain);
  };
  command_widgets::addColumns(static_cast<QHBoxLayout*>(header->layout()), m_header, title("gui_commandName"),
                              title("gui_commandContent"), title("gui_description"), kSelectorCommandStretch, nullptr);
  column->addWidget(header);

  auto* scroll = new QScrollArea(box());
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_rows = new QWidget;
  m_rows->setObjectName(QStringLiteral("rows"));
  // The #rows selector limits the white background to this widget; a bare rule would also reach
  // its children.
  m_rows->setStyleSheet(QStringLiteral("#rows { background: white; }"));
  m_rowColumn = new QVBoxLayout(m_rows);
  m_rowColumn->setContentsMargins(0, 0, 0, 0);
  m_rowColumn->setSpacing(0);
  scroll->setWidget(m_rows);
  column->addWidget(scroll, 1);

  QHBoxLayout* buttons = addButtonRow();
  CommonButton::Options confirm = CommonButton::primary(m_state.confirmText());
  // The local options variable hides the method of the same name, hence this->confirm(). A press
  // handler can't await, so the task is detached.
  confirm.onPressed = [this] { detachTask(this, "QuickCommandSelectorDialog::confirm", this->confirm()); };
  m_confirm = addButton(buttons, confirm, QStringLiteral("confirmButton"));
  m_cancel = addCancelButton(buttons, rootText(m_root, QStringLiteral("gui_cancel")));

  connect(&m_state, &QuickCommandSelectorDialogState::changed, this, &QuickCommandSelectorDialog::refresh);
  // refresh uses the row column, the header box and both buttons, so it can run only after they
  // have been made.
  refresh();
  m_search->setFocus();
}

QCoro::Task<void> QuickCommandSelectorDialog::show(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                                   QuickCommandSelectorDialogState::SelectedCallback onCommandsSelected,
                                                   QWidget* context) {
  // The dialog can be destroyed during the wait, for instance with its parent; the QPointer is
  // then null and the deletion below is skipped.
  QPointer<QuickCommandSelectorDialog> dialog =
      new QuickCommandSelectorDialog(store, root, ui, std::move(onCommandsSelected), context);
  co_await dialog_wait::openAndWait(dialog);
  if (dialog) dialog->deleteLater();
}

// A negative row or one past the end gives nullptr.
QCheckBox* QuickCommandSelectorDialog::rowBox(int row) const { return m_rowBoxes.value(row, nullptr); }

int QuickCommandSelectorDialog::rowCount() const { return static_cast<int>(m_rowBoxes.size()); }

QLabel* QuickCommandSelectorDialog::emptyText() const { return m_emptyText; }

// Rebuilds the rows from scratch. The box pointers are dropped together with the rows they belong
// to, so rowBox never finds a box of an earlier build.
void QuickCommandSelectorDialog::refresh() {
  command_widgets::clearRows(m_rowColumn);
  m_rowBoxes.clear();
  const CommandList shown = m_state.shownCommands();
  // Ticks are matched to the shown commands by position; a missing entry counts as not ticked.
  const QList<bool> ticks = m_state.rowTicks();
  for (int i = 0; i < shown.size(); ++i) {
    const CommandConfig& command = shown.at(i);
    QWidget* row = command_widgets::tableRow(i, m_rows);
    auto* box = new QCheckBox(row);
    box->setObjectName(QStringLiteral("rowBox%1").arg(i));
    box->setFixedWidth(32);
    box->setChecked(ticks.value(i));
    // The index i is the position among the shown commands, not among all of them: with a search
    // active, row 0 is the first match.
    connect(box, &QCheckBox::clicked, this, [this, i](bool checked) { m_state.setRowTicked(i, checked); });
    m_rowBoxes.append(box);
    // A command without a description shows "--"; one whose description is present but empty shows
    // a blank cell.
    command_widgets::addColumns(
        static_cast<QHBoxLayout*>(row->layout()), box, command_widgets::cell(command.name, kit_palette::text, row),
        command_widgets::cell(command.command, kit_palette::text, row),
        command_widgets::cell(command.description.value_or(QStringLiteral("--")), kit_palette::secondaryText, row),
        kSelectorCommandStretch, nullptr);
    m_rowColumn->addWidget(row);
    row->show();
  }
  // An empty list with no search text means there are no commands at all; with a search text it
  // means that none matched.
  const char* emptyKey = m_state.searchText().isEmpty() ? "gui_noQuickCommands" : "gui_noMatchingCommands";
  // With rows present the text passed is empty, and emptyText() is then to be nullptr.
  m_emptyText = command_widgets::endRows(m_rowColumn, shown.isEmpty() ? rootText(m_root, emptyKey) : QString());
  m_header->setChecked(m_state.isHeaderTicked());
  // The current options are copied and only the text is changed, so the press handler and the look
  // of the button stay.
  CommonButton::Options confirm = m_confirm->options();
  confirm.text = m_state.confirmText();
  m_confirm->setOptions(confirm);
  // Both buttons are locked while the state is busy, which keeps a second confirm from starting by
  // a press.
  const bool busy = m_state.isBusy();
  m_confirm->setEnabled(!busy);
  m_cancel->setEnabled(!busy);
}

QCoro::Task<void> QuickCommandSelectorDialog::confirm() {
  // The dialog may be gone when the await returns, so self is tested before any member is touched.
  QPointer<QuickCommandSelectorDialog> self(this);
  const bool done = co_await m_state.confirm();
  // isVisible keeps a dialog that was closed during the wait from being accepted afterwards. If
  // done is false it stays open with its ticks.
  if (self && done && isVisible()) accept();
}
