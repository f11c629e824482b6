/*
 * Shows a dialog in which the user searches quick commands, ticks some and confirms. The widgets
 * hold no choice of their own: typing, ticking and confirming go to m_state, and its changed
 * signal leads to refresh(), which builds the rows anew and sets the header box and both buttons
 * from the state. show() is the way in: it creates the dialog, waits until it is done and then
 * deletes it.
 */
#include "ui/commands/quick_command_selector_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/commands/command_widgets.h"
#include "ui/commands/tinted_icon_button.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/overflow_text.h"

namespace {
QString text(const char* key) { return dialog_box::text(QString::fromLatin1(key)); }

// One line only, because a 40 px row with margins of 10 px above and below leaves 20 px for the
// text.
OverflowText* cell(const QString& value, const QColor& color, QWidget* parent) {
  OverflowText::Options options;
  options.text = value;
  options.style = TextStyle{kitFont(14), color};
  options.maxLines = 1;
  return new OverflowText(options, parent);
}

// Name, command and description columns in the proportion 2 : 5 : 2 after a check box column.
void addColumns(QHBoxLayout* row, QWidget* check, QWidget* name, QWidget* command, QWidget* description) {
  // The stretch factors alone share the width, so header and rows line up.
  for (QWidget* column : {name, command, description}) column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // With this column fixed, the others divide what remains: 900 px would give 200, 500 and 200.
  check->setFixedWidth(32);
  row->addWidget(check);
  row->addWidget(name, 2);
  row->addWidget(command, 5);
  row->addWidget(description, 2);
}
}  // namespace

