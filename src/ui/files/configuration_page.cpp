/*
 * Shows the list of configuration files and, in the same stacked area, the model picker or the
 * editor of one file. A ConfigurationPageState holds the files and the mode: clicks, edits and row
 * events go to it, and its changed signal runs redraw(). That first settles which view is on top
 * and then, if it is the list, chooses between spinner, rows and empty picture and updates the
 * rows. Picker and editor are made when the state asks for them. For questions, routes and
 * messages the state calls hooks, which are set before the first load starts.
 */
#include "ui/files/configuration_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <utility>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/config/current_device_provider.h"
#include "ui/device/delete_dialog.h"
#include "ui/files/configuration_mod_page.h"
#include "ui/files/configuration_select_page.h"
#include "ui/files/files_icon.h"
#include "ui/files/import_config_dialog_simple.h"
#include "ui/files/upload_failed_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/snack_bar.h"
#include "ui/shell/navigator.h"

namespace files {

namespace {
// The values are matched by position, so their order has to follow the fields of
// ConfigurationPageState::Services. services.root is dereferenced and must not be null.
ConfigurationPageState::Services servicesOf(const AppServices& services) {
  AppRoot& root = *services.root;
  return {root.get<DeviceModelListViewModel>(),
          root.get<CommonFlagProvider>(),
          root.get<CurrentDeviceProvider>(),
          root.get<LanguageProvider>(),
          services.config,
          services.configFiles,
          services.apiConfig,
          services.userFileListApi,
          services.deviceModelApi,
          services.ui};
}

QLabel* textLabel(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(kitFont(size, weight));
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(kit_palette::css(color)));
  return label;
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
  auto* link = new QPushButton(text, parent);
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setFont(kitFont(14));
  link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0; }")
                          .arg(kit_palette::css(kit_palette::brand)));
  return link;
}

// An empty answer from the dialog counts as no, so only an explicit yes lets the deletion go on.
// The name is taken by value because the coroutine is still running after the caller's reference
// may have ended.
QCoro::Task<bool> askDelete(AppRoot* root, QPointer<QWidget> context, QString fileName) {
  const std::optional<bool> answer = co_await DeleteDialog::show(root, context, fileName);
  co_return answer.value_or(false);
}

// What decides whether the rows must be built anew rather than updated.
QString rowKey(const ConfigurationFile& file) {
  // The four strings are filled in by one arg() call, so a file named "%5.json" is kept as it is;
  // with chained calls the next one would replace that "%5". lastModified is part of the key, so a
  // file whose time changes gets a new row, while hovering or opening a menu changes no key.
  return QStringLiteral("%1|%2|%3|%4|%5|%6")
      .arg(file.isCloud)
      .arg(file.id)
      .arg(file.path, file.name, file.modelCode, file.lastModified);
}
}  // namespace

