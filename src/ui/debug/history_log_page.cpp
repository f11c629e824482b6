/*
 * Shows a device's saved logs in a card that lies over the whole parent window.
 * HistoryLogPageState holds the files, the selection, the batch mode and the drag of the divider;
 * the widgets only call into it and are redrawn from it by refresh() whenever it signals a change.
 * Work that takes time runs as detached coroutines, because button handlers cannot wait for it.
 * Geometry takes a separate path: a resize of the window or a drag of the divider ends in
 * layoutCard(). The usual entry is showOver(), which creates the page, starts loading the list and
 * waits until the page closes.
 */
#include "ui/debug/history_log_page.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/app/detached_task.h"
#include "core/app/windows_tools.h"
#include "ui/debug/log_file_list.h"
#include "ui/device/confirm_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
// Colours the shown log's sent lines blue; the others are drawn in the field's dark text colour. A long log is one
// plain text, coloured line by line as the document lays it out, so that a 10 MB log shows at once.
class SentLines : public QSyntaxHighlighter {
 public:
  // The document is passed on as the parent, so it owns the highlighter and deletes it. The state
  // is only referenced and is read again each time a line is coloured.
  SentLines(const HistoryLogPageState& state, QTextDocument* document) : QSyntaxHighlighter(document), m_state(state) {}

 protected:
  void highlightBlock(const QString& text) override {
    const int line = currentBlock().blockNumber();
    // The other lines keep the field's text colour.
    if (line < m_state.logLines().size() && m_state.logLines().at(line).isSend) {
      setFormat(0, static_cast<int>(text.size()), kit_palette::sentText);
    }
  }

 private:
  const HistoryLogPageState& m_state;
};

QToolButton* windowButton(const QString& icon, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(QIcon(icon));
  button->setIconSize(QSize(16, 16));
  button->setAutoRaise(true);
  button->setFixedSize(32, 32);
  return button;
}
}  // namespace

// The state receives the delete question as a callback, so it can ask for confirmation without
// knowing about any widget. The question is shown over this page.
HistoryLogPage::HistoryLogPage(AppRoot* root, CoreUi* ui, WindowsTools& tools, QWidget* window)
    : QDialog(window), m_root(root), m_state(root, ui, tools, [this] { return confirmDelete(m_root, this); }) {
  setObjectName(QStringLiteral("historyLogPage"));
  // A child of the window rather than a window of its own: it covers the window wherever that stands on the
  // screen, and follows it when it moves or changes size.
  setWindowFlags(Qt::Widget);
  setAttribute(Qt::WA_TranslucentBackground);
  setModal(true);
  // Being a child, the page moves along with the window by itself, but its size has to be copied.
  // It is set once here and then on every resize seen by the event filter. Without a window
  // neither is done.
  if (window) {
    setGeometry(window->rect());
    window->installEventFilter(this);
  }
  // The widgets must exist before the signals are connected and refresh() runs, since both use
  // them without a null check.
  build();
  connect(&m_state, &HistoryLogPageState::changed, this, &HistoryLogPage::refresh);
  // A newly loaded log is shown from its first line, wherever the previous one had been scrolled
  // to.
  connect(&m_state, &HistoryLogPageState::contentLoaded, this, [this] { m_content->verticalScrollBar()->setValue(0); });
  connect(&m_state, &HistoryLogPageState::closeRequested, this, &QDialog::accept);
  refresh();
}

// The list is loaded by a detached task, so opening the page does not wait for it. The dialog is
// kept in a QPointer because it is a child of the window and may be destroyed with it during the
// wait; only a dialog that still exists is deleted afterwards.
QCoro::Task<void> HistoryLogPage::showOver(AppRoot* root, CoreUi* ui, QWidget* context) {
  QPointer<HistoryLogPage> dialog =
      new HistoryLogPage(root, ui, WindowsTools::platform(), context ? context->window() : nullptr);
  detachTask(dialog, "HistoryLogPageState::_loadLogFiles", dialog->m_state._loadLogFiles());
  co_await dialog_wait::openAndWait(dialog);
  if (dialog) dialog->deleteLater();
}

