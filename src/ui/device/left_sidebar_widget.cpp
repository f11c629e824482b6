/*
 * Draws the sidebar beside the device pages and turns taps into dialogs, navigation or calls on
 * LeftSidebarState, which holds the width class, the selection, the menu items and the blocked
 * flag. Its changed signal drives the widget: onStateChanged sets the width, rebuilds the content
 * when structureKey differs from the key last built, and then has updateLooks recolour the menu
 * rows in place. Content is thrown away on a rebuild, except for the device image and the right
 * edge, which are kept across rebuilds. Buttons call back into the sidebar, which passes its
 * services to DialogService; actions wrapped by blocked() do nothing while the state is blocked.
 */
#include "ui/device/left_sidebar_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/util/json.h"
#include "ui/device/device_panel_icon.h"
#include "ui/device/dialog_service.h"
#include "ui/device/sidebar_menu_icon.h"
#include "ui/files/discard_changes_dialog.h"
#include "ui/images/cached_image_view.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/text_style.h"
#include "ui/kit/velk_tooltip.h"
#include "ui/shell/navigator.h"

// Q_INIT_RESOURCE declares an external function, so it cannot be used inside a namespace; that is
// why this helper stands above the unnamed one.
static void registerSidebarImages() { Q_INIT_RESOURCE(connection_assets); }

namespace {
constexpr int kEdgeWidth = 4;
constexpr int kTabWidth = 12;
constexpr int kRowHeight = 36;
constexpr int kNarrowRow = 40;
const QString kDefaultDeviceImage = QStringLiteral("assets/img_device_default_78@2x.png");

using WidthClass = LeftSidebarState::WidthClass;

// A row without a type yields "" and so counts as a header, which buildMenu draws as a caption
// without a tap.
bool isItem(const CommonFlagProvider::MenuRow& row) { return row && row->value("type", "") == "item"; }

// The right edge: a 4 px strip that resizes the sidebar, blue while dragged.
class DragStrip : public QWidget {
 public:
  DragStrip(LeftSidebarState* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("dragStrip"));
    setFixedWidth(kEdgeWidth);
    setCursor(Qt::SizeHorCursor);
  }

 protected:
  // Positions are global because the strip moves as the sidebar's width changes; a local x would
  // shift with the strip and feed the resize back into itself.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) m_state->dragStart(event->globalPosition().x());
  }
  // Mouse tracking is left off, so Qt sends moves here just while a button is held, not on mere
  // hovering.
  void mouseMoveEvent(QMouseEvent* event) override { m_state->dragUpdate(event->globalPosition().x()); }
  void mouseReleaseEvent(QMouseEvent*) override { m_state->dragEnd(); }
  void paintEvent(QPaintEvent*) override {
    // The drag flag is read at paint time, so the blue appears and goes only if something repaints
    // the strip; updateLooks does that on each state change.
    if (m_state->isDragging()) QPainter(this).fillRect(rect(), kit_palette::brand);
  }

 private:
  LeftSidebarState* m_state;
};

// The collapsed sidebar's tab: a tap opens it to its full width.
class ExpandTab : public KitButton {
 public:
  explicit ExpandTab(QWidget* parent) : KitButton(parent) {
    setObjectName(QStringLiteral("expandTab"));
    setFixedSize(kTabWidth, 40);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kit_palette::border, 1));
    painter.setBrush(kit_palette::surface);
    // The half-pixel inset puts the 1 px pen on pixel centres, so the outline stays sharp and
    // inside the widget. The arrow is centred by height: (40 - 12) / 2 = 14 px from the top.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.drawPixmap(QPointF(0, (height() - 12) / 2.0),
                       devicePanelIcon(QStringLiteral("device/arrow_right.svg"), QSize(12, 12)));
  }
};

