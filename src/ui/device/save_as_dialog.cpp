/*
 * Lays out a frameless modal form over a footer with confirm and cancel. SaveAsDialogState holds
 * the values: the widgets send it edits and clicks, and its changed signal calls refresh(), which
 * copies visibility, texts and enabled states back. The state can close the dialog by signal,
 * while the close icon goes through reject(), which asks the state first. A second small dialog
 * collects a custom command and hands it to the same state. After each refresh the scrolling body
 * is fitted again to the window's height.
 */
#include "ui/device/save_as_dialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "ui/device/custom_command_item.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/text_style.h"

namespace {
constexpr int kWidth = 550;
constexpr int kListMaxHeight = 210;
// Looks the text up at the time of the call; labels filled in the constructors keep what they got
// then.
QString t(AppRoot* root, const char* key) { return rootText(root, QString::fromLatin1(key)); }

QPushButton* link(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFont(kitFont(14));
  b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }")
                       .arg(kit_palette::css(kit_palette::primary)));
  return b;
}

QToolButton* closeIcon(QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setIcon(QIcon(QStringLiteral(":/kit/title_bar/close.svg")));
  b->setIconSize(QSize(16, 16));
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  // The button shows an icon and no text, so assistive tools need this name.
  b->setAccessibleName(QStringLiteral("close"));
  return b;
}

QLineEdit* field(const QString& hint, QWidget* parent) {
  auto* f = new QLineEdit(parent);
  f->setPlaceholderText(hint);
  f->setFont(kitFont(14));
  f->setMinimumHeight(36);
  f->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 0 10px; }")
                       .arg(kit_palette::css(kit_palette::border)));
  return f;
}

// A title row with a close icon over the dialog's body, and the footer of two equal buttons.
QHBoxLayout* titleRow(const QString& title, QWidget* parent, QToolButton** close) {
  // The row has no parent yet; the caller's addLayout() takes it over. The close button goes back
  // through the out parameter, and the caller must connect it.
  auto* row = new QHBoxLayout();
  row->addWidget(TextStyle::dialogTitle().label(title, parent));
  row->addStretch(1);
  *close = closeIcon(parent);
  row->addWidget(*close);
  return row;
}

// The add sub-dialog: a name and a content, both required; confirm appends a temporary command.
class AddCustomCommandDialog : public QDialog {
 public:
  // Collects input and changes nothing itself. The caller reads name and content after the dialog
  // has closed, so it must not delete itself on closing.
  AddCustomCommandDialog(AppRoot* root, QWidget* parent)
      : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_root(root) {
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* body = new QWidget(this);
    body->setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);
    QToolButton* close = nullptr;
    column->addLayout(titleRow(t(m_root, "gui_createNewCustomCommand"), body, &close));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    column->addWidget(TextStyle::body().label(t(m_root, "gui_commandName"), body));
    name = field(t(m_root, "gui_pleaseInput"), body);
    name->setObjectName(QStringLiteral("commandName"));
    column->addWidget(name);
    column->addWidget(TextStyle::body().label(t(m_root, "gui_commandContent"), body));
    content = new QPlainTextEdit(body);
    content->setObjectName(QStringLiteral("commandContent"));
    content->setPlaceholderText(t(m_root, "gui_pleaseInput"));
    content->setFont(kitFont(14));
    // Room for four lines plus 16 px: a line spacing of 20 gives 96 px.
    content->setMinimumHeight(content->fontMetrics().lineSpacing() * 4 + 16);
    content->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; }")
                               .arg(kit_palette::css(kit_palette::border)));
    column->addWidget(content);

    QWidget* footer = dialog_box::footer(this);
    footer->setFixedWidth(kWidth);
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(24, 16, 24, 16);
    buttons->setSpacing(24);
    CommonButton::Options confirmOptions = CommonButton::primary(t(m_root, "gui_confirm"));
    confirmOptions.onPressed = [this] { accept(); };
    confirm = new CommonButton(confirmOptions, footer);
    confirm->setObjectName(QStringLiteral("confirmCommand"));
    CommonButton::Options cancelOptions = CommonButton::neutral(t(m_root, "gui_cancel"));
    cancelOptions.onPressed = [this] { reject(); };
    dialog_box::addFooterButton(buttons, confirm);
    dialog_box::addFooterButton(buttons, new CommonButton(cancelOptions, footer));
    dialog_box::stack(this, body, footer);

    // The texts are not trimmed, so a single space counts as filled in. The direct call below
    // disables confirm at the start, as both fields are still empty and no textChanged has come.
    auto update = [this] { confirm->setEnabled(!name->text().isEmpty() && !content->toPlainText().isEmpty()); };
    connect(name, &QLineEdit::textChanged, this, update);
    connect(content, &QPlainTextEdit::textChanged, this, update);
    update();
  }

  QLineEdit* name;
  QPlainTextEdit* content;
  CommonButton* confirm;

 protected:
  void paintEvent(QPaintEvent*) override { dialog_box::paint(this); }
  // A frameless window has no title bar to move it by, so mouse events that reach the dialog
  // itself go to the drag helper.
  void mousePressEvent(QMouseEvent* event) override { m_drag.press(event); }
  void mouseMoveEvent(QMouseEvent* event) override { m_drag.move(this, event); }

 private:
  AppRoot* m_root;
  DialogDrag m_drag;
};
}  // namespace

