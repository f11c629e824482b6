/*
 * Builds the login screen and keeps it in step with a LoginPageState, which holds the data and
 * does the work. User input goes from the widgets' signals into the state; its changed signal, or
 * the language provider's, leads to redraw(), which writes the state back into the widgets.
 * Coroutine calls on the state are handed to detachTask. Requests for another page come back as
 * signals and go to the Navigator. build() has to run before redraw(), which uses the widgets
 * without null checks. The first paint, or a timer if that is late, tells the state that the page
 * is shown.
 */
#include "ui/login/login_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/account/login_page_state.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/window_manager.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/text_style.h"
#include "ui/kit/title_bar_icon.h"
#include "ui/settings/developer_settings_page.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_utils.h"

// Q_INIT_RESOURCE declares an external function and so cannot be used inside a namespace; that is
// why this helper stands outside the unnamed one below.
static void registerLoginPageIcons() { Q_INIT_RESOURCE(login_page_icons); }

namespace {
using kit_palette::brand;
using kit_palette::css;
constexpr int kFieldWidth = 360;
constexpr int kFieldHeight = 40;
constexpr int kButtonHeight = 48;
constexpr int kSideMargin = 40;
constexpr double kLogoSize = 38.48;
constexpr int kMenuOffsetY = 40;

QString kitIcon(const char* name) { return QStringLiteral(":/kit/title_bar/") + QLatin1String(name); }

// A one-colour SVG icon that darkens while hovered.
class IconButton : public KitButton {
 public:
  IconButton(const QString& icon, QSize box, QSize iconSize, QWidget* parent)
      : KitButton(parent), m_icon(icon), m_iconSize(iconSize) {
    setFixedSize(box);
    setCursor(Qt::PointingHandCursor);
  }
  // The pixmap is looked up at paint time, so storing the path and asking for a paint is enough.
  void setIconPath(const QString& icon) {
    m_icon = icon;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Keyboard focus gets the same tint as hovering, so the button reached with Tab can be told
    // from the others.
    const QColor tint = isHovered() || hasKeyboardFocus() ? kit_palette::text : kit_palette::secondaryText;
    // Centres the icon in the box: an 18 px icon in a 32 px box starts at (32 - 18) / 2 = 7.
    const QPoint at((width() - m_iconSize.width()) / 2, (height() - m_iconSize.height()) / 2);
    p.drawPixmap(at, titleBarIcon(m_icon, m_iconSize, tint, devicePixelRatioF()));
  }

 private:
  QString m_icon;
  QSize m_iconSize;
};

// The language icon and the current language's name; a press opens the menu.
class LanguageButton : public KitButton {
 public:
  explicit LanguageButton(QWidget* parent) : KitButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(kitFont(14));
  }
  // Icon 18, gap 6, the text, then 8 spare: a name 50 px wide gives 82 by 32. The first two add up
  // to the 24 at which paintEvent() starts the text, so the numbers must change together.
  QSize sizeHint() const override { return QSize(18 + 6 + fontMetrics().horizontalAdvance(text()) + 8, 32); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor colour = isHovered() || hasKeyboardFocus() ? brand : kit_palette::icon;
    p.drawPixmap(QPoint(0, (height() - 18) / 2),
                 titleBarIcon(kitIcon("globe.svg"), QSize(18, 18), colour, devicePixelRatioF()));
    p.setPen(colour);
    p.drawText(rect().adjusted(24, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
  }
};

// The page's input box: a white box with a 1 px border that shows focus (brand blue) and hover (mid grey).
// In password mode a button at its end shows or hides the text.
class CustomTextField : public QWidget {
 public:
  // The box takes objectName and the inner edit the same name with "Edit" added, so that both can
  // be found separately: "accountField" holds "accountFieldEdit".
  CustomTextField(const QString& objectName, bool passwordMode, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    setFixedSize(kFieldWidth, kFieldHeight);
    setAttribute(Qt::WA_Hover);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(objectName + QStringLiteral("Edit"));
    m_edit->setFrame(false);
    m_edit->setFont(kitFont(14));
    // "•" for each hidden character.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; "
                                         "lineedit-password-character: 8226; }")
                              .arg(css(kit_palette::text)));
    // Keyboard focus lands on the inner edit, not on this box, so the box has to watch the edit's
    // events to know when to draw its blue border.
    m_edit->installEventFilter(this);
    auto* row = new QHBoxLayout(this);
    // The eye button brings its own blank rim: an 18 px icon in a 32 px box leaves 7 px, which
    // with the margin of 4 comes to 11, close to the 12 of a plain field.
    row->setContentsMargins(12, 0, passwordMode ? 4 : 12, 0);
    row->setSpacing(4);
    row->addWidget(m_edit, 1);
    if (passwordMode) {
      m_eye = new IconButton(QStringLiteral(":/login/eye.svg"), QSize(32, 32), QSize(18, 18), this);
      m_eye->setObjectName(QStringLiteral("passwordVisibilityButton"));
      // Without focus of its own, a click on the eye leaves the cursor in the edit and the border
      // blue.
      m_eye->setFocusPolicy(Qt::NoFocus);
      row->addWidget(m_eye);
    }
  }