// The device header: tapping it shows the device status page.
class HeaderButton : public KitButton {
 public:
  explicit HeaderButton(QWidget* parent) : KitButton(parent) {
    setObjectName(QStringLiteral("deviceHeader"));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Left empty on purpose of layout: what the header shows comes from the child widgets
  // buildHeader puts in it, and the button draws nothing beneath them.
  void paintEvent(QPaintEvent*) override {}
};

// One menu row: the wide row (icon, title, busy ring) or the narrow square (icon with a tooltip).
class MenuRowButton : public KitButton {
 public:
  // The index is the row's place in the state's menuItems, headers included, not its place in
  // m_rows. With a header followed by two items, the buttons carry 1 and 2 while m_rows holds them
  // at 0 and 1.
  MenuRowButton(LeftSidebarState* state, int index, bool narrow, QWidget* parent)
      : KitButton(parent), m_state(state), m_index(index), m_narrow(narrow) {
    setObjectName(QStringLiteral("menuRow"));
    setProperty("index", index);
    setCursor(Qt::PointingHandCursor);
    if (narrow) {
      setFixedSize(kNarrowRow, kNarrowRow);
    } else {
      setFixedHeight(kRowHeight);
    }
  }

  // Each part may be null: a narrow row has neither title nor spinner, and a row without an icon
  // URL passes no icon. refreshLook checks each one before use.
  void setParts(SidebarMenuIcon* icon, OverflowText* title, LoadingSpinner* spinner) {
    m_icon = icon;
    m_title = title;
    m_spinner = spinner;
  }

  bool isSelectedRow() const { return m_index == m_state->selectedIndex(); }

  // Brings the row in line with the state without rebuilding it. Selection wins over blocking: a
  // selected row keeps the text colour while blocked, the others fade to the secondary colour. The
  // spinner needs both, so it marks the row whose work is holding the menu up.
  void refreshLook() {
    const bool selected = isSelectedRow();
    const bool disabled = m_state->isBlocked();
    if (m_icon) m_icon->setTint(selected ? kit_palette::brand : kit_palette::icon);
    if (m_title) {
      // The current options are copied and changed in one field, so the text and font set in
      // buildMenu survive setOptions.
      OverflowText::Options options = m_title->options();
      options.style.color = selected ? kit_palette::text : (disabled ? kit_palette::secondaryText : kit_palette::icon);
      m_title->setOptions(options);
    }
    if (m_spinner) m_spinner->setVisible(selected && disabled);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The selection is asked for while painting, so a row that has just lost it clears its
    // background on the update() from refreshLook.
    if (!isSelectedRow()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit_palette::fill);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
  }

 private:
  LeftSidebarState* m_state;
  int m_index;
  bool m_narrow;
  SidebarMenuIcon* m_icon = nullptr;
  OverflowText* m_title = nullptr;
  LoadingSpinner* m_spinner = nullptr;
};

// The narrow rows' icon when a row has none.
class SettingsIcon : public QWidget {
 public:
  explicit SettingsIcon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("menuSettingsIcon"));
    setFixedSize(20, 20);
    // Lets clicks and hovering pass through to the row button underneath, which would otherwise
    // not see presses on its own icon.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).drawPixmap(0, 0,
                              devicePanelIcon(QStringLiteral("device/menu_settings.svg"), size(), kit_palette::icon));
  }
};

// The grey square with a device icon shown when the device image cannot be had.
class DevicePlaceholder : public QWidget {
 public:
  DevicePlaceholder(int size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("devicePlaceholder"));
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), kit_palette::fill);
    // The icon takes half of the current width and sits in the middle: at 64 px it is 32 px wide
    // with 16 px on either side.
    const int side = width() / 2;
    painter.drawPixmap((width() - side) / 2, (height() - side) / 2,
                       devicePanelIcon(QStringLiteral("device/device_placeholder.svg"), QSize(side, side)));
  }
};

