#include "ui/debug/debug_log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include "core/debug/debug_page_state.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/kit_scroll.h"

namespace {

QFont monospace(int pixelSize) {
  QFont font(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")} + kitFontFamilies());
  font.setPixelSize(pixelSize);
  font.setStyleHint(QFont::Monospace);
  return font;
}

// Rows are one line high: breaks and other control characters show as blanks.
QString oneLine(QString text) {
  for (QChar& c : text) {
    if (c.unicode() < 0x20) c = QLatin1Char(' ');
  }
  return text;
}

// The log's lines then its filler rows; keeps its row count in step with the state's. The list lays out all its
// rows again after each insertion, so a long log takes new rows in batches: at once while it is short, at most
// every 100 ms once it holds many thousands of lines.
class LogModel : public QAbstractListModel {
 public:
  static constexpr int kBatchFrom = 20000;
  static constexpr int kBatchMs = 100;

  explicit LogModel(DebugPageState& state, QObject* parent) : QAbstractListModel(parent), m_state(state) {
    m_rows = total();
    m_batch.setSingleShot(true);
    connect(&m_batch, &QTimer::timeout, this, &LogModel::sync);
    connect(&state, &DebugPageState::linesAppended, this, [this](qsizetype first, qsizetype count) {
      // A filler row that became a line is drawn again now; new rows come with the next batch.
      const qsizetype last = std::min<qsizetype>(first + count, m_rows) - 1;
      if (first <= last) emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)));
      schedule();
    });
    connect(&state, &DebugPageState::placeholderCountChanged, this, &LogModel::schedule);
    connect(&state, &DebugPageState::rowChanged, this, [this](qsizetype row) {
      if (row < m_rows) emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
    });
    connect(&state, &DebugPageState::logCleared, this, [this] {
      m_batch.stop();
      beginResetModel();
      m_rows = total();
      endResetModel();
    });
  }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.row() < m_state.log().size()) return m_state.log().text(index.row());
    return {};
  }

 private:
  int total() const { return static_cast<int>(m_state.log().size()) + m_state.placeholderCount(); }
  void schedule() {
    if (m_batch.isActive()) return;
    m_batch.start(m_rows < kBatchFrom ? 0 : kBatchMs);
  }
  void sync() {
    const int rows = total();
    if (rows > m_rows) {
      beginInsertRows({}, m_rows, rows - 1);
      m_rows = rows;
      endInsertRows();
    } else if (rows < m_rows) {
      beginRemoveRows({}, rows, m_rows - 1);
      m_rows = rows;
      endRemoveRows();
    }
  }
  DebugPageState& m_state;
  int m_rows = 0;
  QTimer m_batch;
};

class LogDelegate : public QStyledItemDelegate {
 public:
  LogDelegate(DebugPageState& state, QObject* parent)
      : QStyledItemDelegate(parent),
        m_state(state),
        m_saveIcon(QStringLiteral(":/console/save.svg")),
        m_saveText(dialog_box::text(QStringLiteral("gui_confirmSave"))) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, DebugLogView::kRowHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect row = option.rect;
    painter->save();
    painter->fillRect(row, Qt::white);
    const int line = index.row();
    if (line >= m_state.log().size()) {
      painter->restore();
      return;
    }
    const DebugLogItem item = m_state.log().item(line);
    const QRect gutter(row.left(), row.top(), DebugLogView::kGutterWidth, row.height());
    const QRect body = row.adjusted(DebugLogView::kGutterWidth, 0, 0, 0);
    if (item.isSend) painter->fillRect(body, kit_palette::sentRow);
    if (option.state & QStyle::State_Selected) painter->fillRect(body, kit_palette::withAlpha(kit_palette::brand, 30));

