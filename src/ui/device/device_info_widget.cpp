/*
 * Shows the current device's header and a scrolling list of information cards, fed by m_state.
 * Change signals are gathered by a short timer that ends in redraw(), which rebuilds the cards
 * when their structure differs and otherwise writes only the changed values into the existing
 * labels. That works because m_values lists the labels in the order in which the cards are walked.
 * A second path follows show, move and resize events of the widget and its ancestors and tells
 * m_state whether the page can be seen.
 */
#include "ui/device/device_info_widget.h"

#include <QCryptographicHash>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "core/config/current_device_provider.h"
#include "ui/images/cached_image_view.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/page_header.h"
#include "ui/kit/text_style.h"

namespace {
constexpr int kImageWidth = 68;
constexpr int kImageHeight = 54;
// The cards are drawn at most once a frame, however many lines the device sends meanwhile.
constexpr int kFrameMs = 16;

// The generic outlined information icon.
class InfoGlyph : public QWidget {
 public:
  explicit InfoGlyph(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kit_palette::neutralText, 1.6));
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.setPen(QPen(kit_palette::neutralText, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
    // The round cap of the 2 px pen turns this single point into the dot of the "i".
    p.drawPoint(QPointF(12, 7.8));
  }
};

// The light grey rounded panel of a card.
class CardPanel : public QWidget {
 public:
  CardPanel() { setObjectName(QStringLiteral("infoCard")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::ground);
    p.drawRoundedRect(rect(), 8, 8);
  }
};

// The refresh arrow of the header button (drawn: the shipped asset set has no refresh image).
QIcon refreshIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kit_palette::ink, 3, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, counter-clockwise. This one runs from 60 to 340
  // degrees, which leaves a gap of 80 on the right, with the arrow head at the 60 degree end.
  p.drawArc(QRectF(5, 5, 22, 22), 60 * 16, 280 * 16);
  QPainterPath head;
  head.moveTo(23, 2);
  head.lineTo(24, 10);
  head.lineTo(16, 9);
  p.drawPath(head);
  return QIcon(pixmap);
}

constexpr LabelLayout kWrapped{.wordWrap = true};

// The value on a coloured chip.
QWidget* chip(const QString& value, const QColor& background, int radius, const QColor& color, QWidget* parent) {
  // The holder takes the cell's width while the stretch keeps the coloured label as narrow as its
  // text. Callers therefore get the holder, not the label.
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  QLabel* label = TextStyle::body(color).label(value, holder);
  label->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; padding: 2px 8px;")
                           .arg(kit_palette::css(background))
                           .arg(radius));
  row->addWidget(label);
  row->addStretch(1);
  return holder;
}
}  // namespace

DeviceInfoWidget::DeviceInfoWidget(const AppServices& services, QWidget* parent)
    : QWidget(parent), m_state(services), m_images(services.images) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kit_palette::surface);
  setPalette(pal);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  PageHeader::Options heading;
  heading.titleStyle = TextStyle::of(16, QFont::Bold);
  heading.height = 69;
  heading.margins = QMargins(16, 0, 16, 0);
  heading.spacing = 16;
  auto* header = new PageHeader(heading, this);
  m_header = header;
  m_iconSlot = new QWidget(header);
  m_iconSlot->setFixedSize(kImageWidth, kImageHeight);
  auto* slotLayout = new QHBoxLayout(m_iconSlot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  header->addLeading(m_iconSlot);
  CommonButton::Options refresh = CommonButton::toolbar(QString());
  refresh.icon = refreshIcon();
  refresh.iconSize = QSize(16, 16);
  // The handler cannot wait for the task that refreshData() returns, so it passes it on to
  // detachTask().
  refresh.onPressed = [this] { detachTask(&m_state, "DeviceInfoWidgetState::refreshData", m_state.refreshData()); };
  m_refreshButton = new CommonButton(refresh, header);
  header->addAction(m_refreshButton);
  column->addWidget(header);

  m_scroll = new QScrollArea(this);
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->viewport()->setAutoFillBackground(true);
  m_scroll->viewport()->setPalette(pal);
  column->addWidget(m_scroll, 1);

  m_redrawTimer.setSingleShot(true);
  m_redrawTimer.setInterval(kFrameMs);
  connect(&m_redrawTimer, &QTimer::timeout, this, &DeviceInfoWidget::redraw);
  connect(&m_state, &DeviceInfoWidgetState::changed, this, &DeviceInfoWidget::scheduleRedraw);
  connect(&m_state, &DeviceInfoWidgetState::languageChanged, this, [this] {
    // redraw() builds an icon only while this pointer is null, so clearing it is what makes the
    // next pass build a new one.
    if (_deviceIcon) _deviceIcon->deleteLater();
    _deviceIcon = nullptr;
  });
  // Started after the connections are made, so no signal sent from here on is missed. The direct
  // redraw() fills the page without waiting for the timer.
  m_state.start();
  redraw();
}

