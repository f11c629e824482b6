#pragma once
#include <QWidget>
#include <functional>

// A small clickable piece of the title bar (window buttons, menu icon, account circle, back group) whose look
// is drawn by a painter function from its hover and pressed state.
class TitleBarButton : public QWidget {
  Q_OBJECT
 public:
  using Painter = std::function<void(QPainter& painter, const QRect& rect, bool hovered, bool pressed)>;

  TitleBarButton(QSize size, Painter painter, QWidget* parent = nullptr);

  void setPainter(Painter painter);
  void setFixedHint(QSize size);
  bool isHovered() const { return m_hovered; }

  QSize sizeHint() const override { return m_size; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // A double click on a button is two clicks, never the bar's maximise.
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QSize m_size;
  Painter m_painter;
  bool m_hovered = false;
  bool m_pressed = false;
};