SaveAsDialog::SaveAsDialog(const AppServices& services, bool isConfigMode, SaveAsDialogState::LoadConfig onLoadConfig,
                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_root(services.root),
      m_state(new SaveAsDialogState(services, isConfigMode, std::move(onLoadConfig), this)) {
  setModal(true);
  setAttribute(Qt::WA_TranslucentBackground);

  // Made without a parent; the scroll area takes ownership in setWidget() below.
  auto* body = new QWidget();
  body->setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(8);

  QToolButton* close = nullptr;
  column->addLayout(titleRow(t(m_root, "gui_saveAs"), body, &close));
  connect(close, &QToolButton::clicked, this, &SaveAsDialog::reject);
  column->addSpacing(8);

  column->addWidget(TextStyle::body().label(t(m_root, "gui_filename"), body));
  m_name = field(t(m_root, "gui_pleaseInput"), body);
  column->addWidget(m_name);
  m_nameError = TextStyle::caption(kit_palette::danger).label(t(m_root, "gui_invalidFileName"), body);
  column->addWidget(m_nameError);
  // Typing goes straight to the state, and refresh() never writes the field back, so the cursor
  // stays put and no signal loop arises.
  connect(m_name, &QLineEdit::textChanged, m_state, &SaveAsDialogState::typeFileName);

  m_addDescription = link(QStringLiteral("+ ") + t(m_root, "gui_addDescription"), body);
  column->addWidget(m_addDescription);
  m_descriptionLabel = link(t(m_root, "gui_description"), body);
  // Replaces the sheet from link(), so this button looks like an ordinary caption although a click
  // on it hides the description field.
  m_descriptionLabel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; }")
                                        .arg(kit_palette::css(kit_palette::text)));
  column->addWidget(m_descriptionLabel);
  m_description = field(t(m_root, "gui_pleaseEnterDescription"), body);
  column->addWidget(m_description);
  m_descriptionError = TextStyle::caption(kit_palette::danger).label(t(m_root, "gui_invalidFileName"), body);
  column->addWidget(m_descriptionError);
  connect(m_addDescription, &QPushButton::clicked, this, [this] {
    // A field shown again starts empty; the stored description stays until the user types.
    const QSignalBlocker blocker(m_description);
    // With signals blocked, clear() sends no textChanged; otherwise typeDescription() would
    // receive an empty text here.
    m_description->clear();
    m_state->setShowDescription(true);
  });
  connect(m_descriptionLabel, &QPushButton::clicked, this, [this] { m_state->setShowDescription(false); });
  connect(m_description, &QLineEdit::textChanged, m_state, &SaveAsDialogState::typeDescription);

  column->addSpacing(6);
  column->addWidget(TextStyle::body().label(t(m_root, "gui_storageLocation"), body));
  auto* targets = new QHBoxLayout();
  m_local = new QRadioButton(t(m_root, "gui_local"), body);
  m_cloud = new QRadioButton(t(m_root, "gui_cloudImport"), body);
  for (QRadioButton* choice : {m_local, m_cloud}) choice->setFont(kitFont(14));
  auto* group = new QButtonGroup(this);
  group->addButton(m_local);
  group->addButton(m_cloud);
  m_badge = TextStyle::caption(kit_palette::icon).label(QString(), body);
  m_badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px; padding: 2px 6px;")
                             .arg(kit_palette::css(kit_palette::footer)));
  targets->addWidget(m_local);
  targets->addSpacing(16);
  targets->addWidget(m_cloud);
  targets->addWidget(m_badge);
  targets->addStretch(1);
  column->addLayout(targets);
  // clicked comes from the user and not from setChecked(), so refresh() can set both buttons
  // without calling back into the state.
  connect(m_local, &QRadioButton::clicked, this, [this] { m_state->setIsLocal(true); });
  connect(m_cloud, &QRadioButton::clicked, this, [this] { m_state->setIsLocal(false); });

  // Label and folder button share one widget so that refresh() can hide them together when the
  // target is the cloud.
  m_pathRow = new QWidget(body);
  auto* pathColumn = new QVBoxLayout(m_pathRow);
  pathColumn->setContentsMargins(0, 6, 0, 0);
  pathColumn->setSpacing(8);
  pathColumn->addWidget(TextStyle::body().label(t(m_root, "gui_storagePath"), m_pathRow));
  m_folder = new QPushButton(m_pathRow);
  m_folder->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
  m_folder->setFont(kitFont(13));
  m_folder->setMinimumHeight(36);
  m_folder->setCursor(Qt::PointingHandCursor);
  m_folder->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px; text-align: left;"
                                         " padding: 0 10px; color: %2; }")
                              .arg(kit_palette::css(kit_palette::border), kit_palette::css(kit_palette::text)));
  pathColumn->addWidget(m_folder);
  column->addWidget(m_pathRow);
  // Nothing is returned here; the path appears on the button when refresh() reads savePath().
  connect(m_folder, &QPushButton::clicked, m_state, &SaveAsDialogState::pickSaveFolder);

  column->addSpacing(6);
  column->addWidget(TextStyle::body().label(t(m_root, "gui_includeCustomCommands"), body));
  column->addWidget(TextStyle::caption(kit_palette::icon)
                        .label(t(m_root, "gui_customCommandsWillBeSavedInTheConfigurationFile"), body));
  m_listBox = new QScrollArea(body);
  m_listBox->setWidgetResizable(true);
  m_listBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_listBox->setStyleSheet(
      QStringLiteral("QScrollArea { border: 1px solid %1; border-radius: 6px; background: white; }")
          .arg(kit_palette::css(kit_palette::border)));
  auto* listContent = new QWidget();
  listContent->setStyleSheet(QStringLiteral("background: white;"));
  m_listLayout = new QVBoxLayout(listContent);
  m_listLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout->setSpacing(0);
  // The stretch stays last and keeps rows at the top; rebuildList() relies on it when it works out
  // where to insert.
  m_listLayout->addStretch(1);
  m_listBox->setWidget(listContent);
  column->addWidget(m_listBox);
  m_addCommand = link(QStringLiteral("+ ") + t(m_root, "gui_createNewCustomCommand"), body);
  column->addWidget(m_addCommand);
  connect(m_addCommand, &QPushButton::clicked, this,
          [this] { detachTask(this, "SaveAsDialog::_showAddCustomCommandDialog", _showAddCustomCommandDialog()); });

  // Tall content scrolls inside the dialog when the window is too low.
  m_scroller = new QScrollArea(this);
  auto* scroller = m_scroller;
  scroller->setWidgetResizable(true);
  scroller->setWidget(body);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The selector reaches the viewport's child, which is the body, so the ground painted by the
  // dialog shows through. The command list has a sheet of its own, which takes precedence and
  // keeps it white.
  scroller->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroller->setFixedWidth(kWidth);

  QWidget* footer = dialog_box::footer(this);
  footer->setFixedWidth(kWidth);
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(24, 16, 24, 16);
  buttons->setSpacing(24);
  CommonButton::Options confirmOptions = CommonButton::primary(t(m_root, "gui_confirmSave"));
  // The task is tied to the state, whose confirm() does the work. The dialog stays open until the
  // state emits closeRequested.
  confirmOptions.onPressed = [this] { detachTask(m_state, "SaveAsDialogState::confirm", m_state->confirm()); };
  m_confirm = new CommonButton(confirmOptions, footer);
  CommonButton::Options cancelOptions = CommonButton::neutral(t(m_root, "gui_cancel"));
  // Calls the base reject() and so skips requestClose(), unlike the close icon; refresh() disables
  // this button while the state is busy.
  cancelOptions.onPressed = [this] { QDialog::reject(); };
  m_cancel = new CommonButton(cancelOptions, footer);
  dialog_box::addFooterButton(buttons, m_confirm);
  dialog_box::addFooterButton(buttons, m_cancel);

  // Beside the scrolling body, so it shows whatever part of the body is scrolled into view.
  m_notice = TextStyle::body(kit_palette::danger).label(QString(), this, {.wordWrap = true, .plainText = true});
  m_notice->setObjectName(QStringLiteral("saveAsNotice"));
  m_notice->setContentsMargins(24, 4, 24, 4);
  // The same width that fitHeight() passes to heightForWidth(), so the measured height matches the
  // wrapped text.
  m_notice->setFixedWidth(kWidth);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(scroller);
  layout->addWidget(m_notice);
  layout->addWidget(footer);
  setFixedWidth(kWidth);

  // Kept out of the layout so that it can lie over the whole dialog; resizeEvent() gives it its
  // size and refresh() shows and raises it.
  m_busy = new QWidget(this);
  m_busy->setAttribute(Qt::WA_StyledBackground);
  m_busy->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(kit_palette::css(kit_palette::veil)));
  auto* busyColumn = new QVBoxLayout(m_busy);
  busyColumn->addStretch(1);
  busyColumn->addWidget(new LoadingSpinner(32, kit_palette::brand, m_busy), 0, Qt::AlignHCenter);
  m_busyText = TextStyle::body(kit_palette::icon).label(QString(), m_busy);
  // Not the veil's ground a second time.
  m_busyText->setStyleSheet(QStringLiteral("background: transparent;"));
  busyColumn->addWidget(m_busyText, 0, Qt::AlignHCenter);
  busyColumn->addStretch(1);
  m_busy->hide();

  connect(m_state, &SaveAsDialogState::changed, this, &SaveAsDialog::refresh);
  // The base version, because SaveAsDialog::reject() would put the question to the state again.
  connect(m_state, &SaveAsDialogState::closeRequested, this, [this] { QDialog::reject(); });
  // Opened after the connections exist, so no change is missed. The refresh() that follows fills
  // the widgets even if open() emits nothing.
  m_state->open();
  refresh();
}

