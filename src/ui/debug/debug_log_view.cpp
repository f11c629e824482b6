#include "ui/debug/debug_log_view.h"

#include <QApplication>
#include <QCache>
#include <QClipboard>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "core/api/root_text.h"
#include "core/debug/debug_page_state.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/kit_scroll.h"
#include "ui/kit/wrapped_text.h"

namespace {

QFont monospace(int pixelSize) {
  QFont font(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")} + kitFontFamilies());
  font.setPixelSize(pixelSize);
  font.setStyleHint(QFont::Monospace);
  return font;
}

// The width of the widest "[HH:mm:ss.zzz]" in the font: its nine digits all the widest one, so that no time is cut
// whatever the fallback font.
int widestTime(const QFontMetrics& metrics) {
  QChar widest = QLatin1Char('0');
  for (char c = '1'; c <= '9'; ++c) {
    if (metrics.horizontalAdvance(QString(9, QLatin1Char(c))) > metrics.horizontalAdvance(QString(9, widest))) {
      widest = QLatin1Char(c);
    }
  }
  QString sample = QStringLiteral("[00:00:00.000]");
  sample.replace(QLatin1Char('0'), widest);
  return metrics.horizontalAdvance(sample) + 1;
}

// A line's breaks and other control characters show as blanks: the row wraps the text itself.
QString oneLine(QString text) {
  for (QChar& c : text) {
    if (c.unicode() < 0x20) c = QLatin1Char(' ');
  }
  return text;
}

// The log's lines then its filler rows; keeps its row count in step with the state's. The list lays out all its
// rows again after each insertion, so new rows are taken once a frame (the lines of one frame are one insertion),
// and at most every 100 ms once the log holds many thousands of lines. afterSync runs after each batch: whether it
// brought new lines, and whether some of them took the places of filler rows.
class LogModel : public QAbstractListModel {
 public:
  static constexpr int kFrameMs = 16;
  static constexpr int kBatchFrom = 20000;
  static constexpr int kBatchMs = 100;

  explicit LogModel(DebugPageState& state, QObject* parent) : QAbstractListModel(parent), m_state(state) {
    m_rows = total();
    m_batch.setSingleShot(true);
    connect(&m_batch, &QTimer::timeout, this, &LogModel::sync);
    connect(&state, &DebugPageState::linesAppended, this, [this](qsizetype first, qsizetype count) {
      // Lines that took the place of filler rows are drawn again with the batch.
      if (m_filledFirst < 0) m_filledFirst = first;
      m_filledLast = first + count - 1;
      schedule();
    });
    connect(&state, &DebugPageState::placeholderCountChanged, this, &LogModel::schedule);
    connect(&state, &DebugPageState::rowChanged, this, [this](qsizetype row) {
      if (row < m_rows) emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
    });
    connect(&state, &DebugPageState::logCleared, this, [this] {
      m_batch.stop();
      m_filledFirst = -1;
      beginResetModel();
      m_rows = total();
      endResetModel();
    });
  }
  std::function<void(bool linesAdded, bool fillersTaken)> afterSync;

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.row() < m_state.log().size()) return m_state.log().text(index.row());
    return {};
  }

 private:
  int total() const { return static_cast<int>(m_state.log().size()) + m_state.placeholderCount(); }
  void schedule() {
    if (m_batch.isActive()) return;
    m_batch.start(m_rows < kBatchFrom ? kFrameMs : kBatchMs);
  }
  void sync() {
    const bool linesAdded = m_filledFirst >= 0;
    const bool fillersTaken = linesAdded && m_filledFirst < m_rows;
    if (fillersTaken) {
      const qsizetype last = std::min<qsizetype>(m_filledLast, m_rows - 1);
      emit dataChanged(index(static_cast<int>(m_filledFirst)), index(static_cast<int>(last)));
    }
    m_filledFirst = -1;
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
    if (afterSync) afterSync(linesAdded, fillersTaken);
  }
  DebugPageState& m_state;
  int m_rows = 0;
  // The lines appended since the last batch (-1: none).
  qsizetype m_filledFirst = -1;
  qsizetype m_filledLast = -1;
  QTimer m_batch;
};

