/*
 * Lays thin grip widgets over the borders of a child that fills the whole area. The constructor
 * creates the eight grips before it takes the child, because setChild ends by raising them above
 * it. Each later resize stretches the child to the full area and moves the grips along the new
 * borders. A left press on a grip starts the system's own resize and is then reported through the
 * area's signal.
 */
#include "ui/kit/mt_drag_to_resize_area.h"

#include <QMouseEvent>
#include <QWindow>

namespace {

class ResizeGrip : public QWidget {
 public:
  ResizeGrip(Qt::Edges edges, MtDragToResizeArea* area) : QWidget(area), m_edges(edges), m_area(area) {
    setCursor(MtDragToResizeArea::cursorFor(edges));
    setAttribute(Qt::WA_NoSystemBackground);
    // layoutGrips sees the grips as plain QWidget pointers and reads the edges back from this
    // property.
    setProperty("resizeEdges", static_cast<int>(edges.toInt()));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    QWindow* handle = window()->windowHandle();
    // The handle is null while the top-level widget has no native window; the press is then
    // reported as not accepted.
    const bool accepted = handle && handle->startSystemResize(m_edges);
    emit m_area->resizeStarted(m_edges, accepted);
  }

 private:
  Qt::Edges m_edges;
  MtDragToResizeArea* m_area;
};

}  // namespace

MtDragToResizeArea::MtDragToResizeArea(QWidget* child, QWidget* parent) : QWidget(parent) {
  // Strips first, corners last, so that the corners lie above the strips.
  const Qt::Edges order[] = {Qt::LeftEdge,
                             Qt::RightEdge,
                             Qt::TopEdge,
                             Qt::BottomEdge,
                             Qt::TopEdge | Qt::LeftEdge,
                             Qt::TopEdge | Qt::RightEdge,
                             Qt::BottomEdge | Qt::LeftEdge,
                             Qt::BottomEdge | Qt::RightEdge};
  for (const Qt::Edges edges : order) m_grips << new ResizeGrip(edges, this);
  setChild(child);
}

void MtDragToResizeArea::setChild(QWidget* child) {
  // Passing the current child again must stop here, or the next line would schedule the widget
  // being kept for deletion.
  if (m_child == child) return;
  // The old child is deleted from the event loop, so it may be replaced from within one of its own
  // handlers.
  if (m_child) m_child->deleteLater();
  m_child = child;
  if (child) {
    child->setParent(this);
    child->setGeometry(rect());
    child->show();
    child->lower();
  }
  // Raising in list order puts the corners, which come last, back on top of the strips.
  for (QWidget* grip : m_grips) grip->raise();
}

Qt::Edges MtDragToResizeArea::gripAt(QSize size, QPoint pos) {
  const int x = pos.x(), y = pos.y(), w = size.width(), h = size.height();
  // The far limits are exclusive: in a width of 100, x runs from 0 to 99.
  if (x < 0 || y < 0 || x >= w || y >= h) return {};
  // Corners reach 12 px along both sides but edges only 6. At 100 x 80, (8, 3) is top-left, (50,
  // 3) is top, and (8, 40) is no grip at all.
  const bool cornerLeft = x < kCorner, cornerRight = x >= w - kCorner;
  const bool cornerTop = y < kCorner, cornerBottom = y >= h - kCorner;
  if (cornerTop && cornerLeft) return Qt::TopEdge | Qt::LeftEdge;
  if (cornerTop && cornerRight) return Qt::TopEdge | Qt::RightEdge;
  if (cornerBottom && cornerLeft) return Qt::BottomEdge | Qt::LeftEdge;
  if (cornerBottom && cornerRight) return Qt::BottomEdge | Qt::RightEdge;
  if (y < kEdge) return Qt::TopEdge;
  if (y >= h - kEdge) return Qt::BottomEdge;
  if (x < kEdge) return Qt::LeftEdge;
  if (x >= w - kEdge) return Qt::RightEdge;
  return {};
}

Qt::CursorShape MtDragToResizeArea::cursorFor(Qt::Edges edges) {
  if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)) return Qt::SizeFDiagCursor;
  if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge)) return Qt::SizeBDiagCursor;
  if (edges == Qt::LeftEdge || edges == Qt::RightEdge) return Qt::SizeHorCursor;
  return Qt::SizeVerCursor;
}

void MtDragToResizeArea::resizeEvent(QResizeEvent*) {
  if (m_child) m_child->setGeometry(rect());
  layoutGrips();
}

void MtDragToResizeArea::layoutGrips() {
  const int w = width(), h = height();
  for (QWidget* grip : m_grips) {
    const auto edges = Qt::Edges::fromInt(grip->property("resizeEdges").toInt());
    QRect r;
    if (edges == Qt::LeftEdge)
      r = QRect(0, 0, kEdge, h);
    else if (edges == Qt::RightEdge)
      r = QRect(w - kEdge, 0, kEdge, h);
    else if (edges == Qt::TopEdge)
      r = QRect(0, 0, w, kEdge);
    else if (edges == Qt::BottomEdge)
      r = QRect(0, h - kEdge, w, kEdge);
    else {
      // A corner without the left flag is a right one, and without the top flag a bottom one. At
      // 400 x 300 the bottom-right square starts at (388, 288).
      const int x = edges.testFlag(Qt::LeftEdge) ? 0 : w - kCorner;
      const int y = edges.testFlag(Qt::TopEdge) ? 0 : h - kCorner;
      r = QRect(x, y, kCorner, kCorner);
    }
    grip->setGeometry(r);
  }
}
