/*
 * Shows the custom commands as a searchable grid of cards with a toolbar and a selection bar. The
 * page keeps little itself: user actions go to m_state, whose changed signal leads to refresh(),
 * which sets the widgets from it again. buildWidgets() makes the whole widget tree and runs again
 * on a language change, while m_state lives on. The add, edit and quick command dialogs run as
 * coroutines, and afterwards m_state is told that the list changed. In configuration-file mode
 * they get callbacks that write through m_state.
 */
#include "ui/debug/custom_command_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/detached_task.h"
#include "ui/debug/command_card_grid.h"
#include "ui/debug/command_editor_dialog.h"
#include "ui/debug/command_widgets.h"
#include "ui/debug/hover_command_card.h"
#include "ui/debug/quick_command_selector_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/page_header.h"

namespace {
// Values behind the create menu's entries. The handler compares these and not the labels, which
// change with the language.
const QString kNew = QStringLiteral("new");
const QString kFromQuick = QStringLiteral("fromQuick");
}  // namespace

CustomCommandPage::CustomCommandPage(const AppServices& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_state(services) {
  setObjectName(QStringLiteral("customCommandPage"));
  command_widgets::registerAssets();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(&m_state, &CustomCommandPageState::changed, this, &CustomCommandPage::refresh);
  if (AppRoot* root = m_services.root) {
    if (LanguageProvider* language = root->get<LanguageProvider>()) {
      // The texts are read once while the widgets are built, so a new language needs a full
      // rebuild; refresh() would leave the toolbar's labels as they were.
      connect(language, &LanguageProvider::changed, this, &CustomCommandPage::buildWidgets);
    }
  }
  buildWidgets();
}

void CustomCommandPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Brings the page up to date each time it is shown, for instance when the configuration-file
  // mode was switched while it was hidden.
  refresh();
}

void CustomCommandPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kit_palette::surface);
}

void CustomCommandPage::rebuild() { refresh(); }

// Returns the note's label only while the empty page is the current one, since an old note stays
// in m_empty after the grid has come back.
QLabel* CustomCommandPage::emptyText() const {
  if (!m_contentStack || m_contentStack->currentWidget() != m_empty) return nullptr;
  return m_empty->findChild<QLabel*>(QStringLiteral("emptyText"));
}

