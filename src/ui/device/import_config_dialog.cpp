/*
 * Lets the user import a configuration from a local file or from a paged cloud list. The widgets
 * pass clicks, typing and drops to ImportConfigDialogState and keep no choice of their own; its
 * changed signal runs refresh, which copies the state into both tabs, has rebuildRows renew the
 * list where needed and fits the dialog's height to the screen. The state's finished signal stores
 * the result and accepts the dialog. That ends the wait in the coroutine show, which reads the
 * result and then releases the dialog.
 */
#include "ui/device/import_config_dialog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/api/root_text.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/kit_scroll.h"
#include "ui/kit/text_style.h"
#include "ui/kit/toggle_switch.h"

namespace {
constexpr int kImportDialogWidth = 550;
// The dialog's 550 px less the body's margin of 24 px on either side.
constexpr int kContentWidth = 502;
// The heights the two tabs ask for; refresh raises them to what the layout needs and cuts them to
// the screen.
constexpr int kLocalHeight = 372;
constexpr int kCloudHeight = 820;
constexpr int kCloudRowHeight = 78;
// Room for a page of six rows: 6 × 78 px and five gaps of 2 px make 478.
constexpr int kListHeight = 480;

QToolButton* iconButton(const QString& icon, const QString& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setIcon(QIcon(icon));
  b->setIconSize(QSize(16, 16));
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  // A button with only an icon has no text for a screen reader, so it is given a name.
  b->setAccessibleName(name);
  return b;
}

// The image of the drop zone, or a drawn cloud with an upward arrow when it cannot be loaded.
QPixmap uploadImage() {
  QPixmap image(QStringLiteral(":/assets/icon_upload@2x.png"));
  if (!image.isNull()) return image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPixmap drawn(64, 64);
  drawn.fill(Qt::transparent);
  QPainter p(&drawn);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kit_palette::withAlpha(kit_palette::primary, 60));
  QPainterPath cloud;
  cloud.addEllipse(QRectF(6, 24, 24, 24));
  cloud.addEllipse(QRectF(16, 12, 32, 32));
  cloud.addEllipse(QRectF(34, 24, 24, 24));
  cloud.addRect(QRectF(18, 36, 28, 12));
  // The circles and the base overlap. simplified merges them into one outline; with the path's
  // default odd-even fill the overlaps would otherwise stay unpainted.
  p.drawPath(cloud.simplified());
  p.setPen(QPen(kit_palette::primary, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(32, 56), QPointF(32, 30));
  // The arrowhead's tip lies at (32, 30), where the shaft drawn before it ends.
  p.drawPolyline(QPolygonF({QPointF(24, 38), QPointF(32, 30), QPointF(40, 38)}));
  return drawn;
}

// The row's file image, or a blue square saying "JSON" when it cannot be loaded.
QLabel* fileImage(QWidget* parent) {
  auto* image = new QLabel(parent);
  const QPixmap pixmap(QStringLiteral(":/assets/icon_settingfile@2x.png"));
  if (!pixmap.isNull()) {
    image->setPixmap(pixmap.scaled(44, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    image->setFixedSize(44, 44);
    return image;
  }
  image->setText(QStringLiteral("JSON"));
  image->setAlignment(Qt::AlignCenter);
  image->setFont(kitFont(9, QFont::Bold));
  image->setFixedSize(32, 32);
  image->setStyleSheet(
      QStringLiteral("background: %1; color: white; border-radius: 4px;").arg(kit_palette::css(kit_palette::primary)));
  return image;
}
}  // namespace

ImportConfigDialog::ImportConfigDialog(const AppServices& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_state(new ImportConfigDialogState(services, this)) {
  const auto keyText = [root = services.root](const char* key) { return rootText(root, QString::fromLatin1(key)); };
  setModal(true);
  // With a translucent window only what paintEvent and the child widgets draw can be seen.
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(kImportDialogWidth);

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(16);

  m_title = new QWidget(body);
  auto* titleRow = new QHBoxLayout(m_title);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->addWidget(TextStyle::dialogTitle().label(keyText("gui_importConfig"), m_title));
  titleRow->addStretch(1);
  QToolButton* close = iconButton(QStringLiteral(":/kit/title_bar/close.svg"), QStringLiteral("close"), m_title);
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  titleRow->addWidget(close);
  // A frameless window has no system title bar to drag it by; eventFilter turns presses and moves
  // on this row into moving the dialog.
  m_title->installEventFilter(this);
  column->addWidget(m_title);

  ToggleSwitch::Options tabOptions;
  // The keys must come as local, then cloud: refresh marks index 1 for the cloud tab and 0 for the
  // other.
  for (const QString& key : m_state->tabKeys()) tabOptions.items.append({rootText(services.root, key)});
  tabOptions.onChanged = [this](int index) { m_state->selectTab(index); };
  m_tabs = new ToggleSwitch(tabOptions, body);
  column->addWidget(m_tabs, 0, Qt::AlignLeft);

  // Local tab: the drop zone, its picker link and the chosen file.
  m_localTab = new QWidget(body);
  auto* localColumn = new QVBoxLayout(m_localTab);
  localColumn->setContentsMargins(0, 0, 0, 0);
  localColumn->setSpacing(8);
  m_dropZone = new QWidget(m_localTab);
  m_dropZone->setObjectName(QStringLiteral("dropZone"));
  // A plain QWidget draws a style sheet's border only with this attribute. The #dropZone selector
  // keeps that border off the label and the button inside.
  m_dropZone->setAttribute(Qt::WA_StyledBackground);
  m_dropZone->setStyleSheet(QStringLiteral("#dropZone { border: 1px dashed %1; border-radius: 8px; background: %2; }")
                                .arg(kit_palette::css(kit_palette::outline), kit_palette::css(kit_palette::ground)));
  m_dropZone->setFixedWidth(kContentWidth);
  m_dropZone->setAcceptDrops(true);
  // The zone is a plain QWidget without handlers of its own, so its drag and drop events are
  // handled in eventFilter.
  m_dropZone->installEventFilter(this);
  auto* zone = new QVBoxLayout(m_dropZone);
  zone->setSpacing(4);
  auto* image = new QLabel(m_dropZone);
  image->setPixmap(uploadImage());
  image->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  zone->addWidget(image, 0, Qt::AlignHCenter);
  zone->addWidget(TextStyle::body(kit_palette::icon).label(keyText("gui_dragAndDrop"), m_dropZone), 0,
                  Qt::AlignHCenter);
  m_pick = new QPushButton(keyText("gui_clickToUpload"), m_dropZone);
  m_pick->setFlat(true);
  m_pick->setCursor(Qt::PointingHandCursor);
  m_pick->setFont(kitFont(14));
  m_pick->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
                            .arg(kit_palette::css(kit_palette::primary)));
  connect(m_pick, &QPushButton::clicked, m_state, &ImportConfigDialogState::pickLocalFile);
  zone->addWidget(m_pick, 0, Qt::AlignHCenter);
  localColumn->addWidget(m_dropZone);
  m_fileRow = new QWidget(m_localTab);
  m_fileRow->setFixedWidth(kContentWidth);
  // Makes Qt send the row hover events, which eventFilter passes to the state; refresh shows the
  // clear button by that.
  m_fileRow->setAttribute(Qt::WA_Hover);
  m_fileRow->installEventFilter(this);
  auto* fileRow = new QHBoxLayout(m_fileRow);
  fileRow->setContentsMargins(4, 0, 4, 0);
  auto* fileIcon = new QLabel(m_fileRow);
  fileIcon->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16));
  fileRow->addWidget(fileIcon);
  m_filePath = TextStyle::of(13).label(QString(), m_fileRow);
  // With its width ignored by the layout, a long path cannot ask for more room than the row has;
  // refresh shortens the text to fit.
  m_filePath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  fileRow->addWidget(m_filePath, 1);
  m_clearFile = iconButton(QStringLiteral(":/kit/title_bar/close.svg"), QStringLiteral("clear file"), m_fileRow);
  m_clearFile->setIconSize(QSize(12, 12));
  connect(m_clearFile, &QToolButton::clicked, m_state, &ImportConfigDialogState::clearSelectedFile);
  fileRow->addWidget(m_clearFile);
  localColumn->addWidget(m_fileRow);
  localColumn->addStretch(1);
  column->addWidget(m_localTab, 1);

