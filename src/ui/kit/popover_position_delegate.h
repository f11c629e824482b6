#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
#include <functional>
#include <optional>

#include "ui/kit/overflow_edge.h"
#include "ui/kit/placement_shift.h"

// Places a bubble around a target point inside the overlay, flipping it to another side when it would not fit
// and shifting it sideways to stay inside the overlay.
class PopoverPositionDelegate {
 public:
  struct Layout {
    QPointF position;                      // the bubble's top-left corner
    OverflowEdge edge;                     // the overflow flags found
    TooltipPlacement placement;            // the placement used
    double shift = 0;                      // horizontal correction
    bool centred = false;                  // no side fits: centred in the overlay
    std::optional<PlacementShift> report;  // what the callback is told (nothing when unchanged)
  };

  PopoverPositionDelegate(QPointF target, QSizeF targetSize, double gap, TooltipPlacement placement,
                          std::optional<QMarginsF> margin = std::nullopt,
                          std::function<void(const PlacementShift&)> onPlacementShift = {});

  // The bubble's place, without side effects.
  Layout layout(QSizeF overlaySize, QSizeF childSize) const;
  // The bubble's top-left corner; a change of placement or a shift reaches the callback from the event loop,
  // never during layout.
  QPointF getPositionForChild(QSizeF overlaySize, QSizeF childSize) const;
  // A new rule needs a new layout only when what decides the position changed.
  bool shouldRelayout(const PopoverPositionDelegate& previous) const;

  QPointF target() const { return m_target; }
  QSizeF targetSize() const { return m_targetSize; }
  double gap() const { return m_gap; }
  TooltipPlacement placement() const { return m_placement; }

 private:
  QPointF m_target;
  QSizeF m_targetSize;
  double m_gap;
  TooltipPlacement m_placement;
  std::optional<QMarginsF> m_margin;
  std::function<void(const PlacementShift&)> m_onPlacementShift;
};
