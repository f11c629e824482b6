#include "ui/api/network_error_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/detached_task.h"
#include "core/util/clock.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

namespace {
constexpr int kPadding = 24;
constexpr int kButtonSpacing = 12;

// The plain bordered look of the try button, greyed while a check runs.
QString tryButtonStyle(bool trying) {
  using kit_palette::css;
  if (trying) {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; }")
        .arg(css(kit_palette::neutralPressed), css(kit_palette::neutralDim), css(kit_palette::neutralBorder));
  }
  return QStringLiteral(
             "QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 4px; }"
             "QPushButton:hover { border-color: %3; color: %3; }"
             "QPushButton:pressed { background: %4; }")
      .arg(css(kit_palette::neutralText), css(kit_palette::neutralBorder), css(kit_palette::primary),
           css(kit_palette::neutralFill));
}
}  // namespace

NetworkErrorDialog::NetworkErrorDialog(ApiConfig& config, AppRoot* root, NetworkErrorHook::Checker checker,
                                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_config(config),
      m_root(root),
      m_checker(std::move(checker)) {
  setModal(true);
  setAttribute(Qt::WA_TranslucentBackground);

  auto* content = new QWidget(this);
  // Over a window narrower than the dialog it gives way, so that it stays inside that window.
  const int room = parent ? parent->window()->width() - 2 * kWindowMargin : kWidth;
  content->setFixedWidth(qBound(kWidth * 2 / 3, room, kWidth));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(0);
  layout->addWidget(TextStyle::dialogTitle().label(rootText(m_root, QStringLiteral("gui_networkConnectError")), content,
                                                   kCentredLines));
  layout->addSpacing(12);
  layout->addWidget(
      TextStyle::body(kit_palette::neutralMuted)
          .label(rootText(m_root, QStringLiteral("gui_checkNetworkErrorSwitchOfflineMode")), content, kCentredLines));
  layout->addSpacing(24);

  CommonButton::Options offline = CommonButton::primary(rootText(m_root, QStringLiteral("gui_offlineMode")));
  offline.contentInsets = QMarginsF(12, 8, 12, 8);
  offline.onPressed = [this] { goOffline(); };
  m_offlineButton = new CommonButton(std::move(offline), content);
  m_offlineButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  m_tryButton = new QPushButton(content);
  m_tryButton->setFont(kitFont(14));
  m_tryButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // As tall as the primary button's box (its last pixel row is room for the shadow).
  m_tryButton->setFixedHeight(m_offlineButton->sizeHint().height() - 1);
  connect(m_tryButton, &QPushButton::clicked, this, &NetworkErrorDialog::tryConnect);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(kButtonSpacing);
  buttons->addWidget(m_offlineButton, 1, Qt::AlignTop);
  buttons->addWidget(m_tryButton, 1, Qt::AlignTop);
  layout->addLayout(buttons);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSizeConstraint(QLayout::SetFixedSize);
  outer->addWidget(content);
  setTrying(false);
}

void NetworkErrorDialog::goOffline() {
  if (m_isTrying) return;
  // For this run only: the stored preference keeps its value.
  m_config.setOfflineMode(true);
  finish(Outcome::offline);
}

void NetworkErrorDialog::tryConnect() {
  if (m_isTrying) return;
  setTrying(true);
  detachTask(this, "NetworkErrorDialog::runCheck", runCheck(this, m_checker));
}

QCoro::Task<void> NetworkErrorDialog::runCheck(QPointer<NetworkErrorDialog> dialog, NetworkErrorHook::Checker checker) {
  const bool reachable = co_await checker();
  if (dialog) dialog->checkDone(reachable);
}

void NetworkErrorDialog::checkDone(bool reachable) {
  if (reachable) {
    finish(Outcome::retry);
    return;
  }
  QTimer::singleShot(clock_source::scaledMs(kRetryPauseMs), this, [this] {
    if (isVisible()) setTrying(false);
  });
}

void NetworkErrorDialog::setTrying(bool trying) {
  m_isTrying = trying;
  m_offlineButton->setEnabled(!trying);
  m_tryButton->setText(
      rootText(m_root, trying ? QStringLiteral("gui_trying") : QStringLiteral("gui_tryConnectNetWork")));
  m_tryButton->setCursor(trying ? Qt::ArrowCursor : Qt::PointingHandCursor);
  m_tryButton->setStyleSheet(tryButtonStyle(trying));
}

void NetworkErrorDialog::finish(Outcome outcome) {
  m_outcome = outcome;
  accept();
}

// Escape and clicks outside never close it; only its buttons do.
void NetworkErrorDialog::reject() {}

void NetworkErrorDialog::closeEvent(QCloseEvent* event) {
  if (m_outcome == Outcome::none) event->ignore();
}

void NetworkErrorDialog::paintEvent(QPaintEvent*) { dialog_box::paint(this); }
