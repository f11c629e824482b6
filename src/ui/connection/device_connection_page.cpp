/*
 * Builds the page shown while a device is being connected: a title bar, a header with a tab
 * switch, and one tab body at a time. Selection lives in DeviceConnectionPageState. The switch
 * only writes its index there, and the state's changed signal brings the page back through
 * onStateChanged, which moves the switch, swaps the body or passes the setup flag on. Header,
 * switch and state must exist before retranslate and showTab run, because both use them without a
 * check. The event filter serves two watched widgets: the window, for maximise and restore, and
 * the switch's area, for placement.
 */
#include "ui/connection/device_connection_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/window_manager.h"
#include "core/connection/device_connection_page_state.h"
#include "ui/connection/bluetooth_connection_content.h"
#include "ui/connection/wired_connection_content.h"
#include "ui/kit/frameless_page.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/page_header.h"
#include "ui/kit/text_style.h"
#include "ui/kit/title_bar_icon.h"
#include "ui/kit/toggle_switch.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_utils.h"

namespace {
// The order is the tab index: 0 is wired and 1 is Bluetooth, as showTab reads it.
QList<ToggleSwitchItem> switchItems(AppRoot* root) {
  return {{rootText(root, QStringLiteral("gui_wiredConnection"))},
          {rootText(root, QStringLiteral("gui_bluetoothConnection"))}};
}

// Null without a root, so the users of m_flags test it first and then fall back to the opaque
// ground.
CommonFlagProvider* rootFlags(const AppServices& services) {
  return services.root ? services.root->get<CommonFlagProvider>() : nullptr;
}

// White, with the two bottom corners curved.
class TabArea : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The rounded shape starts 16 above the widget, so its upper curves fall outside and the
    // visible top edge stays straight. For a height of 600 it runs from -16 to 600 and only the
    // curves at the bottom cut into the mask. The mask depends on the size, so each resize makes
    // it anew.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0, -16, 0, 0), 16, 16);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  }
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kit_palette::surface); }
};
}  // namespace