  // Cloud tab: the search, six rows a page and the pager.
  m_cloudTab = new QWidget(body);
  auto* cloudColumn = new QVBoxLayout(m_cloudTab);
  cloudColumn->setContentsMargins(0, 0, 0, 0);
  cloudColumn->setSpacing(12);
  m_search = new QLineEdit(m_cloudTab);
  m_search->setPlaceholderText(keyText("gui_searchConfigFile"));
  m_search->addAction(QIcon(QStringLiteral(":/connection/icons/search.svg")), QLineEdit::LeadingPosition);
  m_search->setFont(kitFont(14));
  m_search->setMinimumHeight(36);
  m_search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 0 8px; }")
                              .arg(kit_palette::css(kit_palette::border)));
  // textEdited is sent for the user's typing only, so the setText in refresh does not start
  // another filter run.
  connect(m_search, &QLineEdit::textEdited, m_state, &ImportConfigDialogState::_filterConfigs);
  cloudColumn->addWidget(m_search);
  // The list keeps its 480 px where the dialog has its full height; on a lower screen it shrinks and scrolls, so
  // the pager and the buttons stay on screen.
  m_rowsScroll = new QScrollArea(m_cloudTab);
  m_rowsScroll->setFrameShape(QFrame::NoFrame);
  m_rowsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_rowsScroll->setWidgetResizable(true);
  m_rowsScroll->setStyleSheet(kitTransparentScrollAreaStyle(6, QMargins(0, 0, 0, 0)));
  m_rowsScroll->setFixedWidth(kContentWidth);
  m_rowsScroll->setMaximumHeight(kListHeight);
  m_rowsBox = new QWidget;
  m_rowsLayout = new QVBoxLayout(m_rowsBox);
  m_rowsLayout->setContentsMargins(0, 0, 0, 0);
  m_rowsLayout->setSpacing(2);
  // The stretch stays the last item: it keeps a short page's rows at the top, and rebuildRows
  // inserts in front of it.
  m_rowsLayout->addStretch(1);
  m_rowsScroll->setWidget(m_rowsBox);
  m_rowsScroll->viewport()->setAutoFillBackground(false);
  cloudColumn->addWidget(m_rowsScroll, 1);
  auto* pager = new QHBoxLayout();
  pager->addStretch(1);
  m_previous = new QToolButton(m_cloudTab);
  m_previous->setArrowType(Qt::LeftArrow);
  m_previous->setAccessibleName(QStringLiteral("previous page"));
  m_page = TextStyle::body().label(QString(), m_cloudTab);
  m_next = new QToolButton(m_cloudTab);
  m_next->setArrowType(Qt::RightArrow);
  m_next->setAccessibleName(QStringLiteral("next page"));
  connect(m_previous, &QToolButton::clicked, m_state, &ImportConfigDialogState::previousPage);
  connect(m_next, &QToolButton::clicked, m_state, &ImportConfigDialogState::nextPage);
  pager->addWidget(m_previous);
  pager->addWidget(m_page);
  pager->addWidget(m_next);
  pager->addStretch(1);
  cloudColumn->addLayout(pager);
  column->addWidget(m_cloudTab, 1);
  // The dialog's own line for what the state tells: the window's toasts lie under this modal dialog.
  m_notice = TextStyle::body(kit_palette::danger).label(QString(), body, {.wordWrap = true, .plainText = true});
  m_notice->setObjectName(QStringLiteral("importNotice"));
  m_notice->setFixedWidth(kContentWidth);
  column->addWidget(m_notice);

  QWidget* footer = dialog_box::footer(this);
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(24, 16, 24, 16);
  buttons->setSpacing(24);
  CommonButton::Options confirmOptions = CommonButton::primary(keyText("gui_confirmImport"));
  // The button does not close the dialog; that waits for the state's finished signal.
  confirmOptions.onPressed = [this] { detachTask(m_state, "ImportConfigDialogState::confirm", m_state->confirm()); };
  m_confirm = new CommonButton(confirmOptions, footer);
  CommonButton::Options cancelOptions = CommonButton::neutral(keyText("gui_cancel"));
  cancelOptions.onPressed = [this] { reject(); };
  dialog_box::addFooterButton(buttons, m_confirm);
  dialog_box::addFooterButton(buttons, new CommonButton(cancelOptions, footer));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(body, 1);
  layout->addWidget(footer);

  connect(m_state, &ImportConfigDialogState::changed, this, &ImportConfigDialog::refresh);
  connect(m_state, &ImportConfigDialogState::finished, this, [this](bool imported) {
    // Set before accept, which ends the wait in show, where the result is read.
    m_result = imported;
    accept();
  });
  // No signal has come yet, so the first state is drawn here, which also gives the dialog its
  // first height.
  refresh();
}