  QLineEdit* edit() const { return m_edit; }
  // Null unless the field was made in password mode.
  IconButton* eye() const { return m_eye; }
  bool isHovered() const { return m_hovered; }
  bool isFocused() const { return m_focused; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor border = m_focused ? brand : (m_hovered ? kit_palette::borderHover : kit_palette::border);
    p.setPen(QPen(border, 1));
    p.setBrush(kit_palette::surface);
    // A 1 px pen is centred on its path, so the outline is drawn half a pixel inside the widget.
    // It then fills the outermost pixels exactly instead of being blurred over two rows or cut
    // off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  }
  void enterEvent(QEnterEvent*) override { setLook(true, m_focused); }
  void leaveEvent(QEvent*) override { setLook(false, m_focused); }
  // Only looks on: the event goes on to the base class, so the edit still handles its focus change
  // itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_edit && event->type() == QEvent::FocusIn) setLook(m_hovered, true);
    if (watched == m_edit && event->type() == QEvent::FocusOut) setLook(m_hovered, false);
    return QWidget::eventFilter(watched, event);
  }

 private:
  // The one place where the look changes. Callers pass the flag they are not changing as it
  // stands, so hover and focus do not reset each other; focus wins when the border is drawn.
  void setLook(bool hovered, bool focused) {
    m_hovered = hovered;
    m_focused = focused;
    update();
  }

  QLineEdit* m_edit;
  IconButton* m_eye = nullptr;
  bool m_hovered = false;
  bool m_focused = false;
};

