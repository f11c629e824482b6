#pragma once
#include <QColor>
#include <QWidget>

class QTimer;

// A circular progress ring: a faint full circle under an arc that turns once a second.
class LoadingSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit LoadingSpinner(int diameter, QColor color = QColor(0x2E, 0x64, 0xF1), QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_color;
  QTimer* m_timer;
  int m_angle = 0;
};
