/*
 * Puts a frameless line edit and an optional unit label in one row and paints the box behind both
 * of them. The edit's background is transparent, so the ground drawn in paintEvent() shows
 * through, and the look chosen at construction decides the font size and the way of painting.
 */
#include "ui/kit/unit_input_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

UnitInputField::UnitInputField(Options options, QWidget* parent) : QWidget(parent), m_look(options.look) {
  setFixedHeight(32);
  auto* row = new QHBoxLayout(this);
  // No right margin, so the unit box reaches the field's edge.
  row->setContentsMargins(10, 0, 0, 0);
  row->setSpacing(0);
  m_edit = new QLineEdit(this);
  m_edit->setFrame(false);
  m_edit->setFont(kitFont(m_look == Look::filled ? 16 : 14));
  m_edit->setPlaceholderText(options.hint);
  m_edit->setStyleSheet(QStringLiteral("background: transparent;"));
  // Only a hint to the input method: letters from a hardware keyboard still get in unless the
  // caller sets a validator through edit().
  if (options.numeric) m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
  row->addWidget(m_edit, 1);
  // A unit of only spaces counts as none; m_unitBox then stays null, which paintEvent() checks.
  const QString unit = options.unit.trimmed();
  if (!unit.isEmpty()) {
    m_unitBox = new QLabel(unit, this);
    m_unitBox->setObjectName(QStringLiteral("unitBox"));
    m_unitBox->setAlignment(Qt::AlignCenter);
    m_unitBox->setMinimumWidth(40);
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
  // Moved in by half a pixel so that the 1 px outline fills whole pixels instead of blurring
  // across two.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (m_look == Look::surface) {
    painter.setPen(QPen(kit_palette::border, 1));
    painter.setBrush(isEnabled() ? kit_palette::surface : kit_palette::footer);
    painter.drawRoundedRect(frame, 4, 4);
    if (m_unitBox) painter.fillRect(m_unitBox->geometry(), kit_palette::fill);
    return;
  }
  QPainterPath outline;
  outline.addRoundedRect(frame, 4, 4);
  painter.fillPath(outline, isEnabled() ? kit_palette::fill : kit_palette::footer);
  // The field paints the unit box's ground itself: a child's own background fill is lost while a popover that
  // holds the field fades in through its opacity effect.
  if (m_unitBox) {
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(m_unitBox->geometry(), kit_palette::headerFill);
    painter.restore();
  }
  // Stroked after both fills, which would otherwise cover the inner half of the line.
  painter.setPen(QPen(isEnabled() ? kit_palette::border : kit_palette::cardBorder, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline);
}
