/*
 * Shows one device as a row that paints its own card, texts and tags and keeps child widgets only
 * for the picture and the connect button. Texts are looked up once in the constructor, so another
 * language needs a new row. Entering the row asks DeviceOverlayManager for the hover card, and
 * leaving, disposing or destroying it takes the card away. That card belongs to the window, not to
 * the row, so the row has to remove it explicitly.
 */
#include "ui/connection/device_list_item.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "core/api/root_text.h"
#include "ui/connection/async_image_widget.h"
#include "ui/connection/device_overlay_manager.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
constexpr int kPicture = 60;
constexpr int kPadding = 12;
// 12 + 60 + 12 = 84, the left edge of the painted texts.
constexpr int kTextLeft = kPadding + kPicture + 12;

// Hovering changes only the border, and pressing also changes the fill. onConnect is moved into
// the options, so the button owns its copy.
CommonButton::Options connectButtonOptions(AppRoot* root, std::function<void()> onConnect) {
  CommonButton::Options options;
  options.text = rootText(root, QStringLiteral("gui_connect"));
  options.fontSize = 14;
  options.noShadow = true;
  options.backgroundColor = kit_palette::surface;
  options.textColor = kit_palette::neutralText;
  options.borderSide = {kit_palette::neutralBorder, 1};
  options.hoverBackgroundColor = kit_palette::surface;
  options.hoverTextColor = kit_palette::neutralText;
  options.hoverBorderSide = BorderSide{kit_palette::neutralDim, 1};
  options.pressedBackgroundColor = kit_palette::neutralPressed;
  options.pressedTextColor = kit_palette::neutralText;
  options.pressedBorderSide = BorderSide{kit_palette::neutralDim, 1};
  options.contentInsets = QMarginsF(20, 6, 20, 6);
  options.onPressed = std::move(onConnect);
  return options;
}
}  // namespace

// options.device must not be null; it is dereferenced here and again on every paint.
DeviceListItem::DeviceListItem(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options)) {
  setObjectName(QStringLiteral("deviceListItem"));
  setFixedHeight(kHeight);
  setAttribute(Qt::WA_Hover);
  if (m_options.onTap) setCursor(Qt::PointingHandCursor);
  const DeviceItem& device = *m_options.device;

  auto* picture = new AsyncImageWidget(m_options.images, device.image, device.id, kPicture, kPicture, this);
  // The picture lets the mouse through, so a tap on it counts as a tap on the row.
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  picture->move(kPadding, (kHeight - kPicture) / 2);
  m_description = rootText(m_options.root, device.description);
  // mid gives fewer entries when the device has fewer than kMaxTags, so short lists need no check.
  for (const QString& tag : device.tags.mid(0, kMaxTags)) m_tags << rootText(m_options.root, tag);

  if (m_options.showConnectButton) {
    m_connect = new CommonButton(connectButtonOptions(m_options.root, m_options.onConnect), this);
    m_connect->setObjectName(QStringLiteral("deviceConnectButton"));
    m_connect->setCursor(Qt::PointingHandCursor);
    // The layout holds only the button and keeps it at the right edge. paintEvent reads the
    // button's x to know where the texts must end.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 16, 0);
    row->addStretch(1);
    row->addWidget(m_connect, 0, Qt::AlignVCenter);
  }
}

// Covers rows destroyed without dispose, for example together with their parent.
DeviceListItem::~DeviceListItem() {
  if (m_options.showHoverImage) DeviceOverlayManager::removeOverlay(this);
}

void DeviceListItem::dispose() {
  hide();
  if (m_options.showHoverImage) DeviceOverlayManager::removeOverlay(this);
  // Deferred because the row may still be inside one of its own event handlers, such as a tap that
  // changed the list.
  deleteLater();
}

QStringList DeviceListItem::shownTags() const { return m_tags; }

