/*
 * Shows a modal notice about a lost connection, with advice, an optional retry button and a return
 * button. show() is a coroutine that finishes when the dialog has closed, and it does nothing if
 * the window already has one open. The buttons only run the caller's callbacks; closing goes
 * through hide(), because the dialog ignores Escape and close requests.
 */
#include "ui/link/connection_failed_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "ui/images/cached_image_view.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/error_badge.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

namespace {
constexpr int kWidth = 450;
}  // namespace

QCoro::Task<void> ConnectionFailedDialog::show(QWidget* context, AppRoot* root, bool hideRetry,
                                               std::function<void()> onRetry, std::function<void()> onReturn) {
  QWidget* window = context ? context->window() : nullptr;
  if (isShowing(window)) co_return;
  // A guarded pointer, because the parent window may destroy the dialog during the wait.
  QPointer<ConnectionFailedDialog> dialog =
      new ConnectionFailedDialog(root, hideRetry, std::move(onRetry), std::move(onReturn), window);
  // Marks the dialog as open for current(), which a second show() consults.
  dialog->m_open = true;
  co_await dialog_wait::openAndWait(dialog);
  if (dialog) dialog->deleteLater();
}

void ConnectionFailedDialog::hide(QWidget* window) {
  if (ConnectionFailedDialog* dialog = current(window)) {
    // Must precede done(): closeEvent() refuses to close while this is false, and current() stops
    // reporting the dialog from here on.
    dialog->m_closing = true;
    dialog->done(QDialog::Accepted);
  }
}

bool ConnectionFailedDialog::isShowing(QWidget* window) { return current(window) != nullptr; }

ConnectionFailedDialog* ConnectionFailedDialog::current(QWidget* window) {
  // The cast relies on the predicate, which accepts only this class. A dialog already closing is
  // skipped, so a new one can be opened meanwhile.
  return static_cast<ConnectionFailedDialog*>(dialog_wait::shownIn(window, [](QWidget* widget) {
    auto* dialog = qobject_cast<ConnectionFailedDialog*>(widget);
    return dialog && dialog->m_open && !dialog->m_closing;
  }));
}

ConnectionFailedDialog::ConnectionFailedDialog(AppRoot* root, bool hideRetry, std::function<void()> onRetry,
                                               std::function<void()> onReturn, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  const auto text = [root](const char* key) { return rootText(root, QString::fromLatin1(key)); };
  setModal(true);
  // The frameless window has no background of its own; paintEvent() draws the box.
  setAttribute(Qt::WA_TranslucentBackground);

  // The layout sizes the box to its content; the parts fix its width.
  auto* body = new QWidget(this);
  body->setFixedWidth(kWidth);
  // Presses on the texts drag the box like any other point of it.
  body->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(24, 24, 24, 16);
  bodyLayout->setSpacing(10);
  bodyLayout->addWidget(new ErrorBadge(kit_palette::error, body), 0, Qt::AlignHCenter);
  bodyLayout->addSpacing(4);
  bodyLayout->addWidget(TextStyle::dialogTitle().label(text("gui_disconnectedTitle"), body, kCentredLines));
  bodyLayout->addWidget(
      TextStyle::body(kit_palette::icon).label(text("gui_disconnectedDescription"), body, kCentredLines));
  bodyLayout->addSpacing(4);
  bodyLayout->addWidget(dialog_box::divider(body));
  bodyLayout->addSpacing(4);
  bodyLayout->addWidget(TextStyle::body().label(text("gui_ifProblemPersists"), body, kLeftLines));
  for (const char* tip : {"gui_checkDevicePower", "gui_restartDeviceTools", "gui_contactSupport"}) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(new CachedImageView(nullptr, QStringLiteral("assets/icon_info_24@2x.png"), 16, 16), 0,
                    Qt::AlignTop);
    // The stretch gives the text the width left beside the icon, so long tips wrap there.
    line->addWidget(TextStyle::of(13, QFont::Normal, kit_palette::icon).label(text(tip), body, kLeftLines), 1);
    bodyLayout->addLayout(line);
  }

  QWidget* footer = dialog_box::footer(this);
  footer->setFixedWidth(kWidth);
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(24, 16, 24, 16);
  buttons->setSpacing(12);
  if (!hideRetry) {
    CommonButton::Options retry = CommonButton::primary(rootText(root, QStringLiteral("gui_retry")));
    // The callback may be empty. The press leaves the dialog open, so the caller decides when to
    // call hide().
    retry.onPressed = [onRetry = std::move(onRetry)] {
      if (onRetry) onRetry();
    };
    m_retryButton = new CommonButton(retry, footer);
    dialog_box::addFooterButton(buttons, m_retryButton);
  }
  CommonButton::Options back = CommonButton::neutral(rootText(root, QStringLiteral("gui_returnConnectionPage")));
  back.onPressed = [onReturn = std::move(onReturn)] {
    if (onReturn) onReturn();
  };
  m_returnButton = new CommonButton(back, footer);
  dialog_box::addFooterButton(buttons, m_returnButton);

  dialog_box::stack(this, body, footer);
}

// QDialog calls this on Escape; left empty, it keeps the dialog open until hide().
void ConnectionFailedDialog::reject() {}

void ConnectionFailedDialog::closeEvent(QCloseEvent* event) {
  // Refuses closing by the window system unless hide() has begun it.
  if (!m_closing) event->ignore();
}

// The drag needs both handlers: the press arms it and a later move starts it.
void ConnectionFailedDialog::mousePressEvent(QMouseEvent* event) { m_drag.press(event); }

void ConnectionFailedDialog::mouseMoveEvent(QMouseEvent* event) { m_drag.move(this, event); }

void ConnectionFailedDialog::paintEvent(QPaintEvent*) { dialog_box::paint(this); }
