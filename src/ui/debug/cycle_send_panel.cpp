#include "ui/debug/cycle_send_panel.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValidator>

#include "core/api/root_text.h"
#include "core/app/detached_task.h"
#include "core/debug/cycle_task_controller.h"
#include "core/util/clock.h"
#include "ui/debug/command_widgets.h"
#include "ui/debug/quick_command_selector_dialog.h"
#include "ui/debug/tinted_icon_button.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/kit_scroll.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/text_style.h"
#include "ui/kit/unit_input_field.h"

static void registerCycleIcons() { Q_INIT_RESOURCE(console_icons); }

namespace {

// The entry dialog of an edit (with the entry) or of a new entry, opened over the window without an event loop of
// its own: the list may be drawn anew, and the row that opened it deleted, while it is open. The result comes back
// through onDone, which must outlive its sender; nothing when the dialog is cancelled or gone.
QCoro::Task<void> askEntry(AppRoot* root, QPointer<QWidget> context, std::optional<CycleCommandItem> entry,
                           std::function<void(CycleCommandItem)> onDone) {
  if (!context) co_return;
  QPointer<cycle_send_panel::AddCycleCommandDialog> dialog = new cycle_send_panel::AddCycleCommandDialog(
      root, entry ? entry->name : QString(), entry ? entry->command : QString(),
      entry ? std::optional<int>(entry->intervalMs) : std::nullopt, context);
  co_await dialog_wait::openAndWait(dialog);
  if (!dialog) co_return;
  const std::optional<CycleCommandItem> result = dialog->result();
  dialog->deleteLater();
  if (!result || !onDone) co_return;
  onDone(entry ? entry->copyWith(result->command, result->name, result->intervalMs) : *result);
}

// Digits only, at most 7 of them, at most 9999999; an edit that breaks a rule is refused and the text stays.
class NumberFilter : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    return cycle_list::acceptsNumberText(input) ? Acceptable : Invalid;
  }
};

// The drag handle: pressing it and letting go elsewhere moves the row to the gap under the pointer.
class DragHandle : public QLabel {
 public:
  DragHandle(std::function<void(QPoint)> onDropped, QWidget* parent)
      : QLabel(parent), m_onDropped(std::move(onDropped)) {
    setPixmap(QIcon(QStringLiteral(":/console/drag_handle.svg")).pixmap(16, 16));
    setFixedSize(16, 16);
    setCursor(Qt::OpenHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    setCursor(Qt::ClosedHandCursor);
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    setCursor(Qt::OpenHandCursor);
    if (m_onDropped) m_onDropped(event->globalPosition().toPoint());
  }

 private:
  std::function<void(QPoint)> m_onDropped;
};
}  // namespace

namespace cycle_send_panel {

CommandListItem::CommandListItem(AppRoot* root, const CycleCommandItem& item, int index, bool isLast,
                                 Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_root(root), m_item(item), m_index(index), m_isLast(isLast), m_callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("cycleRow"));
  setFixedHeight(44);
  setToolTip(item.command);
  setToolTipDuration(-1);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(8);
  m_handle = new DragHandle(m_callbacks.onDropped, this);
  row->addWidget(m_handle);
  OverflowText::Options name;
  name.text = item.name;
  name.style = TextStyle::of(14, QFont::Normal, kit_palette::text);
  m_name = new OverflowText(name, this);
  row->addWidget(m_name, 1);
  m_delay = new QLineEdit(QString::number(item.intervalMs), this);
  m_delay->setObjectName(QStringLiteral("delayBox"));
  m_delay->setFixedWidth(80);
  m_delay->setAlignment(Qt::AlignCenter);
  m_delay->setPlaceholderText(rootText(m_root, "gui_pleaseInput"));
  m_delay->setInputMethodHints(Qt::ImhDigitsOnly);
  m_delay->setValidator(new NumberFilter(m_delay));
  m_delay->setFrame(false);
  row->addWidget(m_delay);
  m_delete = new TintedIconButton(QStringLiteral(":/console/delete.svg"), 16, kit_palette::icon, this);
  m_delete->setObjectName(QStringLiteral("deleteButton"));
  m_delete->setFixedSize(16, 16);
  m_delete->setVisible(false);
  auto* deleteSlot = new QWidget(this);
  deleteSlot->setFixedSize(16, 16);
  auto* deleteLayout = new QHBoxLayout(deleteSlot);
  deleteLayout->setContentsMargins(0, 0, 0, 0);
  deleteLayout->addWidget(m_delete);
  m_delete->setParent(deleteSlot);
  row->addWidget(deleteSlot);
  connect(m_delete, &QAbstractButton::clicked, this, [this] {
    if (m_callbacks.onDelete) m_callbacks.onDelete();
  });
  connect(m_delay, &QLineEdit::textChanged, this, [this](const QString& value) {
    const std::optional<int> interval = cycle_list::parseWholeNumber(value);
    if (!interval || *interval == m_item.intervalMs) return;
    if (m_callbacks.onIntervalChanged) m_callbacks.onIntervalChanged(*interval);
  });
}

