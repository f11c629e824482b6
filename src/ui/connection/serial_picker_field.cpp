/*
 * Paints the picker field by hand and opens a drop-down menu below it. Field and menu shorten long
 * texts to their width and, where tooltips are on, offer the full text there. The menu takes two
 * parallel lists: it shows an entry of the texts and hands the value at the same index to the
 * callback. A pick does not change the field's own text.
 */
#include "ui/connection/serial_picker_field.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

SerialPickerField::SerialPickerField(const QString& text, bool placeholder, bool tooltips, QWidget* parent)
    : QAbstractButton(parent), m_placeholder(placeholder), m_tooltips(tooltips) {
  setText(text);
  setFixedHeight(kRowHeight);
  setCursor(Qt::PointingHandCursor);
  setFont(kitFont(14));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SerialPickerField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kit_palette::neutralFill);
  painter.drawRoundedRect(rect(), 4, 4);
  // Keeps 10 px free at the left and 28 px at the right for the arrow: a field 200 px wide leaves
  // 162 px for text.
  const QRect textRect = rect().adjusted(10, 0, -28, 0);
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
  // Whether the text is cut depends on the current width, so this is decided at each paint; a text
  // that fits clears the tooltip.
  if (m_tooltips) setToolTip(shown == text() ? QString() : text());
  painter.setPen(m_placeholder ? kit_palette::neutralHint : kit_palette::neutralText);
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
  QPainterPath arrow;
  const QPointF c(width() - 15, height() / 2.0);
  arrow.moveTo(c + QPointF(-4, -2));
  arrow.lineTo(c + QPointF(4, -2));
  arrow.lineTo(c + QPointF(0, 3));
  arrow.closeSubpath();
  painter.fillPath(arrow, kit_palette::neutralMuted);
}

// texts must have at least as many entries as values, since the loop indexes both by the position
// in values.
void SerialPickerField::openMenu(const QStringList& values, const QStringList& texts,
                                 std::function<void(const QString&)> onPicked) {
  // Parented to the window: a rebuild of the view while the menu shows leaves it open.
  auto* menu = new QMenu(window());
  menu->setObjectName(objectName() + QStringLiteral("Menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setToolTipsVisible(m_tooltips);
  menu->setFont(kitFont(14));
  menu->setFixedWidth(width());
  // menu-scrollable lets a long list scroll within the height limit instead of spreading over
  // columns. The first arg() fills %1, the lowest marker, and the second fills %2 to %4 in order.
  menu->setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; background: white; border: 1px solid %2; }"
                                     " QMenu::item { height: %1px; padding: 0 10px; color: %3; }"
                                     " QMenu::item:selected { background: %4; }")
                          .arg(kRowHeight)
                          .arg(kit_palette::css(kit_palette::border), kit_palette::css(kit_palette::neutralText),
                               kit_palette::css(kit_palette::selectedFill)));
  menu->setMaximumHeight(kMenuMaxHeight);
  const QFontMetrics metrics(menu->font());
  for (qsizetype i = 0; i < values.size(); ++i) {
    // The 24 px cover the 10 px padding on each side and the borders, with 2 px to spare.
    const QString shown = metrics.elidedText(texts[i], Qt::ElideRight, width() - 24);
    QAction* action = menu->addAction(shown);
    if (m_tooltips && shown != texts[i]) action->setToolTip(texts[i]);
    // The action carries the value itself, because its visible text may be cut or differ from the
    // value.
    connect(action, &QAction::triggered, menu, [onPicked, value = values[i]] {
      if (onPicked) onPicked(value);
    });
  }
  // popup() returns at once; a pick arrives later through onPicked.
  menu->popup(mapToGlobal(QPoint(0, kRowHeight)));
}
