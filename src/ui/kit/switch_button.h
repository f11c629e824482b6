#pragma once
#include <QAbstractButton>

// The two-position toggle of a switch item: 44 × 24, a white thumb sliding over a grey or brand blue track.
class SwitchButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SwitchButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