void CommandListItem::setItem(const CycleCommandItem& item) {
  const bool delayChanged = item.intervalMs != m_item.intervalMs;
  m_item = item;
  setToolTip(item.command);
  OverflowText::Options name = m_name->options();
  name.text = item.name;
  m_name->setOptions(name);
  const QString shown = QString::number(item.intervalMs);
  if (delayChanged && m_delay->text() != shown) {
    const QSignalBlocker quiet(m_delay);
    m_delay->setText(shown);
    m_delay->setCursorPosition(static_cast<int>(shown.size()));
  }
}

void CommandListItem::setHovered(bool hovered) {
  if (hovered == m_hovered) return;
  m_hovered = hovered;
  m_delete->setVisible(hovered);
  m_delay->setFrame(hovered);
  update();
}

void CommandListItem::enterEvent(QEnterEvent*) { setHovered(true); }
void CommandListItem::leaveEvent(QEvent*) { setHovered(false); }

void CommandListItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  detachTask(this, "CommandListItem::edit", askEntry(m_root, this, m_item, m_callbacks.onEdit));
}

void CommandListItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_hovered ? kit_palette::surface : kit_palette::ground);
  painter.setPen(kit_palette::border);
  painter.drawLine(0, 0, width(), 0);
  if (m_isLast) painter.drawLine(0, height() - 1, width(), height() - 1);
}

AddCycleCommandDialog::AddCycleCommandDialog(AppRoot* root, const QString& name, const QString& command,
                                             std::optional<int> intervalMs, QWidget* parent)
    : CommandDialogFrame(parent, kWidth), m_root(root), m_delayText(QString::number(intervalMs.value_or(1000))) {
  setObjectName(QStringLiteral("addCycleCommandDialog"));
  QVBoxLayout* column = content();
  // An entry always has a name: none given means a new one.
  const char* title = name.isEmpty() ? "gui_addCycleCommand" : "gui_editCycleCommand";
  m_title = TextStyle::dialogTitle().label(rootText(m_root, title), box(), command_widgets::kPlain);
  column->addWidget(m_title);
  column->addSpacing(8);
  column->addWidget(TextStyle::fieldName().label(rootText(m_root, "gui_commandName"), box(), command_widgets::kPlain));
  m_name = command_widgets::field(rootText(m_root, "gui_pleaseInput"), box());
  m_name->setObjectName(QStringLiteral("entryName"));
  m_name->setText(name);
  column->addWidget(m_name);
  column->addSpacing(8);
  column->addWidget(
      TextStyle::fieldName().label(rootText(m_root, "gui_commandContent"), box(), command_widgets::kPlain));
  m_command = command_widgets::field(rootText(m_root, "gui_pleaseEnterCommandContent"), box());
  m_command->setObjectName(QStringLiteral("entryCommand"));
  m_command->setText(command);
  column->addWidget(m_command);
  column->addSpacing(20);
  QHBoxLayout* buttons = addButtonRow();
  CommonButton::Options ok = CommonButton::primary(rootText(m_root, "gui_confirm"));
  ok.onPressed = [this] { confirm(); };
  m_confirm = addButton(buttons, ok, QStringLiteral("confirmButton"));
  addCancelButton(buttons, rootText(m_root, QStringLiteral("gui_cancel")));
  const auto follow = [this] { m_confirm->setEnabled(!m_name->text().isEmpty() && !m_command->text().isEmpty()); };
  connect(m_name, &QLineEdit::textChanged, this, follow);
  connect(m_command, &QLineEdit::textChanged, this, follow);
  follow();
  m_name->setFocus();
}

void AddCycleCommandDialog::confirm() {
  std::optional<CycleCommandItem> entry =
      cycle_list::confirmEntry(m_name->text(), m_command->text(), m_delayText, clock_source::nowMs());
  if (!entry) return;
  m_result = std::move(entry);
  accept();
}

}  // namespace cycle_send_panel

using cycle_send_panel::CommandListItem;