// The modal layer of the more-options menu: a transparent barrier that closes on a tap, with the menu box.
class MoreOptionsLayer : public QWidget {
 public:
  // at is in the window's coordinates. The layer covers the window from its origin, so the same
  // point serves as the box's position inside the layer.
  MoreOptionsLayer(QWidget* window, QPoint at, const QString& entryText, std::function<void()> onEntry)
      : QWidget(window) {
    setObjectName(QStringLiteral("moreOptionsLayer"));
    setGeometry(window->rect());
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("moreOptionsMenu"));
    m_box->move(at);
    auto* layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* entry = new QLabel(entryText, m_box);
    entry->setObjectName(QStringLiteral("factoryResetEntry"));
    entry->setFont(kitFont(14));
    entry->setContentsMargins(16, 0, 16, 0);
    entry->setCursor(Qt::PointingHandCursor);
    layout->addWidget(entry);
    m_box->setFixedHeight(44);
    m_box->adjustSize();
    // The box is as wide as its text with the 16 px margins, but at least 120 px, so a short
    // translation does not make a tiny menu.
    m_box->setFixedWidth(std::max(120, m_box->sizeHint().width()));
    m_onEntry = std::move(onEntry);
    show();
    raise();
  }
  QWidget* box() const { return m_box; }

 protected:
  // The label and the box do not handle presses, so Qt passes them up to the layer with the
  // position mapped to it. One handler thus covers both cases: a press inside the box runs the
  // entry, one elsewhere just closes the menu.
  void mousePressEvent(QMouseEvent* event) override {
    const bool onEntry = m_box->geometry().contains(event->position().toPoint());
    // The action is copied to a local and called last, after the layer is hidden: the menu is gone
    // before a dialog opens, and the call does not depend on the layer's member staying alive.
    std::function<void()> action = onEntry ? m_onEntry : nullptr;
    deleteLater();
    hide();
    if (action) action();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(m_box->geometry());
    // The shadow is four rounded boxes, each i px larger on every side and moved 2 px down. For i
    // = 4 it reaches 2 px above the menu and 6 px below. The menu's own surface is painted after
    // them, or the shadow would cover it; the box widget paints no background itself.
    for (int i = 1; i <= 4; ++i) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kit_palette::shade(10));
      painter.drawRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
    }
    painter.setBrush(kit_palette::surface);
    painter.drawRoundedRect(box, 8, 8);
  }

 private:
  QWidget* m_box;
  std::function<void()> m_onEntry;
};
}  // namespace

