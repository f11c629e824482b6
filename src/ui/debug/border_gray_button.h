#pragma once
#include <QAbstractButton>

// The plain tool-bar pill of the function bar: a thin grey border, a transparent face and grey 14 px text; a child
// control, when given, stands in for the text.
class BorderGrayButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit BorderGrayButton(const QString& text, QWidget* child = nullptr, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* m_child = nullptr;
};