CycleSendPanel::CycleSendPanel(CycleTaskController& controller, ConfigManager& store, AppRoot* root, CoreUi* ui,
                               QWidget* parent)
    : QWidget(parent),
      m_controller(&controller),
      m_store(store),
      m_root(root),
      m_ui(ui),
      m_items(controller.commandItems()) {
  registerCycleIcons();
  setObjectName(QStringLiteral("cycleSendPanel"));
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 10, 16, 10);
  auto* title = new QLabel(rootText(m_root, "gui_cycleSend"), header);
  title->setFont(kitFont(16, QFont::Bold));
  headerRow->addWidget(title);
  headerRow->addStretch(1);
  m_execute = new CommonButton(CommonButton::primary(rootText(m_root, "gui_execute")), header);
  m_execute->setObjectName(QStringLiteral("cycleExecute"));
  m_execute->setFixedHeight(32);
  headerRow->addWidget(m_execute);
  column->addWidget(header);

  m_progress = new QWidget(this);
  auto* progress = new QVBoxLayout(m_progress);
  progress->setContentsMargins(16, 4, 16, 8);
  progress->setSpacing(6);
  m_progressLabel = new QLabel(m_progress);
  m_progressLabel->setObjectName(QStringLiteral("cycleProgress"));
  m_progressLabel->setFont(kitFont(13));
  progress->addWidget(m_progressLabel);
  m_progressBar = new QProgressBar(m_progress);
  m_progressBar->setRange(0, 1000);
  m_progressBar->setTextVisible(false);
  m_progressBar->setFixedHeight(6);
  progress->addWidget(m_progressBar);
  column->addWidget(m_progress);

  auto* countBox = new QWidget(this);
  auto* count = new QVBoxLayout(countBox);
  count->setContentsMargins(16, 4, 16, 8);
  count->setSpacing(6);
  count->addWidget(new QLabel(rootText(m_root, "gui_cycleCount"), countBox));
  m_count = new UnitInputField({.unit = rootText(m_root, "gui_times"),
                                .hint = rootText(m_root, "gui_pleaseInput"),
                                .numeric = true,
                                .look = UnitInputField::Look::surface},
                               countBox);
  m_count->edit()->setObjectName(QStringLiteral("cycleCount"));
  m_count->edit()->setValidator(new NumberFilter(m_count->edit()));
  m_count->edit()->setText(QString::number(controller.cycleCount()));
  count->addWidget(m_count);
  column->addWidget(countBox);

  m_listHeader = new QWidget(this);
  auto* listHeader = new QHBoxLayout(m_listHeader);
  listHeader->setContentsMargins(16, 4, 16, 4);
  auto* nameTitle = new QLabel(rootText(m_root, "gui_commandName"), m_listHeader);
  nameTitle->setFont(kitFont(12));
  listHeader->addWidget(nameTitle);
  listHeader->addStretch(1);
  auto* delayTitle = new QLabel(rootText(m_root, "gui_delayAfterSend"), m_listHeader);
  delayTitle->setFont(kitFont(12));
  listHeader->addWidget(delayTitle);
  column->addWidget(m_listHeader);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(kitThinScrollBarStyle());
  m_listBody = new QWidget;
  m_listLayout = new QVBoxLayout(m_listBody);
  m_listLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout->setSpacing(0);
  CommonButton::Options add = CommonButton::toolbar(rootText(m_root, "gui_addCommand"));
  add.menuItems = QList<CommonButtonMenuEntry>{{rootText(m_root, "gui_customCommand"), 1},
                                               {rootText(m_root, "gui_addFromQuickCommands"), 2}};
  add.onMenuItemSelected = [this](const QVariant& value) {
    if (value.toInt() == 1) addFromDialog();
    if (value.toInt() == 2) addFromQuickCommands();
  };
  m_add = new CommonButton(add, m_listBody);
  m_add->setObjectName(QStringLiteral("add_command_btn"));
  m_listLayout->addWidget(m_add, 0, Qt::AlignLeft);
  m_listLayout->addStretch(1);
  scroll->setWidget(m_listBody);
  column->addWidget(scroll, 1);

  connect(&controller, &CycleTaskController::changed, this, &CycleSendPanel::refresh);
  rebuildRows();
  refresh();
}

QLineEdit* CycleSendPanel::countField() const { return m_count->edit(); }

void CycleSendPanel::_onStartPressed() {
  if (!m_controller) return;
  if (const std::optional<int> count = cycle_list::parseWholeNumber(m_count->edit()->text()); count && *count > 0) {
    m_controller->setCycleCount(*count);
  }
  if (m_controller->canStart() && !m_controller->canStart()()) return;
  detachTask(m_controller, "CycleTaskController::start", m_controller->start());
  refresh();
}

void CycleSendPanel::_onStopPressed() {
  if (m_controller) m_controller->stop();
  refresh();
}