// Closed here, while the widget's members still exist, and not left to the destruction of m_state.
DeviceInfoWidget::~DeviceInfoWidget() { m_state.close(); }

void DeviceInfoWidget::scheduleRedraw() {
  // A running timer is not restarted, or a steady stream of changes could put the redraw off for
  // ever. Changes at 0, 5 and 12 ms lead to one redraw at about 16 ms.
  if (!m_redrawTimer.isActive()) m_redrawTimer.start();
}

namespace {
QString itemValue(const QVariantMap& item) {
  // The dashes stand for a missing key only; a value that is present but empty is shown empty.
  return item.value(QStringLiteral("value"), QStringLiteral("--")).toString();
}

// What a card's widgets are made from, apart from the values.
QStringList cardLayoutOf(const QList<InfoCard>& cards) {
  QStringList layout;
  for (const InfoCard& card : cards) {
    if (!card.hasItems()) continue;
    layout << QStringLiteral("card ") + card.title;
    for (const QVariantMap& item : *card.items) {
      QStringList parts;
      for (const char* key : {"code", "displayContent", "configName", "styleType", "iconPath"})
        parts << item.value(QLatin1String(key)).toString();
      // Tells a missing displayContent from an empty one, since _buildInfoItem() falls back to
      // configName only when the key is missing.
      parts << (item.contains(QStringLiteral("displayContent")) ? QStringLiteral("1") : QStringLiteral("0"));
      // The separator keeps neighbouring fields apart: "ab" and "c" must not give the same line as
      // "a" and "bc".
      layout << parts.join(QChar(0x1F));
    }
  }
  return layout;
}
}  // namespace

void DeviceInfoWidget::redraw() {
  // A direct call also covers a redraw that is still pending.
  m_redrawTimer.stop();
  const DeviceItemPtr device = m_state.currentDevice();
  if (!_deviceIcon) {
    const QString path = device ? (device->image.isEmpty() ? QStringLiteral("assets/logo@2x.png") : device->image)
                                : QStringLiteral("assets/logo@2x.png");
    _deviceIcon = _buildDeviceIcon(path, device && !device->id.isEmpty() ? device->id : QStringLiteral("unknown"));
    m_iconSlot->layout()->addWidget(_deviceIcon);
  }
  const QString title = device && !device->name.isEmpty() ? device->name : QStringLiteral("Unknown Device");
  if (title != m_shownTitle || m_shownTitle.isNull()) {
    m_header->setTitle(title);
    m_shownTitle = title;
  }
  const QString buttonText = m_state.refreshButtonLabel();
  // Set only when it changed: setting the options ends the button's hover fade.
  if (buttonText != m_shownButtonText || m_shownButtonText.isNull()) {
    CommonButton::Options options = m_refreshButton->options();
    options.text = buttonText;
    m_refreshButton->setOptions(options);
    m_shownButtonText = buttonText;
  }

  const QList<InfoCard>& cards = m_state.allInfoCards();
  const QStringList layout = cardLayoutOf(cards);
  if (!m_cards || layout != m_cardLayout) {
    m_cardLayout = layout;
    makeCards();
    // The new labels already carry the current values, so the update below is not needed.
    return;
  }
  qsizetype at = 0;
  for (const InfoCard& card : cards) {
    if (!card.hasItems()) continue;
    for (const QVariantMap& item : *card.items) {
      // One entry per item, in the order _buildInfoItem() appended them. The equal layout checked
      // above means equal counts, so the index stays in range: after a card with 2 items, the next
      // card starts at index 2.
      auto& [label, shown] = m_values[at++];
      const QString value = itemValue(item);
      // Skipping equal texts spares the label a needless update and layout pass.
      if (value == shown || !label) continue;
      label->setText(value);
      shown = value;
    }
  }
}