// Sets up the parts that outlive rebuilds, then builds the first content through onStateChanged.
// The language provider may be null, in which case no language change is followed.
LeftSidebarWidget::LeftSidebarWidget(const AppServices& services, Options options, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_options(std::move(options)),
      m_language(services.root->get<LanguageProvider>()) {
  // A static local is initialised once per process, so further sidebars do not register the images
  // again.
  static const bool registered = (registerSidebarImages(), true);
  Q_UNUSED(registered);
  setObjectName(QStringLiteral("leftSidebar"));
  // The state is a child of the sidebar and is deleted with it. The third callback lets it ask
  // about unsaved changes with a dialog placed over this widget.
  m_state = new LeftSidebarState(
      services, m_options.navIndex, m_options.onSelect,
      [this, root = services.root]() { return DiscardChangesDialog::ask(root, this); }, this);
  m_state->setSelectedIndex(m_options.selectedIndex);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* body = new QWidget(this);
  m_column = new QVBoxLayout(body);
  m_column->setContentsMargins(0, m_options.navIndex == 0 ? 16 : 0, 0, 0);
  m_column->setSpacing(0);
  row->addWidget(body, 1);
  m_edge = new QWidget(this);
  auto* edgeLayout = new QVBoxLayout(m_edge);
  edgeLayout->setContentsMargins(0, 0, 0, 0);
  edgeLayout->addWidget(new DragStrip(m_state, m_edge));
  auto* tab = new ExpandTab(m_edge);
  connect(tab, &QAbstractButton::clicked, m_state, &LeftSidebarState::expand);
  edgeLayout->addWidget(tab, 0, Qt::AlignVCenter);
  row->addWidget(m_edge);
  // Connected after m_column and m_edge exist, since onStateChanged may rebuild and rebuild uses
  // both. The selection set above therefore triggers no build; the call at the end makes the first
  // one.
  connect(m_state, &LeftSidebarState::changed, this, &LeftSidebarWidget::onStateChanged);
  if (m_language) {
    connect(m_language, &LanguageProvider::changed, this, [this] {
      // The language is not part of structureKey, so the stored key is emptied. A real key
      // contains separators and is never empty, which forces a rebuild with newly translated
      // texts.
      m_builtStructure.clear();
      onStateChanged();
    });
  }
  onStateChanged();
}

LeftSidebarWidget::~LeftSidebarWidget() {
  // The menu layer is a child of the window, not of the sidebar, so it would stay on screen
  // covering the window if it were not deleted here.
  if (m_moreLayer) delete m_moreLayer;
}

void LeftSidebarWidget::setSelectedIndex(int index) { m_state->setSelectedIndex(index); }

QString LeftSidebarWidget::translate(const QString& key) const { return translateOrKey(m_language, key); }

// Null until the first buildHeader, which a sidebar with navIndex 1 does not call.
QWidget* LeftSidebarWidget::deviceIcon() const { return m_deviceIcon; }

// Sums up what rebuild depends on, so that an equal key means the widgets can stay. The menu list
// counts by buffer address and length and the device by address; the texts of the rows are not
// compared. A missing value becomes "-": battery 80 without a network ends in "80|-". Whatever
// else rebuild comes to show from the state has to be added here, or its changes will not appear.
QString LeftSidebarWidget::structureKey() const {
  const DeviceItemPtr device = m_state->currentDevice();
  return QStringLiteral("%1|%2|%3|%4|%5|%6")
      .arg(int(m_state->widthClass()))
      .arg(quintptr(m_state->menuItems().constData()))
      .arg(m_state->menuItems().size())
      .arg(quintptr(device.get()))
      .arg(device ? device->battery.value_or(QStringLiteral("-")) : QString())
      .arg(device ? device->network.value_or(QStringLiteral("-")) : QString());
}

void LeftSidebarWidget::onStateChanged() {
  setFixedWidth(int(m_state->sidebarWidth()));
  const QString key = structureKey();
  if (key != m_builtStructure) {
    m_builtStructure = key;
    rebuild();
  }
  // Runs even without a rebuild, because the selection, the blocked flag and the drag are not in
  // the key.
  updateLooks();
}

void LeftSidebarWidget::rebuild() {
  // The device image lives as long as the sidebar: it is taken out before the old content goes.
  if (m_deviceIcon) m_deviceIcon->setParent(this), m_deviceIcon->hide();
  // m_rows holds plain pointers to buttons inside m_content, so it is emptied before they are
  // deleted.
  m_rows.clear();
  delete m_content;
  m_content = new QWidget;
  auto* column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const WidthClass widthClass = m_state->widthClass();
  const bool narrow = widthClass == WidthClass::narrow;
  // This sidebar has no device header or buttons, and its menu is built wide whatever the width
  // class says; the edge below does not collapse for it either.
  if (m_options.navIndex == 1) {
    column->addWidget(buildTitle(QStringLiteral("gui_configContent")));
    column->addWidget(buildMenu(false), 1);
  } else {
    column->addWidget(buildHeader(widthClass));
    if (widthClass == WidthClass::collapsed) {
      column->addStretch(1);
    } else {
      column->addWidget(buildDeviceActions(narrow));
      column->addWidget(buildDivider());
      if (!narrow) column->addWidget(buildTitle(QStringLiteral("gui_deviceSettings")));
      column->addWidget(buildConfigActions(narrow));
      column->addWidget(buildMenu(narrow), 1);
    }
  }
  m_column->addWidget(m_content);
  // A layout shows a widget added to a visible parent later, from the event loop; showing it here
  // avoids a gap after the old content is gone.
  m_content->show();

  // The strip and the tab stay: a drag's own events may change the layout under them.
  const bool collapsed = m_options.navIndex == 0 && widthClass == WidthClass::collapsed;
  // The parts are found by the object names given in the DragStrip and ExpandTab constructors, and
  // the results are used directly, so a name has to change in both places.
  m_edge->findChild<QWidget*>(QStringLiteral("dragStrip"))->setVisible(!collapsed);
  m_edge->findChild<QWidget*>(QStringLiteral("expandTab"))->setVisible(collapsed);
  m_edge->setFixedWidth(collapsed ? kTabWidth : kEdgeWidth);
}

void LeftSidebarWidget::updateLooks() {
  // The cast holds because buildMenu is what fills m_rows, and it adds nothing but MenuRowButton.
  for (QWidget* row : m_rows) static_cast<MenuRowButton*>(row)->refreshLook();
  for (QWidget* strip : m_edge->findChildren<QWidget*>(QStringLiteral("dragStrip"))) strip->update();
}

QWidget* LeftSidebarWidget::buildTitle(const QString& key) {
  auto* title = new QLabel(translate(key));
  title->setObjectName(QStringLiteral("sectionTitle"));
  title->setFont(kitFont(14, QFont::Bold));
  title->setContentsMargins(16, 12, 16, 8);
  return title;
}

QWidget* LeftSidebarWidget::buildDivider() {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("divider"));
  // 8 px above, the 1 px line and 8 px below make 17.
  holder->setFixedHeight(17);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(16, 8, 16, 8);
  auto* line = new QFrame(holder);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(kit_palette::css(kit_palette::border)));
  layout->addWidget(line);
  return holder;
}

