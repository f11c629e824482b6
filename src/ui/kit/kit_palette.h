#pragma once
#include <QColor>

// The kit's colours, each written once. Controls, dialogs and pages take them from here.
namespace kit_palette {

// The brand blue: the theme's seed colour, spinners, the selected menu entry.
inline const QColor brand{0x2E, 0x64, 0xF1};
// The primary (confirming) button set; also the switch's indicator and a running row's ring.
inline const QColor primary{0x3B, 0x75, 0xF1};
inline const QColor primaryPressed{0x1A, 0x4E, 0xDC};
// The danger (destroying) button set.
inline const QColor danger{0xE7, 0x4C, 0x3C};
inline const QColor dangerPressed{0xD4, 0x43, 0x33};
inline const QColor success{0x22, 0xB5, 0x73};
// The application's standard dark text.
inline const QColor text{0x1F, 0x23, 0x29};
// Icons and secondary text.
inline const QColor icon{0x4E, 0x59, 0x69};
// Hints, headers and disabled texts.
inline const QColor secondaryText{0x86, 0x90, 0x9C};
// The light grey of a selected row and of a flat button's box.
inline const QColor fill{0xF2, 0xF3, 0xF5};
// Light borders of menus, bubbles and panels.
inline const QColor border{0xE4, 0xE7, 0xED};
// The grey band under a dialog's buttons.
inline const QColor footer{0xF5, 0xF6, 0xF8};
// Keyboard focus ring around a control.
inline const QColor focusRing{0x3B, 0x75, 0xF1, 0x8C};

inline QColor withAlpha(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

}  // namespace kit_palette
