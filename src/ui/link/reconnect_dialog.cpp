#include "ui/link/reconnect_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/loading_spinner.h"

namespace {
const QString kFallbackText = QStringLiteral("连接断开，尝试重连中...");

QPointer<ReconnectDialog>& currentRef() {
  static QPointer<ReconnectDialog> dialog;
  return dialog;
}

QString message() {
  AppRoot* root = AppRoot::current();
  LanguageProvider* language = root ? root->get<LanguageProvider>() : nullptr;
  const QString text = language ? language->translate(QStringLiteral("gui_reconnectingMessage")) : QString();
  return text.isEmpty() ? kFallbackText : text;
}
}  // namespace

QCoro::Task<void> ReconnectDialog::show(QWidget* context) {
  if (isShowing()) co_return;
  QPointer<ReconnectDialog> dialog = new ReconnectDialog(context ? context->window() : nullptr);
  currentRef() = dialog;
  co_await dialog_wait::openAndWait(dialog);
  if (dialog) dialog->deleteLater();
}

void ReconnectDialog::hide() {
  if (ReconnectDialog* dialog = currentRef()) {
    dialog->m_closing = true;
    currentRef() = nullptr;
    dialog->done(QDialog::Accepted);
  }
}

bool ReconnectDialog::isShowing() { return !currentRef().isNull(); }

ReconnectDialog* ReconnectDialog::current() { return currentRef(); }

ReconnectDialog::ReconnectDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_text(new QLabel(this)) {
  setModal(true);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(450, 132);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->setSpacing(12);
  layout->addWidget(new LoadingSpinner(44, QColor(0x2E, 0x64, 0xF1), this), 0, Qt::AlignHCenter);
  QFont font = m_text->font();
  font.setPixelSize(16);
  font.setBold(true);
  m_text->setFont(font);
  m_text->setAlignment(Qt::AlignCenter);
  m_text->setStyleSheet(QStringLiteral("color: #1F2329;"));
  m_text->setText(::message());
  layout->addWidget(m_text);
}

ReconnectDialog::~ReconnectDialog() = default;

QString ReconnectDialog::message() const { return m_text->text(); }

void ReconnectDialog::reject() {}

void ReconnectDialog::closeEvent(QCloseEvent* event) {
  if (!m_closing) event->ignore();
}

void ReconnectDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 0, 20), 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