// Completes with true only if the dialog was accepted. Rejecting it counts as a no, and so does
// its destruction during the wait, which the QPointer shows as null.
QCoro::Task<bool> HistoryLogPage::confirmDelete(AppRoot* root, QWidget* context) {
  QPointer<ConfirmDialog> dialog =
      new ConfirmDialog(root, QStringLiteral("gui_DeleteLog"), QStringLiteral("gui_DeleteLogInfo"),
                        QStringLiteral("gui_DeleteAck"), true, context);
  dialog->setObjectName(QStringLiteral("deleteLogDialog"));
  co_await dialog_wait::openAndWait(dialog);
  if (!dialog) co_return false;
  const bool yes = dialog->result() == QDialog::Accepted;
  dialog->deleteLater();
  co_return yes;
}

// Creates all widgets once, for both the normal and the batch mode and for both states of the
// right pane. Which of them are visible is left to refresh().
void HistoryLogPage::build() {
  m_card = new QWidget(this);
  m_card->setObjectName(QStringLiteral("historyCard"));
  m_card->setAttribute(Qt::WA_StyledBackground);
  // The selector names the card's object, so the background and the rounded corners are not passed
  // on to the widgets inside it.
  m_card->setStyleSheet(QStringLiteral("#historyCard { background: %1; border-radius: 4px; }")
                            .arg(kit_palette::css(kit_palette::ground)));
  auto* column = new QVBoxLayout(m_card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* titleBar = new QWidget(m_card);
  titleBar->setFixedHeight(48);
  auto* titleRow = new QHBoxLayout(titleBar);
  titleRow->setContentsMargins(16, 0, 8, 0);
  auto* title = new QLabel(rootText(m_root, "gui_historyLog"), titleBar);
  title->setFont(kitFont(16, QFont::DemiBold));
  titleRow->addWidget(title);
  titleRow->addStretch(1);
  QToolButton* minimise = windowButton(QStringLiteral(":/kit/title_bar/minimise.svg"), titleBar);
  // The page is no window of its own, so this button and the next act on the application window
  // behind it. With no parent they do nothing.
  connect(minimise, &QToolButton::clicked, this, [this] {
    if (parentWidget()) parentWidget()->window()->showMinimized();
  });
  QToolButton* maximise = windowButton(QStringLiteral(":/kit/title_bar/maximise.svg"), titleBar);
  connect(maximise, &QToolButton::clicked, this, [this] {
    QWidget* w = parentWidget() ? parentWidget()->window() : nullptr;
    // The button switches between maximised and normal. The page follows through the resize event
    // of the window.
    if (w) w->isMaximized() ? w->showNormal() : w->showMaximized();
  });
  QToolButton* close = windowButton(QStringLiteral(":/kit/title_bar/close.svg"), titleBar);
  close->setObjectName(QStringLiteral("closeButton"));
  // The state closes the page with accept and this button with reject; showOver() does not look at
  // the result, so both end the same way.
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  titleRow->addWidget(minimise);
  titleRow->addWidget(maximise);
  titleRow->addWidget(close);
  column->addWidget(titleBar);
  column->addWidget(dialog_box::divider(m_card));

  auto* panes = new QHBoxLayout;
  panes->setSpacing(0);
  m_left = new QWidget(m_card);
  auto* left = new QVBoxLayout(m_left);
  left->setContentsMargins(8, 0, 0, 8);
  left->setSpacing(0);
  auto* listHeader = new QWidget(m_left);
  listHeader->setFixedHeight(48);
  auto* listRow = new QHBoxLayout(listHeader);
  listRow->setContentsMargins(8, 0, 8, 0);
  m_listTitle = new QLabel(rootText(m_root, "gui_logList"), listHeader);
  m_listTitle->setFont(kitFont(14, QFont::DemiBold));
  listRow->addWidget(m_listTitle);
  listRow->addStretch(1);
  CommonButton::Options batch = CommonButton::toolbar(rootText(m_root, "gui_batchOperation"));
  // The same toggle both enters and leaves batch mode; this button and the close button below are
  // never shown together, so each works in one direction only.
  batch.onPressed = [this] { m_state._toggleBatchManagementMode(); };
  m_batch = new CommonButton(batch, listHeader);
  m_batch->setObjectName(QStringLiteral("batchButton"));
  listRow->addWidget(m_batch);
  CommonButton::Options batchDelete = CommonButton::danger(rootText(m_root, "gui_delete"));
  batchDelete.onPressed = [this] {
    detachTask(this, "HistoryLogPageState::_deleteBatchLogFiles", m_state._deleteBatchLogFiles());
  };
  m_batchDelete = new CommonButton(batchDelete, listHeader);
  m_batchDelete->setObjectName(QStringLiteral("batchDeleteButton"));
  listRow->addWidget(m_batchDelete);
  CommonButton::Options batchClose = CommonButton::toolbar(QString());
  batchClose.icon = QIcon(QStringLiteral(":/kit/title_bar/close.svg"));
  batchClose.onPressed = [this] { m_state._toggleBatchManagementMode(); };
  m_batchClose = new CommonButton(batchClose, listHeader);
  m_batchClose->setObjectName(QStringLiteral("batchCloseButton"));
  listRow->addWidget(m_batchClose);
  left->addWidget(listHeader);
  m_list = new LogFileList(m_root, m_left);
  left->addWidget(m_list, 1);
  panes->addWidget(m_left);

  m_divider = new QWidget(m_card);
  m_divider->setObjectName(QStringLiteral("panelDivider"));
  m_divider->setFixedWidth(4);
  m_divider->setCursor(Qt::SplitHCursor);
  // The divider is a plain widget, so its mouse events are handled in eventFilter(). Qt keeps
  // sending it the moves while a button is held, even when the pointer has left its 4 pixels.
  m_divider->installEventFilter(this);
  panes->addWidget(m_divider);

  auto* right = new QWidget(m_card);
  right->setObjectName(QStringLiteral("contentPanel"));
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(8, 0, 8, 8);
  rightColumn->setSpacing(0);
  // The placeholder shares the column with the header and the text field below; refresh() shows
  // either the placeholder or the other two.
  m_placeholder = new QLabel(rootText(m_root, "gui_pleaseSelectLogFile"), right);
  m_placeholder->setAlignment(Qt::AlignCenter);
  m_placeholder->setFont(kitFont(14));
  rightColumn->addWidget(m_placeholder, 1);
  m_contentHeader = new QWidget(right);
  m_contentHeader->setFixedHeight(48);
  auto* headerRow = new QHBoxLayout(m_contentHeader);
  headerRow->setContentsMargins(8, 0, 0, 0);
  m_title = new QLabel(m_contentHeader);
  m_title->setObjectName(QStringLiteral("contentTitle"));
  m_title->setFont(kitFont(14, QFont::Bold));
  headerRow->addWidget(m_title);
  headerRow->addStretch(1);
  CommonButton::Options remove = CommonButton::toolbar(rootText(m_root, "gui_delete"));
  remove.icon = QIcon(QStringLiteral(":/console/delete.svg"));
  remove.onPressed = [this] {
    // The selection is read at the moment of the click, so the button acts on the file selected
    // then, and does nothing if there is none.
    if (const auto file = m_state.selectedFile()) {
      detachTask(this, "HistoryLogPageState::_deleteLogFile", m_state._deleteLogFile(*file));
    }
  };
  m_delete = new CommonButton(remove, m_contentHeader);
  m_delete->setObjectName(QStringLiteral("deleteButton"));
  headerRow->addWidget(m_delete);
  rightColumn->addWidget(m_contentHeader);
  m_content = new QPlainTextEdit(right);
  m_content->setObjectName(QStringLiteral("logContent"));
  m_content->setReadOnly(true);
  m_content->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The families are tried in order: a fixed-width font first, with the kit's own fonts as the
  // fallback for characters it lacks.
  QFont mono(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")} + kitFontFamilies());
  mono.setPixelSize(14);
  m_content->setFont(mono);
  QPalette palette = m_content->palette();
  palette.setColor(QPalette::Text, kit_palette::ink);
  m_content->setPalette(palette);
  // The pointer is not kept, because the document owns the highlighter.
  new SentLines(m_state, m_content->document());
  // This has to come after setReadOnly(), which sets interaction flags of its own and would
  // replace these.
  m_content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  rightColumn->addWidget(m_content, 1);
  panes->addWidget(right, 1);
  column->addLayout(panes, 1);
  // Comes last because it places the card and sets the width of the left pane, which must both
  // exist.
  layoutCard();
}

// Brings every widget up to date from the state, whatever has changed. It runs on each change
// signal, so it also has to be harmless when nothing relevant to a widget is different.
void HistoryLogPage::refresh() {
  const bool batch = m_state.isBatchMode();
  m_listTitle->setVisible(!batch);
  m_batch->setVisible(!batch);
  m_batchDelete->setVisible(batch);
  m_batchClose->setVisible(batch);

  LogFileList::Params params;
  params.logFiles = m_state.logFiles();
  params.selectedFile = m_state.selectedFile();
  params.isBatchMode = batch;
  params.selectedFiles = m_state.selectedFiles();
  // The handlers capture only the page and get the file as an argument, so they stay valid when
  // the list changes.
  params.onFileSelected = [this](const LogHistoryFile& file) {
    detachTask(this, "HistoryLogPageState::_loadLogContent", m_state._loadLogContent(file));
  };
  params.onFileChecked = [this](const LogHistoryFile& file, bool checked) { m_state.setChecked(file, checked); };
  params.onDeleteFile = [this](const LogHistoryFile& file) {
    detachTask(this, "HistoryLogPageState::_deleteLogFile", m_state._deleteLogFile(file));
  };
  params.onOpenFileDir = [this](const LogHistoryFile& file) { m_state._openCurrentLogFileDir(file); };
  m_list->setParams(std::move(params));

  const auto selected = m_state.selectedFile();
  m_placeholder->setVisible(!selected);
  m_contentHeader->setVisible(bool(selected));
  m_content->setVisible(bool(selected));
  // Without a selection the text field is hidden and keeps its old text; it is compared and
  // replaced at the next selection.
  if (!selected) return;
  m_title->setText(HistoryLogPageState::titleOf(*selected));

  QStringList shown;
  // The one extra place is for the load error, which goes above the log lines.
  shown.reserve(m_state.logLines().size() + 1);
  if (!m_state.loadError().isEmpty()) shown << m_state.loadError();
  for (const LogLine& line : m_state.logLines()) shown << line.shownText();
  const QString joined = shown.join(QLatin1Char('\n'));
  // Replacing the text would lose the scroll position and the reader's selection and colour the
  // whole log again. Since this also runs for changes such as a ticked check box, equal text is
  // left alone.
  if (m_content->toPlainText() != joined) m_content->setPlainText(joined);
}

// The card takes nine tenths of the page and is centred: a page of 1000 by 700 gives a card of 900
// by 630 at (50, 35). The minimum applies on small pages: a width of 420 would give 378, which is
// raised to 400 and leaves 10 on each side. The left pane's width is worked out from the page's
// width, not the card's.
void HistoryLogPage::layoutCard() {
  const QSize area = size();
  const int width = std::max(400, static_cast<int>(area.width() * 0.9));
  const int height = std::max(300, static_cast<int>(area.height() * 0.9));
  m_card->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width, height);
  m_left->setFixedWidth(static_cast<int>(m_state.drawnLeftPanelWidth(area.width())));
}

// Only the dimming is painted here; the card is a child widget and draws itself on top of it.
void HistoryLogPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kit_palette::shade(0x80));
}

// Reached by the setGeometry() call in eventFilter() too, so a resized window also lays the card
// out again.
void HistoryLogPage::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  layoutCard();
}

// Serves two watched objects. The window's resize is only observed and passed on, so the window
// still handles it; the divider's drag events are consumed by returning true.
bool HistoryLogPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  if (watched == m_divider) {
    // The divider gets every kind of event: cast only once the type says it is a mouse event.
    if (event->type() == QEvent::MouseButtonPress) {
      // The global position is used because the divider moves during the drag, which would shift a
      // position measured relative to it.
      m_state.beginDrag(static_cast<QMouseEvent*>(event)->globalPosition().x());
      return true;
    }
    if (event->type() == QEvent::MouseMove && m_state.isDragging()) {
      m_state.dragTo(static_cast<QMouseEvent*>(event)->globalPosition().x());
      // The drag changes only the width kept in the state; this call applies it to the left pane.
      layoutCard();
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      m_state.endDrag();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