void CycleSendPanel::refresh() {
  if (!m_controller) return;
  const bool running = m_controller->isRunning();
  CommonButton::Options options = running ? CommonButton::danger(rootText(m_root, "gui_end"))
                                          : CommonButton::primary(rootText(m_root, "gui_execute"));
  options.onPressed = [this, running] { running ? _onStopPressed() : _onStartPressed(); };
  m_execute->setOptions(options);
  m_progress->setVisible(running);
  m_progressLabel->setText(rootText(m_root, "gui_currentExecutionSent") +
                           QString::number(m_controller->currentCycle()) + QStringLiteral("/") +
                           QString::number(m_controller->cycleCount()) + rootText(m_root, "gui_times"));
  m_progressBar->setValue(static_cast<int>(m_controller->progress() * 1000));
  m_count->setEnabled(!running);
}

void CycleSendPanel::rebuildRows() {
  // Rows go later: a row's own callback (delete, drop) may have started this.
  for (CommandListItem* row : std::as_const(m_rows)) {
    m_listLayout->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  m_rows.clear();
  for (int i = 0; i < m_items.size(); ++i) {
    CommandListItem::Callbacks callbacks;
    callbacks.onDelete = [this, i] { deleteEntry(i); };
    // The dialog of an edit may outlive this row and this panel: the entry is found again by its id.
    callbacks.onEdit = [self = QPointer<CycleSendPanel>(this)](CycleCommandItem item) {
      if (self) self->replaceEntry(std::move(item));
    };
    callbacks.onIntervalChanged = [this, i](int interval) {
      if (i >= m_items.size()) return;
      m_items[i] = m_items[i].copyWith(std::nullopt, std::nullopt, interval);
      commit(false);
      m_rows[i]->setItem(m_items[i]);
    };
    callbacks.onDropped = [this, i](QPoint at) { dropRow(i, at); };
    auto* row = new CommandListItem(m_root, m_items[i], i, i == m_items.size() - 1, callbacks, m_listBody);
    m_listLayout->insertWidget(i, row);
    row->show();
    m_rows << row;
  }
  m_listHeader->setVisible(!m_items.isEmpty());
}

void CycleSendPanel::commit(bool rebuild) {
  if (m_controller) m_controller->setCommandItems(m_items);
  if (rebuild) rebuildRows();
}

void CycleSendPanel::appendEntry(const QString& name, const QString& command, std::optional<int> intervalMs) {
  m_items << CycleCommandItem{cycle_list::freeId(m_items, clock_source::nowMs()), command, name,
                              intervalMs.value_or(1000)};
  commit();
}

void CycleSendPanel::replaceEntry(CycleCommandItem item) {
  for (int i = 0; i < m_items.size(); ++i) {
    if (m_items[i].id != item.id) continue;
    m_items[i] = std::move(item);
    commit(false);
    m_rows[i]->setItem(m_items[i]);
    return;
  }
}

void CycleSendPanel::deleteEntry(int index) {
  if (index < 0 || index >= m_items.size()) return;
  m_items.removeAt(index);
  commit();
}

void CycleSendPanel::reorder(int from, int to) {
  if (cycle_list::reorder(m_items, from, to)) commit();
}

void CycleSendPanel::dropRow(int from, QPoint globalPos) {
  const int y = m_listBody->mapFromGlobal(globalPos).y();
  int gap = 0;
  for (CommandListItem* row : std::as_const(m_rows)) {
    if (row->geometry().center().y() < y) ++gap;
  }
  // Below the add row: refused by the reorder rule.
  if (y > m_add->geometry().bottom()) gap = static_cast<int>(m_items.size()) + 1;
  reorder(from, gap);
}

void CycleSendPanel::addFromDialog() {
  const QPointer<CycleSendPanel> self(this);
  detachTask(this, "CycleSendPanel::addFromDialog",
             askEntry(m_root, this, std::nullopt, [self](CycleCommandItem entry) {
               if (!self) return;
               entry.id = cycle_list::freeId(self->m_items, entry.id);
               self->m_items << entry;
               self->commit();
             }));
}

void CycleSendPanel::addFromQuickCommands() {
  const QPointer<CycleSendPanel> self(this);
  detachTask(this, "QuickCommandSelectorDialog::show",
             QuickCommandSelectorDialog::show(
                 m_store, m_root, m_ui,
                 [self](const CommandList& commands) {
                   if (!self) return;
                   for (const CommandConfig& command : commands) {
                     self->appendEntry(command.name, command.command);
                   }
                 },
                 this));
}

void CycleSendPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kit_palette::surface);
  painter.setPen(kit_palette::border);
  painter.drawLine(0, 0, 0, height());
}
