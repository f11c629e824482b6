#pragma once
#include <QColor>
#include <QString>

// The application's colours, each written once and named by what it is for. Pages, dialogs and controls take
// them from here; a colour that is not here is added here, never written where it is used.
namespace kit_palette {

// Blues.
// The brand blue: the theme's seed colour, links, accents and focused fields, spinners, the selected menu entry.
inline const QColor brand{0x2E, 0x64, 0xF1};
// The circling light of a running function-bar button.
inline const QColor lightRing{0x69, 0x91, 0xFF};
// The debug console's sent lines: their text (and the history's sent lines) and their row's ground.
inline const QColor sentText{0x2E, 0x63, 0xF6};
inline const QColor sentRow{0xEE, 0xF4, 0xFF};
// A button filled with the brand blue, under the mouse and pressed.
inline const QColor brandHover{0x4A, 0x7A, 0xF3};
inline const QColor brandPressed{0x24, 0x52, 0xCC};
// The primary (confirming) button set; also the switch's indicator, a running row's ring, check marks.
inline const QColor primary{0x3B, 0x75, 0xF1};
inline const QColor primaryPressed{0x1A, 0x4E, 0xDC};
// A highlighted value and its ground (a device property's blue chip); the title bar's online mark.
inline const QColor highlight{0x4D, 0x7C, 0xFF};
inline const QColor highlightFill{0xE6, 0xF1, 0xFF};
// The light blue of a selected or hovered menu row and of a chosen list entry.
inline const QColor selectedFill{0xF0, 0xF4, 0xFF};
// Keyboard focus ring around a control.
inline const QColor focusRing{0x3B, 0x75, 0xF1, 0x8C};
// The blue-tinted shadow under the home page's cards.
inline const QColor cardShadow{0x1F, 0x3A, 0x8A, 26};

// Reds and greens.
// The danger (destroying) button set.
inline const QColor danger{0xE7, 0x4C, 0x3C};
inline const QColor dangerPressed{0xD4, 0x43, 0x33};
// Error texts and marks: a value out of range, the badge of a connection that failed.
inline const QColor error{0xF5, 0x3F, 0x3F};
// A failed command's reply, the red badge of the error dialogs and the error snack bar's card.
inline const QColor failure{0xEB, 0x4F, 0x4F};
// The notice of a missing driver.
inline const QColor errorDark{0xD3, 0x2F, 0x2F};
// A close control under the mouse.
inline const QColor closeHover{0xE5, 0x48, 0x4D};
inline const QColor success{0x22, 0xB5, 0x73};
// The notice of an installed driver on the apply page.
inline const QColor passText{0x38, 0xA1, 0x69};
// A notice that is not an error: the badge of a pre-release channel.
inline const QColor warning{0xF5, 0x9E, 0x0B};
// A line that asks for attention without being an error (the editor's commands its form does not show): text
// and ground.
inline const QColor noticeText{0x92, 0x40, 0x0E};
inline const QColor noticeFill{0xFE, 0xF3, 0xC7};
// The apply page's results: the text and ground of a device done, one failed and one still configuring.
inline const QColor resultDone{0x38, 0xA1, 0x69};
inline const QColor resultDoneFill{0xE8, 0xF5, 0xE8};
inline const QColor resultFailed{0xE5, 0x3E, 0x3E};
inline const QColor resultFailedFill{0xFE, 0xE2, 0xE2};
inline const QColor resultPending{0xD9, 0x77, 0x06};
inline const QColor resultPendingFill{0xFE, 0xF3, 0xC7};
// A connected device's button: its ground and border.
inline const QColor successFill{0xE8, 0xF7, 0xEF};
inline const QColor successBorder{0xB5, 0xE4, 0xCB};
// The Bluetooth batch's status chips (each on a tint of its colour) and its filter button, set and not.
inline const QColor batchComplete{0x13, 0xB0, 0x3B};
inline const QColor batchFailed{0xEB, 0x57, 0x57};
inline const QColor batchConfiguring{0xFF, 0xA5, 0x00};
inline const QColor batchFilterSet{0x2B, 0x64, 0xFF};
inline const QColor batchFilterAll{0x41, 0x44, 0x49};

// Texts, icons, lines and grounds (blue-greys, darkest first).
// The near-black of toolbar texts, the selected switch and filter entries, drawn glyphs, the tooltip's ground and the
// snack bar's card.
inline const QColor ink{0x05, 0x12, 0x23};
// The application's standard dark text.
inline const QColor text{0x1F, 0x23, 0x29};
// Icons and secondary text; the slate (guest) button, with its pressed and hovered shades.
inline const QColor iconPressed{0x3A, 0x43, 0x50};
inline const QColor icon{0x4E, 0x59, 0x69};
inline const QColor iconHover{0x5E, 0x6A, 0x7B};
// A field's unit.
inline const QColor unitText{0x64, 0x6A, 0x73};
// The second line of a row (the lab page's window arguments).
inline const QColor noteText{0x6B, 0x75, 0x85};
// Texts on grey chips: device tags, unselected filter entries.
inline const QColor tagText{0x6F, 0x72, 0x79};
// Hints, headers, descriptions and disabled texts.
inline const QColor secondaryText{0x86, 0x90, 0x9C};
// A field's border under the mouse.
inline const QColor borderHover{0x9C, 0xA3, 0xAF};
// A choice that cannot be taken.
inline const QColor disabledText{0xB0, 0xB4, 0xBA};
// The title bar's offline mark.
inline const QColor offline{0xBA, 0xBB, 0xBF};
// Faint icons: empty-state pictures, a field's clear mark, the guide's information marks.
inline const QColor faintIcon{0xC0, 0xC4, 0xCC};
// Outlines of fields, check boxes and hovered cards, a drop zone's dashed edge, a toolbar button's border under
// the mouse; a switch's track when off; dashes; disabled arrows.
inline const QColor outline{0xC9, 0xCD, 0xD4};
// A scroll bar's handle.
inline const QColor scrollHandle{0xD5, 0xD9, 0xE0};
// The window's outline, the title bar's divider and the outline of menus.
inline const QColor frame{0xDC, 0xDF, 0xE6};
// Light borders and dividers of menus, bubbles, panels and dialogs.
inline const QColor border{0xE4, 0xE7, 0xED};
// A pressed toolbar button; a grey value chip.
inline const QColor pressedFill{0xE8, 0xE9, 0xEB};
// The frame of a device list entry.
inline const QColor cardBorder{0xEE, 0xEF, 0xF2};
// A table's header band and a menu's separator.
inline const QColor headerFill{0xEE, 0xF0, 0xF3};
// The light grey of a selected row, a flat button's box, a tag chip, a field's unit and a connecting button.
inline const QColor fill{0xF2, 0xF3, 0xF5};
// The grey band under a dialog's buttons.
inline const QColor footer{0xF5, 0xF6, 0xF8};
// The light ground of pages, lists and boxes, of a hovered list entry and of chips.
inline const QColor ground{0xF7, 0xF7, 0xF7};

// The white of surfaces: pages, panels, cards, boxes, fields and list rows.
inline const QColor surface{Qt::white};
// White marks on a coloured ground: a filled button's text, icon and spinner, check marks, a badge's text.
inline const QColor onAccent{Qt::white};

// Neutral greys: the neutral button set and the connection screens' texts and lines.
inline const QColor neutralText{0x33, 0x33, 0x33};
inline const QColor neutralMuted{0x66, 0x66, 0x66};
inline const QColor neutralHint{0x99, 0x99, 0x99};
// The apply page's notice while the driver is being checked.
inline const QColor checkingText{0x75, 0x75, 0x75};
// A hovered neutral border; the text of a button that waits.
inline const QColor neutralDim{0xAA, 0xAA, 0xAA};
// Unselected switch entries and the empty search's picture.
inline const QColor neutralFaint{0xBC, 0xBC, 0xBC};
// A neutral button's border under the mouse; dots.
inline const QColor neutralSoft{0xCC, 0xCC, 0xCC};
inline const QColor neutralBorder{0xDD, 0xDD, 0xDD};
// The connection card's border; a busy button.
inline const QColor neutralLine{0xE5, 0xE5, 0xE5};
inline const QColor neutralPressed{0xF0, 0xF0, 0xF0};
// A neutral field's ground; a pressed neutral button.
inline const QColor neutralFill{0xF5, 0xF5, 0xF5};

// Dark surfaces (the dark popover): its ground (also the text of the light popover), border and text.
inline const QColor darkGround{0x30, 0x31, 0x33};
inline const QColor darkBorder{0x41, 0x42, 0x43};
inline const QColor darkText{0xE5, 0xEA, 0xF3};

inline QColor withAlpha(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

// Black at an opacity (0–255): drop shadows, hover and press shades.
inline QColor shade(int alpha) { return withAlpha(QColor(Qt::black), alpha); }
// Black behind a modal box.
inline const QColor scrim = shade(0x8A);
// White grounds that let the window behind show through: the acrylic page grounds, the title bar over the home
// page's picture, the veil over a busy dialog, the device panel's ground, a focus ring on a filled button.
inline const QColor translucentGround = withAlpha(QColor(Qt::white), 0xDC);
inline const QColor glass = withAlpha(QColor(Qt::white), 0x14);
inline const QColor veil = withAlpha(QColor(Qt::white), 200);
inline const QColor translucentPanel{0xF2, 0xF2, 0xF2, 204};
inline const QColor focusRingOnFill = withAlpha(QColor(Qt::white), 220);
// The scroll bar's handle on a dark ground (the tooltip).
inline const QColor darkScrollHandle = withAlpha(QColor(Qt::white), 90);
// The switch's hairline border.
inline const QColor switchBorder{0x80, 0x80, 0x80, 51};

// A colour written for a style sheet: "#rrggbb", or "rgba(r, g, b, a)" when it is not opaque.
inline QString css(const QColor& color) {
  if (color.alpha() == 255) return color.name();
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

}  // namespace kit_palette
