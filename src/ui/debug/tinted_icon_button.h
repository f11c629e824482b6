#pragma once
#include <QColor>
#include <QPixmap>

#include "ui/kit/kit_button.h"

// An image button of the command library (execute, edit, delete, close): the image drawn in one colour, centred
// in at least minSize, with a light ground under the mouse.
class TintedIconButton : public KitButton {
  Q_OBJECT
 public:
  TintedIconButton(const QString& imagePath, int iconSize, const QColor& color, QWidget* parent = nullptr);

  void setIconSize(int size);
  void setMinSize(int size);
  int iconSizePx() const { return m_iconSize; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override;

 private:
  QPixmap m_image;
  QColor m_color;
  int m_iconSize;
  int m_minSize = 0;
};
