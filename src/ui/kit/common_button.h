#pragma once

#include <QColor>
#include <QIcon>
#include <QMarginsF>
#include <QRect>
#include <QVariant>
#include <functional>
#include <optional>

#include "ui/kit/kit_button.h"
#include "ui/kit/kit_palette.h"

class QMenu;
class QVariantAnimation;

struct BorderSide {
  QColor color;
  double width = 1;
  bool operator==(const BorderSide&) const = default;
};

struct CommonButtonMenuEntry {
  QString label;
  QVariant value;
};

// A styled button with hover and pressed looks; with menu entries and a choice handler it opens a drop-down menu.
// Space, Enter and Return tap it like the mouse.
class CommonButton : public KitButton {
  Q_OBJECT
 public:
  struct Options {
    std::function<void()> onPressed;
    bool noShadow = false;
    QString text;
    QIcon icon;
    QSize iconSize{16, 16};
    double fontSize = 14;
    QColor backgroundColor;
    QColor textColor;
    BorderSide borderSide;
    QColor hoverBackgroundColor;
    QColor hoverTextColor;
    std::optional<BorderSide> hoverBorderSide;
    QColor pressedBackgroundColor;
    QColor pressedTextColor;
    std::optional<BorderSide> pressedBorderSide;
    QMarginsF contentInsets{12, 5, 12, 5};
    std::optional<QList<CommonButtonMenuEntry>> menuItems;
    std::function<void(const QVariant&)> onMenuItemSelected;
    std::function<void()> onMenuCanceled;
    std::function<void()> onMenuOpened;
  };

  struct Look {
    QColor background;
    QColor text;
    BorderSide border;
    bool operator==(const Look&) const = default;
  };

  // The colour sets in use: the role of a button is read from them.
  static Options primary(const QString& text);
  static Options danger(const QString& text);
  static Options neutral(const QString& text);
  static Options toolbar(const QString& text, const QColor& lightBorder = kit_palette::border,
                         const QColor& border = kit_palette::outline);

  explicit CommonButton(Options options, QWidget* parent = nullptr);

  void setOptions(Options options);
  const Options& options() const { return m_options; }
  bool isMenuMode() const;
  bool isPressed() const { return isDown(); }
  bool isMenuOpen() const { return m_menuOpen; }
  QMenu* menu() const { return m_menu; }

  // Where the top-left corner of a drop-down menu of `menu` size goes for a button at `button` in a window at
  // `window` (all in global coordinates): 40 px below the button's top, from its left edge, as long as it stays over
  // the window. Near the window's right edge it opens leftwards, ending at the button's right edge; near its bottom
  // edge upwards, ending 40 px above the button's bottom, when there is more room above than below.
  static QPoint menuPosition(const QRect& button, const QSize& menu, const QRect& window);

  // The look for a state; `active` = pressed or menu open.
  static Look resolveLook(const Options& options, bool hovered, bool active);
  Look currentLook() const { return resolveLook(m_options, isHovered(), isDown() || m_menuOpen); }
  Look displayedLook() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void lookChanged() override;

 private:
  void tapped();
  void setMenuOpen(bool open);
  void openMenu();

  Options m_options;
  bool m_menuOpen = false;
  bool m_menuChoiceMade = false;
  Look m_fromLook;
  Look m_toLook;
  QVariantAnimation* m_transition;
  QMenu* m_menu = nullptr;
};
