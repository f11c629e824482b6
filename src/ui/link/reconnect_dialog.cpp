/*
 * Puts up one frameless, modal wait box per window as a coroutine and takes it down on request.
 * show() marks its box m_open and waits; hide() sets m_closing and finishes the box with done().
 * current() goes by those two flags, so a box made directly through the constructor does not count
 * as the window's own. The text is chosen once, at construction.
 */
#include "ui/link/reconnect_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/text_style.h"

namespace {

QString message(LanguageProvider* language) {
  const QString text = language ? language->translate(QStringLiteral("gui_reconnectingMessage")) : QString();
  if (!text.isEmpty()) return text;
  // A table without the text: Chinese only for the Chinese interface, English otherwise.
  return language && language->currentLanguageCode() == QLatin1String("zh")
             ? QStringLiteral("连接断开，尝试重连中...")
             : QStringLiteral("Connection lost, reconnecting...");
}
}  // namespace

QCoro::Task<void> ReconnectDialog::show(QWidget* context, LanguageProvider* language) {
  QWidget* window = context ? context->window() : nullptr;
  if (isShowing(window)) co_return;
  QPointer<ReconnectDialog> dialog = new ReconnectDialog(language, window);
  dialog->m_open = true;
  co_await dialog_wait::openAndWait(dialog);
  // The box is a child of the window and may have been destroyed with it during the wait; the
  // QPointer is then null and nothing is left to delete.
  if (dialog) dialog->deleteLater();
}

void ReconnectDialog::hide(QWidget* window) {
  if (ReconnectDialog* dialog = current(window)) {
    // Set before done(): closeEvent() refuses a close while the flag is off, and current() stops
    // reporting this box at once, so a new one can be opened before this one is deleted.
    dialog->m_closing = true;
    dialog->done(QDialog::Accepted);
  }
}

bool ReconnectDialog::isShowing(QWidget* window) { return current(window) != nullptr; }

ReconnectDialog* ReconnectDialog::current(QWidget* window) {
  return static_cast<ReconnectDialog*>(dialog_wait::shownIn(window, [](QWidget* widget) {
    auto* dialog = qobject_cast<ReconnectDialog*>(widget);
    return dialog && dialog->m_open && !dialog->m_closing;
  }));
}

ReconnectDialog::ReconnectDialog(LanguageProvider* language, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_text(TextStyle::dialogTitle().label(QString(), this, {.alignment = Qt::AlignCenter})) {
  setModal(true);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(450, 132);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->setSpacing(12);
  layout->addWidget(new LoadingSpinner(44, kit_palette::brand, this), 0, Qt::AlignHCenter);
  // The leading :: picks the free function; the member message() would hide it.
  m_text->setText(::message(language));
  layout->addWidget(m_text);
}

ReconnectDialog::~ReconnectDialog() = default;

QString ReconnectDialog::message() const { return m_text->text(); }

void ReconnectDialog::reject() {}

void ReconnectDialog::closeEvent(QCloseEvent* event) {
  if (!m_closing) event->ignore();
}

void ReconnectDialog::paintEvent(QPaintEvent*) { dialog_box::paint(this); }