ConfigurationPage::ConfigurationPage(const AppServices& services, std::function<void(bool)> onHidePrimaryNav,
                                     QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_root(*services.root),
      m_state(new ConfigurationPageState(servicesOf(services), std::move(onHidePrimaryNav), this)) {
  setObjectName(QStringLiteral("configurationFileList"));
  m_stack = new QStackedLayout(this);
  // buildList() takes its texts from m_state and connects to it, which is why the state is already
  // made in the initialiser list.
  m_list = buildList();
  m_stack->addWidget(m_list);
  ConfigurationPageState::Hooks hooks;
  // The hooks are kept by the state and may be called while the page is being taken down; a
  // guarded pointer then reads as null instead of dangling.
  const QPointer<QWidget> self(this);
  hooks.confirmDelete = [self, root = services.root](const QString& fileName) {
    return askDelete(root, self, fileName);
  };
  hooks.pushRoute = [self](const QString& route) {
    if (Navigator* navigator = Navigator::of(self)) navigator->pushNamed(route);
  };
  hooks.showSnackBar = [self](const QString& text) {
    // An error that arrives while the page is out of sight is dropped, not kept for later.
    if (self && self->isVisible()) SnackBar::showMessage(self, text, SnackBar::Tone::error);
  };
  hooks.showUploadFailed = [self, root = m_services.root](const QString& message) {
    if (self) detachTask(self, "showUploadFailedDialog", showUploadFailedDialog(root, self, message));
  };
  m_state->setHooks(hooks);
  connect(m_state, &ConfigurationPageState::changed, this, &ConfigurationPage::redraw);
  // The picker's choice leaves as this page's own signal and reaches the state here, so other
  // listeners can follow it too. With m_state as the context object the connection ends together
  // with the state.
  connect(this, &ConfigurationPage::modelChosen, m_state, [state = m_state](DeviceItemPtr device) {
    detachTask(state, "ConfigurationPageState::_onModelSelected", state->_onModelSelected(std::move(device)));
  });
  // The first redraw() settles the view before any data is there. The load starts last, when the
  // hooks and the changed connection are ready for what it reports.
  redraw();
  m_state->startLoad();
}

// Builds the list view once and fills the members that redraw() and syncRowsOnce() work on later.
// The texts are translated here and not touched again, so they keep the language of that moment.
QWidget* ConfigurationPage::buildList() {
  auto* list = new QWidget(this);
  list->setObjectName(QStringLiteral("fileList"));
  list->setAutoFillBackground(true);
  QPalette palette = list->palette();
  palette.setColor(QPalette::Window, kit_palette::surface);
  list->setPalette(palette);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  header->addWidget(
      textLabel(m_state->translate(QStringLiteral("gui_configFile")), 20, QFont::Bold, kit_palette::text, list));
  header->addStretch(1);
  m_search = new QLineEdit(list);
  m_search->setObjectName(QStringLiteral("fileSearchBox"));
  m_search->setFixedSize(245, 32);
  m_search->setFont(kitFont(14));
  m_search->setPlaceholderText(m_state->translate(QStringLiteral("gui_searchConfigFile")));
  m_search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 0 6px; }"
                                         "QLineEdit:hover { border-color: %2; }"
                                         "QLineEdit:focus { border-color: %3; }")
                              .arg(kit_palette::css(kit_palette::border), kit_palette::css(kit_palette::borderHover),
                                   kit_palette::css(kit_palette::brand)));
  m_search->addAction(QIcon(filesIcon(QStringLiteral("files/search.svg"), QSize(16, 16), kit_palette::neutralHint)),
                      QLineEdit::TrailingPosition);
  connect(m_search, &QLineEdit::textChanged, m_state, &ConfigurationPageState::setSearchText);
  header->addWidget(m_search);
  CommonButton::Options import = CommonButton::toolbar(m_state->translate(QStringLiteral("gui_import")));
  import.icon = QIcon(filesIcon(QStringLiteral("assets/icon_impoet_file@2x.png"), QSize(16, 16)));
  import.onPressed = [this] { _importConfigFiles();
};
auto* importButton = new CommonButton(import, list);
importButton->setObjectName(QStringLiteral("importButton"));
importButton->setFixedHeight(32);
header->addWidget(importButton);
CommonButton::Options create = CommonButton::primary(m_state->translate(QStringLiteral("gui_createNew")));
create.icon = QIcon(filesIcon(QStringLiteral("assets/icon_add@2x.png"), QSize(16, 16), kit_palette::onAccent));
create.onPressed = [state = m_state] { state->_createNewConfig(); };
auto* createButton = new CommonButton(create, list);
createButton->setObjectName(QStringLiteral("createButton"));
createButton->setFixedHeight(32);
header->addWidget(createButton);
column->addLayout(header);

m_headings = new QWidget(list);
m_headings->setObjectName(QStringLiteral("columnHeadings"));
auto* headingsColumn = new QVBoxLayout(m_headings);
headingsColumn->setContentsMargins(0, 0, 0, 0);
headingsColumn->setSpacing(8);
auto* headingRow = new QHBoxLayout;
headingRow->setContentsMargins(16, 0, 16, 0);
headingRow->setSpacing(0);
auto heading = [this](const char* key) {
  return textLabel(m_state->translate(QString::fromLatin1(key)), 14, QFont::Normal, kit_palette::secondaryText,
                   m_headings);
};
// The stretches share the width left beside the button space as 2:1:1, so 800 spare pixels become
// 400, 200 and 200. The rows have to divide their width in the same way, or their cells drift away
// from the headings.
headingRow->addWidget(heading("gui_filename"), 2);
headingRow->addWidget(heading("gui_model"), 1);
headingRow->addWidget(heading("gui_lastModified"), 1);
headingRow->addSpacing(ConfigurationListItem::kButtonsWidth);
headingsColumn->addLayout(headingRow);
auto* divider = new QWidget(m_headings);
divider->setFixedHeight(1);
divider->setAttribute(Qt::WA_StyledBackground);
divider->setStyleSheet(QStringLiteral("background: %1;").arg(kit_palette::css(kit_palette::border)));
headingsColumn->addWidget(divider);
column->addWidget(m_headings);