void SaveAsDialog::fitHeight() {
  // The body's own height, at most what the window leaves above the footer.
  QWidget* body = m_scroller->widget();
  // Brings the layout up to date at once, so that sizeHint() counts the widgets refresh() has just
  // shown or hidden.
  body->layout()->activate();
  // isVisible() is also false while the dialog itself is not shown, so the call from the
  // constructor counts 0 here.
  const int notice = m_notice->isVisible() ? m_notice->heightForWidth(kWidth) : 0;
  // With a 700 px window and no notice 584 px remain: a 500 px body keeps its height, while a 640
  // px one is cut to 584 and scrolls. A 300 px window would leave 184, which the next line raises
  // to 200. Without a parent the limit is 900.
  const int available = parentWidget() ? parentWidget()->window()->height() - 40 - 76 - notice : 900;
  m_scroller->setFixedHeight(std::min(body->sizeHint().height(), std::max(200, available)));
  // Shrinks or grows the dialog around the new body height; a changed size leads to resizeEvent(),
  // which refits the busy layer.
  adjustSize();
}

// Copies in one direction, from the state to the widgets. It runs on each changed signal, so a
// setter called on the state from here could start it again.
void SaveAsDialog::refresh() {
  const SaveAsDialogState& s = *m_state;
  m_nameError->setVisible(s.isFileNameRefused());
  m_addDescription->setVisible(!s.showDescription());
  m_descriptionLabel->setVisible(s.showDescription());
  m_description->setVisible(s.showDescription());
  m_descriptionError->setVisible(s.isDescriptionInvalid());
  // An exclusive group refuses to uncheck its checked button. For a cloud target this call
  // therefore changes nothing, and checking the cloud button on the next line moves the mark.
  m_local->setChecked(s.isLocal());
  m_cloud->setChecked(!s.isLocal());
  m_cloud->setEnabled(s.isCloudSelectable());
  // The empty sheet removes the grey colour again once the cloud can be chosen.
  m_cloud->setStyleSheet(s.isCloudSelectable()
                             ? QString()
                             : QStringLiteral("color: %1;").arg(kit_palette::css(kit_palette::disabledText)));
  m_badge->setText(s.capacityBadge());
  m_pathRow->setVisible(s.isLocal());
  // The path may take 450 px. The body's inner width is 550 less two margins of 24, or 502, which
  // leaves 52 px for icon and padding. Cutting the middle keeps both the start and the last folder
  // readable, and the tooltip has the full path.
  m_folder->setText(m_folder->fontMetrics().elidedText(s.savePath(), Qt::ElideMiddle, kWidth - 100));
  m_folder->setToolTip(s.savePath());
  rebuildList();
  m_confirm->setEnabled(s.canConfirm());
  m_cancel->setEnabled(!s.isBusy());
  QString busyText;
  if (s.isLoading()) busyText = t(m_root, "gui_loading");
  // Tested second, so uploading wins if the state reports both. When neither holds, the text stays
  // empty and the button shows its normal label.
  if (s.isUploading()) busyText = t(m_root, "gui_Uploading");
  // Starts from the button's current options, so that the onPressed handler set in the constructor
  // survives the new text.
  CommonButton::Options options = m_confirm->options();
  options.text = busyText.isEmpty() ? t(m_root, "gui_confirmSave") : busyText;
  m_confirm->setOptions(options);
  m_busyText->setText(busyText);
  m_busy->setVisible(s.isBusy());
  if (s.isBusy()) m_busy->raise();
  const DialogNotice notice = s.notice();
  // Colour and text are set on each pass, so an error's red does not stay on a later notice of
  // another tone.
  TextStyle::body(notice.tone == DialogNotice::Tone::error ? kit_palette::danger : kit_palette::icon).applyTo(m_notice);
  m_notice->setText(notice.text);
  m_notice->setVisible(!notice.text.isEmpty());
  // A refused close is said while the busy layer covers the dialog.
  m_notice->raise();
  // Last, as it measures the texts, rows and visibility set above.
  fitHeight();
}

