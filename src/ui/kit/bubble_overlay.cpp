/*
 * Shows a bubble beside its anchor as two sibling children of the anchor's window: a painted
 * backdrop and, above it, a box with the content. relayout() measures the box, asks the position
 * delegate for a place, stores the placement and arrow shift it reports, and only then sizes the
 * backdrop from the decoration built with them. The backdrop paints by calling back into the
 * overlay, which draws its cached image at the current opacity.
 */
#include "ui/kit/bubble_overlay.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

#include "ui/kit/popover_position_delegate.h"

namespace {

class BubbleBackdrop : public QWidget {
 public:
  BubbleBackdrop(BubbleOverlay* overlay, QWidget* parent) : QWidget(parent), m_overlay(overlay) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  int outset = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    m_overlay->paintBackdrop(p, QPointF(outset, outset), QSizeF(width() - 2 * outset, height() - 2 * outset));
  }

 private:
  BubbleOverlay* m_overlay;
};

}  // namespace

BubbleOverlay::BubbleOverlay(QWidget* anchor, QWidget* content, Settings settings, DecorationBuilder decoration,
                             Measure measure)
    : m_anchor(anchor),
      m_content(content),
      m_settings(settings),
      m_decoration(std::move(decoration)),
      m_measure(std::move(measure)),
      m_effectPlacement(settings.placement) {
  QWidget* window = anchor->window();
  m_backdrop = new BubbleBackdrop(this, window);
  m_box = new QWidget(window);
  m_box->setAttribute(Qt::WA_NoSystemBackground);
  auto* layout = new QVBoxLayout(m_box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  m_effect = new QGraphicsOpacityEffect(m_box);
  m_effect->setOpacity(1.0);
  m_box->setGraphicsEffect(m_effect);
}

BubbleOverlay::~BubbleOverlay() {
  // This can run while the window hides or closes its children (a tooltip resets on its hide): deleting a
  // child of the window then would change the list the window is walking.
  for (QWidget* part : {m_box.data(), m_backdrop.data()}) {
    if (!part) continue;
    // Hidden at once because the deletion waits for the event loop: a backdrop still visible until
    // then could be painted through its pointer to the destroyed overlay.
    part->hide();
    part->deleteLater();
  }
}

// Built from the placement and shift of the last relayout(), so it changes with them. Once the
// anchor is gone the builder receives QSizeF(), which is invalid (-1 by -1), not zero.
BubbleDecoration BubbleOverlay::decoration() const {
  const QSizeF target = m_anchor ? QSizeF(m_anchor->size()) : QSizeF();
  return m_decoration(m_effectPlacement, m_arrowShift, target);
}

void BubbleOverlay::paintBackdrop(QPainter& painter, QPointF offset, QSizeF size) {
  painter.setOpacity(m_opacity);
  m_bubbleImage.paint(painter, decoration(), offset, size);
}

void BubbleOverlay::show() {
  relayout();
  m_backdrop->show();
  m_box->show();
  m_backdrop->raise();
  m_box->raise();
}

void BubbleOverlay::relayout() {
  if (!m_anchor || !m_box) return;
  QWidget* window = m_box->parentWidget();
  const QSize overlay = window->size();
  // The window caps both settings: a maxWidth of 320 in a window 250 wide gives 250, and without a
  // maxHeight the window's height is the limit. The box is cut to this limit even if m_measure
  // asks for more.
  const QSize limit(
      static_cast<int>(std::min<double>(m_settings.maxWidth, overlay.width())),
      static_cast<int>(std::min<double>(m_settings.maxHeight.value_or(overlay.height()), overlay.height())));
  const QSize boxSize = m_measure(limit).boundedTo(limit);

  const QPointF target =
      QPointF(m_anchor->mapTo(window, QPoint(0, 0))) + QPointF(m_anchor->width() / 2.0, m_anchor->height() / 2.0);
  const PopoverPositionDelegate delegate(target, QSizeF(m_anchor->size()), m_settings.gap, m_settings.placement,
                                         m_settings.margin);
  // The report is applied at once so that the arrow never shows on the wrong side for a frame; a layout without a
  // report returns the arrow to the requested side.
  const auto layout = delegate.layout(QSizeF(overlay), QSizeF(boxSize));
  m_effectPlacement = layout.report ? layout.report->placement : m_settings.placement;
  m_arrowShift = layout.report ? layout.report->x : 0;

  const QRect boxRect(
      QPoint(static_cast<int>(std::lround(layout.position.x())), static_cast<int>(std::lround(layout.position.y()))),
      boxSize);
  m_box->setGeometry(boxRect);
  auto* backdrop = static_cast<BubbleBackdrop*>(m_backdrop.data());
  // Needs the placement and shift stored above. An outset of 10.2 rounds up to 11, so a 100 x 40
  // box at (50, 50) gets a 122 x 62 backdrop at (39, 39), and paintEvent takes the 11 off each
  // side again.
  backdrop->outset = static_cast<int>(std::ceil(decoration().outset()));
  backdrop->setGeometry(boxRect.adjusted(-backdrop->outset, -backdrop->outset, backdrop->outset, backdrop->outset));
  backdrop->update();
}

// The two parts fade separately: the box through its graphics effect, the backdrop through the
// painter's opacity, which takes effect only at the repaint requested here.
void BubbleOverlay::setOpacity(double opacity) {
  m_opacity = opacity;
  m_effect->setOpacity(opacity);
  if (m_backdrop) m_backdrop->update();
}
