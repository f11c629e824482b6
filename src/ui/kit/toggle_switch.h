#pragma once

#include <QColor>
#include <QList>
#include <functional>
#include <optional>

#include "ui/kit/kit_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/toggle_switch_item.h"

class QVariantAnimation;

// A segmented switch with a sliding thumb. It never changes the selection itself: its user sets the new
// index in reply to onChanged. From the keyboard, Left and Right ask for the neighbouring segment and Space,
// Enter and Return for the next one (the other one of a two-segment switch).
class ToggleSwitch : public KitButton {
  Q_OBJECT
 public:
  struct Options {
    int selectedIndex = 0;
    std::function<void(int)> onChanged;
    QList<ToggleSwitchItem> items;
    QColor textColor = kit_palette::neutralMuted;
    QColor selectedTextColor = kit_palette::ink;
    QColor indicatorColor = kit_palette::primary;
    double fontSize = 14;
    std::optional<double> totalWidth;
  };
  struct Widths {
    double segment = 0;
    double total = 0;
    bool operator==(const Widths&) const = default;
  };

  static constexpr int kHeight = 36;

  explicit ToggleSwitch(Options options, QWidget* parent = nullptr);

  void setOptions(Options options);
  const Options& options() const { return m_options; }

  // Widths from the measured label widths (or the fixed total width).
  static Widths computeWidths(const QList<double>& labelWidths, std::optional<double> totalWidth);
  Widths widths() const { return m_widths; }
  // The selection as drawn: clamped to the items.
  int effectiveIndex() const;
  // Left edge of a segment (and of the thumb when it rests there) inside the switch.
  double segmentLeft(int index) const;
  double drawingSegmentWidth() const;
  double thumbLeft() const { return m_thumbLeft; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void request(int index);
  void describe();
  void recomputeWidths();
  int segmentAt(double x) const;
  QFont labelFont(bool selected) const;

  Options m_options;
  Widths m_widths;
  int m_drawnIndex = 0;
  int m_previousIndex = 0;
  double m_thumbLeft = 0;
  double m_labelFade = 1;  // 0 → 1 as the previous selection's label reappears
  int m_pressedSegment = -1;
  QPointF m_ripplePos;
  double m_rippleProgress = 1;
  QVariantAnimation* m_slide;
  QVariantAnimation* m_labels;
  QVariantAnimation* m_ripple;
};