class LogDelegate : public QStyledItemDelegate {
 public:
  LogDelegate(DebugPageState& state, DebugLogView* view)
      : QStyledItemDelegate(view),
        m_state(state),
        m_view(view),
        m_saveIcon(QStringLiteral(":/console/save.svg")),
        m_saveText(rootText(m_state.root(), QStringLiteral("gui_confirmSave"))),
        m_numberFont(monospace(12)),
        m_textFont(monospace(14)),
        m_badgeFont(kitFont(12)),
        m_textMetrics(m_textFont),
        m_badgeWidth(std::max(QFontMetrics(kitFont(12)).horizontalAdvance(kBadge),
                              QFontMetrics(kitFont(12)).horizontalAdvance(kFailedBadge)) +
                     10),
        m_actionWidth(16 + QFontMetrics(kitFont(12)).horizontalAdvance(m_saveText) + 4),
        m_timeWidth(widestTime(m_textMetrics)),
        m_layouts(kLaidOutChars) {
    connect(&state, &DebugPageState::logCleared, this, [this] { m_layouts.clear(); });
  }

  int timeWidth() const { return m_timeWidth; }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return {200, m_view->rowHeight(index.row())};
  }

  // The text column of a row: after the time (and the badge of a sent line), before the save action's place,
  // which a sent row keeps free so that its text does not wrap again under the mouse.
  QRect textRect(const QRect& row, bool isSend) const {
    int left = row.left() + DebugLogView::kGutterWidth + 8 + m_timeWidth + 8;
    int right = row.right() - 8;
    if (isSend) {
      left += m_badgeWidth + 8;
      right = actionRect(row).left() - 8;
    }
    return {left, row.top(), std::max(0, right - left), row.height()};
  }

  // The height of a line's row at the given text width: 24 for one line, more when it wraps.
  int measure(qsizetype line, int width) const {
    const QString text = oneLine(m_state.log().item(line).shownText());
    // Most lines are short ASCII in a monospace font: one line without laying them out.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii && text.size() * m_textMetrics.horizontalAdvance(QLatin1Char('M')) <= width) {
      return DebugLogView::kRowHeight;
    }
    const qreal height = laidOut(line, width, text).height;
    return std::max(DebugLogView::kRowHeight, static_cast<int>(std::ceil(height)) + padding() * 2);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect row = option.rect;
    painter->save();
    painter->fillRect(row, kit_palette::surface);
    const int line = index.row();
    if (line >= m_state.log().size()) {
      painter->restore();
      return;
    }
    const DebugLogItem item = m_state.log().item(line);
    // The gutter, the time, the badge and the save action stand beside the text's first line.
    const QRect first(row.left(), row.top(), row.width(), DebugLogView::kRowHeight);
    const QRect gutter(row.left(), row.top(), DebugLogView::kGutterWidth, first.height());
    const QRect body = row.adjusted(DebugLogView::kGutterWidth, 0, 0, 0);
    if (item.isSend) painter->fillRect(body, kit_palette::sentRow);
    if (option.state & QStyle::State_Selected) painter->fillRect(body, kit_palette::withAlpha(kit_palette::brand, 30));

    painter->setFont(m_numberFont);
    painter->setPen(kit_palette::secondaryText);
    painter->drawText(gutter.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));

    int x = body.left() + 8;
    painter->setFont(m_textFont);
    painter->drawText(QRect(x, row.top(), m_timeWidth, first.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QLatin1Char('[') + item.time + QLatin1Char(']'));
    x += m_timeWidth + 8;
    if (item.isSend) {
      painter->setFont(m_badgeFont);
      const QRect box(x, row.top() + 4, m_badgeWidth, first.height() - 8);
      // A command the link did not take is marked where the row would say it was sent.
      painter->setPen(QPen(item.sendFailed ? kit_palette::failure : kit_palette::sentText, 1));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
      painter->drawText(box, Qt::AlignCenter, item.sendFailed ? kFailedBadge : kBadge);
    }
    if (item.isSend && item.isHovered) {
      const QRect action = actionRect(first);
      m_saveIcon.paint(painter, QRect(action.left(), row.top() + 6, 12, 12));
      painter->setFont(m_badgeFont);
      painter->setPen(kit_palette::secondaryText);
      painter->drawText(action.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_saveText);
    }
    const QRect text = textRect(row, item.isSend);
    painter->setFont(m_textFont);
    painter->setPen(kit_palette::ink);
    laidOut(line, text.width()).layout.draw(painter, QPointF(text.left(), text.top() + padding()));
    painter->restore();
  }

  QRect actionRect(const QRect& row) const {
    return {row.right() - 8 - m_actionWidth, row.top(), m_actionWidth, DebugLogView::kRowHeight};
  }

 private:
  static inline const QString kBadge = QStringLiteral("Send");
  static inline const QString kFailedBadge = QStringLiteral("Failed");
  // Shaping a received chunk (up to 1,024 characters, many without a glyph in the log's font) costs far more than
  // drawing it, and the view draws its rows again at every frame of a scroll: the rows laid out lately are kept,
  // up to this many characters in all (a few screens of the longest lines).
  static constexpr int kLaidOutChars = 256 * 1024;
  struct LaidOutText {
    QTextLayout layout;
    int width = 0;
    qreal height = 0;
  };

  // The line's text laid out at the width, from the kept ones where it is; `text` when the caller has it already.
  const LaidOutText& laidOut(qsizetype line, int width, const QString& text = {}) const {
    if (LaidOutText* kept = m_layouts.object(line); kept && kept->width == width) return *kept;
    auto* made = new LaidOutText;
    made->layout.setText(text.isNull() ? oneLine(m_state.log().item(line).shownText()) : text);
    made->layout.setFont(m_textFont);
    made->layout.setCacheEnabled(true);
    made->width = width;
    made->height = layOutWrapped(made->layout, width);
    const qsizetype cost = std::max<qsizetype>(1, made->layout.text().size());
    if (cost > kLaidOutChars) {
      // Longer than the whole budget: laid out for this one use.
      m_uncached.reset(made);
      return *made;
    }
    m_layouts.insert(line, made, cost);
    return *made;
  }

  // Above and below the text's lines, so that one line sits in the middle of a 24 high row.
  int padding() const { return std::max(0, (DebugLogView::kRowHeight - m_textMetrics.height()) / 2); }

  DebugPageState& m_state;
  DebugLogView* m_view;
  QIcon m_saveIcon;
  QString m_saveText;
  QFont m_numberFont;
  QFont m_textFont;
  QFont m_badgeFont;
  QFontMetrics m_textMetrics;
  int m_badgeWidth;
  int m_actionWidth;
  int m_timeWidth;
  mutable QCache<qsizetype, LaidOutText> m_layouts;
  mutable std::unique_ptr<LaidOutText> m_uncached;
};

}  // namespace