// The product logo; a double tap opens the developer settings.
class LogoMark : public QWidget {
 public:
  LogoMark(std::function<void()> onDoubleTap, QWidget* parent)
      : QWidget(parent), m_renderer(kitIcon("logo.svg")), m_onDoubleTap(std::move(onDoubleTap)) {
    setObjectName(QStringLiteral("loginLogo"));
    // The drawing is 38.48 px square and widgets have whole sizes, so the box is rounded up to 39;
    // rounding down would cut its edge.
    setFixedSize(static_cast<int>(std::ceil(kLogoSize)), static_cast<int>(std::ceil(kLogoSize)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_renderer.render(&p, QRectF(0, 0, kLogoSize, kLogoSize));
  }
  // An ignored press would travel up to the page and begin a window drag; accepting it keeps the
  // first click of a double tap here.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && m_onDoubleTap) m_onDoubleTap();
  }

 private:
  QSvgRenderer m_renderer;
  std::function<void()> m_onDoubleTap;
};

// For the start-up measure (bench/startup): with KORVANE_REPORT_FIRST_PAINT set, the first frame that shows the
// page's texts prints its steady-clock time (CLOCK_MONOTONIC) to standard error.
void reportFirstPaint(bool textsShown) {
  // The environment is read once, on the first call. Without the variable, later paints cost one
  // test; with it, paints that come before the texts leave pending set, and the first one with
  // texts clears it, so one line at most is printed per process.
  static bool pending = qEnvironmentVariableIsSet("KORVANE_REPORT_FIRST_PAINT");
  if (!pending || !textsShown) return;
  pending = false;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::fprintf(stderr, "first paint %lld\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

CommonButton::Options guestButtonOptions() {
  // Starts from the primary style and replaces its colours. The border has the same colour at rest
  // and hovered, so hovering changes the fill alone; a press changes both.
  CommonButton::Options options = CommonButton::primary(QString());
  const QColor& slate = kit_palette::icon;
  const QColor& deep = kit_palette::iconPressed;
  options.backgroundColor = slate;
  options.borderSide = {slate, 1};
  options.hoverBackgroundColor = kit_palette::iconHover;
  options.hoverBorderSide = BorderSide{slate, 1};
  options.pressedBackgroundColor = deep;
  options.pressedBorderSide = BorderSide{deep, 1};
  return options;
}

constexpr int kNetworkHoldMs = 500;

}  // namespace

LoginPage::LoginPage(const AppServices& services, const QString& languageCode, LanguageSwitch onLanguageChange,
                     QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_state(new LoginPageState(services, languageCode, std::move(onLanguageChange), this)),
      m_screen(services.ui) {
  // The comma expression turns a call without a result into the initialiser of a static, so the
  // icons are registered once per process, at the first page, and before build() makes the widgets
  // that draw them.
  static const bool registered = (registerLoginPageIcons(), true);
  Q_UNUSED(registered);
  setObjectName(QStringLiteral("loginPage"));
  // Without a root the provider stays null, and the page then redraws on the state's own changes
  // alone.
  if (AppRoot* root = services.root) m_languageProvider = root->get<LanguageProvider>();
  build();
  connect(m_state, &LoginPageState::changed, this, &LoginPage::redraw);
  connect(m_state, &LoginPageState::routeRequested, this, &LoginPage::openRoute);
  connect(m_state, &LoginPageState::developerSettingsRequested, this, &LoginPage::openDeveloperSettings);
  if (m_languageProvider) connect(m_languageProvider.data(), &LanguageProvider::changed, this, &LoginPage::redraw);
  // The language list's request waits for the first frame, and for no longer than half a second: a page that is
  // built but not shown still gets the list.
  m_state->holdNetworkUntilShown();
  // The first paint calls pageShown as well, so it can run twice for one page. With m_state as its
  // context, the timer is dropped if the page goes away first.
  QTimer::singleShot(kNetworkHoldMs, m_state, &LoginPageState::pageShown);
  // Comes after the connections, so that signals sent during it reach the page. The redraw() that
  // follows fills in the texts even if it sends none.
  m_state->initState();
  redraw();
  fixWindow();
}

LoginPage::~LoginPage() = default;

QMenu* LoginPage::languageMenu() const { return m_languageMenu.data(); }

// Makes the widgets with empty texts and connects them; redraw() supplies words, states and
// visibility. The panel has a fixed size and stays centred when the page is larger.
void LoginPage::build() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("loginPanel"));
  panel->setFixedSize(kPanelWidth, kPanelHeight);
  auto* centre = new QGridLayout(this);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(panel, 0, 0, Qt::AlignCenter);

  auto* close = new IconButton(kitIcon("close.svg"), QSize(24, 24), QSize(24, 24), panel);
  close->setObjectName(QStringLiteral("loginCloseButton"));
  // Placed by hand, outside the column layout: its right edge is 16 px from the panel's, as far as
  // its top is from the panel's top. The panel's fixed width makes this hold.
  close->move(kPanelWidth - 16 - 24, 16);
  connect(close, &QAbstractButton::clicked, this, [this] { window()->close(); });

  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(kSideMargin, 56, kSideMargin, 16);
  column->setSpacing(0);

  auto* brand = new QHBoxLayout;
  brand->setSpacing(10);
  brand->addStretch(1);
  brand->addWidget(new LogoMark([this] { m_state->logoDoubleTapped(); }, panel), 0, Qt::AlignVCenter);
  auto* product = new QLabel(QStringLiteral("Korvane"), panel);
  product->setObjectName(QStringLiteral("loginProductName"));
  product->setFont(kitFont(28, QFont::Bold));
  brand->addWidget(product, 0, Qt::AlignVCenter);
  brand->addStretch(1);
  column->addLayout(brand);
  column->addSpacing(32);

  m_accountLabel = TextStyle::fieldName().label(QString(), panel);
  m_accountLabel->setObjectName(QStringLiteral("accountLabel"));
  column->addWidget(m_accountLabel);
  column->addSpacing(8);
  auto* account = new CustomTextField(QStringLiteral("accountField"), false, panel);
  m_accountField = account;
  // The page keeps both: the outer box, and the edit inside it whose text redraw() compares with
  // the state.
  m_accountEdit = account->edit();
  column->addWidget(account);
  column->addSpacing(16);

  m_passwordLabel = TextStyle::fieldName().label(QString(), panel);
  m_passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
  column->addWidget(m_passwordLabel);
  column->addSpacing(8);
  auto* password = new CustomTextField(QStringLiteral("passwordField"), true, panel);
  m_passwordField = password;
  m_passwordEdit = password->edit();
  m_eyeButton = password->eye();
  column->addWidget(password);
  column->addSpacing(12);

  m_remember = new QCheckBox(panel);
  m_remember->setObjectName(QStringLiteral("rememberPasswordBox"));
  m_remember->setFont(kitFont(14));
  m_remember->setCursor(Qt::PointingHandCursor);
  // The page's window colour is transparent: the box draws its own frame.
  m_remember->setStyleSheet(
      QStringLiteral(
          "QCheckBox { color: %1; spacing: 8px; }"
          "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %2; border-radius: 3px; "
          "background: white; }"
          "QCheckBox::indicator:hover { border-color: %3; }"
          "QCheckBox::indicator:checked { background: %3; border-color: %3; image: url(:/login/box_check.svg); }")
          .arg(css(kit_palette::text), css(kit_palette::outline), css(kit_palette::brand)));
  column->addWidget(m_remember);
  column->addSpacing(12);
  // Why the last attempt failed; hidden, it leaves the checkbox's usual gap to the buttons.
  LabelLayout lines = kLeftLines;
  lines.plainText = true;  // a server's words, never read as markup
  m_failureLabel = TextStyle::of(13, QFont::Normal, kit_palette::error).label(QString(), panel, lines);
  m_failureLabel->setObjectName(QStringLiteral("loginFailureText"));
  m_failureLabel->setFixedWidth(kFieldWidth);
  // A hidden widget takes no room in a layout, so the gap from the checkbox to the login button is
  // 12 + 8 = 20 px until there is a failure to show.
  m_failureLabel->hide();
  column->addWidget(m_failureLabel);
  column->addSpacing(8);

  // A wide button with a white spinner that stands in for its text while busy.
  const auto wideButton = [panel, column](const char* name, CommonButton::Options options, QWidget** spinner) {
    // Each call adds its button at the end of the column, so the order of calls is the order on
    // screen. The spinner is a child of the button and centred by hand: x is (360 - 20) / 2 = 170
    // and y is (48 - 1 - 20) / 2 = 13 in whole numbers. It starts hidden and is handed back
    // through the pointer, for redraw() to switch on and off.
    options.fontSize = 16;
    auto* button = new CommonButton(std::move(options), panel);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(kFieldWidth, kButtonHeight);
    column->addWidget(button);
    *spinner = new LoadingSpinner(20, kit_palette::onAccent, button);
    (*spinner)->move((kFieldWidth - 20) / 2, (kButtonHeight - 1 - 20) / 2);
    (*spinner)->hide();
    return button;
  };
  CommonButton::Options loginOptions = CommonButton::primary(QString());
  // The handler travels inside the options, so it has to be set before the button is made from
  // them.
  loginOptions.onPressed = [this] { detachTask(m_state, "LoginPageState::_handleLogin", m_state->_handleLogin()); };
  m_loginButton = wideButton("loginButton", loginOptions, &m_loginSpinner);
  column->addSpacing(12);
  CommonButton::Options guestOptions = guestButtonOptions();
  guestOptions.onPressed = [this] {
    detachTask(m_state, "LoginPageState::_enterGuestMode", m_state->_enterGuestMode());
  };
  m_guestButton = wideButton("guestButton", guestOptions, &m_guestSpinner);
  column->addStretch(1);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(0, 0, 0, 0);
  m_languageButton = new LanguageButton(panel);
  m_languageButton->setObjectName(QStringLiteral("languageButton"));
  bottom->addWidget(m_languageButton);
  bottom->addStretch(1);
  auto* calculator = new IconButton(kitIcon("calculator.svg"), QSize(32, 32), QSize(20, 20), panel);
  calculator->setObjectName(QStringLiteral("calculatorButton"));
  bottom->addWidget(calculator);
  column->addLayout(bottom);

  // textEdited is sent for the user's typing but not for setText(), so the texts redraw() writes
  // are not reported back to the state as new input.
  connect(m_accountEdit, &QLineEdit::textEdited, this, [this](const QString& text) { m_state->setAccount(text); });
  connect(m_passwordEdit, &QLineEdit::textEdited, this, [this](const QString& text) { m_state->setPassword(text); });
  connect(m_passwordEdit, &QLineEdit::returnPressed, this,
          [this] { detachTask(m_state, "LoginPageState::_handleLogin", m_state->_handleLogin()); });
  connect(m_eyeButton, &QAbstractButton::clicked, m_state, &LoginPageState::togglePasswordVisible);
  // clicked, not toggled: setChecked() in redraw() would send toggled and feed the state its own
  // value.
  connect(m_remember, &QCheckBox::clicked, m_state, &LoginPageState::setRememberPassword);
  connect(m_languageButton, &QAbstractButton::clicked, this, &LoginPage::openLanguageMenu);
  connect(calculator, &QAbstractButton::clicked, this,
          [this] { detachTask(m_state, "LoginPageState::openCalculator", m_state->openCalculator()); });
}

// Can be called at any time after build() and any number of times: it takes everything from the
// state and keeps nothing itself but m_busyShown.
void LoginPage::redraw() {
  const LoginPageState& s = *m_state;
  m_accountLabel->setText(s.translate(QStringLiteral("gui_account")));
  m_passwordLabel->setText(s.translate(QStringLiteral("gui_password")));
  m_accountEdit->setPlaceholderText(s.translate(QStringLiteral("gui_pleaseEnter")));
  m_passwordEdit->setPlaceholderText(s.translate(QStringLiteral("gui_passwordHint")));
  // Only what changed elsewhere: typing keeps its cursor.
  if (m_accountEdit->text() != s.account()) m_accountEdit->setText(s.account());
  if (m_passwordEdit->text() != s.password()) m_passwordEdit->setText(s.password());
  m_passwordEdit->setEchoMode(s.isPasswordVisible() ? QLineEdit::Normal : QLineEdit::Password);
  // m_eyeButton is kept as a base class pointer. The cast holds because build() fills it from the
  // password field, whose eye is an IconButton and is there in password mode.
  static_cast<IconButton*>(m_eyeButton)
      ->setIconPath(s.isPasswordVisible() ? QStringLiteral(":/login/eye_off.svg") : QStringLiteral(":/login/eye.svg"));
  m_remember->setText(s.translate(QStringLiteral("gui_rememberPassword")));
  m_remember->setChecked(s.rememberPassword());
  m_failureLabel->setText(s.failureText());
  // An empty failure text takes the label out of the layout, so the buttons move up again once the
  // reason is cleared.
  m_failureLabel->setVisible(!s.failureText().isEmpty());

  const bool busy = s.isBusy();
  CommonButton::Options login = m_loginButton->options();
  // A copy of the button's current options with only the text replaced, so the colours and the
  // press handler set in build() are kept. While busy the text is empty and the spinner takes its
  // place.
  login.text = busy ? QString() : s.translate(QStringLiteral("gui_login"));
  m_loginButton->setOptions(login);
  // Disabling a focused button hands focus on as if by Tab, which would ring the guest button.
  if (busy && m_loginButton->hasFocus()) m_loginButton->clearFocus();
  m_loginButton->setEnabled(!busy);
  CommonButton::Options guest = m_guestButton->options();
  guest.text = busy ? QString() : s.translate(QStringLiteral("gui_offlineMode"));
  m_guestButton->setOptions(guest);
  m_loginSpinner->setVisible(busy);
  m_guestSpinner->setVisible(busy);

  m_languageButton->setText(s._currentLanguage().name);
  m_languageButton->updateGeometry();
  // Only a switch between busy and idle has to be drawn at once. Other changes ask for an ordinary
  // paint, and Qt merges several such requests into one.
  if (busy == m_busyShown) {
    update();
    return;
  }
  // A login starts with several synchronous preference writes: the busy look is drawn before them.
  m_busyShown = busy;
  // repaint() draws before it returns; update() would wait for the event loop, which does not run
  // until those writes are over.
  repaint();
}

void LoginPage::openLanguageMenu() {
  // A menu left from an earlier press is replaced. deleteLater() lets it finish any event it is
  // still handling.
  if (m_languageMenu) m_languageMenu->deleteLater();
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("languageMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setFont(kitFont(14));
  menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid %1; padding: 4px 0; }"
                                     "QMenu::item { padding: 14px 24px 14px 8px; color: %2; background: transparent; }"
                                     "QMenu::item:selected { background: %3; color: %4; }"
                                     "QMenu::icon { padding-left: 12px; }")
                          .arg(css(kit_palette::frame), css(kit_palette::text), css(kit_palette::selectedFill),
                               css(kit_palette::brand)));
  const QSize iconSize(16, 16);
  // Entries that are not selected get a transparent icon of the same size, so that all names start
  // at the same column. The pixmap is made in device pixels: at a ratio of 1.5 it is 24 by 24 and,
  // once the ratio is set on it, still counts as 16 by 16.
  QPixmap blank(iconSize * devicePixelRatioF());
  blank.setDevicePixelRatio(devicePixelRatioF());
  blank.fill(Qt::transparent);
  const QIcon check(titleBarIcon(kitIcon("check.svg"), iconSize, brand, devicePixelRatioF()));
  for (const api::LanguageMenuEntry& entry : m_state->languages()) {
    QAction* action = menu->addAction(entry.isSelected ? check : QIcon(blank), entry.name);
    // The action carries the language code, so the handler below does not have to find it again
    // from the displayed name.
    action->setData(entry.code);
    action->setIconVisibleInMenu(true);
  }
  connect(menu, &QMenu::triggered, this, [this](QAction* action) {
    detachTask(m_state, "LoginPageState::_selectLanguage", m_state->_selectLanguage(action->data().toString()));
  });
  m_languageMenu = menu;
  // popup() returns at once, unlike exec(), and the choice arrives later through triggered. The
  // menu's top is 40 px below the button's top, which leaves 8 px under a button of its hinted
  // height of 32.
  menu->popup(m_languageButton->mapToGlobal(QPoint(0, kMenuOffsetY)));
}