// m_flags is declared before m_state in the class and so is initialised first, which the state's
// constructor argument relies on. services.config is dereferenced and must be set.
DeviceConnectionPage::DeviceConnectionPage(const AppServices& services, const QString& language,
                                           LanguageSwitch onLanguageChange, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_language(language),
      m_onLanguageChange(std::move(onLanguageChange)),
      m_flags(rootFlags(services)),
      m_state(new DeviceConnectionPageState(m_flags, *services.config, this)) {
  setObjectName(QStringLiteral("deviceConnectionPage"));
  const bool translucent = m_flags && m_flags->isSystemVersionGreaterThan22000();

  AppTitleBar::Options bar;
  bar.title = QStringLiteral("Korvane");
  bar.language = m_language;
  bar.onLanguageChanged = [this](const QString& code) {
    if (m_onLanguageChange) m_onLanguageChange(code);
  };
  bar.onLogout = [this] { logout(); };
  bar.backgroundColor = translucent ? kit_palette::translucentGround : kit_palette::ground;
  m_titleBar = new AppTitleBar(m_services, bar);

  // The rows shrink with the window down to 880 × 700; below that the connect buttons at the right edge stay
  // within reach by scrolling.
  m_content = new QWidget;
  m_content->setObjectName(QStringLiteral("connectionContent"));
  auto* panel = new QVBoxLayout(m_content);
  panel->setContentsMargins(16, 0, 16, 16);
  panel->setSpacing(0);
  // buildHeader parents the header to m_content and reads the selected tab from m_state, so both
  // have to exist by now.
  panel->addWidget(buildHeader());
  m_tabArea = new TabArea(m_content);
  m_tabArea->setObjectName(QStringLiteral("connectionTabArea"));
  auto* tabLayout = new QVBoxLayout(m_tabArea);
  tabLayout->setContentsMargins(0, 0, 0, 0);
  // The stretch of 1 gives the tab area all the height the header leaves.
  panel->addWidget(m_tabArea, 1);
  frameless_page::build(this, m_titleBar, m_content, QSize(kMinContentWidth, kMinContentHeight),
                        QStringLiteral("connectionScroll"));

  connect(m_state, &DeviceConnectionPageState::changed, this, &DeviceConnectionPage::onStateChanged);
  // QWidget::update has several overloads; qOverload<> picks the one without arguments. A change
  // of the flags then repaints the ground.
  if (m_flags) connect(m_flags.data(), &CommonFlagProvider::changed, this, qOverload<>(&QWidget::update));
  // The back button and the title get their first texts here, so this has to follow buildHeader.
  // Later language changes run the same method.
  retranslate();
  if (AppRoot* root = services.root) {
    if (LanguageProvider* language = root->get<LanguageProvider>()) {
      connect(language, &LanguageProvider::changed, this, &DeviceConnectionPage::retranslate);
    }
  }
  // Called directly because changed has not fired yet; m_shownTab is still -1 at this point.
  showTab();

  // Window events reach the page only while it exists.
  // The screen's window is this process's top-level widget.
  m_window = dynamic_cast<QWidget*>(CoreUi::lookup(m_services.ui, &CoreUi::windowManager));
  // Without a window widget the page still works but does not follow maximise and restore. Qt
  // drops the filter when the page is destroyed.
  if (m_window) m_window->installEventFilter(this);
  detachTask(m_state, "DeviceConnectionPageState::_initializeWindow", m_state->_initializeWindow());
}

QWidget* DeviceConnectionPage::buildHeader() {
  PageHeader::Options heading;
  heading.titleStyle = TextStyle::of(16, QFont::Medium);
  heading.height = 60;
  heading.margins = QMargins(16, 0, 16, 0);
  heading.spacing = 0;
  heading.background = kit_palette::surface;
  auto* header = new PageHeader(heading, m_content);
  header->setObjectName(QStringLiteral("connectionHeader"));
  m_header = header;

  auto* back = new QPushButton(header);
  m_back = back;
  back->setObjectName(QStringLiteral("returnLink"));
  back->setFlat(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setFont(kitFont(16));
  back->setIcon(QIcon(
      titleBarIcon(QStringLiteral(":/connection/icons/arrow_goback.svg"), QSize(20, 20), kit_palette::neutralText, 2)));
  back->setIconSize(QSize(20, 20));
  back->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                          .arg(kit_palette::css(kit_palette::neutralText)));
  // The navigator is looked up at the click, not kept, and without one the click does nothing.
  connect(back, &QPushButton::clicked, this, [this] {
    if (Navigator* nav = navigator()) nav->pushNamedAndRemoveAll(QStringLiteral("/home"));
  });
  header->addLeading(back);
  header->addLeadingSpacing(16);
  auto* separator = new QWidget(header);
  separator->setFixedSize(1, 20);
  // A plain QWidget paints no background by itself; with auto fill it uses the palette's Window
  // colour, which turns this 1 by 20 widget into the line.
  separator->setAutoFillBackground(true);
  QPalette grey = separator->palette();
  grey.setColor(QPalette::Window, kit_palette::neutralBorder);
  separator->setPalette(grey);
  header->addLeading(separator);
  header->addLeadingSpacing(16);
  header->titleWidget()->setObjectName(QStringLiteral("connectionTitle"));

  // The area takes the rest of the header to the right of the title. The switch inside it is in no
  // layout, so the filter watches the area's resizes and placeSwitch sets the position by hand.
  m_switchArea = new QWidget(header);
  m_switchArea->installEventFilter(this);
  header->addAction(m_switchArea, 1);
  _buildToggleSwitch();
  return header;
}

void DeviceConnectionPage::_buildToggleSwitch() {
  ToggleSwitch::Options options;
  options.items = switchItems(m_services.root);
  options.selectedIndex = m_state->selectedTabIndex();
  options.fontSize = 14;
  options.textColor = kit_palette::neutralFaint;
  options.selectedTextColor = kit_palette::neutralText;
  options.indicatorColor = kit_palette::brand;
  // Only the state is told. The body changes when the state's signal reaches onStateChanged, so a
  // tab chosen by code takes the same path as a click.
  options.onChanged = [state = m_state](int index) { state->setSelectedTabIndex(index); };
  m_switch = new ToggleSwitch(options, m_switchArea);
  m_switch->setObjectName(QStringLiteral("connectionTabSwitch"));
}

// Works on a copy of the switch's current options, so the selected index survives the change of
// labels. The switch is placed last because both its own width and switchShift depend on the new
// texts.
void DeviceConnectionPage::retranslate() {
  m_back->setText(rootText(m_services.root, QStringLiteral("gui_return")));
  m_header->setTitle(rootText(m_services.root, QStringLiteral("gui_connectDevice")));
  ToggleSwitch::Options options = m_switch->options();
  options.items = switchItems(m_services.root);
  m_switch->setOptions(options);
  placeSwitch();
}

// The area begins after the back link and the title, so its middle lies to the right of the page's
// middle, and further so with longer texts. Half of both text widths plus the fixed 89 makes up
// for that: widths of 50 and 110 give (50 + 110 + 89) / 2 = 124.5.
double DeviceConnectionPage::switchShift() const {
  const QFontMetricsF metrics(kitFont(16));
  return (metrics.horizontalAdvance(rootText(m_services.root, QStringLiteral("gui_return"))) +
          metrics.horizontalAdvance(rootText(m_services.root, QStringLiteral("gui_connectDevice"))) + 89) /
         2;
}

void DeviceConnectionPage::placeSwitch() {
  const QSize size = m_switch->sizeHint();
  // With an area 600 wide, a switch 200 wide and a shift of 124.5, left is 200 - 124.5 = 75.5, cut
  // to 75.
  const double left = (m_switchArea->width() - size.width()) / 2.0 - switchShift();
  m_switch->setGeometry(static_cast<int>(left), (m_switchArea->height() - size.height()) / 2, size.width(),
                        size.height());
}

// Replaces the body with a new one for the selected tab. The old body leaves the layout and is
// hidden at once, since it remains a child of the area until deleteLater takes effect and would
// otherwise be seen beside the new one.
void DeviceConnectionPage::showTab() {
  if (m_tab) {
    m_tabArea->layout()->removeWidget(m_tab);
    m_tab->hide();
    m_tab->deleteLater();
  }
  // onStateChanged compares against this value to tell a tab change from other changes of the
  // state.
  m_shownTab = m_state->selectedTabIndex();
  if (m_shownTab == 0) {
    // The wired body reports its setup view to the state through the callback and starts with the
    // flag kept there, so the choice outlives the discarded widget.
    m_tab = new WiredConnectionContent(
        m_services, [state = m_state](bool show) { state->_setWiredConnectionSetup(show); }, m_state->showWiredSetup(),
        m_tabArea);
  } else {
    m_tab = new BluetoothConnectionContent(m_services, false, m_tabArea);
  }
  m_tabArea->layout()->addWidget(m_tab);
}

// Each part is compared before it is set, so a change that began in the switch or in the wired
// body is not written back to it. A tab change needs no separate setup step, because showTab
// builds the body from the current flag.
void DeviceConnectionPage::onStateChanged() {
  ToggleSwitch::Options options = m_switch->options();
  if (options.selectedIndex != m_state->selectedTabIndex()) {
    options.selectedIndex = m_state->selectedTabIndex();
    m_switch->setOptions(options);
  }
  if (m_shownTab != m_state->selectedTabIndex()) {
    showTab();
  } else if (auto* wired = qobject_cast<WiredConnectionContent*>(m_tab)) {
    if (wired->showSetup() != m_state->showWiredSetup()) wired->setShowSetup(m_state->showWiredSetup());
  }
}

void DeviceConnectionPage::logout() {
  WindowUtils::initLoginWindow(CoreUi::lookup(m_services.ui, &CoreUi::windowManager), false);
  if (Navigator* nav = navigator()) nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

Navigator* DeviceConnectionPage::navigator() const { return Navigator::of(this); }

bool DeviceConnectionPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && event->type() == QEvent::WindowStateChange) {
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const Qt::WindowStates now = m_window->windowState();
    // The minimised flag is tested because a maximised window keeps its maximised flag while
    // minimised. Going from maximised to minimised and back therefore matches neither branch, and
    // only a real maximise or a return to the normal state is reported.
    if ((now & Qt::WindowMaximized) && !(now & Qt::WindowMinimized) && !(before & Qt::WindowMaximized)) {
      m_state->onWindowMaximize();
    } else if ((before & Qt::WindowMaximized) && !(before & Qt::WindowMinimized) &&
               !(now & (Qt::WindowMaximized | Qt::WindowMinimized))) {
      m_state->onWindowUnmaximize();
    }
  } else if (watched == m_switchArea && event->type() == QEvent::Resize) {
    placeSwitch();
  }
  // The base returns false, so the watched widgets still handle their events themselves.
  return QWidget::eventFilter(watched, event);
}

void DeviceConnectionPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool translucent = m_flags && m_flags->isSystemVersionGreaterThan22000();
  p.fillRect(rect(), translucent ? kit_palette::translucentGround : kit_palette::ground);
  p.setPen(kit_palette::frame);
  // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, hence the -1:
  // at a width of 880 the right line falls on column 879.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// A press only arms the drag. The window starts to move in mouseMoveEvent, so a plain click does
// not shift it.
void DeviceConnectionPage::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_pressPos = event->position().toPoint();
  m_dragArmed = true;
}

void DeviceConnectionPage::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragArmed || !(event->buttons() & Qt::LeftButton)) return;
  // The distance is the sum of both axes. With a drag distance of 10, moving 6 right and 3 down is
  // still a click, while 6 and 4 start the move.
  if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) return;
  // Disarmed before the system takes over the mouse, so one press starts at most one move.
  m_dragArmed = false;
  if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
}