// Builds the header without a parent; the layout it is added to in rebuild gives it one. The
// collapsed and narrow headers hold just the image, the wide one adds the name, the chips and the
// chevron.
QWidget* LeftSidebarWidget::buildHeader(WidthClass widthClass) {
  const int heights[] = {32, 40, 64};
  const int height = widthClass == WidthClass::wide     ? heights[2]
                     : widthClass == WidthClass::narrow ? heights[1]
                                                        : heights[0];
  auto* header = new HeaderButton(nullptr);
  header->setFixedHeight(height);
  connect(header, &QAbstractButton::clicked, m_state, &LeftSidebarState::tapHeader);

  const DeviceItemPtr device = m_state->currentDevice();
  // Made once, from the device present at the first header build; later builds move and resize the
  // same view. Without a device or image path the default picture is used, and without an id the
  // identifier is "unknown".
  if (!m_deviceIcon) {
    m_deviceIconSize = widthClass == WidthClass::narrow ? 32 : 64;
    const QString image = device ? device->image : QString();
    const QString source = image.isEmpty() ? kDefaultDeviceImage : image;
    const QString identifier = device && !device->id.isEmpty() ? device->id : QStringLiteral("unknown");
    m_deviceIcon = new CachedImageView(m_services.images, source, m_deviceIconSize, m_deviceIconSize, ImageFit::contain,
                                       identifier, new DevicePlaceholder(m_deviceIconSize, nullptr));
    m_deviceIcon->setObjectName(QStringLiteral("deviceIcon"));
  }
  // The image made once keeps its size and is fitted into the header of the layout shown.
  const int side = std::min(m_deviceIconSize, height);
  m_deviceIcon->setFixedSize(side, side);

  auto* row = new QHBoxLayout(header);
  row->setSpacing(8);
  if (widthClass != WidthClass::wide) {
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_deviceIcon, 0, Qt::AlignCenter);
    // rebuild hid the image explicitly, and Qt does not show such a widget along with its parent,
    // so both paths of this method call show().
    m_deviceIcon->show();
    return header;
  }
  row->setContentsMargins(16, 0, 12, 0);
  row->addWidget(m_deviceIcon, 0, Qt::AlignVCenter);
  m_deviceIcon->show();
  auto* details = new QVBoxLayout;
  details->setSpacing(4);
  // This stretch and its twin at the end keep the name and the chips together in the vertical
  // middle.
  details->addStretch(1);
  const QString name = device && !device->name.isEmpty() ? device->name : QStringLiteral("Unknown");
  OverflowText::Options nameOptions;
  nameOptions.text = name;
  nameOptions.style = TextStyle::of(14, QFont::Bold);
  auto* nameText = new OverflowText(nameOptions, header);
  nameText->setObjectName(QStringLiteral("deviceName"));
  nameText->setFixedHeight(QFontMetrics(nameOptions.style.font).height());
  // Ignoring the text's own width lets the name take what is left between the image and the
  // chevron, so a long one cannot push the header wider.
  nameText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  details->addWidget(nameText);
  auto* status = new QHBoxLayout;
  status->setSpacing(4);
  // Adds an icon with its text to the status line. Whether a chip is made depends on the value
  // being present, so an empty string still gets one.
  const auto chip = [header, status](const QString& objectName, const QString& icon, const QString& text) {
    auto* box = new QWidget(header);
    box->setObjectName(objectName);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* picture = new QLabel(box);
    picture->setPixmap(devicePanelIcon(icon, QSize(18, 18)));
    layout->addWidget(picture);
    layout->addWidget(TextStyle::caption(kit_palette::icon).label(text, box));
    status->addWidget(box);
  };
  const std::optional<QString> battery = device ? device->battery : std::nullopt;
  const std::optional<QString> network = device ? device->network : std::nullopt;
  if (battery) chip(QStringLiteral("batteryChip"), QStringLiteral("assets/icon_battery@2x.png"), *battery);
  if (network) {
    // The divider stands between two chips, so a network without a battery gets none.
    if (battery) {
      auto* divider = new QFrame(header);
      divider->setObjectName(QStringLiteral("chipDivider"));
      divider->setFixedSize(1, 10);
      divider->setStyleSheet(
          QStringLiteral("background: %1; border: none;").arg(kit_palette::css(kit_palette::secondaryText)));
      status->addWidget(divider);
    }
    chip(QStringLiteral("networkChip"), QStringLiteral("assets/icon_connection@2x.png"), *network);
  }
  status->addStretch(1);
  details->addLayout(status);
  details->addStretch(1);
  row->addLayout(details, 1);
  auto* chevron = new QLabel(header);
  chevron->setPixmap(devicePanelIcon(QStringLiteral("device/chevron_right.svg"), QSize(16, 16)));
  row->addWidget(chevron);
  return header;
}

