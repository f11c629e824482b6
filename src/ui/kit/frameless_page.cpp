/*
 * Nests a page from the inside out: the content in a scroll area, that below the title bar in a
 * column, the column in a resize area, and the resize area in the page's layout.
 */
#include "ui/kit/frameless_page.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/kit/mt_drag_to_resize_area.h"

namespace frameless_page {

QScrollArea* build(QWidget* page, QWidget* titleBar, QWidget* content, QSize minimum, const QString& scrollName) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(scrollName);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  // Bar and content share the minimum: 600 high with a 40 px bar leaves 560 for the content.
  content->setMinimumSize(minimum.width(), minimum.height() - titleBar->sizeHint().height());
  scroll->setWidget(content);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(titleBar);
  column->addWidget(scroll, 1);
  auto* frame = new MtDragToResizeArea(body, page);
  // The page must not have a layout yet, as a widget takes only one.
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
  return scroll;
}

}  // namespace frameless_page