void DeviceListItem::enterEvent(QEnterEvent*) {
  _isHovered = true;
  update();
  if (!m_options.showHoverImage) return;
  QWidget* window = this->window();
  if (window && window != this && isVisible()) {
    // The card is placed in window coordinates, so the row's edges are converted first. A row at y
    // 200 passes 284, 200 and 84.
    const QPoint top = mapTo(window, QPoint(0, 0));
    DeviceOverlayManager::showOverlay(
        this, m_options.device, {m_options.root, m_options.images},
        DeviceOverlayManager::RowEdges{double(top.y() + height()), double(top.y()), double(height())});
  } else {
    // A row that is itself the window, or is not visible, has no usable edges, so the card falls
    // back to its place near the window's bottom.
    DeviceOverlayManager::showOverlay(this, m_options.device, {m_options.root, m_options.images});
  }
}

void DeviceListItem::leaveEvent(QEvent*) {
  _isHovered = false;
  update();
  if (m_options.showHoverImage) DeviceOverlayManager::removeOverlay(this);
}

// QWidget ignores presses by default and would hand this one on to the parents; accepting it keeps
// the press and its release with the row.
void DeviceListItem::mousePressEvent(QMouseEvent* event) { event->accept(); }

void DeviceListItem::mouseReleaseEvent(QMouseEvent* event) {
  // The release must still lie inside the row, so dragging off it cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_options.onTap) {
    m_options.onTap();
  }
}

void DeviceListItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The bottom is pulled in by one more pixel to leave room for the shade, which is the same box
  // moved down by 1. In a row 84 high the card ends at 82.5 and the shade at 83.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(kit_palette::shade(8));
  p.drawRoundedRect(box.translated(0, 1), 8, 8);
  p.setPen(QPen(kit_palette::cardBorder, 1));
  p.setBrush(_isHovered ? kit_palette::ground : kit_palette::surface);
  p.drawRoundedRect(box, 8, 8);

  // Code, description and the tag strip (20 high), in the column between the picture and the button.
  const int right = (m_connect ? m_connect->x() : width()) - 12;
  const QFont nameFont = kitFont(14, QFont::Bold);
  const QFont descriptionFont = kitFont(12);
  const QFont tagFont = kitFont(10);
  const int nameHeight = QFontMetrics(nameFont).height();
  const int descriptionHeight = QFontMetrics(descriptionFont).height();
  // Centres the three lines as one block. With text heights of 17 and 15 the block is 17 + 2 + 15
  // + 2 + 20 = 56 and starts at (84 - 56) / 2 = 14.
  const int top = (height() - nameHeight - 2 - descriptionHeight - 2 - 20) / 2;
  const QRect nameRect(kTextLeft, top, right - kTextLeft, nameHeight);
  // QRect::bottom is the last row inside the rectangle, so + 3 leaves a gap of 2: a name from 14
  // to 30 puts the description at 33.
  const QRect descriptionRect(kTextLeft, nameRect.bottom() + 3, nameRect.width(), descriptionHeight);
  p.setFont(nameFont);
  p.setPen(kit_palette::text);
  p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(nameFont).elidedText(m_options.device->name, Qt::ElideRight, nameRect.width()));
  p.setFont(descriptionFont);
  p.setPen(kit_palette::brand);
  p.drawText(descriptionRect, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(descriptionFont).elidedText(m_description, Qt::ElideRight, descriptionRect.width()));
  p.setFont(tagFont);
  const QFontMetrics tagMetrics(tagFont);
  int x = kTextLeft;
  // The chips are 18 high in a strip of 20 and sit at its lower edge. A description ending at 47
  // puts them at 52, and they fill the block down to 70.
  const int tagTop = descriptionRect.bottom() + 5;
  for (const QString& tag : m_tags) {
    const QRect chip(x, tagTop, tagMetrics.horizontalAdvance(tag) + 12, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::fill);
    p.drawRoundedRect(chip, 3, 3);
    p.setPen(kit_palette::tagText);
    p.drawText(chip, Qt::AlignCenter, tag);
    // right is the last column inside the chip, so + 5 leaves a gap of 4. A chip at 84 with a
    // width of 42 puts the next one at 130.
    x = chip.right() + 5;
  }
}
