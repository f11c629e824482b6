/*
 * Spreads a confirmation dialog over the whole parent window, fills it with the scrim colour and
 * centres the question in a box. The constructor takes the base class's layout apart and moves its
 * body and footer into that box. cover matches the dialog to the window when it is built, when it
 * is shown and when the window moves or resizes. ask wraps it all in a coroutine that gives the
 * answer as a bool.
 */
#include "ui/files/discard_changes_dialog.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/dialog_box.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_palette.h"

DiscardChangesDialog::DiscardChangesDialog(AppRoot* root, std::function<void()> onConfirm,
                                           std::function<void()> onCancel, QWidget* parent)
    : ConfirmDialog(root, QStringLiteral("gui_discardChanges"), QStringLiteral("gui_discardDescription"),
                    QStringLiteral("gui_confirmLeave"), false, parent),
      m_onConfirm(std::move(onConfirm)),
      m_onCancel(std::move(onCancel)) {
  setObjectName(QStringLiteral("discardChangesDialog"));
  // The confirmation's body and footer move into a box of their own; the dialog itself becomes the layer.
  QLayout* stacked = layout();
  // Relies on the base class putting the body first and the footer second in its layout. Both must
  // be fetched before the layout is deleted.
  QWidget* body = stacked->itemAt(0)->widget();
  QWidget* footer = stacked->itemAt(1)->widget();
  // Deleting a layout leaves its widgets alive as children of the dialog. It has to go, since a
  // widget takes only one layout and the centring one is set below.
  delete stacked;
  // Lifts any size limits left on the dialog; they would keep it from growing to the window's
  // size.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  m_box = dialog_box::box(this);
  m_box->setObjectName(QStringLiteral("discardChangesBox"));
  auto* column = new QVBoxLayout(m_box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Holds the box at its content's size, however large the layer around it gets.
  column->setSizeConstraint(QLayout::SetFixedSize);
  column->addWidget(body);
  column->addWidget(footer);
  auto* center = new QVBoxLayout(this);
  center->setContentsMargins(16, 16, 16, 16);
  center->addWidget(m_box, 0, Qt::AlignCenter);
  if (parent) parent->window()->installEventFilter(this);
  cover();
}

QRect DiscardChangesDialog::box() const { return m_box->geometry(); }

void DiscardChangesDialog::cover() {
  QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
  if (window) {
    // The dialog is a window itself, so both rectangles are in screen coordinates and can be
    // copied as they are.
    setGeometry(window->geometry());
  } else {
    adjustSize();
  }
}

void DiscardChangesDialog::confirm() {
  if (m_onConfirm) m_onConfirm();
}

void DiscardChangesDialog::cancel() {
  if (m_onCancel) m_onCancel();
  reject();
}

void DiscardChangesDialog::showEvent(QShowEvent* event) {
  cover();
  ConfirmDialog::showEvent(event);
}

void DiscardChangesDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kit_palette::scrim);
}

void DiscardChangesDialog::mousePressEvent(QMouseEvent* event) {
  if (!m_box->geometry().contains(event->position().toPoint())) {
    event->accept();
    // Rejects directly instead of through cancel(), so the cancel action does not run for a click
    // beside the box.
    reject();
    return;
  }
  ConfirmDialog::mousePressEvent(event);
}

bool DiscardChangesDialog::eventFilter(QObject* watched, QEvent* event) {
  if (parentWidget() && watched == parentWidget()->window() &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    cover();
  }
  // The window's events are only watched and still reach it.
  return ConfirmDialog::eventFilter(watched, event);
}

QCoro::Task<bool> DiscardChangesDialog::ask(AppRoot* root, QWidget* context) {
  auto* dialog = new DiscardChangesDialog(root, nullptr, nullptr, context ? context->window() : nullptr);
  // Set after construction because the action needs the dialog's pointer. Confirming does not
  // close the dialog by itself, so accept() does it here.
  dialog->m_onConfirm = [dialog] { dialog->accept(); };
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Lives in the coroutine's frame, which outlasts the dialog that deletes itself on closing. A
  // dismissal leaves it false.
  bool accepted = false;
  QObject::connect(dialog, &QDialog::accepted, dialog, [&accepted] { accepted = true; });
  co_await dialog_wait::openAndWait(dialog);
  co_return accepted;
}