void DeviceInfoWidget::makeCards() {
  // Must be emptied before the build, because each _buildInfoItem() call below appends its label.
  m_values.clear();
  auto* cards = new QWidget;
  auto* cardColumn = new QVBoxLayout(cards);
  cardColumn->setContentsMargins(16, 0, 16, 16);
  cardColumn->setSpacing(12);
  for (const InfoCard& card : m_state.allInfoCards()) {
    if (card.hasItems()) cardColumn->addWidget(_buildInfoCard(card));
  }
  cardColumn->addStretch(1);
  // Read before setWidget(), which deletes the old cards and lets the scroll range change. Setting
  // it again below keeps the reader's place, and the scroll bar limits it if the new list is
  // shorter.
  const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
  m_scroll->setWidget(cards);
  m_cards = cards;
  if (m_scroll->verticalScrollBar()) m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget* DeviceInfoWidget::_buildDeviceIcon(const QString& path, const QString& identifier) {
  if (path.isEmpty()) {
    return new CachedImageView(nullptr, QStringLiteral("assets/img_device_default_64@2x.png"), kImageWidth,
                               kImageHeight);
  }
  auto* transparent = new QWidget;
  transparent->setFixedSize(kImageWidth, kImageHeight);
  return new CachedImageView(m_images, path, kImageWidth, kImageHeight, ImageFit::contain, identifier, transparent);
}

QWidget* DeviceInfoWidget::_buildInfoCard(const InfoCard& card) {
  auto* panel = new CardPanel;
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(16);
  column->addWidget(TextStyle::of(14, QFont::Bold).label(card.title, panel, kWrapped));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(16);
  const QList<QVariantMap> items = card.items.value_or(QList<QVariantMap>());
  for (qsizetype i = 0; i < items.size(); ++i) {
    // Three items to a row: the item at index 4 goes to row 1, column 1.
    grid->addWidget(_buildInfoItem(items.at(i)), static_cast<int>(i / 3), static_cast<int>(i % 3));
  }
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  column->addLayout(grid);
  return panel;
}

QWidget* DeviceInfoWidget::_buildInfoItem(const QVariantMap& item) {
  QString label = item.value(QStringLiteral("displayContent")).toString();
  // A displayContent that is present wins even when empty; otherwise the label is configName, and
  // "Unknown" if that is missing too.
  if (!item.contains(QStringLiteral("displayContent"))) {
    label = item.value(QStringLiteral("configName"), QStringLiteral("Unknown")).toString();
  }
  const QString value = itemValue(item);
  const QString style = item.value(QStringLiteral("styleType"), QStringLiteral("default")).toString();

  auto* cell = new QWidget;
  cell->setObjectName(QStringLiteral("infoItem"));
  cell->setProperty("code", item.value(QStringLiteral("code")));
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  const bool withIcon = style == QLatin1String("icon_with_text") || style == QLatin1String("icon_with_highlight");
  if (withIcon) row->addWidget(_buildInfoIcon(item.value(QStringLiteral("iconPath")).toString()), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(TextStyle::caption().label(label, cell, kWrapped));
  QWidget* valueWidget = nullptr;
  if (style == QLatin1String("icon_with_highlight")) {
    valueWidget = chip(value, kit_palette::highlightFill, 2, kit_palette::highlight, cell);
  } else if (style == QLatin1String("gray_box")) {
    valueWidget = chip(value, kit_palette::pressedFill, 4, kit_palette::text, cell);
  } else {
    const QFont::Weight weight = style == QLatin1String("icon_with_text") ? QFont::Bold : QFont::Normal;
    valueWidget = TextStyle::of(14, weight).label(value, cell, kWrapped);
  }
  valueWidget->setObjectName(QStringLiteral("value"));
  // The value widget is either the label itself or a chip's holder with the label inside. redraw()
  // needs the label in both cases.
  auto* valueLabel = qobject_cast<QLabel*>(valueWidget);
  m_values.append({valueLabel ? valueLabel : valueWidget->findChild<QLabel*>(), value});
  texts->addWidget(valueWidget);
  if (!withIcon && style != QLatin1String("gray_box")) {
    // Equal stretches above and below centre the texts when a neighbour makes the grid row taller.
    texts->insertStretch(0, 1);
    texts->addStretch(1);
  }
  row->addLayout(texts, 1);
  return cell;
}

QWidget* DeviceInfoWidget::_buildInfoIcon(const QString& path) {
  if (path.isEmpty()) return new InfoGlyph;
  if (path.startsWith(QLatin1String("assets/")))
    return new CachedImageView(nullptr, path, 24, 24, ImageFit::contain, {}, new InfoGlyph);
  // Hashing gives each path an identifier of fixed length in plain hex digits, whatever characters
  // the path holds; the same path gives the same identifier again.
  const QString hash = QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex());
  return new CachedImageView(m_images, path, 24, 24, ImageFit::contain, QStringLiteral("info_") + hash, new InfoGlyph);
}

// ---- visibility ----

bool DeviceInfoWidget::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
      // Ancestors change when the page or a container is moved into another one.
      if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) watchAncestors();
      // Queued, so that the check runs after this event has been handled and the new geometry and
      // visibility are in place.
      QMetaObject::invokeMethod(this, &DeviceInfoWidget::updateVisibility, Qt::QueuedConnection);
      break;
    default: break;
  }
  return QWidget::event(event);
}

// Moving or resizing an ancestor can bring the page in or out of view without any event reaching
// the page itself. The events are only observed and go on to their targets.
bool DeviceInfoWidget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
      QMetaObject::invokeMethod(this, &DeviceInfoWidget::updateVisibility, Qt::QueuedConnection);
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

void DeviceInfoWidget::watchAncestors() {
  // The old filters go first, so a former ancestor no longer reports here after a move. The
  // QPointers skip those already destroyed.
  for (const QPointer<QWidget>& w : m_watched) {
    if (w) w->removeEventFilter(this);
  }
  m_watched.clear();
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    w->installEventFilter(this);
    m_watched.append(w);
  }
}

// isVisible() stays true for a widget that lies wholly outside its container; its visible region
// is empty then, so both are asked.
void DeviceInfoWidget::updateVisibility() { m_state.setPageVisible(isVisible() && !visibleRegion().isEmpty()); }
