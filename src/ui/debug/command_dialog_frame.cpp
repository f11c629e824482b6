/*
 * Lays a dim layer over the main window and centres a box in it, which subclasses fill through
 * content() and the button helpers. An event filter on the window keeps the layer at the window's
 * size, and a second one on the box feeds mouse events to the window drag. Cancel buttons and
 * presses outside the box close through reject(), where the busy check can refuse.
 */
#include "ui/debug/command_dialog_frame.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "core/api/root_text.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/kit_palette.h"

CommandDialogFrame::CommandDialogFrame(QWidget* context, int boxWidth)
    : QDialog(context ? context->window() : nullptr),
      m_window(context ? context->window() : nullptr),
      m_boxWidth(boxWidth) {
  // A child of the window rather than a window of its own: it covers the window and follows it.
  setWindowFlags(Qt::Widget);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::StrongFocus);

  m_box = new QWidget(this);
  m_box->setObjectName(QStringLiteral("commandDialogBox"));
  m_box->setFixedWidth(boxWidth);
  m_box->setAttribute(Qt::WA_StyledBackground);
  m_box->setStyleSheet(QStringLiteral("#commandDialogBox { background: %1; border-radius: %2px; }")
                           .arg(kit_palette::css(kit_palette::ground))
                           .arg(kRadius));
  m_box->installEventFilter(this);
  m_content = new QVBoxLayout(m_box);
  m_content->setContentsMargins(24, 20, 24, 24);
  m_content->setSpacing(8);

  auto* center = new QVBoxLayout(this);
  center->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  center->addWidget(m_box, 0, Qt::AlignCenter);

  if (m_window) {
    m_window->installEventFilter(this);
    // cover() comes after the box is made, because resizeEvent() works on m_box.
    cover();
  }
}

void CommandDialogFrame::cover() {
  if (m_window) setGeometry(m_window->rect());
  raise();
}

// An empty m_busy never blocks. Escape also ends here, since QDialog's key handling calls
// reject(); accept() does not pass this check.
void CommandDialogFrame::reject() {
  if (m_busy && m_busy()) return;
  QDialog::reject();
}

// With a box width of 550 and margins of 16, a 500 px window gives 468, and from 582 px on the box
// has its full 550. The inner max keeps the width from going negative below 32 px.
void CommandDialogFrame::resizeEvent(QResizeEvent* event) {
  // The box keeps its width where the window has room and gives way in a smaller one, so nothing is cut off.
  m_box->setFixedWidth(std::min(m_boxWidth, std::max(0, width() - 2 * kMargin)));
  QDialog::resizeEvent(event);
}

void CommandDialogFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kit_palette::scrim);
}

// A press the box's children and the box itself leave unhandled is passed up to this widget, so
// the position decides whether it was outside.
void CommandDialogFrame::mousePressEvent(QMouseEvent* event) {
  if (!m_box->geometry().contains(event->position().toPoint())) {
    reject();
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

// Only listens: the base class's result is returned, so the window still handles its resize and
// the box its mouse events.
bool CommandDialogFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && event->type() == QEvent::Resize) cover();
  if (watched == m_box) {
    if (event->type() == QEvent::MouseButtonPress) m_drag.press(static_cast<QMouseEvent*>(event));
    if (event->type() == QEvent::MouseMove) m_drag.move(m_box, static_cast<QMouseEvent*>(event));
  }
  return QDialog::eventFilter(watched, event);
}

QHBoxLayout* CommandDialogFrame::addButtonRow() {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  m_content->addLayout(row);
  return row;
}

CommonButton* CommandDialogFrame::addButton(QHBoxLayout* row, CommonButton::Options options,
                                            const QString& objectName) {
  auto* button = new CommonButton(std::move(options), m_box);
  button->setObjectName(objectName);
  dialog_box::addFooterButton(row, button);
  return button;
}

CommonButton* CommandDialogFrame::addCancelButton(QHBoxLayout* row, const QString& text) {
  CommonButton::Options cancel = CommonButton::neutral(text);
  cancel.onPressed = [this] { reject(); };
  return addButton(row, cancel, QStringLiteral("cancelButton"));
}
