/*
 * Lays out the debug screen (title bar, header buttons, log, command input and side panel) around
 * one DebugPageState that the page owns. User actions go to the state as calls, and its signals
 * bring changes back to the buttons and panels. The constructor only builds and connects; the
 * state is opened on the first show, and a zero timer then counts the log's filler rows and starts
 * the state's first-frame task. The destructor leaves the state before deleting the widgets that
 * read it. Dialogs, history and logout are coroutines handed to detachTask.
 */
#include "ui/debug/debug_page.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "ui/debug/cycle_send_panel.h"
#include "ui/debug/debug_log_view.h"
#include "ui/debug/function_bar.h"
#include "ui/debug/history_log_page.h"
#include "ui/debug/quick_command_manager_page.h"
#include "ui/debug/quick_command_panel.h"
#include "ui/debug/save_as_quick_command_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/mt_drag_to_resize_area.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_utils.h"

// Q_INIT_RESOURCE declares an external function at the scope where it is used, so this wrapper has
// to stay at global scope; moved into the namespace below, the name would not link.
static void registerConsoleIcons() { Q_INIT_RESOURCE(console_icons); }

namespace {

CommonButton::Options headerButton(const QString& label, const QString& icon) {
  CommonButton::Options options = CommonButton::toolbar(label);
  options.backgroundColor = kit_palette::surface;
  options.textColor = kit_palette::ink;
  options.icon = QIcon(icon);
  options.iconSize = QSize(16, 16);
  return options;
}

}  // namespace