auto* body = new QWidget(list);
m_body = new QStackedLayout(body);
m_loading = new QWidget(body);
m_loading->setObjectName(QStringLiteral("fileListLoading"));
auto* loading = new QVBoxLayout(m_loading);
loading->addWidget(new LoadingSpinner(32, kit_palette::brand, m_loading), 0, Qt::AlignCenter);
auto* scroll = new QScrollArea(body);
scroll->setFrameShape(QFrame::NoFrame);
scroll->setWidgetResizable(true);
scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
// Made without a parent because scroll->setWidget() below takes ownership of it.
m_rowsHost = new QWidget;
m_rowsHost->setAutoFillBackground(true);
m_rowsHost->setPalette(palette);
m_rowsLayout = new QVBoxLayout(m_rowsHost);
m_rowsLayout->setContentsMargins(0, 0, 0, 0);
m_rowsLayout->setSpacing(0);
// This stretch has to stay the last item: it holds a short list at the top, and syncRowsOnce()
// inserts its rows by index in front of it.
m_rowsLayout->addStretch(1);
scroll->setWidget(m_rowsHost);
m_rowsView = scroll;
m_empty = buildEmptyState();
m_empty->setParent(body);
m_body->addWidget(m_loading);
m_body->addWidget(m_rowsView);
m_body->addWidget(m_empty);
column->addWidget(body, 1);
return list;
}  // namespace files

// redraw() tests the filtered list, so this view also appears when there are files but the search
// text matches none of them.
QWidget* ConfigurationPage::buildEmptyState() {
  auto* empty = new QWidget;
  empty->setObjectName(QStringLiteral("fileListEmpty"));
  auto* column = new QVBoxLayout(empty);
  column->setSpacing(8);
  // With 1 part here and 2 parts at the end, a third of the spare height lies above the picture:
  // 90 pixels split into 30 and 60.
  column->addStretch(1);
  auto* picture = new QLabel(empty);
  picture->setPixmap(filesIcon(QStringLiteral("assets/img_empty_command@2x.png"), QSize(220, 168)));
  column->addWidget(picture, 0, Qt::AlignHCenter);
  column->addWidget(
      textLabel(m_state->translate(QStringLiteral("gui_noFile")), 16, QFont::Bold, kit_palette::text, empty), 0,
      Qt::AlignHCenter);
  auto* line = new QHBoxLayout;
  line->setSpacing(4);
  line->addStretch(1);
  line->addWidget(textLabel(m_state->translate(QStringLiteral("gui_clickHere")), 14, QFont::Normal,
                            kit_palette::secondaryText, empty));
  QPushButton* create = linkButton(m_state->translate(QStringLiteral("gui_createNew")), empty);
  create->setObjectName(QStringLiteral("emptyCreateLink"));
  connect(create, &QPushButton::clicked, m_state, &ConfigurationPageState::_createNewConfig);
  line->addWidget(create);
  line->addWidget(
      textLabel(m_state->translate(QStringLiteral("gui_or")), 14, QFont::Normal, kit_palette::secondaryText, empty));
  QPushButton* import = linkButton(m_state->translate(QStringLiteral("gui_import")), empty);
  import->setObjectName(QStringLiteral("emptyImportLink"));
  connect(import, &QPushButton::clicked, this, [this] { _importConfigFiles(); });
  line->addWidget(import);
  line->addStretch(1);
  column->addLayout(line);
  column->addStretch(2);
  return empty;
}

ConfigurationModPage* ConfigurationPage::editor() const { return m_editor; }

ConfigurationSelectPage* ConfigurationPage::picker() const { return m_picker; }

void ConfigurationPage::startNewFile() { m_state->_createNewConfig(); }

void ConfigurationPage::leaveModelPicker() { m_state->_onHidePrimaryNav(false); }

void ConfigurationPage::returnToList() { m_state->_switchToListPage(); }

void ConfigurationPage::openEditor(ConfigurationFilePtr file) {
  // The file goes in before the switch, because syncSubViews() shows an editor only when the state
  // has both the mod-page flag and a file.
  m_state->setModConfigFile(std::move(file));
  m_state->_switchToModPage();
}