DebugLogView::DebugLogView(DebugPageState& state, QWidget* parent) : QListView(parent), m_state(state) {
  setObjectName(QStringLiteral("debugLog"));
  // Before the model's own handler: the rows it lays out again are the new log's.
  connect(&state, &DebugPageState::logCleared, this, [this] { m_heights.clear(); });
  auto* logModel = new LogModel(state, this);
  logModel->afterSync = [this](bool linesAdded, bool fillersTaken) { onBatch(linesAdded, fillersTaken); };
  setModel(logModel);
  setItemDelegate(new LogDelegate(state, this));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always shown: a bar that came and went would change the text's width, and with it every row's height.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  verticalScrollBar()->setStyleSheet(kitThinScrollBarStyle());
  setMouseTracking(true);
  // What the next layout has to draw again: only rows appended below the shown ones need nothing.
  connect(logModel, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first) {
    const bool below = first == model()->rowCount() && verticalScrollBar()->maximum() > 0;
    if (m_layoutChange == LayoutChange::none && below) {
      m_layoutChange = LayoutChange::rowsBelow;
    } else if (!below) {
      m_layoutChange = LayoutChange::shown;
    }
  });
  const auto shownChange = [this] { m_layoutChange = LayoutChange::shown; };
  connect(logModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, shownChange);
  connect(logModel, &QAbstractItemModel::dataChanged, this, shownChange);
  connect(logModel, &QAbstractItemModel::modelAboutToBeReset, this, shownChange);
  connect(&state, &DebugPageState::autoScrollChanged, this, [this] {
    if (m_state.autoScroll()) scrollToNewest();
  });
}

