#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// Frames the content of a frameless window with invisible grips along its edges and in its corners; a drag on a
// grip hands the resize to the window manager.
class MtDragToResizeArea : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kEdge = 6;
  static constexpr int kCorner = 12;

  explicit MtDragToResizeArea(QWidget* child = nullptr, QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return m_child; }

  // The edges a grip at `pos` resizes from (none outside the grips); corners win over edges.
  static Qt::Edges gripAt(QSize size, QPoint pos);
  static Qt::CursorShape cursorFor(Qt::Edges edges);

 signals:
  // A drag on a grip asked the window manager to resize; `accepted` is its answer.
  void resizeStarted(Qt::Edges edges, bool accepted);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutGrips();

  QPointer<QWidget> m_child;
  QList<QWidget*> m_grips;
};
