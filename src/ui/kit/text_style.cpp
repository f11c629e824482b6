/*
 * Builds the shared text styles through of() and puts them on widgets; label() uses applyTo() too,
 * so labels and other widgets get their look the same way.
 */
#include "ui/kit/text_style.h"

#include <QLabel>

#include "ui/kit/kit_font.h"

TextStyle TextStyle::of(double pixelSize, QFont::Weight weight, const QColor& color) {
  return {kitFont(pixelSize, weight), color};
}

TextStyle TextStyle::dialogTitle() { return of(16, QFont::Bold); }

TextStyle TextStyle::body(const QColor& color) { return of(14, QFont::Normal, color); }

TextStyle TextStyle::fieldName() { return of(14, QFont::Medium); }

TextStyle TextStyle::caption(const QColor& color) { return of(12, QFont::Normal, color); }

void TextStyle::applyTo(QWidget* widget) const {
  widget->setFont(font);
  // Changes a copy of the widget's own palette, so its background and other roles stay as they
  // were.
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

QLabel* TextStyle::label(const QString& text, QWidget* parent, LabelLayout layout) const {
  auto* label = new QLabel(parent);
  // The format is set before the text, so the text is never taken for markup first.
  if (layout.plainText) label->setTextFormat(Qt::PlainText);
  label->setText(text);
  applyTo(label);
  // No alignment given means QLabel's default stays.
  if (layout.alignment.toInt() != 0) label->setAlignment(layout.alignment);
  label->setWordWrap(layout.wordWrap);
  return label;
}