QuickCommandSelectorDialog::QuickCommandSelectorDialog(
    QuickCommandSelectorDialogState::SelectedCallback onCommandsSelected, QWidget* context)
    : CommandDialogFrame(context, kWidth), m_state(std::move(onCommandsSelected)) {
  setObjectName(QStringLiteral("quickCommandSelectorDialog"));
  // A function rather than a value, so that the frame gets the busy flag as it is when it asks.
  setBusyCheck([this] { return m_state.isBusy(); });
  box()->setFixedHeight(kHeight);
  QVBoxLayout* column = content();
  column->setSpacing(12);

  auto* top = new QHBoxLayout;
  top->addWidget(command_widgets::label(text("gui_addCustomCommand"), 16, QFont::Bold, kit_palette::text, box()));
  top->addStretch(1);
  TintedIconButton* close = command_widgets::closeButton(box());
  connect(close, &QAbstractButton::clicked, this, &QuickCommandSelectorDialog::reject);
  top->addWidget(close);
  column->addLayout(top);

  m_search = command_widgets::searchBox(text("gui_searchCommandName"), 400, box());
  m_search->setObjectName(QStringLiteral("searchBox"));
  connect(m_search, &QLineEdit::textChanged, &m_state, &QuickCommandSelectorDialogState::setSearchText);
  column->addWidget(m_search);

  auto* header = new QWidget(box());
  header->setObjectName(QStringLiteral("headerRow"));
  header->setFixedHeight(40);
  header->setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps this background off the labels and the check box inside.
  header->setStyleSheet(QStringLiteral("#headerRow { background: #EEF0F3; border-radius: 4px; }"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 0, 12, 0);
  m_header = new QCheckBox(header);
  m_header->setObjectName(QStringLiteral("headerBox"));
  // clicked, unlike toggled, is not emitted by setChecked(), so refresh() can set the box without
  // feeding back into the state.
  connect(m_header, &QCheckBox::clicked, this, [this](bool checked) { m_state.setHeaderTicked(checked); });
  const auto title = [header](const char* key) {
    return command_widgets::label(text(key), 14, QFont::Medium, kit_palette::text, header);
  };
  addColumns(headerRow, m_header, title("gui_commandName"), title("gui_commandContent"), title("gui_description"));
  column->addWidget(header);

  auto* scroll = new QScrollArea(box());
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_rows = new QWidget;
  m_rows->setObjectName(QStringLiteral("rows"));
  m_rows->setStyleSheet(QStringLiteral("#rows { background: white; }"));
  m_rowColumn = new QVBoxLayout(m_rows);
  m_rowColumn->setContentsMargins(0, 0, 0, 0);
  m_rowColumn->setSpacing(0);
  // The scroll area takes ownership of m_rows, which was made without a parent; its layout must be
  // set before this call.
  scroll->setWidget(m_rows);
  column->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  CommonButton::Options confirm = CommonButton::primary(m_state.confirmText());
  // The local options object hides the method of the same name, hence this->. The returned task
  // can be dropped: a QCoro coroutine starts at once and runs on without it.
  confirm.onPressed = [this] { this->confirm(); };
  m_confirm = new CommonButton(confirm, box());
  m_confirm->setObjectName(QStringLiteral("confirmButton"));
  dialog_box::addFooterButton(buttons, m_confirm);
  CommonButton::Options cancel = CommonButton::neutral(text("gui_cancel"));
  cancel.onPressed = [this] { reject(); };
  m_cancel = new CommonButton(cancel, box());
  m_cancel->setObjectName(QStringLiteral("cancelButton"));
  dialog_box::addFooterButton(buttons, m_cancel);
  column->addLayout(buttons);

  connect(&m_state, &QuickCommandSelectorDialogState::changed, this, &QuickCommandSelectorDialog::refresh);
  // Must follow the creation of the row column, the header box and both buttons, all of which
  // refresh() uses.
  refresh();
  m_search->setFocus();
}

QCoro::Task<void> QuickCommandSelectorDialog::show(QuickCommandSelectorDialogState::SelectedCallback onCommandsSelected,
                                                   QWidget* context) {
  // Becomes null if the dialog is destroyed during the wait, so it is not deleted twice.
  QPointer<QuickCommandSelectorDialog> dialog = new QuickCommandSelectorDialog(std::move(onCommandsSelected), context);
  co_await dialog_wait::openAndWait(dialog);
  if (dialog) dialog->deleteLater();
}

// Null for a row out of range. A box is valid only until the next refresh().
QCheckBox* QuickCommandSelectorDialog::rowBox(int row) const { return m_rowBoxes.value(row, nullptr); }

int QuickCommandSelectorDialog::rowCount() const { return static_cast<int>(m_rowBoxes.size()); }

// Null while there are rows; set only when the list shown is empty.
QLabel* QuickCommandSelectorDialog::emptyText() const { return m_emptyText; }

void QuickCommandSelectorDialog::refresh() {
  while (QLayoutItem* item = m_rowColumn->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // The state may emit changed while a row box is still handling its click, so the old row
      // must outlive this call; hiding takes it off the screen until the event loop deletes it.
      widget->hide();
      widget->deleteLater();
    }
    // Taking an item out of a layout passes it to the caller. The stretch is an item without a
    // widget.
    delete item;
  }
  m_rowBoxes.clear();
  m_emptyText = nullptr;
  const CommandList shown = m_state.shownCommands();
  for (int i = 0; i < shown.size(); ++i) {
    const CommandConfig& command = shown.at(i);
    auto* row = new QWidget(m_rows);
    row->setObjectName(QStringLiteral("row"));
    row->setFixedHeight(40);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#row { background: %1; }")
                           .arg(i % 2 == 1 ? command_widgets::kStripe.name() : QStringLiteral("white")));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    auto* box = new QCheckBox(row);
    box->setObjectName(QStringLiteral("rowBox%1").arg(i));
    box->setChecked(m_state.isRowTicked(i));
    // i counts within the list just fetched, so whenever that list changes the rows must be
    // rebuilt, or a tick would reach another command.
    connect(box, &QCheckBox::clicked, this, [this, i](bool checked) { m_state.setRowTicked(i, checked); });
    m_rowBoxes.append(box);
    // Only a missing description becomes "--"; one that is present but empty stays blank.
    addColumns(line, box, cell(command.name, kit_palette::text, row), cell(command.command, kit_palette::text, row),
               cell(command.description.value_or(QStringLiteral("--")), command_widgets::kGrey, row));
    m_rowColumn->addWidget(row);
    // A child added to a visible parent starts hidden, and layouts skip hidden widgets; shown now,
    // it counts in the activate() below.
    row->show();
  }
  if (shown.isEmpty()) {
    const char* key = m_state.searchText().isEmpty() ? "gui_noQuickCommands" : "gui_noMatchingCommands";
    QWidget* note = command_widgets::emptyNote(text(key), m_rows);
    m_emptyText = note->findChild<QLabel*>(QStringLiteral("emptyText"));
    m_rowColumn->addWidget(note, 1);
    note->show();
  } else {
    // Takes the spare height, so that three rows fill the top 120 px instead of spreading out.
    m_rowColumn->addStretch(1);
  }
  m_rowColumn->activate();
  // A click has already flipped the box; this sets it to what the state decided.
  m_header->setChecked(m_state.isHeaderTicked());
  // Changing a copy of the current options keeps the onPressed handler.
  CommonButton::Options confirm = m_confirm->options();
  confirm.text = m_state.confirmText();
  m_confirm->setOptions(confirm);
  const bool busy = m_state.isBusy();
  m_confirm->setEnabled(!busy);
  m_cancel->setEnabled(!busy);
}

QCoro::Task<void> QuickCommandSelectorDialog::confirm() {
  QPointer<QuickCommandSelectorDialog> self(this);
  const bool done = co_await m_state.confirm();
  // The wait may have outlived the dialog, so self is tested before any member is used. A failed
  // confirm leaves the dialog open, and one hidden meanwhile is not accepted afterwards.
  if (self && done && isVisible()) accept();
}
