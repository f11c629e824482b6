#pragma once
#include <QColor>
#include <QRectF>
#include <QWidget>

#include "ui/kit/kit_palette.h"

class QPainter;

// A circular progress ring: a faint full circle under an arc that turns once a second while the ring is shown. All
// shown rings turn together, on one clock.
class LoadingSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit LoadingSpinner(int diameter, QColor color = kit_palette::brand, QWidget* parent = nullptr);
  ~LoadingSpinner() override;

  bool isTurning() const;
  // Where the arcs of the shown rings start now, in degrees (they turn together).
  static int angle();
  // One frame of a ring: a faint full circle under an arc of 100 degrees from `angle`, in `bounds`. Every ring shows
  // the frames this paints (each drawn once, as an image).
  static void paintFrame(QPainter& painter, const QRectF& bounds, const QColor& color, int angle);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A ring on a page or panel that is not shown (loaded, switched away) wakes nobody.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor m_color;
};
