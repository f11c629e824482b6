#include "ui/kit/kit_button.h"

#include <QFocusEvent>
#include <QKeyEvent>

KitButton::KitButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void KitButton::lookChanged() { update(); }

void KitButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  m_hovered = true;
  lookChanged();
}

void KitButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  m_hovered = false;
  lookChanged();
}

void KitButton::focusInEvent(QFocusEvent* event) {
  QAbstractButton::focusInEvent(event);
  const Qt::FocusReason reason = event->reason();
  m_keyboardFocus =
      reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
  lookChanged();
}

void KitButton::focusOutEvent(QFocusEvent* event) {
  QAbstractButton::focusOutEvent(event);
  m_keyboardFocus = false;
  lookChanged();
}

void KitButton::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  // A hidden button gets no leave event: it shows its plain look when it comes back.
  setDown(false);
  m_hovered = false;
  lookChanged();
}

void KitButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    // A key press is a tap: it makes focus visible from then on, as Space does.
    m_keyboardFocus = true;
    animateClick();
    return;
  }
  if (event->key() == Qt::Key_Space) m_keyboardFocus = true;
  QAbstractButton::keyPressEvent(event);
}