// The services and texts are taken by value, as the coroutine goes on after the caller's arguments
// are gone; context is used only before the wait. importedFile must stay valid until the task
// completes and is written only when the result is true.
QCoro::Task<std::optional<bool>> ImportConfigDialog::show(AppServices services, QWidget* context, QString keptFile,
                                                          QString why, QString* importedFile) {
  QPointer<ImportConfigDialog> dialog = new ImportConfigDialog(services, context ? context->window() : nullptr);
  dialog->m_state->offerAgain(keptFile, why);
  co_await dialog_wait::openAndWait(dialog);
  // A parent window destroyed during the wait takes the dialog with it; the caller then gets no
  // result.
  if (!dialog) co_return std::nullopt;
  const std::optional<bool> result = dialog->m_result;
  if (importedFile && result && *result) *importedFile = dialog->m_state->importedFile();
  // Released only now that its result and the state's file have been read.
  dialog->deleteLater();
  co_return result;
}

QList<QWidget*> ImportConfigDialog::rows() const {
  QList<QWidget*> rows;
  // rebuildRows hides the rows it replaces, and they remain children until the event loop deletes
  // them, so hidden ones are left out. isHidden looks at the row's own flag: the current rows are
  // counted even while the cloud tab is not visible.
  for (QPushButton* row : m_rowsBox->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
    if (!row->isHidden()) rows.append(row);
  }
  return rows;
}

