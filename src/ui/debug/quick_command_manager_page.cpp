/*
 * Shows one page of quick commands as a table and passes every search, paging and delete action to
 * m_state. The state's changed signal runs refresh, which rebuilds the rows and updates the pager
 * from scratch, so no row widget outlives a change. Adding and editing go through
 * QuickCommandEditorDialog, after which the page refreshes itself. The same widget works as a
 * navigator page or inside a dialog, and close finds out which of the two applies.
 */
#include "ui/debug/quick_command_manager_page.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/app/detached_task.h"
#include "ui/debug/command_dialog_frame.h"
#include "ui/debug/command_widgets.h"
#include "ui/debug/quick_command_editor_dialog.h"
#include "ui/debug/tinted_icon_button.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/page_header.h"
#include "ui/kit/text_style.h"
#include "ui/shell/navigator.h"

namespace {
// Header and rows pass the same width and stretch to addColumns, which keeps the columns in line.
// Change them for both together.
constexpr int kOperationWidth = 120;
constexpr int kCommandStretch = 4;

// The enabled flag only picks the glyph's colour; the caller must also call setEnabled. The 2 px
// bottom inset lifts the glyph a little. A fresh Options is built on each call, so the caller sets
// onPressed again.
CommonButton::Options arrow(const QString& glyph, bool enabled) {
  CommonButton::Options options = CommonButton::neutral(glyph);
  options.fontSize = 18;
  options.textColor = enabled ? kit_palette::primary : kit_palette::outline;
  options.contentInsets = QMarginsF(10, 0, 10, 2);
  return options;
}
}  // namespace

// Builds the fixed parts once; rows and pager contents come from refresh. The page keeps store as
// a reference, so the store must outlive it.
QuickCommandManagerPage::QuickCommandManagerPage(ConfigManager& store, AppRoot* root, CoreUi* ui, QWidget* parent)
    : QWidget(parent), m_store(store), m_root(root), m_ui(ui), m_state(store, root, ui) {
  setObjectName(QStringLiteral("quickCommandManagerPage"));
  command_widgets::registerAssets();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_box = new QWidget(this);
  // The box grows with the page up to this size, and the stretches around it then share the rest.
  // In a page 1600 px wide, 320 px are left over, 160 on each side.
  m_box->setMaximumSize(kWidth, kHeight);
  m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* middle = new QHBoxLayout;
  middle->addStretch(0);
  middle->addWidget(m_box, 1);
  middle->addStretch(0);
  outer->addStretch(0);
  outer->addLayout(middle, 1);
  outer->addStretch(0);
  auto* column = new QVBoxLayout(m_box);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);

  PageHeader::Options heading;
  heading.title = rootText(m_root, "gui_quickCommandManagement");
  auto* top = new PageHeader(heading, m_box);
  m_close = command_widgets::closeButton(top);
  connect(m_close, &QAbstractButton::clicked, this, &QuickCommandManagerPage::close);
  top->addAction(m_close);
  column->addWidget(top);

  auto* tools = new QHBoxLayout;
  m_search = command_widgets::searchBox(rootText(m_root, "gui_searchCommandName"), 400, m_box);
  m_search->setObjectName(QStringLiteral("searchBox"));
  connect(m_search, &QLineEdit::textChanged, &m_state, &QuickCommandManagerPageState::setSearchText);
  tools->addWidget(m_search);
  tools->addStretch(1);
  CommonButton::Options add = CommonButton::primary(rootText(m_root, "gui_addNew"));
  add.icon = QIcon(QStringLiteral(":/assets/icon_add@2x.png"));
  add.onPressed = [this] {
    detachTask(this, "QuickCommandManagerPage::showCommandEditorDialog", showCommandEditorDialog());
  };
  m_add = new CommonButton(add, m_box);
  m_add->setObjectName(QStringLiteral("addButton"));
  tools->addWidget(m_add);
  column->addLayout(tools);

  QWidget* header = command_widgets::tableHeader(m_box);
  const auto title = [this, header](const char* key) {
    return TextStyle::fieldName().label(rootText(m_root, key), header, command_widgets::kPlain);
  };
  QLabel* operation = title("gui_operation");
  operation->setFixedWidth(kOperationWidth);
  command_widgets::addColumns(static_cast<QHBoxLayout*>(header->layout()), nullptr, title("gui_commandName"),
                              title("gui_commandContent"), title("gui_description"), kCommandStretch, operation);
  column->addWidget(header);

  auto* rows = new QWidget(m_box);
  rows->setObjectName(QStringLiteral("rows"));
  rows->setAttribute(Qt::WA_StyledBackground);
  // The #rows selector limits the white ground to this widget; a bare rule would pass on to its
  // children.
  rows->setStyleSheet(QStringLiteral("#rows { background: white; }"));
  m_rowColumn = new QVBoxLayout(rows);
  m_rowColumn->setContentsMargins(0, 0, 0, 0);
  m_rowColumn->setSpacing(0);
  column->addWidget(rows, 1);

  auto* pager = new QHBoxLayout;
  pager->addStretch(1);
  // Both arrows start in the disabled colour and without a handler. The refresh call at the end of
  // the constructor gives them their real state.
  m_previous = new CommonButton(arrow(QStringLiteral("‹"), false), m_box);
  m_previous->setObjectName(QStringLiteral("previousButton"));
  pager->addWidget(m_previous);
  m_pager = TextStyle::body().label(QString(), m_box, command_widgets::kPlain);
  m_pager->setObjectName(QStringLiteral("pagerText"));
  pager->addWidget(m_pager);
  m_next = new CommonButton(arrow(QStringLiteral("›"), false), m_box);
  m_next->setObjectName(QStringLiteral("nextButton"));
  pager->addWidget(m_next);
  pager->addStretch(1);
  column->addLayout(pager);

  connect(&m_state, &QuickCommandManagerPageState::changed, this, &QuickCommandManagerPage::refresh);
  refresh();
}

