#pragma once
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// A child window's frame: its title bar over its content, inside the grips that resize the frameless window. A new
// title bar or content takes the place of the one before, which is hidden and deleted; both show at once, so the
// window is whole in the next frame.
class SubWindowFrame : public QWidget {
  Q_OBJECT
 public:
  explicit SubWindowFrame(QWidget* parent = nullptr);

  void setTitleBar(QWidget* titleBar);
  void setContent(QWidget* content);
  QWidget* titleBar() const { return m_titleBar; }
  QWidget* content() const { return m_content; }

 private:
  void replace(QPointer<QWidget>& slot, QWidget* widget, int index, int stretch);

  QVBoxLayout* m_layout;
  QPointer<QWidget> m_titleBar;
  QPointer<QWidget> m_content;
};
