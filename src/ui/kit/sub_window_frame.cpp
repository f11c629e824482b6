/*
 * Stacks a title bar over content in one layout inside the resize area; both setters go through
 * replace(), which fills an empty slot or swaps the widget in it.
 */
#include "ui/kit/sub_window_frame.h"

#include <QVBoxLayout>

#include "ui/kit/mt_drag_to_resize_area.h"

SubWindowFrame::SubWindowFrame(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  auto* body = new QWidget;
  body->setLayout(m_layout);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new MtDragToResizeArea(body, this));
}

void SubWindowFrame::setTitleBar(QWidget* titleBar) { replace(m_titleBar, titleBar, 0, 0); }

// Content set first goes to index 0, and a later title bar is inserted above it.
void SubWindowFrame::setContent(QWidget* content) { replace(m_content, content, m_titleBar ? 1 : 0, 1); }

void SubWindowFrame::replace(QPointer<QWidget>& slot, QWidget* widget, int index, int stretch) {
  if (slot == widget) return;
  if (slot) {
    // replaceWidget() hands the old layout item to the caller, who must delete it; the old widget
    // itself lives until deleteLater() takes effect.
    delete m_layout->replaceWidget(slot, widget);
    slot->hide();
    slot->deleteLater();
  } else {
    m_layout->insertWidget(index, widget, stretch);
  }
  slot = widget;
  widget->show();
}
