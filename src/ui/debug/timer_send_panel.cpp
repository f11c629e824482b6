/*
 * Shows a small form that edits a timer-send controller and mirrors its state. Text typed in
 * either field goes straight to the controller, and the button starts or stops the run. The
 * controller's changed signal leads back to refresh(), which sets the locks, the button and the
 * count from the controller alone, so the widgets hold no state of the run that could drift from
 * it.
 */
#include "ui/debug/timer_send_panel.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/debug/timer_send_controller.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/unit_input_field.h"

namespace {

// The colon after a label in the window's language: full-width in Chinese and Japanese text, ": " elsewhere (an
// English text with a full-width colon reads as a typing slip).
QString colonOf(AppRoot* root) {
  // Without a root or a language provider the code stays empty, matches neither prefix and gives
  // ": ".
  const LanguageProvider* language = root ? root->get<LanguageProvider>() : nullptr;
  const QString code = language ? language->currentLanguageCode() : QString();
  return code.startsWith(QLatin1String("zh")) || code.startsWith(QLatin1String("ja")) ? QStringLiteral("\uFF1A")
                                                                                      : QStringLiteral(": ");
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(kitFont(14, QFont::Medium));
  return label;
}
}  // namespace

TimerSendPanel::TimerSendPanel(AppRoot* root, TimerSendController& controller, int defaultIntervalMs, QWidget* parent)
    : QWidget(parent), m_root(root), m_timerController(&controller) {
  setObjectName(QStringLiteral("timerSendPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(6);
  column->addWidget(fieldLabel(rootText(m_root, QStringLiteral("gui_commandContent")), this));
  m_command = new UnitInputField({.hint = rootText(m_root, "gui_pleaseInput")}, this);
  m_command->edit()->setObjectName(QStringLiteral("timerCommand"));
  column->addWidget(m_command);
  column->addWidget(fieldLabel(rootText(m_root, QStringLiteral("gui_timeInterval")), this));
  m_interval = new UnitInputField({.unit = QStringLiteral("ms"), .numeric = true}, this);
  m_interval->edit()->setObjectName(QStringLiteral("timerInterval"));
  column->addWidget(m_interval);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 6, 0, 0);
  m_button = new CommonButton(CommonButton::primary(rootText(m_root, "gui_start")), this);
  m_button->setObjectName(QStringLiteral("timerStartButton"));
  m_button->setFixedSize(80, 32);
  row->addWidget(m_button);
  m_count = new QLabel(this);
  m_count->setObjectName(QStringLiteral("timerCount"));
  m_count->setFont(kitFont(14));
  row->addWidget(m_count);
  row->addStretch(1);
  column->addLayout(row);

  // Both fields are filled before their textChanged signals are connected, so the starting texts
  // are not sent back to the controller as edits.
  m_command->edit()->setText(controller.command());
  m_interval->edit()->setText(controller.adoptPanelInterval(defaultIntervalMs));
  connect(m_command->edit(), &QLineEdit::textChanged, this, [this](const QString& value) {
    if (m_timerController) m_timerController->setCommand(value);
  });
  connect(m_interval->edit(), &QLineEdit::textChanged, this, [this](const QString& value) {
    if (m_timerController) m_timerController->setIntervalMs(TimerSendController::intervalFromText(value));
  });
  // This connection closes the loop: whatever changes the controller, the panel follows through
  // refresh().
  connect(&controller, &TimerSendController::changed, this, &TimerSendPanel::refresh);
  // The button was made without a handler; this first refresh() gives it one, so it must come
  // before the panel is used.
  refresh();
}

// Setting the text of either returned field takes the same textChanged path to the controller as
// typing does.
QLineEdit* TimerSendPanel::commandField() const { return m_command->edit(); }
QLineEdit* TimerSendPanel::intervalField() const { return m_interval->edit(); }

// Neither branch touches the widgets; their new look is left to refresh(), which answers the
// controller's signal.
void TimerSendPanel::_onStartOrStop() {
  if (!m_timerController) return;
  if (m_timerController->isRunning()) {
    m_timerController->stop();
  } else {
    m_timerController->start();
  }
}

void TimerSendPanel::refresh() {
  // The QPointer turns null once the controller is destroyed; the panel then keeps its last look.
  if (!m_timerController) return;
  const bool running = m_timerController->isRunning();
  m_command->setEnabled(!running);
  m_interval->setEnabled(!running);
  // The options are built anew on each pass, so the handler has to be put in again before
  // setOptions().
  CommonButton::Options options = running ? CommonButton::danger(rootText(m_root, "gui_end"))
                                          : CommonButton::primary(rootText(m_root, "gui_start"));
  options.onPressed = [this] { _onStartOrStop(); };
  m_button->setOptions(options);
  m_count->setVisible(running);
  // The text is composed even while the label is hidden. With 12 sent and 2 failed in English it
  // is the executed text, ": 12", three spaces, the failed text and ": 2"; with no failures it
  // ends after the 12.
  QString count =
      rootText(m_root, "gui_alreadyExecuted") + colonOf(m_root) + QString::number(m_timerController->sentCount());
  // Sends the link refused are not executed; they are said beside the count.
  if (const int failed = m_timerController->failedCount(); failed > 0) {
    count += QStringLiteral("   ") + rootText(m_root, "gui_failed") + colonOf(m_root) + QString::number(failed);
  }
  m_count->setText(count);
}

QSize TimerSendPanel::sizeHint() const {
  // A layout hint of 180 with a minimum width of 260 gives 260; a wider hint wins over the
  // minimum.
  const QSize hint = QWidget::sizeHint();
  return {std::max(hint.width(), minimumWidth()), hint.height()};
}

void TimerSendPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kit_palette::surface);
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