QCoro::Task<void> QuickCommandManagerPage::showAsDialog(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                                        QWidget* context) {
  QPointer<CommandDialogFrame> dialog = new CommandDialogFrame(context, kWidth);
  dialog->setObjectName(QStringLiteral("quickCommandManagerDialog"));
  dialog->box()->setFixedHeight(kHeight);
  // The page's own box already has margins of 24 and 20 px, so the frame adds none.
  dialog->content()->setContentsMargins(0, 0, 0, 0);
  dialog->content()->addWidget(new QuickCommandManagerPage(store, root, ui, dialog->box()));
  co_await dialog_wait::openAndWait(dialog);
  // The dialog can vanish with its parent during the wait; the QPointer is then null and there is
  // nothing left to delete.
  if (dialog) dialog->deleteLater();
}

// Walks up the parents and rejects the nearest QDialog, which ends the wait in showAsDialog.
// Without such a parent the page counts as a pushed one and the navigator pops it. The dialog test
// must come first, or a page in a dialog could pop a navigator page instead. With neither, nothing
// happens.
void QuickCommandManagerPage::close() {
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(up)) {
      dialog->reject();
      return;
    }
  }
  if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}

void QuickCommandManagerPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kit_palette::ground);
  // Painted by the page beneath its child, so the rounded ground follows m_box wherever the layout
  // puts it, and the area around it is left unpainted.
  painter.drawRoundedRect(m_box->geometry(), 8, 8);
}

void QuickCommandManagerPage::mousePressEvent(QMouseEvent* event) {
  // The drag helper sees the press before any move, and both handlers pass the event on to QWidget
  // afterwards.
  m_drag.press(event);
  QWidget::mousePressEvent(event);
}

void QuickCommandManagerPage::mouseMoveEvent(QMouseEvent* event) {
  m_drag.move(this, event);
  QWidget::mouseMoveEvent(event);
}