// Looked up at each use and null when the page is not inside a navigator; the callers then do
// nothing.
Navigator* LoginPage::navigator() const { return Navigator::of(this); }

void LoginPage::openRoute(const QString& name) {
  if (Navigator* nav = navigator()) nav->pushNamed(name);
}

void LoginPage::openDeveloperSettings() {
  // The settings page is made only once a navigator has been found, so none is created without
  // someone to hand it to.
  if (Navigator* nav = navigator()) nav->pushPage(new DeveloperSettingsPage(m_services));
}

void LoginPage::fixWindow() {
  // When the lookup finds no window manager, the window is left as it is.
  if (WindowManager* window = CoreUi::lookup(m_screen, &CoreUi::windowManager)) window->setResizable(false);
}

void LoginPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The native window handle may not exist before the window is shown, so the watch begins here
  // and not in the constructor. Later shows in the same window stop at the next test and do not
  // connect a second time.
  QWindow* handle = window()->windowHandle();
  if (!handle || handle == m_watchedWindow) return;
  // The page has come to another window: the old one's state changes must no longer reach it.
  if (m_watchedWindow) disconnect(m_watchedWindow, nullptr, this, nullptr);
  m_watchedWindow = handle;
  connect(handle, &QWindow::windowStateChanged, this, &LoginPage::keepWindowNormal);
}

