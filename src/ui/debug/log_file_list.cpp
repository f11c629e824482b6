/*
 * Draws the list of saved logs and handles its mouse input, all from one Params value handed to
 * setParams. The model gives the view its row count and names, while the delegate reads selection,
 * batch mode and highlight straight from the list. Mouse moves set the hovered row, and a press is
 * tested against the same rectangles the delegate paints. Choices leave through the Params
 * callbacks; a press does not alter m_params, so a choice becomes visible with the next setParams
 * call.
 */
#include "ui/debug/log_file_list.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

#include "core/api/root_text.h"
#include "core/app/diagnostics.h"
#include "core/debug/history_log_page_state.h"
#include "ui/kit/held_call.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
class FileModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  void setFiles(const QList<LogHistoryFile>& files) {
    beginResetModel();
    m_files = files;
    endResetModel();
  }
  // The list is flat: rows exist only under the invisible root, so a valid parent has 0 children.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(m_files.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) return HistoryLogPageState::rowNameOf(m_files.at(index.row()));
    return {};
  }

 private:
  QList<LogHistoryFile> m_files;
};
}  // namespace

// A friend of LogFileList, which lets it read m_params and isHighlighted. One row number indexes
// both the model and m_params.logFiles, which setParams keeps alike.
class LogFileDelegate : public QStyledItemDelegate {
 public:
  explicit LogFileDelegate(LogFileList* list) : QStyledItemDelegate(list), m_list(list) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {100, LogFileList::kRowHeight};
  }
  // Fills the row from left to right, with x and right as the edges of the free space. In a row
  // 300 px wide starting at 0, the file icon is at x = 12 and the text at 36; in batch mode the
  // check box takes 12 and they move to 35 and 59. The text may run to 287, or to 263 on a
  // highlighted row, which keeps it clear of the menu button.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    const LogFileList::Params& p = m_list->m_params;
    const LogHistoryFile& file = p.logFiles.at(row);
    const bool selected = p.selectedFile && p.selectedFile->path == file.path;
    const bool highlighted = m_list->isHighlighted(row);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect.adjusted(4, 2, -4, -2);
    if (selected || highlighted) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(kit_palette::surface);
      painter->drawRoundedRect(rect, 4, 4);
    }
    int x = rect.left() + 8;
    if (p.isBatchMode) {
      QStyleOptionButton box;
      box.rect = m_list->checkBoxRect(row);
      box.state = QStyle::State_Enabled | (p.selectedFiles.contains(file) ? QStyle::State_On : QStyle::State_Off);
      m_list->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_list);
      x = box.rect.right() + 8;
    }
    const QString icon = selected      ? QStringLiteral(":/console/file_selected.svg")
                         : highlighted ? QStringLiteral(":/console/file_hover.svg")
                                       : QStringLiteral(":/console/file.svg");
    QIcon(icon).paint(painter, QRect(x, rect.center().y() - 8, 16, 16));
    x += 24;
    int right = rect.right() - 8;
    if (highlighted) {
      QIcon(QStringLiteral(":/console/more.svg")).paint(painter, m_list->menuButtonRect(row));
      right = m_list->menuButtonRect(row).left() - 8;
    }
    painter->setFont(kitFont(14));
    painter->setPen(selected ? kit_palette::sentText : kit_palette::ink);
    // In a very narrow row right can fall below x; the width is then 0 instead of negative.
    const QRect textRect(x, rect.top(), std::max(0, right - x), rect.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, textRect.width()));
    painter->restore();
  }

 private:
  LogFileList* m_list;
};

LogFileList::LogFileList(AppRoot* root, QWidget* parent) : QListView(parent), m_root(root) {
  setObjectName(QStringLiteral("logFileList"));
  setModel(new FileModel(this));
  setItemDelegate(new LogFileDelegate(this));
  setUniformItemSizes(true);
  // Without tracking, Qt sends move events only while a button is held, and rows would not
  // highlight on hover.
  setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
}

