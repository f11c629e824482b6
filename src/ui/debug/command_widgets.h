#pragma once
#include <QColor>
#include <QString>

#include "ui/kit/common_button.h"
#include "ui/kit/text_style.h"

class OverflowText;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;
class TintedIconButton;

// The pieces the command library's pages and dialogs share.
namespace command_widgets {
// The library's texts show as written (names and commands are the user's own).
inline constexpr LabelLayout kPlain{.plainText = true};

// Makes the library's images (":/commands/...", ":/assets/...") available.
void registerAssets();
// A one-line field 32 px high with a 1 px grey border and a hint.
QLineEdit* field(const QString& hint, QWidget* parent);
// A search field of that width with a search icon at its end.
QLineEdit* searchBox(const QString& hint, int width, QWidget* parent);
// A text link in the primary blue, no ground or border ("+ Add description" of the command dialogs).
CommonButton::Options linkButton(const QString& text);
// The close icon of a dialog's top right corner.
TintedIconButton* closeButton(QWidget* parent);
// Centred note icon over a grey text (an empty list).
QWidget* emptyNote(const QString& text, QWidget* parent);

// The quick command tables: a grey header row and 40 px rows, white and light grey in turn, with name, command
// text and description shared by stretch factors (2 : commandStretch : 2) between optional fixed columns.
QWidget* tableHeader(QWidget* parent);
QWidget* tableRow(int position, QWidget* parent);
// One line of text, cut with its whole text in a tooltip when it does not fit.
OverflowText* cell(const QString& text, const QColor& color, QWidget* parent);
void addColumns(QHBoxLayout* row, QWidget* leading, QWidget* name, QWidget* command, QWidget* description,
                int commandStretch, QWidget* trailing);
// Takes every row out (they go once the current event is over: a row may hold the button that led here).
void clearRows(QVBoxLayout* rows);
// Ends the rows: the empty note when emptyText is given (its label returned), else a stretch.
QLabel* endRows(QVBoxLayout* rows, const QString& emptyText);
}  // namespace command_widgets
