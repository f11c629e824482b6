/*
 * Builds the small styled widgets and table rows that the command pages and dialogs put together.
 * A table is made from tableHeader() and tableRow(), whose layouts addColumns() fills with the
 * same stretch factors. To refill one, clearRows() empties its column, the new rows are added, and
 * endRows() closes it with either a stretch or the empty note. The builders that show images
 * register the resources first.
 */
#include "ui/debug/command_widgets.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/debug/tinted_icon_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/text_style.h"

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope; inside command_widgets it would not link.
static void registerCommandAssets() {
  Q_INIT_RESOURCE(command_assets);
  Q_INIT_RESOURCE(image_assets);
}

namespace command_widgets {

void registerAssets() { registerCommandAssets(); }

// Starts from the neutral button and overrides its colours. The ground stays transparent on hover
// too, so only the text colour reacts.
CommonButton::Options linkButton(const QString& text) {
  CommonButton::Options link = CommonButton::neutral(text);
  link.backgroundColor = Qt::transparent;
  link.hoverBackgroundColor = Qt::transparent;
  link.borderSide = BorderSide{Qt::transparent, 0};
  link.textColor = kit_palette::primary;
  link.hoverTextColor = kit_palette::primaryPressed;
  link.contentInsets = QMarginsF(0, 4, 0, 4);
  return link;
}

QLineEdit* field(const QString& hint, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setPlaceholderText(hint);
  edit->setFixedHeight(32);
  edit->setFont(kitFont(14));
  edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 0 8px;"
                                     " background: white; color: %2; }"
                                     " QLineEdit:focus { border-color: %3; }")
                          .arg(kit_palette::css(kit_palette::outline), kit_palette::css(kit_palette::text),
                               kit_palette::css(kit_palette::primary)));
  return edit;
}

QLineEdit* searchBox(const QString& hint, int width, QWidget* parent) {
  registerAssets();
  QLineEdit* edit = field(hint, parent);
  edit->setFixedWidth(width);
  edit->addAction(QIcon(QStringLiteral(":/commands/assets/icon_search@2x.png")), QLineEdit::TrailingPosition);
  return edit;
}

TintedIconButton* closeButton(QWidget* parent) {
  registerAssets();
  auto* button =
      new TintedIconButton(QStringLiteral(":/commands/assets/icon_close@2x.png"), 16, kit_palette::icon, parent);
  button->setObjectName(QStringLiteral("closeButton"));
  button->setMinSize(28);
  return button;
}

// The object names matter: endRows() and the custom command page find the label by \"emptyText\",
// and the page finds the old note by \"emptyNote\" to replace it.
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
  QLabel* caption = TextStyle::body(kit_palette::secondaryText).label(text, note, kPlain);
  caption->setObjectName(QStringLiteral("emptyText"));
  caption->setAlignment(Qt::AlignCenter);
  column->addWidget(caption);
  column->addStretch(1);
  return note;
}

QWidget* tableHeader(QWidget* parent) {
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("headerRow"));
  header->setFixedHeight(40);
  header->setAttribute(Qt::WA_StyledBackground);
  header->setStyleSheet(QStringLiteral("#headerRow { background: %1; border-radius: 4px; }")
                            .arg(kit_palette::css(kit_palette::headerFill)));
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(12, 0, 12, 0);
  return header;
}

QWidget* tableRow(int position, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("row"));
  row->setFixedHeight(40);
  row->setAttribute(Qt::WA_StyledBackground);
  // The #row selector limits the ground to the row itself, so child widgets do not inherit it.
  // Position 0 gets surface, 1 ground, 2 surface again.
  row->setStyleSheet(QStringLiteral("#row { background: %1; }")
                         .arg(kit_palette::css(position % 2 == 1 ? kit_palette::ground : kit_palette::surface)));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 10, 12, 10);
  return row;
}

OverflowText* cell(const QString& text, const QColor& color, QWidget* parent) {
  OverflowText::Options options;
  options.text = text;
  options.style = TextStyle::body(color);
  options.maxLines = 1;
  return new OverflowText(options, parent);
}

void addColumns(QHBoxLayout* row, QWidget* leading, QWidget* name, QWidget* command, QWidget* description,
                int commandStretch, QWidget* trailing) {
  if (leading) row->addWidget(leading);
  // The stretch factors alone share the width, so header and rows line up.
  for (QWidget* column : {name, command, description})
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(name, 2);
  row->addWidget(command, commandStretch);
  row->addWidget(description, 2);
  if (trailing) row->addWidget(trailing);
}

// takeAt() passes ownership of the item, so it is deleted here, while its widget is a separate
// object. Hiding comes first because deleteLater() would leave the old widget on screen beside the
// new rows until the event loop runs. A stretch from endRows() has no widget, and only its item is
// deleted.
void clearRows(QVBoxLayout* rows) {
  while (QLayoutItem* item = rows->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

QLabel* endRows(QVBoxLayout* rows, const QString& emptyText) {
  QLabel* label = nullptr;
  if (emptyText.isEmpty()) {
    rows->addStretch(1);
  } else {
    // The note's parent is the widget that holds the rows' layout, so rows must already be
    // installed on one.
    QWidget* note = emptyNote(emptyText, rows->parentWidget());
    label = note->findChild<QLabel*>(QStringLiteral("emptyText"));
    rows->addWidget(note, 1);
    // A child added to a visible parent is otherwise shown only later by the layout. Showing it
    // now lets activate() place it at once.
    note->show();
  }
  rows->activate();
  return label;
}

}  // namespace command_widgets