QRect DebugLogView::saveActionRect(int row) const {
  const QRect rect = visualRect(model()->index(row, 0));
  return static_cast<LogDelegate*>(itemDelegate())->actionRect(rect);
}

int DebugLogView::timeWidth() const { return static_cast<LogDelegate*>(itemDelegate())->timeWidth(); }

int DebugLogView::textWidth(bool isSend) const {
  return static_cast<LogDelegate*>(itemDelegate())
      ->textRect(QRect(0, 0, viewport()->width(), kRowHeight), isSend)
      .width();
}

int DebugLogView::rowHeight(int row) const {
  const qsizetype lines = m_state.log().size();
  if (row < 0 || row >= lines) return kRowHeight;
  const int width = viewport()->width();
  if (width != m_heightsWidth) {
    m_heights.clear();
    m_heightsWidth = width;
  }
  if (m_heights.size() < lines) m_heights.resize(lines, 0);
  int& height = m_heights[row];
  if (height == 0) {
    height = static_cast<LogDelegate*>(itemDelegate())->measure(row, textWidth(m_state.log().isSend(row)));
  }
  return height;
}

void DebugLogView::updatePlaceholderCount() {
  // Only the lines that stand within the view's height count: beyond it there is no room for filler rows.
  const int area = viewport()->height();
  const qsizetype lines = m_state.log().size();
  int used = 0;
  for (qsizetype row = 0; row < lines && used < area; ++row) used += rowHeight(static_cast<int>(row));
  m_state._updatePlaceholderCount(area, used);
}

void DebugLogView::onBatch(bool linesAdded, bool fillersTaken) {
  if (fillersTaken) {
    // Filler rows that became lines keep their places in the model but take the lines' heights.
    m_layoutChange = LayoutChange::shown;
    scheduleDelayedItemsLayout();
  }
  if (linesAdded && m_state.placeholderCount() > 0) {
    // Each line took one filler row; a line that wraps takes more room than that.
    if (!m_recountPending) {
      m_recountPending = true;
      QTimer::singleShot(0, this, [this] {
        m_recountPending = false;
        if (isVisible()) updatePlaceholderCount();
      });
    }
  }
  if (m_state.autoScroll()) followNewest();
}

void DebugLogView::scrollToNewest() {
  if (m_scrollPending) return;
  m_scrollPending = true;
  // After the frame: the new rows are laid out by then, and several requests in one turn give one.
  QTimer::singleShot(0, this, [this] {
    m_scrollPending = false;
    followNewest();
  });
}