void LoginPage::keepWindowNormal(Qt::WindowState state) {
  // The login-sized window is never maximised while this page shows.
  if (state != Qt::WindowMaximized || !isVisible()) return;
  // Queued, because the signal arrives while the window is still changing state; the restore runs
  // after that. The change it causes is not to maximised, so it ends at the test above and there
  // is no loop.
  QMetaObject::invokeMethod(window(), &QWidget::showNormal, Qt::QueuedConnection);
}

void LoginPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The same centring as the grid layout gives the panel widget, so the background painted here
  // lies right behind the panel's contents.
  const QRect panel(QPoint((width() - kPanelWidth) / 2, (height() - kPanelHeight) / 2),
                    QSize(kPanelWidth, kPanelHeight));
  p.fillRect(panel, kit_palette::surface);
  p.setPen(kit_palette::border);
  // With a 1 px pen drawRect() covers one pixel more than the rectangle's width and height: 10
  // wide would paint 11. Taking one off keeps the border inside the panel.
  p.drawRect(panel.adjusted(0, 0, -1, -1));
  // The login button's text is also empty while busy, so such a frame does not count as showing
  // the texts.
  reportFirstPaint(!m_accountLabel->text().isEmpty() && !m_loginButton->options().text.isEmpty());
  // Only the first paint reports. The call is queued so that the state's waiting work starts after
  // this frame has been painted and not in the middle of it.
  if (!m_shown) {
    m_shown = true;
    QMetaObject::invokeMethod(m_state, &LoginPageState::pageShown, Qt::QueuedConnection);
  }
}

// Presses that no child accepts come up to the page, so the window can be dragged by the empty
// parts of the panel.
void LoginPage::mousePressEvent(QMouseEvent* event) { m_windowDrag.press(event); }

void LoginPage::mouseMoveEvent(QMouseEvent* event) { m_windowDrag.move(this, event); }

// Ends the drag, so that a later move does not carry on from the old press.
void LoginPage::mouseReleaseEvent(QMouseEvent*) { m_windowDrag.cancel(); }
