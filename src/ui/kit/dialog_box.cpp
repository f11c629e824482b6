/*
 * Builds the shared parts of modal boxes. paint() draws the white rounded box, either for a dialog
 * from its own paintEvent or through the small widget that box() returns; the footer rounds its
 * lower corners with the same radius, so it fits the outline, and stack() puts body and footer
 * together without gaps.
 */
#include "ui/kit/dialog_box.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFrame>
#include <QPainter>
#include <QWidget>

#include "ui/kit/kit_palette.h"

namespace {
class Box : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { dialog_box::paint(this); }
};
}  // namespace

namespace dialog_box {

void paint(QWidget* dialog) {
  QPainter p(dialog);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kit_palette::shade(20), 1));
  p.setBrush(Qt::white);
  // The half-pixel inset centres the 1 px pen inside the widget: at a width of 200 the outline
  // runs from 0.5 to 199.5 and covers whole edge pixels instead of being cut in half.
  p.drawRoundedRect(QRectF(dialog->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

QWidget* box(QWidget* parent) { return new Box(parent); }

QWidget* footer(QWidget* parent) {
  auto* band = new QWidget(parent);
  band->setObjectName(QStringLiteral("footer"));
  band->setAttribute(Qt::WA_StyledBackground);
  // The #footer selector keeps the background and corners on the band itself; a bare rule would
  // also reach the buttons placed in it.
  band->setStyleSheet(QStringLiteral("#footer { background: %1; border-bottom-left-radius: %2px;"
                                     " border-bottom-right-radius: %2px; }")
                          .arg(kit_palette::css(kit_palette::footer))
                          .arg(kRadius));
  return band;
}

QWidget* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("divider"));
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(kit_palette::css(kit_palette::border)));
  return line;
}

void addFooterButton(QBoxLayout* row, QWidget* button) {
  // A minimum, not a fixed height: a button whose size hint is taller than 36 keeps its own
  // height.
  button->setMinimumHeight(36);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(button, 1);
}

void stack(QDialog* dialog, QWidget* body, QWidget* footer) {
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Ties the dialog to its layout's size hint, so it grows and shrinks with its content and can't
  // be resized by hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(body);
  layout->addWidget(footer);
}

}  // namespace dialog_box
