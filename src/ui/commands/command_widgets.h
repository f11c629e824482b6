#pragma once
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;
class TintedIconButton;

// The pieces the command library's pages and dialogs share.
namespace command_widgets {
inline const QColor kGrey{0x86, 0x90, 0x9C};
inline const QColor kStripe{0xF7, 0xF8, 0xFA};

// Makes the library's images (":/commands/...", ":/assets/...") available.
void registerAssets();
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent);
// A one-line field 32 px high with a 1 px grey border and a hint.
QLineEdit* field(const QString& hint, QWidget* parent);
// A search field of that width with a search icon at its end.
QLineEdit* searchBox(const QString& hint, int width, QWidget* parent);
// The close icon of a dialog's top right corner.
TintedIconButton* closeButton(QWidget* parent);
// Centred note icon over a grey text (an empty list).
QWidget* emptyNote(const QString& text, QWidget* parent);
}  // namespace command_widgets
