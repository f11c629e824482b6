#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "ui/kit/kit_palette.h"

class QLabel;
class QWidget;

// How a label lays out its text.
struct LabelLayout {
  Qt::Alignment alignment = {};
  bool wordWrap = false;
  // The text shows as written, never read as rich text.
  bool plainText = false;
};
// Lines wrapped at the label's width: centred, or at its left edge.
inline constexpr LabelLayout kCentredLines{.alignment = Qt::AlignCenter, .wordWrap = true};
inline constexpr LabelLayout kLeftLines{.alignment = Qt::AlignLeft | Qt::AlignVCenter, .wordWrap = true};

// Font and colour of a text: the kit's one way to give a text its look. Pages and dialogs make their texts'
// styles here (a size in logical pixels, a weight, a colour of kit_palette) and their labels from a style.
struct TextStyle {
  QFont font;
  QColor color;

  static TextStyle of(double pixelSize, QFont::Weight weight = QFont::Normal, const QColor& color = kit_palette::text);

  // The styles several screens share.
  // The title of a dialog box (16, bold).
  static TextStyle dialogTitle();
  // Running text (14, regular).
  static TextStyle body(const QColor& color = kit_palette::text);
  // A field's name and a column's title (14, medium).
  static TextStyle fieldName();
  // A small grey note under a value (12, regular, secondary).
  static TextStyle caption(const QColor& color = kit_palette::secondaryText);

  TextStyle withColor(const QColor& other) const { return {font, other}; }

  // Gives a widget this font and this colour for its texts.
  void applyTo(QWidget* widget) const;
  // A label in this style.
  QLabel* label(const QString& text, QWidget* parent = nullptr, LabelLayout layout = {}) const;
};
