/*
 * Builds a vertical column of icon cells from PrimaryNavState's items and keeps it in step with
 * that state. A click runs the state's _handleNavTap() as a detached task, and the state answers
 * by signal: itemTapped runs the host's callback, connectionRequested pushes a route, pressed
 * restarts the settle animation and changed calls rebuild(). Cells keep no copy of item, selection
 * or offset but read them from the rail while painting, so after such a change an update() is
 * enough.
 */
#include "ui/device/primary_nav_widget.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "ui/device/device_panel_icon.h"
#include "ui/files/discard_changes_dialog.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/velk_tooltip.h"
#include "ui/shell/navigator.h"

namespace {
constexpr int kIcon = 24;
constexpr int kGap = 16;

// One rail item: a white rounded cell when selected, the item's picture inside.
class NavCell : public KitButton {
 public:
  NavCell(PrimaryNavWidget* rail, int index, QWidget* parent) : KitButton(parent), m_rail(rail), m_index(index) {
    setObjectName(QStringLiteral("navItem"));
    setProperty("index", index);
    // Two pixels taller than the box, which pressOffset() can draw up to 2 px lower; without them
    // its bottom edge would be cut off.
    setFixedSize(PrimaryNavWidget::kCell, PrimaryNavWidget::kCell + 2);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // at() needs a valid index, so a change in the number of items must reach rebuild() before the
    // old cells paint again.
    const PrimaryNavState::NavItem& item = m_rail->state().navItems().at(m_index);
    const bool selected = m_rail->selectedIndex() == m_index;
    // The cell moves when the host's selection and the state's animated index both name it;
    // otherwise it is drawn at offset 0.
    const double offset = selected && m_rail->state().animatedIndex() == m_index ? m_rail->pressOffset() : 0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, offset, PrimaryNavWidget::kCell, PrimaryNavWidget::kCell);
    if (selected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kit_palette::surface);
      painter.drawRoundedRect(box, 4, 4);
    }
    const QPixmap icon = devicePanelIcon(selected ? item.iconOn : item.iconOff, QSize(kIcon, kIcon));
    // At offset 0 the 48 px box has its centre at 24, so the 24 px icon starts at 12, 12; a
    // lowered box takes its icon along.
    painter.drawPixmap(QPointF(box.center().x() - kIcon / 2.0, box.center().y() - kIcon / 2.0), icon);
  }

 private:
  PrimaryNavWidget* m_rail;
  int m_index;
};
}  // namespace

PrimaryNavWidget::PrimaryNavWidget(const AppServices& services, int selectedIndex, std::function<void(int)> onItemTap,
                                   QWidget* parent)
    : QWidget(parent), m_selectedIndex(selectedIndex), m_onItemTap(std::move(onItemTap)) {
  setObjectName(QStringLiteral("primaryNav"));
  setFixedWidth(kWidth);
  // The callback copies the root pointer, as it can run long after the services reference has
  // ended.
  m_state = new PrimaryNavState(
      services, [this, root = services.root]() { return DiscardChangesDialog::ask(root, this); }, this);
  m_animation = new QVariantAnimation(this);
  m_animation->setDuration(kAnimationMs);
  m_animation->setStartValue(0.0);
  m_animation->setEndValue(1.0);
  m_animation->setEasingCurve(QEasingCurve::InOutCubic);
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this] {
    for (KitButton* cell : m_cells) cell->update();
  });
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(8, kGap, 8, 0);
  m_column->setSpacing(kGap - 2);
  connect(m_state, &PrimaryNavState::changed, this, &PrimaryNavWidget::rebuild);
  connect(m_state, &PrimaryNavState::pressed, m_animation, [this] {
    // start() does nothing on a running animation, so a second press within the 200 ms needs the
    // stop() to begin again from 0.
    m_animation->stop();
    m_animation->start();
  });
  connect(m_state, &PrimaryNavState::itemTapped, this, [this](int index) {
    if (m_onItemTap) m_onItemTap(index);
  });
  connect(m_state, &PrimaryNavState::connectionRequested, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->pushNamed(QStringLiteral("/connection"));
  });
  m_state->setSelectedIndex(selectedIndex);
  rebuild();
}

double PrimaryNavWidget::pressOffset() const {
  // An animation that never ran counts as progress 0. A finished one keeps its end time and value
  // 1, so the offset goes from 2 px through 1 px at half progress to 0.
  const double t = m_animation->state() == QAbstractAnimation::Stopped && m_animation->currentTime() == 0
                       ? 0.0
                       : m_animation->currentValue().toDouble();
  return (1.0 - t) * 2.0;
}

void PrimaryNavWidget::setSelectedIndex(int index) {
  m_selectedIndex = index;
  m_state->setSelectedIndex(index);
  for (KitButton* cell : m_cells) cell->update();
}

void PrimaryNavWidget::rebuild() {
  const QList<PrimaryNavState::NavItem>& items = m_state->navItems();
  if (m_cells.size() != items.size()) {
    // A layout item does not own its widget, so both are deleted. The stretch at the end has no
    // widget, and deleting null does nothing.
    while (QLayoutItem* item = m_column->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    m_cells.clear();
    for (int i = 0; i < items.size(); ++i) {
      auto* cell = new NavCell(this, i, nullptr);
      connect(cell, &QAbstractButton::clicked, m_state,
              [state = m_state, i] { detachTask(state, "PrimaryNavState::_handleNavTap", state->_handleNavTap(i)); });
      auto* tip = new VelkTooltip(cell, VelkTooltip::standard(items[i].label, TooltipPlacement::right, 8), this);
      tip->setObjectName(QStringLiteral("navTooltip"));
      m_column->addWidget(tip, 0, Qt::AlignHCenter);
      m_cells << cell;
    }
    m_column->addStretch(1);
  }
  // Also runs when the cells were kept, so new labels reach them in place; a tooltip's options are
  // replaced when its text differs.
  for (int i = 0; i < items.size(); ++i) {
    auto* tip = qobject_cast<VelkTooltip*>(m_cells[i]->parentWidget());
    if (tip && tip->options().message != items[i].label) {
      tip->setOptions(VelkTooltip::standard(items[i].label, TooltipPlacement::right, 8));
    }
    m_cells[i]->setAccessibleName(items[i].label);
    m_cells[i]->update();
  }
}