// The flag is checked at the tap, not when the button is built, so blocking and unblocking need no
// rebuild.
std::function<void()> LeftSidebarWidget::blocked(std::function<void()> action) {
  return [this, action = std::move(action)] {
    if (!m_state->isBlocked()) action();
  };
}

CommonButtonWidget* LeftSidebarWidget::actionButton(const QString& label, const QString& icon,
                                                    std::function<void()> onTap, bool narrow, const WidgetKey& key) {
  CommonButtonWidget::Options options;
  options.label = label;
  options.iconPath = icon;
  options.onTap = std::move(onTap);
  options.buttonKey = key;
  options.isNarrow = narrow;
  return new CommonButtonWidget(options, m_language);
}

QWidget* LeftSidebarWidget::buildDeviceActions(bool narrow) {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("deviceActions"));
  // The two layout classes do not convert to each other, so one side of the conditional is cast to
  // their common base.
  QBoxLayout* layout = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout(holder)) : new QHBoxLayout(holder);
  layout->setContentsMargins(16, 12, 16, 4);
  layout->setSpacing(8);
  // Disconnecting and debugging are not wrapped in blocked(), so they still respond while the
  // state is blocked; restarting is.
  layout->addWidget(actionButton(
      QStringLiteral("gui_disconnect"), QStringLiteral("assets/icon_disconnect_20@2x.png"),
      [this] { disconnectDevice(); }, narrow));
  layout->addWidget(actionButton(QStringLiteral("gui_restart"), QStringLiteral("assets/icon_reopen_20@2x.png"),
                                 blocked([this] { restartDevice(); }), narrow));
  layout->addWidget(actionButton(
      QStringLiteral("gui_debug"), QStringLiteral("assets/icon_debug_20@2x.png"), [this] { openDebug(); }, narrow));
  if (narrow) layout->setAlignment(Qt::AlignHCenter);
  return holder;
}

QWidget* LeftSidebarWidget::buildConfigActions(bool narrow) {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("configActions"));
  QBoxLayout* layout = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout(holder)) : new QHBoxLayout(holder);
  layout->setContentsMargins(16, 4, 16, 8);
  layout->setSpacing(8);
  // The captured narrow cannot go stale: the width class is part of structureKey, so a change of
  // class makes new buttons.
  layout->addWidget(actionButton(QStringLiteral("gui_saveAs"), QStringLiteral("assets/icon_save_as@2x.png"),
                                 blocked([this, narrow] { saveAs(narrow); }), narrow));
  layout->addWidget(actionButton(QStringLiteral("gui_importConfig"), QStringLiteral("assets/icon_impoet_file@2x.png"),
                                 blocked([this] { importConfig(); }), narrow));
  // The key given here is how _showMoreOptionsMenu later finds this button to place the menu under
  // it.
  layout->addWidget(actionButton(QStringLiteral("more"), QStringLiteral("assets/more-2-fill@2x.png"),
                                 blocked([this] { showMoreOptions(); }), narrow, m_options.moreButtonKey));
  if (narrow) layout->setAlignment(Qt::AlignHCenter);
  return holder;
}