void DebugLogView::followNewest() {
  if (!isVisible()) return;
  QScrollBar* bar = verticalScrollBar();
  const int end = newestLineEnd();  // lays out the new rows first
  const bool streaming = m_sinceFollow.isValid() && m_sinceFollow.elapsed() < kFollowMs;
  m_sinceFollow.start();
  if (streaming) {
    // Rows come faster than an animation runs: one restarted for each batch would draw every shown row at every
    // frame for as long as they come. The view steps to the newest line, one repaint a batch.
    if (m_animation) m_animation->stop();
    bar->setValue(end);
    return;
  }
  if (m_animation) m_animation->stop();
  if (bar->value() == end) return;
  auto* animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(kFollowMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(bar->value());
  animation->setEndValue(end);
  // The list may lay its rows out again while the animation runs: it ends at the newest line as it stands then.
  connect(animation, &QPropertyAnimation::finished, this, [this] { verticalScrollBar()->setValue(newestLineEnd()); });
  m_animation = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DebugLogView::doItemsLayout() {
  const LayoutChange change = std::exchange(m_layoutChange, LayoutChange::none);
  if (change != LayoutChange::rowsBelow || !isVisible()) {
    QListView::doItemsLayout();
    return;
  }
  // Rows appended below the shown ones leave every shown pixel as it is: the list draws its whole view again after
  // a layout, which is most of a received chunk's cost, so that repaint is left out. Whatever else changed asked
  // for its own repaint; a scroll the layout makes is drawn whole.
  const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
  QWidget* shown = viewport();
  shown->setAttribute(Qt::WA_UpdatesDisabled, true);
  QListView::doItemsLayout();
  shown->setAttribute(Qt::WA_UpdatesDisabled, false);
  if (scrolled != QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value())) shown->update();
}

void DebugLogView::scrollContentsBy(int dx, int dy) {
  // A widget stacked over the view (the page's round buttons stand over its right side) makes Qt draw the whole
  // viewport again at every scroll step instead of moving its pixels. The part beside them is moved, and only the
  // strip under them is drawn again: following a stream then draws little more than its new rows.
  QWidget* shown = viewport();
  const QRect clear = dx == 0 ? uncoveredPart() : QRect();
  if (clear.isEmpty() || clear == shown->rect()) {
    QListView::scrollContentsBy(dx, dy);
    return;
  }
  shown->scroll(0, dy, clear);
  shown->update(QRect(clear.right() + 1, 0, shown->width() - clear.width(), shown->height()));
}

QRect DebugLogView::uncoveredPart() const {
  const QWidget* shown = viewport();
  QRect clear = shown->rect();
  for (const QWidget* level = this; !level->isWindow() && level->parentWidget(); level = level->parentWidget()) {
    const QWidget* parent = level->parentWidget();
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(level)) + 1; i < siblings.size(); ++i) {
      const auto* above = qobject_cast<const QWidget*>(siblings.at(i));
      if (!above || !above->isVisible() || above->isWindow()) continue;
      const QRect covered(shown->mapFrom(parent, above->pos()), above->size());
      if (covered.intersects(clear)) clear.setRight(covered.left() - 1);
    }
  }
  return clear;
}

int DebugLogView::newestLineEnd() const {
  // The filler rows after the lines may reach below the view; scrolling stops at the newest line, so a short log
  // keeps its first lines in sight. A line whose row the model has not taken yet is reached when it does.
  const QScrollBar* bar = verticalScrollBar();
  const int lines = static_cast<int>(std::min<qsizetype>(m_state.log().size(), model()->rowCount()));
  if (lines == 0) return 0;
  const QRect last = visualRect(model()->index(lines - 1, 0));
  const int bottom = bar->value() + last.bottom() + 1;
  return qBound(0, bottom - viewport()->height(), bar->maximum());
}

void DebugLogView::resizeEvent(QResizeEvent* event) {
  m_layoutChange = LayoutChange::shown;
  QListView::resizeEvent(event);
  if (viewport()->width() != m_heightsWidth) scheduleDelayedItemsLayout();  // the rows wrap to the new width
  if (!isVisible()) return;
  updatePlaceholderCount();
  if (m_state.autoScroll() && !m_state.log().isEmpty()) scrollToNewest();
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
