/*
 * Shows a card about the hovered device, at most one per window. The state hangs on the window, so
 * any widget inside it reaches the same card. showOverlay replaces the current card unless it
 * already shows the same device, and the new card then places itself through placement.
 * removeOverlay closes it, whether a row or a tap on the card asked for it.
 */
#include "ui/connection/device_overlay_manager.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/connection/device_item_rule.h"
#include "ui/images/cached_image_view.h"
#include "ui/kit/bubble_overlay.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
// A window's card and the device it was last shown for: a child object of the window, made with its first card.
class OverlayState : public QObject {
 public:
  using QObject::QObject;
  // Clears itself when the card is destroyed along with its window.
  QPointer<QWidget> card;
  DeviceItemPtr device;
};

// The state of the context's window; made there when make is set, else null while the window has none.
OverlayState* stateOf(QWidget* context, bool make) {
  if (!context) return nullptr;
  QWidget* window = context->window();
  return make ? windowHub<OverlayState>(window) : existingWindowHub<OverlayState>(window);
}

// The raised card. It places itself by the rule each time its window is laid out (resized) and closes on a tap.
class HoverCard : public QWidget {
 public:
  // The widget is larger than the visible card by this much on each side, to have room for the
  // shade. Margins and geometry both include it.
  static constexpr int kShadow = 4;

  HoverCard(QWidget* window, const DeviceItemPtr& device, DeviceOverlayManager::Sources sources,
            std::optional<DeviceOverlayManager::RowEdges> row)
      : QWidget(window), m_row(row) {
    setObjectName(QStringLiteral("deviceHoverCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kShadow + 16, kShadow + 12, kShadow + 16, kShadow + 14);
    column->setSpacing(8);
    auto* name = new QLabel(device->name, this);
    name->setFont(kitFont(16, QFont::Bold));
    column->addWidget(name);
    column->addWidget(
        new CachedImageView(sources.images, device->portImage, 120, 100, ImageFit::contain, device->id, nullptr, this),
        0, Qt::AlignHCenter);
    auto* hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("hoverCardSuggestion"));
    hint->setFont(kitFont(12));
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::RichText);
    // The label reads rich text, so the looked-up texts and the port name are escaped; a < in one
    // of them would otherwise be taken as markup.
    hint->setText(rootText(sources.root, QStringLiteral("gui_modelSuggestion")).toHtmlEscaped() +
                  QStringLiteral("<b style=\"color:%1\">").arg(kit_palette::css(kit_palette::brand)) +
                  DeviceItemRule::suggestedPortName(device->portName).toHtmlEscaped() + QStringLiteral("</b> ") +
                  rootText(sources.root, QStringLiteral("gui_serialPortConnection")).toHtmlEscaped());
    column->addWidget(hint);

    window->installEventFilter(this);
    // Placed before show, so the card does not appear at a default position first.
    relayout();
    show();
    raise();
    auto* fade = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade);
    auto* appear = new QPropertyAnimation(fade, "opacity", this);
    appear->setDuration(200);
    appear->setStartValue(0.0);
    appear->setEndValue(1.0);
    // Removing the effect deletes it and lets the card paint directly again once it is fully
    // visible.
    connect(appear, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    appear->start(QAbstractAnimation::DeleteWhenStopped);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the window's size matters here, since the card is centred on its width and may hang
    // from its height.
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
  }
  // Accepted so that the press does not go through to what lies beneath and the release arrives
  // here.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) DeviceOverlayManager::removeOverlay(this);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    // Four rounded shapes, the largest first, overlap so that the shade grows darker towards the
    // card. Each is moved down by 2, which makes the shade heavier below.
    for (int i = kShadow; i > 0; --i) {
      p.setPen(Qt::NoPen);
      p.setBrush(kit_palette::shade(6));
      p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
    }
    p.setPen(QPen(kit_palette::border, 1));
    p.setBrush(kit_palette::surface);
    p.drawRoundedRect(card, 8, 8);
  }

 private:
  void relayout() {
    const QSize window = parentWidget()->size();
    const auto place = DeviceOverlayManager::placement(window, m_row);
    const int width = static_cast<int>(place.width) + 2 * kShadow;
    // The wrapped hint makes the height depend on the width. The size hint is used when the layout
    // gives no height for that width.
    const int height = layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height();
    // A bottom edge refers to the visible card, not to the widget. With bottom 390 and a widget
    // height of 208, top is 390 - 208 + 8 = 190; the widget then starts at 186 and the card fills
    // 190 to 390.
    const double top = place.top ? *place.top : *place.bottom - height + 2 * kShadow;
    setGeometry(static_cast<int>(place.left) - kShadow, static_cast<int>(top) - kShadow, width, height);
  }

  std::optional<DeviceOverlayManager::RowEdges> m_row;
};
}  // namespace

// Sets either top or bottom, never both, and relayout relies on one of them being there. In a
// window 700 high, a row ending at 284 gets the card below it at 294. A row from 416 to 500 would
// need 500 + 10 + 250 = 760, so the card ends above it at 406. Without a row it ends at 580.
DeviceOverlayManager::Placement DeviceOverlayManager::placement(QSizeF window, std::optional<RowEdges> row) {
  Placement place;
  place.left = (window.width() - kCardWidth) / 2;
  if (!row) {
    place.bottom = window.height() - 120;
  } else if (row->bottom + 10 + 250 > window.height()) {
    place.bottom = row->top - 10;
  } else {
    place.top = row->bottom + 10;
  }
  return place;
}

void DeviceOverlayManager::showOverlay(QWidget* context, const DeviceItemPtr& device, Sources sources,
                                       std::optional<RowEdges> row) {
  OverlayState* s = stateOf(context, true);
  if (!s) return;
  // Entering the same device again keeps the open card, so it does not fade in anew. The card is
  // tested too, because the device stays recorded after its card has closed.
  if (s->card && s->device && device && s->device->id == device->id) return;
  removeOverlay(context);
  // A null device is stored as well, so such a call just closes the card.
  s->device = device;
  if (device) _showOverlayWithImage(context->window(), device, sources, row);
}

void DeviceOverlayManager::_showOverlayWithImage(QWidget* window, const DeviceItemPtr& device, Sources sources,
                                                 std::optional<RowEdges> row) {
  stateOf(window, true)->card = new HoverCard(window, device, sources, row);
}

void DeviceOverlayManager::removeOverlay(QWidget* context) {
  OverlayState* s = stateOf(context, false);
  if (!s || !s->card) return;
  QWidget* card = s->card;
  // Cleared before hide, so anything that hide sets off already finds the window without a card.
  s->card = nullptr;
  card->hide();
  // Deferred because the card calls this from its own mouseReleaseEvent.
  card->deleteLater();
}

QWidget* DeviceOverlayManager::currentCard(QWidget* context) {
  const OverlayState* s = stateOf(context, false);
  return s ? s->card : nullptr;
}

// Gives the device of the last showOverlay call even after the card has closed; removeOverlay does
// not reset it.
DeviceItemPtr DeviceOverlayManager::currentDevice(QWidget* context) {
  const OverlayState* s = stateOf(context, false);
  return s ? s->device : nullptr;
}