void LogFileList::setParams(Params params) {
  // Compared before the move replaces m_params. With equal files the model is not reset, so the
  // hovered row survives a mere change of selection or batch mode.
  const bool sameFiles = params.logFiles == m_params.logFiles;
  m_params = std::move(params);
  if (!sameFiles) {
    static_cast<FileModel*>(model())->setFiles(m_params.logFiles);
    // The old row number may now stand for another file, so the highlight waits for the next mouse
    // move.
    m_hoveredIndex = -1;
  }
  viewport()->update();
}

QRect LogFileList::checkBoxRect(int row) const {
  const QRect rect = visualRect(model()->index(row, 0));
  return {rect.left() + 12, rect.center().y() - 8, 16, 16};
}

QRect LogFileList::menuButtonRect(int row) const {
  const QRect rect = visualRect(model()->index(row, 0));
  return {rect.right() - 28, rect.center().y() - 8, 16, 16};
}

void LogFileList::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  const int row = index.isValid() ? index.row() : -1;
  if (row != m_hoveredIndex) {
    m_hoveredIndex = row;
    viewport()->update();
  }
  QListView::mouseMoveEvent(event);
}

void LogFileList::leaveEvent(QEvent* event) {
  // m_menuIndex is left alone, so a row whose menu is open stays highlighted after the mouse has
  // gone.
  m_hoveredIndex = -1;
  viewport()->update();
  QListView::leaveEvent(event);
}

void LogFileList::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const QModelIndex index = indexAt(at);
  if (!index.isValid() || event->button() != Qt::LeftButton) return;
  const int row = index.row();
  // A copy, so the file stays valid even if a callback ends in setParams and replaces the list.
  const LogHistoryFile file = m_params.logFiles.at(row);
  if (isHighlighted(row) && menuButtonRect(row).contains(at)) {
    _showDeleteMenu(row);
    return;
  }
  // The 16 px box accepts presses 4 px beyond each side, a 24 px target. The flag passed on is the
  // wanted new state, the opposite of the present one.
  if (m_params.isBatchMode && checkBoxRect(row).adjusted(-4, -4, 4, 4).contains(at)) {
    heldCall(m_params.onFileChecked, file, !m_params.selectedFiles.contains(file));
    return;
  }
  heldCall(m_params.onFileSelected, file);
}

void LogFileList::_showDeleteMenu(int row) {
  if (row < 0 || row >= m_params.logFiles.size()) return;
  const LogHistoryFile file = m_params.logFiles.at(row);
  m_menuIndex = row;
  viewport()->update();
  m_menu = new QMenu(this);
  m_menu->setObjectName(QStringLiteral("logFileMenu"));
  m_menu->setFont(kitFont(14));
  QAction* reveal = m_menu->addAction(rootText(m_root, QStringLiteral("gui_openCurrentLogFileDir")));
  QAction* remove = m_menu->addAction(rootText(m_root, QStringLiteral("gui_delete")));
  connect(m_menu, &QMenu::aboutToHide, this, [this] {
    m_menuIndex = -1;
    viewport()->update();
  });
  // The actions capture the file and not the row, since the row may hold another log by the time
  // one is chosen.
  connect(reveal, &QAction::triggered, this, [this, file] { heldCall(m_params.onOpenFileDir, file); });
  connect(remove, &QAction::triggered, this, [this, file] {
    diag(QStringLiteral("onDeletePressed: ") + file.path);
    heldCall(m_params.onDeleteFile, file);
  });
  // Deletion is deferred because an action's triggered signal can still follow aboutToHide. Once
  // the menu is gone, the QPointer makes openMenu() return nullptr.
  connect(m_menu, &QMenu::aboutToHide, m_menu, &QObject::deleteLater);
  const QRect button = menuButtonRect(row);
  m_menu->popup(viewport()->mapToGlobal(QPoint(button.center().x(), button.bottom() + 2)));
}

void LogFileList::paintEvent(QPaintEvent* event) {
  if (m_params.logFiles.isEmpty()) {
    QPainter painter(viewport());
    painter.setFont(kitFont(14));
    painter.setPen(kit_palette::secondaryText);
    painter.drawText(viewport()->rect(), Qt::AlignCenter, rootText(m_root, QStringLiteral("gui_noLogFiles")));
    return;
  }
  QListView::paintEvent(event);
}