    painter->setFont(monospace(12));
    painter->setPen(kit_palette::secondaryText);
    painter->drawText(gutter.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));

    int x = body.left() + 8;
    painter->setFont(monospace(14));
    painter->drawText(QRect(x, row.top(), DebugLogView::kTimeWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QLatin1Char('[') + item.time + QLatin1Char(']'));
    x += DebugLogView::kTimeWidth + 8;
    if (item.isSend) {
      QFont badgeFont = kitFont(12);
      painter->setFont(badgeFont);
      const QString badge = QStringLiteral("Send");
      const int w = QFontMetrics(badgeFont).horizontalAdvance(badge) + 10;
      const QRect box(x, row.top() + 4, w, row.height() - 8);
      painter->setPen(QPen(kit_palette::sentText, 1));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
      painter->drawText(box, Qt::AlignCenter, badge);
      x += w + 8;
    }
    int right = body.right() - 8;
    if (item.isSend && item.isHovered) {
      const QRect action = actionRect(row);
      m_saveIcon.paint(painter, QRect(action.left(), row.top() + 6, 12, 12));
      painter->setFont(kitFont(12));
      painter->setPen(kit_palette::secondaryText);
      painter->drawText(action.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_saveText);
      right = action.left() - 8;
    }
    painter->setFont(monospace(14));
    painter->setPen(kit_palette::ink);
    const QRect textRect(x, row.top(), std::max(0, right - x), row.height());
    const QString shown = oneLine(item.shownText());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(shown, Qt::ElideRight, textRect.width()));
    painter->restore();
  }

  QRect actionRect(const QRect& row) const {
    const int width = 16 + QFontMetrics(kitFont(12)).horizontalAdvance(m_saveText) + 4;
    return {row.right() - 8 - width, row.top(), width, row.height()};
  }

 private:
  DebugPageState& m_state;
  QIcon m_saveIcon;
  QString m_saveText;
};

}  // namespace

DebugLogView::DebugLogView(DebugPageState& state, QWidget* parent) : QListView(parent), m_state(state) {
  setObjectName(QStringLiteral("debugLog"));
  setModel(new LogModel(state, this));
  setItemDelegate(new LogDelegate(state, this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  verticalScrollBar()->setStyleSheet(kitThinScrollBarStyle());
  setMouseTracking(true);
  connect(model(), &QAbstractItemModel::rowsInserted, this, [this] {
    if (m_state.autoScroll()) scrollToNewest();
  });
  connect(&state, &DebugPageState::autoScrollChanged, this, [this] {
    if (m_state.autoScroll()) scrollToNewest();
  });
}

QRect DebugLogView::saveActionRect(int row) const {
  const QRect rect = visualRect(model()->index(row, 0));
  return static_cast<LogDelegate*>(itemDelegate())->actionRect(rect);
}

void DebugLogView::scrollToNewest() {
  if (m_scrollPending) return;
  m_scrollPending = true;
  // After the frame: the new rows are laid out by then, and a burst of lines gives one animation.
  QTimer::singleShot(0, this, [this] {
    m_scrollPending = false;
    if (!isVisible()) return;
    QScrollBar* bar = verticalScrollBar();
    if (m_animation) m_animation->stop();
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(newestLineEnd());
    // The list may lay its rows out again while the animation runs: it ends at the newest line as it stands then.
    connect(animation, &QPropertyAnimation::finished, this, [this] { verticalScrollBar()->setValue(newestLineEnd()); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

int DebugLogView::newestLineEnd() const {
  // The filler rows after the lines may reach below the view; scrolling stops at the newest line, so a short log
  // keeps its first lines in sight.
  const QScrollBar* bar = verticalScrollBar();
  const int lines = m_state.log().size();
  if (lines == 0) return 0;
  const QRect last = visualRect(model()->index(lines - 1, 0));
  const int bottom = bar->value() + last.bottom() + 1;
  return qBound(0, bottom - viewport()->height(), bar->maximum());
}

void DebugLogView::setHoveredRow(int row) {
  if (row == m_hoveredRow) return;
  if (m_hoveredRow >= 0) m_state.setHovered(m_hoveredRow, false);
  m_hoveredRow = row;
  if (row >= 0) m_state.setHovered(row, true);
}

void DebugLogView::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  const int row =
      index.isValid() && index.row() < m_state.log().size() && m_state.log().isSend(index.row()) ? index.row() : -1;
  setHoveredRow(row);
  QListView::mouseMoveEvent(event);
}

void DebugLogView::mousePressEvent(QMouseEvent* event) {
  if (m_hoveredRow >= 0 && event->button() == Qt::LeftButton &&
      saveActionRect(m_hoveredRow).contains(event->position().toPoint())) {
    emit saveRequested(m_state.log().item(m_hoveredRow).shownText());
    return;
  }
  QListView::mousePressEvent(event);
}

void DebugLogView::leaveEvent(QEvent* event) {
  setHoveredRow(-1);
  QListView::leaveEvent(event);
}

void DebugLogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
      if (index.row() < m_state.log().size()) rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows) lines << m_state.log().item(row).savedLine();
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    return;
  }
  QListView::keyPressEvent(event);
}