ImportConfigDialogSimple* ConfigurationPage::_importConfigFiles() {
  // The dialog is opened without blocking, so the pointer is returned while it is still on show
  // and is good until the deferred delete after it finishes. A load starts when the dialog calls
  // back and also when it ends as accepted; ending it any other way starts none from here.
  auto* dialog = new ImportConfigDialogSimple(
      m_services, [state = m_state] { state->startLoad(); }, window());
  connect(dialog, &QDialog::finished, m_state, [state = m_state, dialog](int result) {
    if (result == QDialog::Accepted) state->startLoad();
    dialog->deleteLater();
  });
  dialog->open();
  return dialog;
}

void ConfigurationPage::redraw() {
  syncSubViews();
  // While the picker or the editor is on top the rows are left as they are; they catch up with the
  // state on the first redraw after the list returns.
  if (m_stack->currentWidget() != m_list) return;
  const bool shown = !m_state->filteredConfigFiles().isEmpty();
  m_headings->setVisible(shown);
  // Loading is tested first, so a reload shows the spinner even when there are files, with the
  // headings still above it. The rows are brought up to date in either case.
  if (m_state->isLoading()) {
    m_body->setCurrentWidget(m_loading);
  } else if (shown) {
    m_body->setCurrentWidget(m_rowsView);
  } else {
    m_body->setCurrentWidget(m_empty);
  }
  syncRows();
}

// Tests in a fixed order: the picker first, then the editor, then the list. The picker therefore
// wins if both flags are set, and a mod-page flag without a file falls through to the list.
void ConfigurationPage::syncSubViews() {
  if (m_state->showSelectPage()) {
    if (!m_picker) {
      ConfigurationSelectPageState::Callbacks callbacks;
      callbacks.onBack = [state = m_state] { state->_switchToListPage(); };
      callbacks.onHidePrimaryNav = [state = m_state](bool hide) { state->_onHidePrimaryNav(hide); };
      callbacks.onSelected = [this](DeviceItemPtr device) { emit modelChosen(device); };
      m_picker = new ConfigurationSelectPage(m_root, m_services.ui, m_services.images, callbacks, this);
      m_stack->addWidget(m_picker);
    }
    m_stack->setCurrentWidget(m_picker);
    return;
  }
  // A sub-view that was left is dropped; the one who called back may still be on the stack.
  if (m_picker) {
    m_stack->removeWidget(m_picker);
    m_picker->hide();
    m_picker->deleteLater();
  }
  if (m_state->showModPage() && m_state->modConfigFile()) {
    // This runs on every change of the state, so the editor is kept while its file is the same
    // pointer as the state's. Building it anew each time would throw away what the user has typed;
    // only a different file object brings a new editor.
    if (!m_editor || m_editor->file() != m_state->modConfigFile()) {
      if (m_editor) {
        m_stack->removeWidget(m_editor);
        m_editor->deleteLater();
      }
      ConfigurationModPage::Callbacks callbacks;
      // The editor's callbacks share this guarded pointer, so one that fires after the state is
      // gone has no effect.
      const QPointer<ConfigurationPageState> state(m_state);
      callbacks.onBack = [state] {
        if (state) state->_switchToListPage();
      };
      callbacks.onDelete = [state](const QString& path) {
        if (state) detachTask(state, "ConfigurationPageState::editorDelete", state->editorDelete(path));
      };
      callbacks.onUpload = [state] {
        if (state) detachTask(state, "ConfigurationPageState::editorUpload", state->editorUpload());
      };
      callbacks.onApply = [state](const QString& key) {
        if (state) state->editorApply(key);
      };
      // In configuration-file mode the editor saves by itself and calls this only outside that
      // mode, so there is nothing to do here.
      callbacks.onSave = [] {};
      callbacks.onDownload = [state](const QString&) {
        if (state) detachTask(state, "ConfigurationPageState::editorDownload", state->editorDownload());
      };
      m_editor = new ConfigurationModPage(m_services, m_state->modConfigFile(), callbacks, this);
      m_stack->addWidget(m_editor);
    }
    m_stack->setCurrentWidget(m_editor);
    return;
  }
  if (m_editor) {
    m_stack->removeWidget(m_editor);
    // removeWidget() neither hides nor deletes: the editor stays a child of this page and could
    // still be drawn until the deferred delete runs.
    m_editor->hide();
    m_editor->deleteLater();
  }
  m_stack->setCurrentWidget(m_list);
}

