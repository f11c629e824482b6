#pragma once
#include <QString>

class QBoxLayout;
class QDialog;
class QWidget;

// What the tool's modal boxes share: the white rounded box with its faint edge, its footer and dividers.
namespace dialog_box {
constexpr int kRadius = 8;

// Paints the box over the whole of a translucent dialog (call from its paintEvent).
void paint(QWidget* dialog);
// A plain widget that paints the box over itself: the box inside a larger layer (the layer paints around it).
QWidget* box(QWidget* parent);
// The grey band at the bottom of a box that holds its buttons, with the box's lower corners.
QWidget* footer(QWidget* parent);
// A footer button: 36 px high, sharing the row's width equally with its neighbours.
void addFooterButton(QBoxLayout* row, QWidget* button);
// A 1 px line across a box, between its parts.
QWidget* divider(QWidget* parent = nullptr);
// The box's column: body over footer, the dialog sized to them.
void stack(QDialog* dialog, QWidget* body, QWidget* footer);
}  // namespace dialog_box