// Rebuilds the table from m_state. It runs on each changed signal, at construction and after the
// editor closes, so it must not rely on anything left from an earlier run.
void QuickCommandManagerPage::refresh() {
  command_widgets::clearRows(m_rowColumn);
  // The button lists are emptied together with the rows, since editButton, deleteButton and
  // rowCount would otherwise still answer for removed widgets.
  m_editButtons.clear();
  m_deleteButtons.clear();
  QWidget* rows = m_rowColumn->parentWidget();
  const QList<QuickCommandManagerPageState::Row> page = m_state.rows();
  for (int i = 0; i < page.size(); ++i) {
    const QuickCommandManagerPageState::Row entry = page.at(i);
    QWidget* row = command_widgets::tableRow(i, rows);
    auto* operation = new QWidget(row);
    operation->setFixedWidth(kOperationWidth);
    auto* icons = new QHBoxLayout(operation);
    icons->setContentsMargins(0, 0, 0, 0);
    auto* edit = new TintedIconButton(QStringLiteral(":/assets/icon_edit@2x.png"), 18, kit_palette::primary, operation);
    edit->setMinSize(28);
    edit->setToolTip(rootText(m_root, "gui_edit"));
    // The lambda holds its own copy of the entry, as page ends with this function. It passes
    // entry.storeIndex and not i, because i counts rows within the shown page only.
    connect(edit, &QAbstractButton::clicked, this, [this, entry] {
      detachTask(this, "QuickCommandManagerPage::showCommandEditorDialog",
                 showCommandEditorDialog(entry.command, entry.storeIndex));
    });
    auto* remove =
        new TintedIconButton(QStringLiteral(":/assets/icon_delete@2x.png"), 18, kit_palette::danger, operation);
    remove->setMinSize(28);
    remove->setToolTip(rootText(m_root, "gui_delete"));
    remove->setEnabled(!m_state.isBusy());
    connect(remove, &QAbstractButton::clicked, this, [this, entry] {
      // The task is tied to m_state, the object that does the deleting, and not to the page.
      detachTask(&m_state, "QuickCommandManagerPageState::deleteCommand", m_state.deleteCommand(entry));
    });
    icons->addWidget(edit);
    icons->addWidget(remove);
    icons->addStretch(1);
    // Both lists grow by one for each row, so the same index reaches the edit and delete buttons
    // of one command.
    m_editButtons << edit;
    m_deleteButtons << remove;
    // A command without a description shows two dashes; one that is present but empty is shown as
    // it is.
    command_widgets::addColumns(static_cast<QHBoxLayout*>(row->layout()), nullptr,
                                command_widgets::cell(entry.command.name, kit_palette::text, row),
                                command_widgets::cell(entry.command.command, kit_palette::text, row),
                                command_widgets::cell(entry.command.description.value_or(QStringLiteral("--")),
                                                      kit_palette::secondaryText, row),
                                kCommandStretch, operation);
    m_rowColumn->addWidget(row);
    // A child made after its parent became visible starts hidden, so the row is shown explicitly.
    row->show();
  }
  // An empty page has two causes: no commands at all, or a search without a match. The search text
  // decides which message appears; when there are rows, endRows gets an empty string.
  const char* emptyKey = m_state.searchText().isEmpty() ? "gui_noQuickCommands" : "gui_noMatchingCommands";
  m_emptyText = command_widgets::endRows(m_rowColumn, page.isEmpty() ? rootText(m_root, emptyKey) : QString());
  m_pager->setText(m_state.pagerText());
  // Colour and enabled flag both come from canGoBack, so an arrow never looks active while it is
  // off. setOptions replaces the options as a whole, hence the handler is set first.
  CommonButton::Options previous = arrow(QStringLiteral("‹"), m_state.canGoBack());
  previous.onPressed = [this] { m_state.previousPage(); };
  m_previous->setOptions(previous);
  m_previous->setEnabled(m_state.canGoBack());
  CommonButton::Options next = arrow(QStringLiteral("›"), m_state.canGoForward());
  next.onPressed = [this] { m_state.nextPage(); };
  m_next->setOptions(next);
  m_next->setEnabled(m_state.canGoForward());
  m_add->setEnabled(!m_state.isBusy());
}

// Without arguments the editor adds a command; the edit buttons pass both the command and its
// index to change an existing one.
QCoro::Task<void> QuickCommandManagerPage::showCommandEditorDialog(std::optional<CommandConfig> command,
                                                                   std::optional<int> index) {
  QPointer<QuickCommandManagerPage> self(this);
  co_await QuickCommandEditorDialog::show(m_store, m_root, m_ui, std::move(command), index, this);
  // The page may be destroyed while the editor is open, so self is tested before it is used. The
  // refresh runs after a cancel too, because the editor reports no result.
  if (self) self->refresh();
}
