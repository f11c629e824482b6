/*
 * Small factory functions that give the command windows labels, text fields, a close button and an
 * empty-state note in one common look. Each returns a widget owned by the given parent and
 * connects no signals, so behaviour is left to the caller. Those that load an icon register the
 * image resources first, so callers need no setup step of their own.
 */
#include "ui/commands/command_widgets.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/commands/tinted_icon_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function and does not
// work inside one.
static void registerCommandAssets() {
  Q_INIT_RESOURCE(command_assets);
  Q_INIT_RESOURCE(image_assets);
}

namespace command_widgets {

void registerAssets() { registerCommandAssets(); }

// Plain text format shows characters such as "<" as they are instead of reading them as markup.
// The colour goes in as its #RRGGBB name, so any transparency in it is lost.
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(kitFont(pixelSize, weight));
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  return label;
}

QLineEdit* field(const QString& hint, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setPlaceholderText(hint);
  edit->setFixedHeight(32);
  edit->setFont(kitFont(14));
  // The focus rule swaps only the border colour; its width stays 1px, so the text does not shift
  // when the field gains focus.
  edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #C9CDD4; border-radius: 4px; padding: 0 8px;"
                                     " background: white; color: %1; }"
                                     " QLineEdit:focus { border-color: %2; }")
                          .arg(kit_palette::text.name(), kit_palette::primary.name()));
  return edit;
}

// A field of fixed width with the search icon inside its right end; reading the text and searching
// are up to the caller.
QLineEdit* searchBox(const QString& hint, int width, QWidget* parent) {
  registerAssets();
  QLineEdit* edit = field(hint, parent);
  edit->setFixedWidth(width);
  edit->addAction(QIcon(QStringLiteral(":/commands/assets/icon_search@2x.png")), QLineEdit::TrailingPosition);
  return edit;
}

// The fixed object name lets style sheets and findChild reach the button.
TintedIconButton* closeButton(QWidget* parent) {
  registerAssets();
  auto* button = new TintedIconButton(QStringLiteral(":/commands/assets/icon_close@2x.png"), 16, kit_palette::icon, parent);
  button->setObjectName(QStringLiteral("closeButton"));
  button->setMinSize(28);
  return button;
}

// The stretches above and below share the spare height equally, which keeps icon and text together
// in the middle of whatever area the note fills.
QWidget* emptyNote(const QString& text, QWidget* parent) {
  registerAssets();
  auto* note = new QWidget(parent);
  note->setObjectName(QStringLiteral("emptyNote"));
  auto* column = new QVBoxLayout(note);
  column->addStretch(1);
  auto* icon = new QLabel(note);
  icon->setPixmap(QIcon(QStringLiteral(":/commands/assets/icon_note@2x.png")).pixmap(48, 48));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  QLabel* caption = label(text, 14, QFont::Normal, kGrey, note);
  caption->setObjectName(QStringLiteral("emptyText"));
  caption->setAlignment(Qt::AlignCenter);
  column->addWidget(caption);
  column->addStretch(1);
  return note;
}

}  // namespace command_widgets