void ImportConfigDialog::refresh() {
  const ImportConfigDialogState& s = *m_state;
  // The options are taken, changed in one field and set again, so the labels and the callback stay
  // as they were.
  ToggleSwitch::Options tabOptions = m_tabs->options();
  tabOptions.selectedIndex = s.isCloudTab() ? 1 : 0;
  m_tabs->setOptions(tabOptions);
  m_localTab->setVisible(!s.isCloudTab());
  m_cloudTab->setVisible(s.isCloudTab());
  const bool chosen = !s.selectedFilePath().isEmpty();
  m_dropZone->setFixedHeight(chosen ? 140 : 160);
  m_fileRow->setVisible(chosen);
  // The path gets 502 - 60 = 442 px. It is shortened in the middle, so its start and the file name
  // stay readable, and the tool tip has it whole.
  m_filePath->setText(m_filePath->fontMetrics().elidedText(s.selectedFilePath(), Qt::ElideMiddle, kContentWidth - 60));
  m_filePath->setToolTip(s.selectedFilePath());
  m_clearFile->setVisible(s.isHoveringFile());
  // Compared in lower case: with "Abc" in the field and "abc" in the state the field is left
  // alone. Setting it then would take away the typed capitals and move the cursor to the end.
  if (m_search->text().toLower() != s.searchText()) m_search->setText(s.searchText());
  m_page->setText(QString::number(s.currentPage()));
  m_previous->setEnabled(s.canGoPrevious());
  m_next->setEnabled(s.canGoNext());
  m_confirm->setEnabled(s.canConfirm());
  const ImportConfigDialogState::Notice notice = s.notice();
  TextStyle::body(notice.tone == ImportConfigDialogState::Notice::Tone::error ? kit_palette::danger : kit_palette::icon)
      .applyTo(m_notice);
  m_notice->setText(notice.text);
  m_notice->setVisible(!notice.text.isEmpty());
  rebuildRows();
  const QRect available = availableArea();
  // The tab's height, or more where what shows needs it (a chosen file and the notice under the drop zone); a
  // screen lower than that gives the dialog its whole height (the list scrolls).
  layout()->invalidate();
  // The invalidate before this drops the cached sizes, which could date from before widgets were
  // shown or hidden above. With 700 px free on the screen the cloud tab's 820 are cut to 700; with
  // 1040 free it gets the 820, or more if the layout's minimum is higher.
  const int wanted = std::max(s.isCloudTab() ? kCloudHeight : kLocalHeight, layout()->totalMinimumSize().height());
  const int height = std::min(wanted, available.height());
  // An unchanged height leaves the dialog where the user has dragged it. m_sized lets the first
  // pass through even if the height happens to match already.
  if (height != this->height() || !m_sized) {
    m_sized = true;
    setFixedHeight(height);
    // A switch of tab changes the height: the dialog stays centred over its window, and whole on its screen.
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
      const QPoint center = window->mapToGlobal(window->rect().center());
      const int x = center.x() - width() / 2;
      // A dialog higher than its window would begin above it: with the window's top at 100 and its
      // centre at 450, an 820 px dialog would start at 40 and is moved down to 100. The clamp
      // below may still raise it to keep its lower edge on the screen.
      const int y = std::max(window->mapToGlobal(QPoint(0, 0)).y(), center.y() - height / 2);
      // right() and bottom() name the last pixel inside the rectangle, hence the + 1. std::clamp
      // needs a lower bound no greater than the upper one: the height was cut to the screen above,
      // but the width is fixed, so on a narrower screen its upper bound is lifted to the left
      // edge.
      move(std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - width())),
           std::clamp(y, available.top(), available.bottom() + 1 - height));
    }
  }
}