void SaveAsDialog::rebuildList() {
  const QList<SaveAsDialogState::Entry> shown = m_state->shownCommands();
  // Most changes, such as a typed letter, leave the commands alone. Returning here keeps the rows
  // and the scroll position.
  if (shown == m_listed) return;
  m_listed = shown;
  // Rows go later: the row whose close icon removed its entry is still in its click handler.
  for (CustomCommandItem* row : m_listBox->widget()->findChildren<CustomCommandItem*>(Qt::FindDirectChildrenOnly)) {
    // Deletion waits for the event loop, so the old row is hidden now to keep it from showing
    // beside the new ones.
    row->hide();
    row->deleteLater();
  }
  m_listBox->setVisible(!shown.isEmpty());
  // A row lives on until its deferred deletion, so its callback holds a guarded pointer to the
  // state. It also holds its own copy of the entry, not an index that would shift as entries are
  // removed.
  QPointer<SaveAsDialogState> state = m_state;
  for (const SaveAsDialogState::Entry& entry : shown) {
    auto* row = new CustomCommandItem(*entry, [state, entry] {
      if (state) state->_handleDeleteCommand(entry);
    });
    // Inserts before the trailing stretch. Hidden old rows still count: with two of them and the
    // stretch, count() is 3, so the first new row goes in at 2 and the next at 3, which keeps the
    // entries' order.
    m_listLayout->insertWidget(m_listLayout->count() - 1, row);
    // Shown explicitly, since a widget added to a visible parent's layout would otherwise appear
    // on a later pass of the event loop.
    row->show();
  }
  // The extra 2 px are the sheet's 1 px border above and below. Rows of 100 px in all give 102;
  // rows of 300 px stop at 212 and scroll.
  m_listBox->setFixedHeight(std::min<int>(CustomCommandItem::kHeight * shown.size() + 2, kListMaxHeight + 2));
}

