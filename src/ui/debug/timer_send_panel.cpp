#include "ui/debug/timer_send_panel.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/debug/timer_send_controller.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace timer_send_panel {

UnitInputField::UnitInputField(const QString& unit, const QString& hint, bool numeric, QWidget* parent)
    : QWidget(parent) {
  setFixedHeight(32);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 0, 0);
  row->setSpacing(0);
  m_edit = new QLineEdit(this);
  m_edit->setFrame(false);
  m_edit->setFont(kitFont(16));
  m_edit->setPlaceholderText(hint);
  m_edit->setStyleSheet(QStringLiteral("background: transparent;"));
  if (numeric) m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
  row->addWidget(m_edit, 1);
  if (!unit.isEmpty()) {
    m_unitBox = new QLabel(unit, this);
    m_unitBox->setObjectName(QStringLiteral("unitBox"));
    m_unitBox->setAlignment(Qt::AlignCenter);
    m_unitBox->setFixedWidth(40);
    m_unitBox->setFont(kitFont(14));
    QPalette palette = m_unitBox->palette();
    palette.setColor(QPalette::WindowText, kit_palette::unitText);
    m_unitBox->setPalette(palette);
    row->addWidget(m_unitBox);
  }
}

void UnitInputField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath outline;
  outline.addRoundedRect(frame, 4, 4);
  painter.fillPath(outline, isEnabled() ? kit_palette::fill : kit_palette::footer);
  // The field paints the unit box's ground itself: a child's own background fill is lost while the popover that
  // holds the field fades in through its opacity effect.
  if (m_unitBox) {
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(m_unitBox->geometry(), kit_palette::headerFill);
    painter.restore();
  }
  painter.setPen(QPen(isEnabled() ? kit_palette::border : kit_palette::cardBorder, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline);
}

}  // namespace timer_send_panel

namespace {
using dialog_box::text;

QLabel* fieldLabel(const char* key, QWidget* parent) {
  auto* label = new QLabel(text(key), parent);
  label->setFont(kitFont(14, QFont::Medium));
  return label;
}
}  // namespace

TimerSendPanel::TimerSendPanel(TimerSendController& controller, int defaultIntervalMs, QWidget* parent)
    : QWidget(parent), m_timerController(&controller) {
  setObjectName(QStringLiteral("timerSendPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(6);
  column->addWidget(fieldLabel("gui_commandContent", this));
  m_command = new timer_send_panel::UnitInputField(QString(), text("gui_pleaseInput"), false, this);
  m_command->edit()->setObjectName(QStringLiteral("timerCommand"));
  column->addWidget(m_command);
  column->addWidget(fieldLabel("gui_timeInterval", this));
  m_interval = new timer_send_panel::UnitInputField(QStringLiteral("ms"), QString(), true, this);
  m_interval->edit()->setObjectName(QStringLiteral("timerInterval"));
  column->addWidget(m_interval);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 6, 0, 0);
  m_button = new CommonButton(CommonButton::primary(text("gui_start")), this);
  m_button->setObjectName(QStringLiteral("timerStartButton"));
  m_button->setFixedSize(80, 32);
  row->addWidget(m_button);
  m_count = new QLabel(this);
  m_count->setObjectName(QStringLiteral("timerCount"));
  m_count->setFont(kitFont(14));
  row->addWidget(m_count);
  row->addStretch(1);
  column->addLayout(row);

  m_command->edit()->setText(controller.command());
  m_interval->edit()->setText(controller.adoptPanelInterval(defaultIntervalMs));
  connect(m_command->edit(), &QLineEdit::textChanged, this, [this](const QString& value) {
    if (m_timerController) m_timerController->setCommand(value);
  });
  connect(m_interval->edit(), &QLineEdit::textChanged, this, [this](const QString& value) {
    if (m_timerController) m_timerController->setIntervalMs(TimerSendController::intervalFromText(value));
  });
  connect(&controller, &TimerSendController::changed, this, &TimerSendPanel::refresh);
  refresh();
}

QLineEdit* TimerSendPanel::commandField() const { return m_command->edit(); }
QLineEdit* TimerSendPanel::intervalField() const { return m_interval->edit(); }

void TimerSendPanel::_onStartOrStop() {
  if (!m_timerController) return;
  if (m_timerController->isRunning()) {
    m_timerController->stop();
  } else {
    m_timerController->start();
  }
}

void TimerSendPanel::refresh() {
  if (!m_timerController) return;
  const bool running = m_timerController->isRunning();
  m_command->setEnabled(!running);
  m_interval->setEnabled(!running);
  CommonButton::Options options =
      running ? CommonButton::danger(text("gui_end")) : CommonButton::primary(text("gui_start"));
  options.onPressed = [this] { _onStartOrStop(); };
  m_button->setOptions(options);
  m_count->setVisible(running);
  m_count->setText(text("gui_alreadyExecuted") + QStringLiteral("\uFF1A") +
                   QString::number(m_timerController->sentCount()));
}

QSize TimerSendPanel::sizeHint() const {
  const QSize hint = QWidget::sizeHint();
  return {std::max(hint.width(), minimumWidth()), hint.height()};
}

void TimerSendPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
