/*
 * Shows a modal dialog that counts down seconds and then switches to a result page with an OK
 * button. show allows one open dialog per window and waits for it to close. showEvent starts the
 * timer, tick counts down and then asks onComplete for the outcome, and complete swaps the pages.
 * Until then no OK button is visible, and other ways of closing are refused, so the dialog stays
 * up through the countdown.
 */
#include "ui/kit/restart_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/util/clock.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/text_style.h"

namespace kit {

namespace {
constexpr int kWidth = 450;

// A 48 px green circle with a white check; for a device that did not come back, an amber one with a white "!".
class CheckCircle : public QWidget {
 public:
  explicit CheckCircle(QWidget* parent) : QWidget(parent) { setFixedSize(48, 48); }
  // Set by complete before the result page appears; it selects both the colour and the sign.
  bool good = true;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(good ? kit_palette::success : kit_palette::warning);
    p.drawEllipse(rect());
    if (!good) {
      p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(24, 13, 24, 28);
      p.drawPoint(24, 35);
      return;
    }
    QPainterPath check;
    check.moveTo(14, 25);
    check.lineTo(21, 32);
    check.lineTo(34, 17);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
  }
};

}  // namespace

bool RestartDialog::isShowing(QWidget* window) { return current(window) != nullptr; }

RestartDialog* RestartDialog::current(QWidget* window) {
  return static_cast<RestartDialog*>(dialog_wait::shownIn(window, [](QWidget* widget) {
    auto* dialog = qobject_cast<RestartDialog*>(widget);
    // A dialog already closed but still awaiting deletion no longer counts as showing.
    return dialog && dialog->m_open;
  }));
}

QCoro::Task<void> RestartDialog::show(QWidget* context, Options options) {
  QWidget* parent = context ? context->window() : nullptr;
  if (isShowing(parent)) co_return;
  // The dialog can be destroyed during the wait, for example together with its parent; the
  // QPointer is then null and the clean-up below is skipped.
  QPointer<RestartDialog> dialog = new RestartDialog(kSeconds, std::move(options), parent);
  // Set before onOpened runs, so that current() already finds the dialog from within that
  // callback.
  dialog->m_open = true;
  if (dialog->m_options.onOpened) dialog->m_options.onOpened(dialog);
  co_await dialog_wait::openAndWait(dialog);
  if (dialog) {
    dialog->m_open = false;
    dialog->deleteLater();
  }
}

RestartDialog::RestartDialog(int seconds, Options options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_seconds(seconds),
      m_remainingSeconds(seconds),
      m_options(std::move(options)),
      m_timer(new QTimer(this)),
      m_counting(new QWidget(this)),
      m_completed(new QWidget(this)),
      m_endIcon(new CheckCircle(m_completed)) {
  setModal(true);
  // The window has no frame and a see-through ground; paintEvent draws its visible body.
  setAttribute(Qt::WA_TranslucentBackground);

  QWidget* counting = m_counting;
  counting->setFixedWidth(kWidth);
  counting->setMinimumHeight(132);
  auto* countingLayout = new QVBoxLayout(counting);
  countingLayout->setContentsMargins(24, 24, 24, 24);
  countingLayout->setSpacing(16);
  countingLayout->addWidget(new LoadingSpinner(44, kit_palette::brand, counting), 0, Qt::AlignHCenter);
  m_countingText = TextStyle::dialogTitle().label(QString(), counting, kCentredLines);
  countingLayout->addWidget(m_countingText);

  QWidget* completed = m_completed;
  completed->setFixedWidth(kWidth);
  auto* completedLayout = new QVBoxLayout(completed);
  completedLayout->setContentsMargins(0, 24, 0, 0);
  completedLayout->setSpacing(16);
  completedLayout->addWidget(m_endIcon, 0, Qt::AlignHCenter);
  m_completedText = TextStyle::dialogTitle().label(QString(), completed, kCentredLines);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  texts->addWidget(m_completedText);
  m_reconnectText = TextStyle::body(kit_palette::icon).label(QString(), completed, kCentredLines);
  texts->addWidget(m_reconnectText);
  completedLayout->addLayout(texts);
  QWidget* footer = dialog_box::footer(completed);
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(24, 16, 24, 16);
  m_okButton = new QPushButton(footer);
  m_okButton->setCursor(Qt::PointingHandCursor);
  m_okButton->setMinimumHeight(40);
  m_okButton->setFont(kitFont(14));
  m_okButton->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; }"
                     "QPushButton:hover { background: %2; } QPushButton:pressed { background: %3; }")
          .arg(kit_palette::css(kit_palette::brand), kit_palette::css(kit_palette::brandHover),
               kit_palette::css(kit_palette::brandPressed)));
  footerLayout->addWidget(m_okButton);
  completedLayout->addSpacing(8);
  completedLayout->addWidget(footer);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The dialog keeps to the size of its content, so it resizes itself when one page replaces the
  // other.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(counting);
  layout->addWidget(completed);
  completed->hide();

  connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_timer, &QTimer::timeout, this, &RestartDialog::tick);
  // Fills the labels created empty above, so it must come after all of them exist.
  refreshTexts();
}

void RestartDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Being shown again neither restarts a running countdown nor reopens one that has reached its
  // result.
  if (!m_timer->isActive() && m_state == RestartDialogState::counting) {
    m_remainingSeconds = m_seconds;
    refreshTexts();
    m_timer->start(clock_source::scaledMs(1000));
  }
}

void RestartDialog::tick() {
  // Zero stays on screen for one interval. From 3, the ticks show 2, 1 and 0, and only the fourth
  // stops the timer.
  if (m_remainingSeconds <= 0) {
    m_timer->stop();
    // If the dialog is hidden and shown again while the outcome is awaited, the countdown runs
    // anew, but onComplete must not be called a second time.
    if (m_countedOut) return;
    m_countedOut = true;
    // With nobody to ask, the end of the countdown itself counts as success.
    if (!m_options.onComplete) {
      complete(true);
      return;
    }
    // The answer may come at any later time. It is dropped if the dialog is gone by then or
    // already has a result, so a second answer changes nothing.
    m_options.onComplete([self = QPointer<RestartDialog>(this)](bool back) {
      if (self && self->m_state == RestartDialogState::counting) self->complete(back);
    });
    return;
  }
  --m_remainingSeconds;
  refreshTexts();
}

void RestartDialog::complete(bool cameBack) {
  m_cameBack = cameBack;
  // The cast holds because the constructor creates m_endIcon as a CheckCircle.
  static_cast<CheckCircle*>(m_endIcon)->good = cameBack;
  m_endIcon->update();
  m_state = RestartDialogState::completed;
  m_counting->hide();
  m_completed->show();
  refreshTexts();
}

void RestartDialog::refreshTexts() {
  // The texts are fetched anew on each refresh, so the labels follow whatever the provider returns
  // at that moment. Without a provider, or without a counting function, the countdown label is
  // empty.
  const Texts texts = m_options.texts ? m_options.texts() : Texts{};
  m_countingText->setText(texts.counting ? texts.counting(m_remainingSeconds) : QString());
  m_completedText->setText(m_cameBack ? texts.completed : texts.notBack);
  m_okButton->setText(texts.ok);
  m_reconnectText->setText(texts.reconnect);
  m_reconnectText->setVisible(texts.showReconnect);
}

// Escape and clicks outside never close it; only OK does.
void RestartDialog::reject() {}

void RestartDialog::closeEvent(QCloseEvent* event) {
  // The result becomes Accepted only through the OK button, so a close request from the window
  // system is turned away before that.
  if (result() != QDialog::Accepted) event->ignore();
}

void RestartDialog::paintEvent(QPaintEvent*) { dialog_box::paint(this); }

// There is no title bar to drag, so presses and moves on the dialog itself go to m_drag.
void RestartDialog::mousePressEvent(QMouseEvent* event) { m_drag.press(event); }

void RestartDialog::mouseMoveEvent(QMouseEvent* event) { m_drag.move(this, event); }

}  // namespace kit
