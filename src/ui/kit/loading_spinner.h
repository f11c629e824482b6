#pragma once
#include <QColor>
#include <QWidget>

#include "ui/kit/kit_palette.h"

class QTimer;

// A circular progress ring: a faint full circle under an arc that turns once a second.
class LoadingSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit LoadingSpinner(int diameter, QColor color = kit_palette::brand, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_color;
  QTimer* m_timer;
  int m_angle = 0;
};
