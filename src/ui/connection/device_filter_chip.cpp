/*
 * Draws a filter chip and builds the scrolling row of them. A tap only calls the callback and
 * leaves the look alone; the owner answers by calling setSelected on the chips it received from
 * strip.
 */
#include "ui/connection/device_filter_chip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

DeviceFilterChip::DeviceFilterChip(const QString& label, bool isSelected, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), m_isSelected(isSelected) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  // The weight differs with the selection, so the text width and with it the size hint may differ
  // too.
  setFont(kitFont(16, isSelected ? QFont::Normal : QFont::Medium));
  if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
}

void DeviceFilterChip::setSelected(bool selected) {
  if (m_isSelected == selected) return;
  m_isSelected = selected;
  setFont(kitFont(16, selected ? QFont::Normal : QFont::Medium));
  // The new weight can change the hint, so the layout has to ask for it again; update alone would
  // repaint at the old width.
  updateGeometry();
  update();
}

QSize DeviceFilterChip::sizeHint() const {
  const int textWidth = fontMetrics().horizontalAdvance(text());
  // A text of 20 gives 52 and is raised to 64, while a text of 60 gives 92.
  return {std::max(64, textWidth + 32), 32};
}

void DeviceFilterChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the one-pixel outline on whole pixels, so it stays sharp under
  // antialiasing.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (m_isSelected) {
    p.setPen(QPen(kit_palette::tagText, 1));
    p.setBrush(Qt::NoBrush);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::ground);
  }
  p.drawRoundedRect(box, 4, 4);
  p.setPen(m_isSelected ? kit_palette::ink : kit_palette::tagText);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

// onSelect is called without a check and must not be empty, and chips must not be null. Chips are
// appended to whatever the list already holds.
QScrollArea* DeviceFilterChip::strip(const QStringList& labels, int selectedIndex,
                                     const std::function<void(int)>& onSelect, int sideMargin,
                                     QList<DeviceFilterChip*>* chips, QWidget* parent) {
  auto* chipStrip = new QWidget;
  auto* row = new QHBoxLayout(chipStrip);
  row->setContentsMargins(sideMargin, 0, sideMargin, 0);
  row->setSpacing(8);
  for (int i = 0; i < labels.size(); ++i) {
    // The lambda holds copies of onSelect and i, so a tap long after this call still reports its
    // own index.
    auto* chip = new DeviceFilterChip(
        labels[i], i == selectedIndex, [onSelect, i] { onSelect(i); }, chipStrip);
    chip->setObjectName(QStringLiteral("deviceFilterChip"));
    chips->append(chip);
    row->addWidget(chip);
  }
  row->addStretch(1);
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The row is widened to the viewport when the chips are narrower, and the stretch at its end
  // then keeps them on the left.
  scroll->setWidgetResizable(true);
  scroll->setFixedHeight(32);
  // The scroll area takes ownership of the row and so of the chips; pointers in *chips are valid
  // only as long as it lives.
  scroll->setWidget(chipStrip);
  return scroll;
}