// Makes the scrolling list and refills m_rows, which rebuild has just emptied. Indices count
// through the whole menu, so the headers skipped in the narrow layout still use up theirs. Colours
// and spinners are left to updateLooks, which follows each rebuild.
QWidget* LeftSidebarWidget::buildMenu(bool narrow) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("menuScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("menuList"));
  QPalette white = list->palette();
  white.setColor(QPalette::Window, kit_palette::surface);
  list->setPalette(white);
  list->setAutoFillBackground(true);
  // The viewport gets the same background, as it can show through where the list does not cover
  // it.
  scroll->viewport()->setPalette(white);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(0);
  const CommonFlagProvider::MenuRows& rows = m_state->menuItems();
  for (int i = 0; i < rows.size(); ++i) {
    const Json& row = *rows[i];
    const QString title = translate(json::stringOr(row, "title"));
    if (!isItem(rows[i])) {
      if (narrow) continue;
      QLabel* header = TextStyle::caption().label(title, list);
      header->setObjectName(QStringLiteral("menuHeader"));
      header->setContentsMargins(16, m_options.navIndex == 1 ? 8 : 12, 16, 4);
      column->addWidget(header);
      continue;
    }
    const QString iconUrl = json::stringOr(row, "iconUrl");
    auto* button = new MenuRowButton(m_state, i, narrow, list);
    button->setAccessibleName(title);
    const int index = i;
    // tapRow is a coroutine, so it is detached rather than awaited. The lambda captures the state,
    // not the button, since the tap may lead to a rebuild that deletes the button.
    connect(button, &QAbstractButton::clicked, m_state,
            [state = m_state, index] { detachTask(state, "LeftSidebarState::tapRow", state->tapRow(index)); });
    auto* layout = new QHBoxLayout(button);
    SidebarMenuIcon* icon = nullptr;
    if (narrow) {
      layout->setContentsMargins(0, 0, 0, 0);
      if (!iconUrl.isEmpty()) {
        icon = new SidebarMenuIcon(*m_services.images, iconUrl, kit_palette::icon, SidebarMenuIcon::kSize, button);
        layout->addWidget(icon, 0, Qt::AlignCenter);
      } else {
        // This icon is not handed to setParts, so it keeps its plain colour even when the row is
        // selected.
        layout->addWidget(new SettingsIcon(button), 0, Qt::AlignCenter);
      }
      button->setParts(icon, nullptr, nullptr);
      auto* tip = new VelkTooltip(button, VelkTooltip::standard(title, TooltipPlacement::right, 8), list);
      auto* line = new QHBoxLayout;
      line->setContentsMargins(8, 4, 8, 4);
      line->addWidget(tip, 0, Qt::AlignHCenter);
      column->addLayout(line);
    } else {
      layout->setContentsMargins(16, 0, 16, 0);
      layout->setSpacing(0);
      if (!iconUrl.isEmpty()) {
        icon = new SidebarMenuIcon(*m_services.images, iconUrl, kit_palette::icon, SidebarMenuIcon::kSize, button);
        layout->addWidget(icon);
      } else {
        // Leaves the icon's width free, so titles line up whether or not a row has an icon.
        layout->addSpacing(SidebarMenuIcon::kSize);
      }
      layout->addSpacing(8);
      OverflowText::Options textOptions;
      textOptions.text = title;
      textOptions.style = TextStyle::body(kit_palette::icon);
      auto* text = new OverflowText(textOptions, button);
      text->setObjectName(QStringLiteral("menuTitle"));
      text->setFixedHeight(QFontMetrics(textOptions.style.font).height());
      // A long title is cut by the row, never widens it.
      text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      layout->addWidget(text, 1, Qt::AlignVCenter);
      // Hidden by refreshLook unless the row is selected and blocked; a hidden widget takes no
      // room in the layout, so the title gets that width back.
      auto* spinner = new LoadingSpinner(16, kit_palette::brand, button);
      spinner->setObjectName(QStringLiteral("rowSpinner"));
      layout->addSpacing(8);
      layout->addWidget(spinner);
      button->setParts(icon, text, spinner);
      auto* line = new QHBoxLayout;
      line->setContentsMargins(8, 0, 8, 0);
      line->addWidget(button);
      column->addLayout(line);
    }
    // Headers are not added, so positions in m_rows differ from menu indices.
    m_rows << button;
  }
  column->addStretch(1);
  scroll->setWidget(list);
  return scroll;
}

void LeftSidebarWidget::disconnectDevice() { DialogService::showDisconnectDialog(m_services, this); }