// Takes a snapshot of the state for one row. A new hover, menu or edit position reaches the row
// only when syncRowsOnce() hands it fresh params. index is the position in the filtered list, not
// in the full one, and the callbacks give it back to the state as such.
ConfigurationListItem::Params ConfigurationPage::rowParams(const ConfigurationFile& file, int index) {
  ConfigurationListItem::Params params;
  params.root = m_services.root;
  params.configFile = file;
  params.index = index;
  params.hoveredIndex = m_state->hoveredIndex();
  params.menuIndex = m_state->menuIndex();
  params.isEditing = m_state->isEditingName();
  params.editingIndex = m_state->editingIndex();
  params.fileNameText = m_state->fileNameText();
  params.offlineMode = m_services.apiConfig->offlineMode();
  params.debugMode = m_services.apiConfig->debugMode();
  // Rows may still report a leave or a lost focus while the page is taken down after its state.
  const QPointer<ConfigurationPageState> state(m_state);
  params.onHover = [state](int i) {
    if (state) state->hoverRow(i);
  };
  params.onExit = [state, index] {
    if (state) state->exitRow(index);
  };
  params.onMenuOpened = [state, index] {
    if (state) state->menuOpened(index);
  };
  params.onMenuCanceled = [state] {
    if (state) state->menuCanceled();
  };
  params.onMenuSelected = [state, index](const QString& key) {
    if (state) state->menuSelected(index, key);
  };
  params.onStartEdit = [state](int i) {
    if (state) state->_startEditFileName(i);
  };
  params.onFileNameChanged = [state](const QString& text) {
    if (state) state->setFileNameText(text);
  };
  params.onEditFocusLost = [state] {
    if (state) state->_cancelEditFileName();
  };
  params.onSaveFileName = [state] {
    if (state) detachTask(state, "ConfigurationPageState::_saveFileName", state->_saveFileName());
  };
  // The file that the row passes is ignored; the state opens the entry by its index.
  params.onOpenModConfig = [state, index](const ConfigurationFile&) {
    if (state) state->openFromRow(index);
  };
  params.windowsTools = m_windowsTools;
  return params;
}

void ConfigurationPage::syncRows() {
  // Showing, hiding or replacing rows under the mouse makes Qt send their enter and leave events at once, and those
  // change the state, which draws the rows again: that nested call only marks the rows as stale, and they are
  // brought up to date once the call that is drawing them has finished.
  if (m_syncingRows) {
    m_rowsStale = true;
    return;
  }
  m_syncingRows = true;
  // The mark is cleared before each pass, not after it, or one set during the pass would be lost.
  // If a hover event arrives in the first pass, a second one follows, and the loop ends after a
  // pass that left no mark.
  do {
    m_rowsStale = false;
    syncRowsOnce();
  } while (m_rowsStale);
  m_syncingRows = false;
}

// Updates the rows in place when the same keys stand in the same order, and otherwise replaces
// them all. Keys a, b against a, b keep both widgets; b, a against a, b builds two new ones,
// although the files are the same.
void ConfigurationPage::syncRowsOnce() {
  // Held by value, so a state change set off by a row during the pass cannot alter the list under
  // the loops.
  const QList<ConfigurationFile> files = m_state->filteredConfigFiles();
  QStringList keys;
  keys.reserve(files.size());
  for (const ConfigurationFile& file : files) keys << rowKey(file);
  if (keys == m_rowKeys) {
    // files[i] is within range because m_rows gets one row for each key whenever m_rowKeys is
    // replaced, so equal keys mean equal lengths.
    for (int i = 0; i < m_rows.size(); ++i) m_rows[i]->setParams(rowParams(files[i], i));
    return;
  }
  // The keys and the rows change together, before a row is shown or hidden (which calls back into the page).
  m_rowKeys = keys;
  const QList<ConfigurationListItem*> old = std::exchange(m_rows, {});
  for (int i = 0; i < files.size(); ++i) {
    auto* row = new ConfigurationListItem(rowParams(files[i], i), m_rowsHost);
    // Inserting at i puts the new rows in front of the old ones, which are still in the layout at
    // this point.
    m_rowsLayout->insertWidget(i, row);
    m_rows << row;
  }
  for (ConfigurationListItem* row : old) {
    // Hidden at once because deleteLater() waits for the event loop. A plain delete could destroy
    // a row whose own event led to this call.
    row->hide();
    row->deleteLater();
  }
  // The new rows are shown only after the old ones are hidden, so the two sets do not stand on
  // screen together.
  for (ConfigurationListItem* row : std::as_const(m_rows)) row->show();
}

}  // namespace files
