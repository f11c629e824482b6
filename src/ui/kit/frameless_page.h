#pragma once
#include <QSize>
#include <QString>

class QScrollArea;
class QWidget;

namespace frameless_page {
// Lays out a full page of a frameless window: the title bar over the content, inside the window's resize edges.
// The content keeps its minimum size: a smaller window shows it scrollable rather than cut, while the bar (and
// its window buttons) always spans the window. Returns the scroll area (named scrollName).
QScrollArea* build(QWidget* page, QWidget* titleBar, QWidget* content, QSize minimum, const QString& scrollName);
}  // namespace frameless_page
