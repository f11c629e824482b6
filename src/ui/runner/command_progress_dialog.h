#pragma once
#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "core/runner/command_status.h"

class CommandProgressDialogState;
class CommandProgressPresenter;
class CommonButton;
class QLabel;

// The progress dialog of a command run: a transparent layer over the whole window that swallows every
// press outside the dialog, and in its middle a white box (450 wide, at most 660 high) that can be dragged
// anywhere by the pointer. Header "title (done/total)", one row per command with its status mark, name and
// status line, and once the run is completed a full-width button that closes it (counting down when the
// dialog closes itself). It owns its state and draws it on every change.
class CommandProgressDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBoxWidth = 450;
  static constexpr int kMaxBoxHeight = 660;

  // What one row shows (tests).
  struct RowView {
    CommandStatus mark;
    QString name;
    QString responseText;
    bool responseVisible;
    QColor responseColor;
  };

  // The dialog that CommandProgressDialogManager puts on screen: registered at start-up.
  static CommandProgressPresenter* presenter();

  // Covers window and takes state over.
  CommandProgressDialog(CommandProgressDialogState* state, QWidget* window);

  CommandProgressDialogState* state() const { return m_state; }
  // The white box, in the layer's (the window's) coordinates.
  QRect boxRect() const;
  QString headerText() const;
  int rowCount() const { return static_cast<int>(m_rows.size()); }
  RowView row(int index) const;
  // nullptr while the run is going.
  CommonButton* completeButton() const;
  QPoint dragOffset() const { return m_dragOffset; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  class Box;
  class Row;
  void rebuild();
  void relayout();
  void moveBy(QPoint delta);

  CommandProgressDialogState* m_state;
  Box* m_box;
  QWidget* m_headerHost;
  QLabel* m_header;
  QWidget* m_rowsHost;
  QList<Row*> m_rows;
  QWidget* m_footer;
  CommonButton* m_button;
  QPoint m_dragOffset;
};