QRect ImportConfigDialog::availableArea() const {
  // The parent window's screen counts, since the dialog is centred over that window. The available
  // geometry leaves out the taskbar and the like.
  const QWidget* window = parentWidget() ? parentWidget()->window() : this;
  QScreen* display = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return display->availableGeometry();
}

void ImportConfigDialog::rebuildRows() {
  const QList<ImportConfigDialogState::DisplayConfig> entries = m_state->currentPageConfigs();
  // refresh comes here on each change of the state, also one that does not touch the list; equal
  // entries and selection keep the existing buttons. m_rowsShown lets the first call through even
  // when the page is empty.
  if (m_rowsShown && entries == m_rowEntries && m_state->selectedPageIndex() == m_rowSelected) return;
  m_rowsShown = true;
  m_rowEntries = entries;
  m_rowSelected = m_state->selectedPageIndex();
  // The rebuild can come from a click on one of these rows, so a button must outlive its own
  // clicked signal: it is hidden now and deleted once the event loop runs again.
  for (QPushButton* row : m_rowsBox->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
    row->hide();
    row->deleteLater();
  }
  for (int r = 0; r < entries.size(); ++r) {
    const bool selected = r == m_state->selectedPageIndex();
    auto* row = new QPushButton(m_rowsBox);
    row->setFixedHeight(kCloudRowHeight);
    row->setCursor(Qt::PointingHandCursor);
    row->setAccessibleName(entries[r].name);
    row->setStyleSheet(QStringLiteral("QPushButton { border: %1; border-radius: 8px; background: %2; }")
                           .arg(selected ? QStringLiteral("2px solid ") + kit_palette::css(kit_palette::primary)
                                         : QStringLiteral("1px solid transparent"),
                                selected ? kit_palette::css(kit_palette::selectedFill) : QStringLiteral("white")));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(12);
    line->addWidget(fileImage(row));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(TextStyle::of(14, QFont::Bold).label(entries[r].name, row));
    QLabel* description = TextStyle::caption(kit_palette::icon).label(QString(), row);
    // In a selected row the 502 px less margins of 32, the image's 44, the check mark's 20 and two
    // gaps of 12 leave 382, so a text cut to 360 px fits.
    description->setText(description->fontMetrics().elidedText(entries[r].description, Qt::ElideRight, 360));
    texts->addWidget(description);
    line->addLayout(texts, 1);
    if (selected) {
      auto* check = new QLabel(row);
      check->setPixmap(QIcon(QStringLiteral(":/kit/title_bar/check.svg")).pixmap(20, 20));
      check->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
      line->addWidget(check);
    }
    // r is the place on the current page, counted from 0, the same index that selectedPageIndex
    // gives, and not a place in the whole list.
    connect(row, &QPushButton::clicked, m_state, [state = m_state, r] { state->selectRow(r); });
    // Goes in just before the stretch. Replaced rows may still be in the layout: with six of them
    // and the stretch, count is 7 and the first new row takes place 6. The hidden ones take up no
    // room.
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
    // A child added to a parent already on screen stays hidden until shown, and rows() would leave
    // it out.
    row->show();
  }
}

bool ImportConfigDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_dropZone) {
    switch (event->type()) {
      case QEvent::DragEnter: {
        diag(QStringLiteral("Drag entered"));
        // Without this acceptance Qt would send the zone no drop. What is dragged is not looked at
        // until then.
        static_cast<QDragEnterEvent*>(event)->acceptProposedAction();
        return true;
      }
      case QEvent::DragLeave: diag(QStringLiteral("Drag exited")); return true;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList paths;
        // Each dropped item gets an entry, a local file as its path and anything else as its full
        // address, so the state is told of items that are not local files too.
        for (const QUrl& url : drop->mimeData()->urls())
          paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
        m_state->dropFiles(paths);
        drop->acceptProposedAction();
        return true;
      }
      default: break;
    }
  } else if (watched == m_fileRow) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::Enter) m_state->setHoveringFile(true);
    if (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave) m_state->setHoveringFile(false);
  } else if (watched == m_title) {
    if (event->type() == QEvent::MouseButtonPress) m_drag.press(static_cast<QMouseEvent*>(event));
    if (event->type() == QEvent::MouseMove) m_drag.move(this, static_cast<QMouseEvent*>(event));
  }
  // Row and title events are only watched: they go on to their widgets, while the zone's drag
  // events end above with true.
  return QDialog::eventFilter(watched, event);
}

void ImportConfigDialog::paintEvent(QPaintEvent*) { dialog_box::paint(this); }