void CustomCommandPage::buildWidgets() {
  // Takes the former header, selection bar and grid with it, as they are its descendants. Deleting
  // the widget also removes it from the page's layout, and the pointers to the old widgets are set
  // anew below.
  delete m_body;
  m_body = new QWidget(this);
  layout()->addWidget(m_body);
  auto* column = new QVBoxLayout(m_body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  PageHeader::Options heading;
  heading.title = rootText(m_services.root, "gui_customCommand");
  heading.height = 50;
  heading.margins = QMargins(16, 0, 16, 0);
  auto* header = new PageHeader(heading, m_body);
  header->titleWidget()->setObjectName(QStringLiteral("pageTitle"));

  m_search = command_widgets::searchBox(rootText(m_services.root, "gui_searchCommand"), 240, header);
  m_search->setObjectName(QStringLiteral("searchBox"));
  // The search text survives a rebuild because it lives in m_state. It is set before the
  // connection, so restoring it does not count as a new search.
  m_search->setText(m_state.searchText());
  connect(m_search, &QLineEdit::textChanged, &m_state, &CustomCommandPageState::setSearchText);
  header->addAction(m_search);

  CommonButton::Options refreshOptions = CommonButton::toolbar(rootText(m_services.root, "gui_refresh"));
  refreshOptions.icon = QIcon(QStringLiteral(":/assets/icon_refresh@2x.png"));
  // The task belongs to m_state, so m_state is the object given to detachTask; the dialog
  // coroutines further down are the page's own and pass this.
  refreshOptions.onPressed = [this] { detachTask(&m_state, "CustomCommandPageState::refresh", m_state.refresh()); };
  m_refresh = new CommonButton(refreshOptions, header);
  m_refresh->setObjectName(QStringLiteral("refreshButton"));
  header->addAction(m_refresh);

  CommonButton::Options create = CommonButton::primary(rootText(m_services.root, "gui_createNew"));
  create.icon = QIcon(QStringLiteral(":/assets/icon_add@2x.png"));
  create.menuItems = QList<CommonButtonMenuEntry>{{rootText(m_services.root, "gui_newCommand"), kNew},
                                                  {rootText(m_services.root, "gui_addFromQuickCommands"), kFromQuick}};
  create.onMenuItemSelected = [this](const QVariant& value) {
    if (value.toString() == kNew) detachTask(this, "CustomCommandPage::showAddCommandDialog", showAddCommandDialog());
    if (value.toString() == kFromQuick) {
      detachTask(this, "CustomCommandPage::showAddFromQuickCommandsDialog", showAddFromQuickCommandsDialog());
    }
  };
  m_create = new CommonButton(create, header);
  m_create->setObjectName(QStringLiteral("createButton"));
  header->addAction(m_create);

  CommonButton::Options remove = CommonButton::toolbar(rootText(m_services.root, "gui_delete"));
  remove.icon = QIcon(QStringLiteral(":/assets/icon_delete@2x.png"));
  remove.onPressed = [this] {
    detachTask(&m_state, "CustomCommandPageState::deleteSelectedCommands", m_state.deleteSelectedCommands());
  };
  m_delete = new CommonButton(remove, header);
  m_delete->setObjectName(QStringLiteral("deleteButton"));
  header->addAction(m_delete);

  CommonButton::Options apply = CommonButton::primary(rootText(m_services.root, "gui_apply"));
  apply.icon = QIcon(QStringLiteral(":/assets/icon_apply@2x.png"));
  apply.onPressed = [this] { m_state.applyCustomCommands(this); };
  m_apply = new CommonButton(apply, header);
  m_apply->setObjectName(QStringLiteral("applyButton"));
  header->addAction(m_apply);
  column->addWidget(header);

  m_selectionBar = new QWidget(m_body);
  m_selectionBar->setObjectName(QStringLiteral("selectionBar"));
  auto* bar = new QHBoxLayout(m_selectionBar);
  bar->setContentsMargins(16, 4, 16, 4);
  bar->setSpacing(16);
  m_selectAll = new QCheckBox(rootText(m_services.root, "gui_selectAll"), m_selectionBar);
  m_selectAll->setObjectName(QStringLiteral("selectAllBox"));
  m_selectAll->setFont(kitFont(14));
  // clicked fires only for the user's own click, not for the setChecked() in refresh(). With
  // toggled, refreshing the box would select or clear the commands again.
  connect(m_selectAll, &QCheckBox::clicked, this, [this](bool checked) { m_state.setAllSelected(checked); });
  bar->addWidget(m_selectAll);
  CommonButton::Options cancel = CommonButton::neutral(rootText(m_services.root, "gui_cancel"));
  cancel.backgroundColor = Qt::transparent;
  cancel.borderSide = BorderSide{Qt::transparent, 0};
  cancel.textColor = kit_palette::primary;
  cancel.onPressed = [this] { m_state.clearSelection(); };
  m_cancelSelection = new CommonButton(cancel, m_selectionBar);
  m_cancelSelection->setObjectName(QStringLiteral("cancelSelectionButton"));
  bar->addWidget(m_cancelSelection);
  bar->addStretch(1);
  column->addWidget(m_selectionBar);

  auto* content = new QWidget(m_body);
  auto* margins = new QVBoxLayout(content);
  margins->setContentsMargins(16, 16, 16, 16);
  m_contentStack = new QStackedLayout;
  margins->addLayout(m_contentStack);
  m_empty = new QWidget(content);
  // The empty page starts with a bare layout; refresh() adds the note to it when there is nothing
  // to show.
  new QVBoxLayout(m_empty);
  m_contentStack->addWidget(m_empty);
  m_grid = new CommandCardGrid(content);
  m_contentStack->addWidget(m_grid);
  column->addWidget(content, 1);
  // Must stay last: refresh() uses the widgets made above, down to m_grid.
  refresh();
}

// Reads m_state afresh and sets the widgets from it, so it can be called at any time once the body
// exists. Each call drops the cards and has them made again.
void CustomCommandPage::refresh() {
  if (!m_body) return;
  m_fileMode = m_state.isConfigFileMode();
  // A copy that the card factory reads later. It has to change together with setCards() below,
  // otherwise a position could point to a different command or past the end.
  m_shown = m_state.shownCommands();
  const bool selecting = m_state.hasSelection();
  const bool busy = m_state.isBusy();

  // Typing brings the text here already equal, and skipping setText() then keeps the cursor where
  // the user has it. When the texts do differ, the blocker stops textChanged from calling back
  // into m_state.
  if (m_search->text() != m_state.searchText()) {
    const QSignalBlocker quiet(m_search);
    m_search->setText(m_state.searchText());
  }
  // Search and create give way to delete during a selection. Refresh and apply are further limited
  // to the normal mode: in configuration-file mode a selection leaves delete alone, and without
  // one search and create remain.
  m_search->setVisible(!selecting);
  m_refresh->setVisible(!selecting && !m_fileMode);
  m_create->setVisible(!selecting);
  m_delete->setVisible(selecting);
  m_apply->setVisible(selecting && !m_fileMode);
  for (CommonButton* button : {m_refresh, m_create, m_delete, m_apply}) button->setEnabled(!busy);

  m_selectionBar->setVisible(selecting);
  m_selectAll->setChecked(m_state.isAllSelected());

  if (m_shown.isEmpty()) {
    // The former note goes first, or notes would pile up in the layout with each refresh of an
    // empty list. Deleting nullptr the first time does nothing.
    delete m_empty->findChild<QWidget*>(QStringLiteral("emptyNote"));
    // An empty list with no search text means there are no commands; with a search text it means
    // that none match.
    const char* key = m_state.searchText().isEmpty() ? "gui_noCustomCommands" : "gui_noMatchingCommands";
    m_empty->layout()->addWidget(command_widgets::emptyNote(rootText(m_services.root, key), m_empty));
    m_contentStack->setCurrentWidget(m_empty);
    // Drops the cards of the former list, so that none stays behind the empty page with outdated
    // callbacks.
    m_grid->setCards(0, {});
    return;
  }
  m_contentStack->setCurrentWidget(m_grid);
  // The grid calls this factory when a row scrolls into view, possibly long after refresh() has
  // returned, so it captures the page and reads m_shown at that time.
  m_grid->setCards(static_cast<int>(m_shown.size()),
                   [this](int position, QWidget* parent) { return buildCard(position, parent); });
}

// A position counts the shown commands, while shown.index is the command's place in the full list,
// which selection and editing need. If a search leaves only entries 1 and 4, position 1 is the
// card with index 4.
QWidget* CustomCommandPage::buildCard(int position, QWidget* parent) {
  const CustomCommandPageState::ShownCommand shown = m_shown.at(position);
  HoverCommandCard::Options options;
  options.command = shown.command;
  // The card gets the selection state as it is now; later changes reach the screen when refresh()
  // has the cards made again.
  options.isSelected = m_state.isSelected(shown.index);
  options.isConfigFileMode = m_fileMode;
  // The callbacks capture copies of the index and command rather than the position, so they still
  // mean this card's command after m_shown has been replaced.
  const int index = shown.index;
  const CommandConfig command = shown.command;
  options.executeTip = rootText(m_services.root, QStringLiteral("gui_execute"));
  options.editTip = rootText(m_services.root, QStringLiteral("gui_edit"));
  options.onToggleSelect = [this, index] { m_state.toggleSelect(index); };
  options.onExecute = [this, command] { m_state.executeCommand(command, this); };
  options.onEdit = [this, index, command] {
    detachTask(this, "CustomCommandPage::showEditCommandDialog", showEditCommandDialog(index, command));
  };
  return new HoverCommandCard(options, parent);
}

// The page may be destroyed while the dialog is open, so the callback and the code after the await
// go through self. The mode is read once, when the dialog opens.
QCoro::Task<void> CustomCommandPage::showAddCommandDialog() {
  QPointer<CustomCommandPage> self(this);
  CommandEditorDialogState::Options options;
  options.title = rootText(m_services.root, "gui_customCommand");
  if (m_state.isConfigFileMode()) {
    // A new command has no index yet, so the second argument is ignored. A page that is gone
    // reports false, which counts as not saved.
    options.onSave = [self](const CommandConfig& command, std::optional<int>) {
      return self && self->m_state.addToFile(command);
    };
  }
  const ListChange change =
      co_await CommandEditorDialog::show(*m_services.config, m_services.root, m_services.ui, std::move(options), this);
  if (self) self->m_state.listChanged(change);
}

QCoro::Task<void> CustomCommandPage::showEditCommandDialog(int index, CommandConfig command) {
  QPointer<CustomCommandPage> self(this);
  CommandEditorDialogState::Options options;
  options.title = rootText(m_services.root, "gui_editCustomCommand");
  options.command = std::move(command);
  // Giving the index along with the command tells the dialog which entry to change or delete.
  options.commandIndex = index;
  if (m_state.isConfigFileMode()) {
    options.onSave = [self](const CommandConfig& edited, std::optional<int> at) {
      // The tests run from left to right: a destroyed page or a missing index gives false before
      // *at is read.
      return self && at && self->m_state.editInFile(edited, *at);
    };
    options.onDelete = [self](int at) { return self && self->m_state.deleteFromFile(at); };
  }
  const ListChange change =
      co_await CommandEditorDialog::show(*m_services.config, m_services.root, m_services.ui, std::move(options), this);
  if (self) self->m_state.listChanged(change);
}

// onSelected stays empty outside configuration-file mode, and the dialog then works with the
// config store it is given.
QCoro::Task<void> CustomCommandPage::showAddFromQuickCommandsDialog() {
  QPointer<CustomCommandPage> self(this);
  QuickCommandSelectorDialogState::SelectedCallback onSelected;
  if (m_state.isConfigFileMode()) {
    onSelected = [self](const CommandList& commands) {
      if (self) self->m_state.addQuickCommandsToFile(commands);
    };
  }
  co_await QuickCommandSelectorDialog::show(*m_services.config, m_services.root, m_services.ui, std::move(onSelected),
                                            this);
  // This dialog returns no ListChange, so m_state is told without details, even when the dialog
  // was closed without a choice.
  if (self) self->m_state.listChanged();
}