void LeftSidebarWidget::restartDevice() { DialogService::showRestartDialog(m_services, this); }

void LeftSidebarWidget::openDebug() {
  // Does nothing when no navigator is found for this widget.
  if (Navigator* navigator = Navigator::of(this)) navigator->pushNamed(QStringLiteral("/debug"));
}

// The collapsed layout has no such button, so a false narrow means the wide layout here.
void LeftSidebarWidget::saveAs(bool narrow) {
  // The wide layout first visits every configuration page, so the stored commands hold what the device holds.
  if (narrow) {
    DialogService::showSaveAsDialog(m_services, this);
    return;
  }
  DialogService::showSaveAsDialog(m_services, this,
                                  [state = m_state]() { return state->selectAllConfigItemsWaitFlag(); });
}

void LeftSidebarWidget::importConfig() {
  // The coroutine takes a QPointer by value, so its frame keeps its own guarded pointer and can
  // tell after a wait whether the sidebar still exists.
  detachTask(this, "LeftSidebarWidget::importAndApply", importAndApply(QPointer<LeftSidebarWidget>(this)));
}

// Shows the import dialog and, once it reports an import, has the state apply the file's settings.
// self is used unchecked before the first wait, because the task starts running within
// importConfig's own call.
QCoro::Task<void> LeftSidebarWidget::importAndApply(QPointer<LeftSidebarWidget> self) {
  // An import whose commands were never sent is offered again.
  const LeftSidebarState::KeptImport kept = self->m_state->keptImport().value_or(LeftSidebarState::KeptImport{});
  // Receives the path of the imported file through the pointer passed to the dialog; the coroutine
  // frame keeps the string alive during the wait.
  auto file = std::make_shared<QString>();
  // Named arguments: GCC 12 destroys a conditional temporary inside co_await twice.
  const std::optional<bool> apply =
      co_await DialogService::showImportConfigDialog(self->m_services, self, kept.file, kept.why, file.get());
  // Stops in three cases: the sidebar was deleted while the dialog was open, the dialog closed
  // without a result, or the result is false. self has to be tested first, as the next line goes
  // through it.
  if (!self || !apply || !*apply) co_return;
  co_await self->m_state->_applySettingConfig(self, *file);
}

void LeftSidebarWidget::showMoreOptions() { _showMoreOptionsMenu(); }

// Needs a visible button to hang the menu on. A missing key, a key whose widget is gone or a
// hidden button leaves a diagnostic line and no menu.
void LeftSidebarWidget::_showMoreOptionsMenu() {
  QWidget* button = m_options.moreButtonKey ? m_options.moreButtonKey->data() : nullptr;
  if (!button || !button->isVisible()) {
    diag(QStringLiteral("More button key or its context is null, cannot show menu."));
    return;
  }
  QWidget* window = button->window();
  // The menu's top left corner goes under the middle of the button, 2 px below it. A button of 40
  // by 32 at (100, 200) in the window gives (120, 234).
  const QPoint at = button->mapTo(window, QPoint(button->width() / 2, button->height() + 2));
  // The layer belongs to the window, so its action holds a guarded pointer and checks it before
  // using the sidebar.
  const QPointer<LeftSidebarWidget> self(this);
  m_moreLayer = new MoreOptionsLayer(window, at, translate(QStringLiteral("gui_factoryReset")), [self] {
    if (self) DialogService::showFactoryResetDialog(self->m_services, self);
  });
}

void LeftSidebarWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double r = m_options.topLeftRadius;
  QPainterPath panel;
  panel.moveTo(0, height());
  panel.lineTo(0, r);
  // Sweeps clockwise from the left edge at (0, r) to the top edge at (r, 0). The corner outside
  // the arc is not painted and shows what lies behind; with a radius of 0 the arc adds nothing and
  // the corner is square.
  panel.arcTo(QRectF(0, 0, 2 * r, 2 * r), 180, -90);
  panel.lineTo(width(), 0);
  panel.lineTo(width(), height());
  panel.closeSubpath();
  painter.fillPath(panel, kit_palette::surface);
  painter.setPen(QPen(kit_palette::border, 1));
  // Half a pixel in from the right, the 1 px line fills the last column: x = 239.5 at a width of
  // 240. The drag strip lies over it and covers it in blue during a drag.
  painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
}
