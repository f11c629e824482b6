#pragma once
#include <QList>
#include <QWidget>
#include <functional>

#include "core/device/primary_nav_state.h"

struct AppServices;
class KitButton;
class QVariantAnimation;
class QVBoxLayout;

// The navigation rail at the device panel's left edge: connection, configuration files and record. Draws
// PrimaryNavState's items and forwards taps; the pressed item settles 2 px with a 200 ms ease.
class PrimaryNavWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 64;
  static constexpr int kCell = 48;
  static constexpr int kAnimationMs = 200;

  PrimaryNavWidget(const AppServices& services, int selectedIndex, std::function<void(int)> onItemTap,
                   QWidget* parent = nullptr);

  PrimaryNavState& state() { return *m_state; }
  void setSelectedIndex(int index);
  int selectedIndex() const { return m_selectedIndex; }
  // The cell of an item (tests and the tooltip).
  KitButton* cell(int index) const { return m_cells.value(index); }
  // How far the selected cell is drawn below its place.
  double pressOffset() const;

 private:
  void rebuild();

  PrimaryNavState* m_state;
  int m_selectedIndex;
  std::function<void(int)> m_onItemTap;
  QVBoxLayout* m_column;
  QList<KitButton*> m_cells;
  QVariantAnimation* m_animation;
};
