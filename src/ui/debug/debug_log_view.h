#pragma once
#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QPointer>

class DebugPageState;
class QPropertyAnimation;

// The debug log as a list: one numbered, time-stamped row per line of DebugPageState's log, then its blank filler
// rows that fill the rest of the view. Sent rows are light blue with a "Send" badge and, under the mouse, the save
// action that turns the command into a quick command (saveRequested). A line's text wraps to the view's width (its
// breaks show as blanks); each row's height is measured once per width and kept. Ctrl+C copies the selected lines
// whole, as a saved log holds them.
class DebugLogView : public QListView {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 24;
  static constexpr int kGutterWidth = 32;

  explicit DebugLogView(DebugPageState& state, QWidget* parent = nullptr);

  // The width of the time column: the widest time text in the log's font.
  int timeWidth() const;
  // The save action's area of a sent row (view coordinates).
  QRect saveActionRect(int row) const;
  // The width the text of a line has in its row: what is left of the view's width beside the gutter, the time, and
  // for a sent line the badge and the save action.
  int textWidth(bool isSend) const;
  // A row's height: one line of 24, or as many lines as the text takes at textWidth.
  int rowHeight(int row) const;
  // Counts the filler rows again for the view's height and the lines' heights.
  void updatePlaceholderCount();
  // Goes to the newest line after the frame: an animation (200 ms, ease-out), or a step when the last one came less
  // than that before (rows arriving in a stream); several requests in one turn give one.
  void scrollToNewest();
  int newestLineEnd() const;
  bool isScrollPending() const { return m_scrollPending; }

 signals:
  void saveRequested(const QString& command);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void doItemsLayout() override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // The part of the viewport, from its left edge, that no widget stacked above the view covers.
  QRect uncoveredPart() const;
  void setHoveredRow(int row);
  // After the model took a batch of rows: the filler rows' count and, with auto-scroll on, the newest line.
  void onBatch(bool linesAdded, bool fillersTaken);
  void followNewest();

  static constexpr int kFollowMs = 200;
  // What changed since the last layout, for what it has to draw again.
  enum class LayoutChange { none, rowsBelow, shown };

  DebugPageState& m_state;
  int m_hoveredRow = -1;
  bool m_scrollPending = false;
  bool m_recountPending = false;
  // Heights of the lines measured so far (0: not yet) for the width they were measured at.
  mutable QList<int> m_heights;
  mutable int m_heightsWidth = -1;
  QPointer<QPropertyAnimation> m_animation;
  QElapsedTimer m_sinceFollow;
  LayoutChange m_layoutChange = LayoutChange::shown;
};
