#pragma once
#include <QAbstractButton>

// The base of the kit's hand-drawn buttons. QAbstractButton brings Tab focus, Space, the clicked signal and the
// accessible button; this adds Enter and Return, a hover flag, and whether focus came from the keyboard: the
// controls draw a focus mark only then, so a mouse user sees the same look as before.
class KitButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit KitButton(QWidget* parent = nullptr);

  bool isHovered() const { return m_hovered; }
  bool hasKeyboardFocus() const { return m_keyboardFocus && hasFocus(); }

 protected:
  // Called after the hover flag or the keyboard focus changed; repaints by default.
  virtual void lookChanged();

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool m_hovered = false;
  bool m_keyboardFocus = false;
};
