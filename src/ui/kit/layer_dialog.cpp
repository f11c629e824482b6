/*
 * Shows a dialog as a layer that covers its parent window, with a box centred in it. The
 * constructor builds the box from a content column and a footer, and setButton() fills the footer
 * with a button that accepts. A press beside the box and Escape both lead to reject(), which
 * closes the dialog only if it was made to close that way. openAndWait() shows it, waits for it to
 * close and deletes it.
 */
#include "ui/kit/layer_dialog.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/dialog_wait.h"

LayerDialog::LayerDialog(QWidget* context, bool closesOnPressBeside)
    : QDialog(context ? context->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      m_closesOnPressBeside(closesOnPressBeside) {
  if (parentWidget()) {
    // Makes the dialog a child drawn inside the window, so its geometry is in the parent's
    // coordinates. Without a context it stays a frameless window of its own.
    setWindowFlags(Qt::Widget);
    setGeometry(parentWidget()->rect());
    parentWidget()->installEventFilter(this);
  }
  setModal(true);
  auto* layer = new QVBoxLayout(this);
  layer->setContentsMargins(0, 0, 0, 0);
  m_box = dialog_box::box(this);
  m_box->setObjectName(QStringLiteral("layerDialogBox"));
  m_box->setFixedWidth(kWidth);
  layer->addWidget(m_box, 0, Qt::AlignCenter);
  auto* column = new QVBoxLayout(m_box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_content = new QVBoxLayout;
  m_content->setContentsMargins(24, 24, 24, 16);
  m_content->setSpacing(10);
  column->addLayout(m_content);
  m_footer = dialog_box::footer(m_box);
  column->addWidget(m_footer);
}

bool LayerDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QDialog::eventFilter(watched, event);
}

CommonButton* LayerDialog::setButton(const QString& label) {
  // Call this at most once per dialog: the footer can hold only one layout.
  auto* row = new QHBoxLayout(m_footer);
  row->setContentsMargins(24, 16, 24, 16);
  CommonButton::Options options = CommonButton::neutral(label);
  options.fontSize = 14;
  options.onPressed = [this] { accept(); };
  auto* button = new CommonButton(options, m_footer);
  button->setObjectName(QStringLiteral("layerDialogButton"));
  button->setMinimumHeight(36);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(button);
  return button;
}

void LayerDialog::mousePressEvent(QMouseEvent* event) {
  if (m_closesOnPressBeside && !m_box->geometry().contains(event->position().toPoint())) reject();
  event->accept();
}

// Escape closes only what a press beside would close.
void LayerDialog::reject() {
  if (m_closesOnPressBeside) QDialog::reject();
}

QCoro::Task<void> LayerDialog::openAndWait(LayerDialog* created) {
  // The dialog can be destroyed during the wait, for instance along with its parent window; the
  // pointer is then null and the deletion is skipped.
  QPointer<LayerDialog> dialog(created);
  dialog->raise();
  co_await dialog_wait::openAndWait(dialog);
  if (dialog) dialog->deleteLater();
}
