#pragma once

#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <optional>

#include "ui/kit/bubble_decoration.h"
#include "ui/kit/bubble_image.h"
#include "ui/kit/tooltip_placement.h"

class QGraphicsOpacityEffect;
class QPainter;
class QWidget;

// A bubble in the overlay layer of a control's window: a painted backdrop (box, arrow, shadows) that lets the
// pointer through, and above it the box that holds the content and takes the pointer.
class BubbleOverlay : public QObject {
  Q_OBJECT
 public:
  struct Settings {
    TooltipPlacement placement = TooltipPlacement::top;
    double gap = 12;
    std::optional<QMarginsF> margin;
    double maxWidth = 320;
    std::optional<double> maxHeight;
  };
  // The decoration for the placement in use, the arrow shift and the control's size.
  using DecorationBuilder = std::function<BubbleDecoration(TooltipPlacement placement, double shiftX, QSizeF boxSize)>;
  // The box size wanted within a limit.
  using Measure = std::function<QSize(QSize limit)>;

  // `content` moves into the box and is deleted with the bubble.
  BubbleOverlay(QWidget* anchor, QWidget* content, Settings settings, DecorationBuilder decoration, Measure measure);
  ~BubbleOverlay() override;

  void show();
  // Places the bubble again for the control's current place and the window's size.
  void relayout();
  void setOpacity(double opacity);
  void setSettings(const Settings& settings) { m_settings = settings; }

  QWidget* box() const { return m_box; }
  QWidget* backdrop() const { return m_backdrop; }
  QWidget* content() const { return m_content; }
  TooltipPlacement effectPlacement() const { return m_effectPlacement; }
  double arrowShift() const { return m_arrowShift; }
  BubbleDecoration decoration() const;
  double opacity() const { return m_opacity; }
  // The backdrop's bubble, drawn once per look and size and shown again at each repaint.
  const BubbleImage& bubbleImage() const { return m_bubbleImage; }
  // Paints the backdrop: the bubble whose box lies at `offset` with `size`, in the fade's opacity.
  void paintBackdrop(QPainter& painter, QPointF offset, QSizeF size);

 private:
  QPointer<QWidget> m_anchor;
  QPointer<QWidget> m_backdrop;
  QPointer<QWidget> m_box;
  QWidget* m_content;
  QGraphicsOpacityEffect* m_effect = nullptr;
  Settings m_settings;
  DecorationBuilder m_decoration;
  Measure m_measure;
  TooltipPlacement m_effectPlacement;
  double m_arrowShift = 0;
  double m_opacity = 1;
  BubbleImage m_bubbleImage;
};

// The object of type Hub that keeps what one top-level window shares (the pointer filter of its bubbles, its hover
// card): a child object of window, or nullptr while it has none. Looked up by its C++ type: a hub without a
// meta-object of its own would match any child object in findChild.
template <typename Hub>
Hub* existingWindowHub(QObject* window) {
  for (QObject* child : window->children()) {
    if (auto* hub = dynamic_cast<Hub*>(child)) return hub;
  }
  return nullptr;
}

// The same, made with the first user that needs it there.
template <typename Hub>
Hub* windowHub(QObject* window) {
  Hub* hub = existingWindowHub<Hub>(window);
  return hub ? hub : new Hub(window);
}
