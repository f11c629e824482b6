#pragma once
#include <QLabel>

// A one-line label that ends in an ellipsis when its text is wider than the room it gets, and shows the whole
// text as its tooltip; text() stays whole. It asks for no width of its own, so a row it sits in can give way.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  // Sets the text and the tooltip.
  void setFullText(const QString& text);
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
