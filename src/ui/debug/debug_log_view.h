#pragma once
#include <QAbstractListModel>
#include <QListView>
#include <QPointer>

class DebugPageState;
class QPropertyAnimation;

// The debug log as a list: one numbered, time-stamped row per line of DebugPageState's log, then its blank filler
// rows. Sent rows are light blue with a "Send" badge and, under the mouse, the save action that turns the command
// into a quick command (saveRequested). Rows are one line high; a line's breaks show as blanks, and Ctrl+C copies
// the selected lines whole, as a saved log holds them.
class DebugLogView : public QListView {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 24;
  static constexpr int kGutterWidth = 32;
  static constexpr int kTimeWidth = 110;

  explicit DebugLogView(DebugPageState& state, QWidget* parent = nullptr);

  // The save action's area of a sent row (view coordinates).
  QRect saveActionRect(int row) const;
  // Animates to the newest line after the frame (200 ms, ease-out); several requests in one turn give one.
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

 private:
  void setHoveredRow(int row);

  DebugPageState& m_state;
  int m_hoveredRow = -1;
  bool m_scrollPending = false;
  QPointer<QPropertyAnimation> m_animation;
};
