#pragma once
#include <functional>

#include "ui/kit/kit_button.h"

// A small clickable piece of the title bar (window buttons, menu icon, account circle, back group) whose look
// is drawn by a painter function from its hover and pressed state. Keyboard focus shows the hover look.
class TitleBarButton : public KitButton {
  Q_OBJECT
 public:
  using Painter = std::function<void(QPainter& painter, const QRect& rect, bool hovered, bool pressed)>;

  TitleBarButton(QSize size, Painter painter, QWidget* parent = nullptr);

  void setPainter(Painter painter);
  void setFixedHint(QSize size);

  QSize sizeHint() const override { return m_size; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A double click on a button is two clicks, never the bar's maximise.
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QSize m_size;
  Painter m_painter;
};
