#pragma once
#include <QColor>
#include <QWidget>

// A 48 px circle with a white cross, the mark of the error dialogs.
class ErrorBadge : public QWidget {
 public:
  ErrorBadge(const QColor& color, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_color;
};
