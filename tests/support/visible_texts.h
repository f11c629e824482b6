#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace testsupport {

// One text a person can read in a window, with where it comes from ("ClassName#objectName").
struct VisibleText {
  QString widget;
  QString text;
};

// Every text of the visible widgets of root and of the windows of its own that show over it: what each widget
// paints (labels, buttons, list and table cells, headers, placeholders, custom-painted texts), plus its tool tip,
// window title and combo box items. Each widget is painted on its own into a recorder that keeps the texts drawn.
QList<VisibleText> visibleTexts(QWidget* root);

// True when text holds a CJK ideograph, CJK punctuation or a full-width form (U+3000–U+9FFF, U+FF00–U+FFEF).
bool holdsCjk(const QString& text);

}  // namespace testsupport