QCoro::Task<bool> SaveAsDialog::_showAddCustomCommandDialog() {
  // The event loop runs during the wait, and either dialog can be destroyed in it. Guarded
  // pointers tell this afterwards, while a plain this would dangle.
  QPointer<SaveAsDialog> self(this);
  QPointer<AddCustomCommandDialog> dialog = new AddCustomCommandDialog(m_root, this);
  co_await dialog_wait::openAndWait(dialog);
  // Must come before any use of a member: if one of the two is gone, no command is added and the
  // answer is false.
  if (!dialog || !self) co_return false;
  const bool added = dialog->result() == QDialog::Accepted;
  // The closed dialog still exists, so its fields can be read; it is released just below, whether
  // it was accepted or not.
  if (added) m_state->addTemporaryCommand(dialog->name->text(), dialog->content->toPlainText());
  dialog->deleteLater();
  co_return added;
}

// Escape and the window's close request arrive here as well as the close icon, as QDialog sends
// both through reject(). If the state refuses, the dialog stays open.
void SaveAsDialog::reject() {
  if (!m_state->requestClose()) return;
  QDialog::reject();
}

void SaveAsDialog::paintEvent(QPaintEvent*) { dialog_box::paint(this); }

void SaveAsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog can be shown more than once; the flag limits the capacity request to the first time.
  // The timer has this dialog as its context, so it does not fire once the dialog is destroyed.
  if (m_capacityAsked) return;
  m_capacityAsked = true;
  // After the first frame, as the remaining space never holds the dialog up.
  QTimer::singleShot(
      0, this, [this] { detachTask(m_state, "SaveAsDialogState::loadCloudCapacity", m_state->loadCloudCapacity()); });
}

void SaveAsDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // No layout manages the busy layer, so without this it would keep its old size and leave part of
  // a grown dialog uncovered.
  m_busy->setGeometry(rect());
}

void SaveAsDialog::mousePressEvent(QMouseEvent* event) { m_drag.press(event); }

void SaveAsDialog::mouseMoveEvent(QMouseEvent* event) { m_drag.move(this, event); }