DebugPage::DebugPage(const AppServices& services, QString language,
                     std::function<void(const QString&)> onLanguageChange, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_state(services),
      m_language(std::move(language)),
      m_onLanguageChange(std::move(onLanguageChange)) {
  setObjectName(QStringLiteral("debugPage"));
  // The icons must be registered before buildWidgets, which makes its buttons from :/console
  // paths.
  registerConsoleIcons();
  buildWidgets();
  // buildWidgets has already set the button once by a direct call, so this connection only has to
  // bring later changes.
  connect(&m_state, &DebugPageState::autoScrollChanged, this, &DebugPage::updateAutoScrollButton);
}

// m_state is a member, so it is destroyed before the QWidget base deletes the remaining children.
// A widget left to that step would still refer to a state that is gone. Deleting a child here also
// takes it off its parent's list, so it is not deleted twice.
DebugPage::~DebugPage() {
  m_state.leave();
  // The log's list, the function bar and the side panels read the state: they go first, while it is whole.
  delete m_log;
  delete m_functionBar;
  delete m_quickPanel;
  delete m_cyclePanel;
}

void DebugPage::buildWidgets() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  auto* resize = new MtDragToResizeArea(body, this);
  outer->addWidget(resize);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  AppTitleBar::Options bar;
  bar.title = rootText(m_services.root, "gui_deviceDebug");
  bar.language = m_language;
  bar.onLanguageChanged = [this](const QString& code) {
    if (m_onLanguageChange) m_onLanguageChange(code);
  };
  bar.showBackButton = true;
  // The navigator is looked up at the press, not while building, when the page may not be placed
  // under one yet. Without a navigator the press does nothing.
  bar.onReturn = [this] {
    if (Navigator* nav = Navigator::of(this)) nav->pop();
  };
  bar.onLogout = [this] { detachTask(this, "DebugPage::logout", logout()); };
  m_titleBar = new AppTitleBar(m_services, bar, body);
  column->addWidget(m_titleBar);

  auto* header = new QWidget(body);
  header->setObjectName(QStringLiteral("debugHeader"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 8, 16, 8);
  headerRow->setSpacing(8);
  m_headerTitle =
      new QLabel(rootText(m_services.root, "gui_debugDevice") + QStringLiteral(": ") + m_state.deviceName(), header);
  m_headerTitle->setObjectName(QStringLiteral("headerTitle"));
  m_headerTitle->setFont(kitFont(16, QFont::DemiBold));
  headerRow->addWidget(m_headerTitle);
  headerRow->addStretch(1);
  CommonButton::Options save =
      headerButton(rootText(m_services.root, "gui_saveCurrentLogs"), QStringLiteral(":/console/save.svg"));
  save.onPressed = [this] { m_state._saveCurrentLogs(); };
  m_saveLogs = new CommonButton(save, header);
  m_saveLogs->setObjectName(QStringLiteral("saveLogsButton"));
  headerRow->addWidget(m_saveLogs);
  CommonButton::Options clear =
      headerButton(rootText(m_services.root, "gui_clear"), QStringLiteral(":/console/delete.svg"));
  clear.onPressed = [this] { m_state.clear(); };
  m_clear = new CommonButton(clear, header);
  m_clear->setObjectName(QStringLiteral("clearButton"));
  headerRow->addWidget(m_clear);
  CommonButton::Options history =
      headerButton(rootText(m_services.root, "gui_historyLog"), QStringLiteral(":/console/history.svg"));
  history.onPressed = [this] { detachTask(this, "DebugPage::openHistory", openHistory()); };
  m_history = new CommonButton(history, header);
  m_history->setObjectName(QStringLiteral("historyButton"));
  headerRow->addWidget(m_history);
  column->addWidget(header);

  auto* work = new QHBoxLayout;
  work->setContentsMargins(16, 0, 16, 16);
  work->setSpacing(12);
  m_logColumn = new QWidget(body);
  m_logColumn->setObjectName(QStringLiteral("logColumn"));
  auto* logColumn = new QVBoxLayout(m_logColumn);
  logColumn->setContentsMargins(0, 0, 0, 0);
  logColumn->setSpacing(0);
  m_log = new DebugLogView(m_state, m_logColumn);
  logColumn->addWidget(m_log, 1);
  connect(m_log, &DebugLogView::saveRequested, this, [this](const QString& command) {
    detachTask(this, "SaveAsQuickCommandDialog::show", SaveAsQuickCommandDialog::show(m_state, command, this));
  });

  auto* inputArea = new QWidget(m_logColumn);
  inputArea->setObjectName(QStringLiteral("inputArea"));
  inputArea->setFixedHeight(kInputAreaHeight);
  auto* input = new QVBoxLayout(inputArea);
  input->setContentsMargins(0, 0, 0, 8);
  input->setSpacing(0);
  // Keeps its 44 pixels empty until buildTools puts the function bar in. The layout made for it
  // below is needed there, since buildTools reaches it through layout().
  m_functionBarSlot = new QWidget(inputArea);
  m_functionBarSlot->setObjectName(QStringLiteral("functionBarSlot"));
  m_functionBarSlot->setFixedHeight(44);
  new QHBoxLayout(m_functionBarSlot);
  input->addWidget(m_functionBarSlot);
  auto* divider = dialog_box::divider(inputArea);
  input->addWidget(divider);
  m_input = new QLineEdit(inputArea);
  m_input->setObjectName(QStringLiteral("commandInput"));
  m_input->setPlaceholderText(rootText(m_services.root, "gui_pleaseInput"));
  // Families are tried in order, so the kit's own fonts come last and serve characters the
  // fixed-width ones lack.
  QFont mono(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")} + kitFontFamilies());
  mono.setPixelSize(14);
  m_input->setFont(mono);
  m_input->setFrame(false);
  m_input->setMinimumHeight(60);
  connect(m_input, &QLineEdit::returnPressed, this, &DebugPage::sendInput);
  input->addWidget(m_input, 1);
  auto* sendRow = new QHBoxLayout;
  sendRow->setContentsMargins(8, 0, 8, 0);
  sendRow->addStretch(1);
  CommonButton::Options send = CommonButton::primary(rootText(m_services.root, "gui_send"));
  send.icon = QIcon(QStringLiteral(":/console/send.svg"));
  send.iconSize = QSize(14, 14);
  send.onPressed = [this] { sendInput(); };
  m_send = new CommonButton(send, inputArea);
  m_send->setObjectName(QStringLiteral("sendButton"));
  sendRow->addWidget(m_send);
  input->addLayout(sendRow);
  logColumn->addWidget(inputArea);
  work->addWidget(m_logColumn, 1);

  m_sidePanelSlot = new QWidget(body);
  m_sidePanelSlot->setObjectName(QStringLiteral("sidePanelSlot"));
  // Hidden from the start so that the log has the full width until updateSidePanel finds a panel
  // to show.
  m_sidePanelSlot->hide();
  work->addWidget(m_sidePanelSlot);
  column->addLayout(work, 1);

  // A child of the log column but in no layout, so it floats over the log; placeAutoScrollButton
  // has to position it.
  m_autoScroll = new QToolButton(m_logColumn);
  m_autoScroll->setObjectName(QStringLiteral("autoScrollButton"));
  m_autoScroll->setAutoRaise(true);
  m_autoScroll->setFixedSize(32, 32);
  m_autoScroll->setIconSize(QSize(28, 28));
  m_autoScroll->setCursor(Qt::PointingHandCursor);
  // The click only flips the state; the icon and tooltip follow through autoScrollChanged, so they
  // also match a change made elsewhere.
  connect(m_autoScroll, &QToolButton::clicked, this, [this] { m_state.setAutoScroll(!m_state.autoScroll()); });
  updateAutoScrollButton();
  buildTools();
}

// Runs last in buildWidgets, because it fills the two slots and puts the collapse tab on the log
// column made there.
void DebugPage::buildTools() {
  m_functionBar = new FunctionBar(m_services.root, m_state.functionBar(), m_state.timerSend(),
                                  m_state.splitController(), m_functionBarSlot);
  m_functionBarSlot->layout()->setContentsMargins(0, 0, 0, 0);
  m_functionBarSlot->layout()->addWidget(m_functionBar);

  auto* side = new QHBoxLayout(m_sidePanelSlot);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(0);
  QuickCommandPanel::Callbacks quick;
  quick.onTap = [this](int index) {
    // An index at or past the end is dropped, as the list may have become shorter: with 3
    // commands, 2 runs the last one and 3 does nothing.
    if (index < m_state.quickCommands().size()) m_state._executeQuickCommand(m_state.quickCommands().at(index).command);
  };
  quick.onManage = [this] { openManager(false); };
  quick.onAddNew = [this] { openManager(true); };
  quick.onReorder = [this](int from, int to) { m_state.reorderQuickCommands(from, to); };
  m_quickPanel = new QuickCommandPanel(m_services.root, quick, m_sidePanelSlot);
  side->addWidget(m_quickPanel);
  m_cyclePanel =
      new CycleSendPanel(m_state.cycleSend(), *m_services.config, m_services.root, m_services.ui, m_sidePanelSlot);
  side->addWidget(m_cyclePanel);
  // The page hands the panel its commands only here, so the connection has to stand before the
  // state is opened in showEvent.
  connect(&m_state, &DebugPageState::quickCommandsChanged, this,
          [this] { m_quickPanel->setCommands(m_state.quickCommands()); });

  m_collapse = new QToolButton(m_logColumn);
  m_collapse->setObjectName(QStringLiteral("collapseTab"));
  m_collapse->setFixedSize(12, 40);
  m_collapse->setAutoRaise(true);
  m_collapse->setCursor(Qt::PointingHandCursor);
  connect(m_collapse, &QToolButton::clicked, this, [this] { m_state.functionBar().onCollapse(); });
  connect(&m_state.functionBar(), &FunctionBarState::changed, this, &DebugPage::updateSidePanel);
  updateSidePanel();
}

// At most one panel shows. With none, the slot itself is hidden too, so its width and the 12-pixel
// gap go back to the log, which has the stretch.
void DebugPage::updateSidePanel() {
  const FunctionBarState::Panel shown = m_state.functionBar().shownPanel();
  m_quickPanel->setVisible(shown == FunctionBarState::Panel::quick);
  m_cyclePanel->setVisible(shown == FunctionBarState::Panel::cycle);
  m_sidePanelSlot->setVisible(shown != FunctionBarState::Panel::none);
  // The arrow tells which way the edge will move: right to close an open panel, left to bring one
  // out.
  m_collapse->setArrowType(shown == FunctionBarState::Panel::none ? Qt::LeftArrow : Qt::RightArrow);
}

// Managing opens a dialog and adding opens a full page. Either way the quick commands are loaded
// again once the manager is gone, since it works on the configuration and not on this page's list.
void DebugPage::openManager(bool asPage) {
  const QPointer<DebugPage> self(this);
  if (!asPage) {
    detachTask(this, "QuickCommandManagerPage::showAsDialog",
               QuickCommandManagerPage::showAsDialog(*m_services.config, m_services.root, m_services.ui, this), [self] {
                 // Runs when the dialog's task ends, by which time this page may have been
                 // deleted, hence the guarded pointer.
                 if (self) self->m_state._initQuickCommands();
               });
    return;
  }
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  auto* page = new QuickCommandManagerPage(*m_services.config, m_services.root, m_services.ui);
  // From the event loop: the manager page also goes when the whole window does, and the list must not be rebuilt
  // inside that teardown.
  connect(page, &QObject::destroyed, this,
          [this] { QTimer::singleShot(0, this, [this] { m_state._initQuickCommands(); }); });
  // The connection to destroyed is made before the push, so the reload follows however the page is
  // closed.
  nav->pushPage(page);
}

void DebugPage::updateAutoScrollButton() {
  const bool on = m_state.autoScroll();
  m_autoScroll->setIcon(
      QIcon(on ? QStringLiteral(":/console/scroll_on.svg") : QStringLiteral(":/console/scroll_off.svg")));
  m_autoScroll->setToolTip(rootText(m_services.root, on ? "gui_autoScrollOn" : "gui_autoScrollOff"));
}

// Works from the log column's current size: at 800 by 600 the 32-pixel button lands at x = 800 -
// 24 - 32 = 744 and y = 600 - 174 - 32 = 394, and the 12-pixel tab at x = 788, y = 16.
void DebugPage::placeAutoScrollButton() {
  if (!m_autoScroll || !m_logColumn) return;
  // 24 from the log's right edge, 174 from the bottom of the log column: just above the input area.
  m_autoScroll->move(m_logColumn->width() - 24 - m_autoScroll->width(),
                     m_logColumn->height() - 174 - m_autoScroll->height());
  // Raised because a sibling stacked higher would cover the button and take its clicks.
  m_autoScroll->raise();
  if (m_collapse) {
    m_collapse->move(m_logColumn->width() - m_collapse->width(), 16);
    m_collapse->raise();
  }
}

void DebugPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A page can be hidden and shown again, for example under another page; opening the state is
  // done once only.
  if (m_opened) return;
  m_opened = true;
  m_state.open();
  // The device name is read again, as the title was first set in the constructor, before the state
  // was opened.
  m_headerTitle->setText(rootText(m_services.root, "gui_debugDevice") + QStringLiteral(": ") + m_state.deviceName());
  m_input->setFocus();
  QPointer<DebugPage> self(this);
  // The first frame's steps and the first count of filler rows, once the page has been drawn.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->m_log->updatePlaceholderCount();
    detachTask(self, "DebugPageState::firstFrame", self->m_state.firstFrame());
  });
}

void DebugPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Waits for the event loop so that the nested layouts have passed the new size down to the log
  // column; measured at once, its width could still be the old one.
  QTimer::singleShot(0, this, &DebugPage::placeAutoScrollButton);
}

void DebugPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kit_palette::ground);
}

// Serves both Enter and the send button. The text stays in the field, so the same command can be
// sent again, and focus returns there after a click on the button.
void DebugPage::sendInput() {
  m_state._sendCommand(m_input->text());
  m_input->setFocus();
}

QCoro::Task<void> DebugPage::openHistory() {
  if (!m_state.canOpenHistory()) co_return;
  co_await HistoryLogPage::showOver(m_services.root, m_services.ui, this);
}

// The order matters: the state is reset and the login window prepared while the page surely
// exists, then the link is taken down, and only then does the navigator replace its pages.
QCoro::Task<void> DebugPage::logout() {
  QPointer<DebugPage> self(this);
  // Read before the wait: the page may be gone when the link is down.
  const QPointer<Navigator> nav = Navigator::of(this);
  m_state.resetForLogout();
  WindowUtils::initLoginWindow(CoreUi::lookup(m_services.ui, &CoreUi::windowManager), false);
  // The result is not used: the login page follows whether or not the disconnect succeeded.
  const bool down = co_await m_services.link->disconnect();
  Q_UNUSED(down);
  // After the wait only local variables are used, never a member, because the page may have been
  // deleted meanwhile. The navigator is held by a guarded pointer for the same reason.
  if (nav) nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
  Q_UNUSED(self);
}
