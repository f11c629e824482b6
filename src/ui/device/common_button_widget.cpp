/*
 * Wraps an icon-only button in a tooltip and sizes both for a wide or a narrow layout. A click
 * runs the caller's onTap, and the inner button is also published through the caller's key when
 * there is one.
 */
#include "ui/device/common_button_widget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "core/api/language_provider.h"
#include "ui/device/device_panel_icon.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/velk_tooltip.h"

namespace {
constexpr int kWideHeight = 28;
constexpr int kNarrowSide = 32;
constexpr int kIconSide = 20;

// The grey box with its icon; the wide one darkens its border while hovered.
class ActionButton : public KitButton {
 public:
  ActionButton(const QString& iconPath, bool narrow, QWidget* parent)
      : KitButton(parent), m_iconPath(iconPath), m_narrow(narrow) {
    setCursor(Qt::PointingHandCursor);
    if (narrow) {
      setFixedSize(kNarrowSide, kNarrowSide);
    } else {
      setFixedHeight(kWideHeight);
      setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px border on whole pixels. The extra pixel at the bottom
    // leaves room for the shadow: at a height of 28 the box ends at 26.5 and its shadow at 27.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    // The thin shadow below.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit_palette::shade(18));
    painter.drawRoundedRect(box.translated(0, 1), 4, 4);
    painter.setBrush(kit_palette::fill);
    painter.setPen(QPen(!m_narrow && isHovered() ? kit_palette::outline : kit_palette::border, 1));
    painter.drawRoundedRect(box, 4, 4);
    const QPixmap icon = devicePanelIcon(m_iconPath, QSize(kIconSide, kIconSide));
    const QPointF at(box.center().x() - kIconSide / 2.0, box.center().y() - kIconSide / 2.0);
    painter.drawPixmap(at, icon);
  }

 private:
  QString m_iconPath;
  bool m_narrow;
};
}  // namespace

CommonButtonWidget::CommonButtonWidget(Options options, LanguageProvider* language, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
  setObjectName(QStringLiteral("commonButton"));
  // Created without a parent because it goes into the tooltip below, and the tooltip is what the
  // layout holds.
  m_button = new ActionButton(m_options.iconPath, m_options.isNarrow, nullptr);
  m_button->setObjectName(m_options.label);
  m_button->setAccessibleName(m_options.label);
  // Written through the shared pointer, so each holder of the key sees the button, and sees null
  // once it is destroyed.
  if (m_options.buttonKey) *m_options.buttonKey = m_button;
  connect(m_button, &QAbstractButton::clicked, this, [this] {
    if (m_options.onTap) m_options.onTap();
  });
  // The object name above keeps the untranslated label, which stays the same in each language;
  // only the tooltip gets the translation.
  const QString text = translateOrKey(language, m_options.label);
  m_tooltip = new VelkTooltip(
      m_button, VelkTooltip::standard(text, m_options.isNarrow ? TooltipPlacement::right : TooltipPlacement::bottom, 8),
      this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tooltip);
  if (m_options.isNarrow) {
    // The outer widget repeats the size rules of its button, so the sidebar's layout treats the
    // two as one.
    setFixedSize(kNarrowSide, kNarrowSide);
  } else {
    setFixedHeight(kWideHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}
