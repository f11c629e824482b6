#pragma once
#include <QString>

class QLabel;
class QPixmap;
class QWidget;

// A picture of size × size logical pixels ("@2x" files load at device pixel ratio 2, so they scale in device pixels).
QPixmap scaledIcon(const QString& path, int size);
// A transparent, borderless label of that picture.
QLabel* iconLabel(const QString& path, int size, QWidget* parent);
