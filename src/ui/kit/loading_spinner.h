#pragma once
#include <QColor>
#include <QWidget>

#include "ui/kit/kit_palette.h"

// A circular progress ring: a faint full circle under an arc that turns once a second while the ring is shown. All
// shown rings turn together, on one clock.
class LoadingSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit LoadingSpinner(int diameter, QColor color = kit_palette::brand, QWidget* parent = nullptr);
  ~LoadingSpinner() override;

  bool isTurning() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A ring on a page or panel that is not shown (loaded, switched away) wakes nobody.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor m_color;
};
