#pragma once
#include <QDialog>
#include <QPointer>
#include <functional>

#include "ui/kit/common_button.h"
#include "ui/kit/window_move_drag.h"

class QHBoxLayout;
class QVBoxLayout;

// The frame of the command library's dialogs: a dim layer over the whole window with the dialog's light grey box
// in its middle. A press outside the box closes the dialog like its cancel button, a drag on the box's ground
// moves the main window, Escape closes. While busy() holds (a store call or file write waits) nothing closes it.
// Open it with dialog_wait::openAndWait; it is a child of the window, so it shows in the window's grabs.
class CommandDialogFrame : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kRadius = 8;
  // Between the box and the window's edges.
  static constexpr int kMargin = 16;

  CommandDialogFrame(QWidget* context, int boxWidth);

  QWidget* box() const { return m_box; }
  // The box's column, for the subclass's content.
  QVBoxLayout* content() const { return m_content; }
  void setBusyCheck(std::function<bool()> busy) { m_busy = std::move(busy); }
  // The box's row of equally wide buttons (36 px high), at the end of the content.
  QHBoxLayout* addButtonRow();
  CommonButton* addButton(QHBoxLayout* row, CommonButton::Options options, const QString& objectName);
  // "gui_cancel": closes like a press outside.
  CommonButton* addCancelButton(QHBoxLayout* row, const QString& text);

  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void cover();

  QPointer<QWidget> m_window;
  int m_boxWidth;
  QWidget* m_box;
  QVBoxLayout* m_content;
  std::function<bool()> m_busy;
  WindowMoveDrag m_drag;
};
