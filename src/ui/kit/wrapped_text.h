#pragma once
#include <QtGlobal>

class QTextLayout;

// Lays the text out in lines of at most `width`, breaking between words where it can and anywhere else where it
// must (a device reply is often one long word); returns the height of its lines.
qreal layOutWrapped(QTextLayout& layout, qreal width);
