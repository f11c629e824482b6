/*
 * Draws and runs the window's own title bar: the return group, the buttons that depend on the kind
 * of window, the window controls and the two drop-down menus. The constructor picks the height,
 * follows the offline flag, builds the row and loads the languages. Both menus live in m_overlay,
 * one at a time, and closeOverlay() is the common way out that resets the pointers and the open
 * flags. A chosen language goes from the submenu row through _selectLanguage() to the provider,
 * the window's callback and the stored settings; logging out clears the token before the window's
 * callback runs.
 */
#include "ui/shell/app_title_bar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "core/api/api_config.h"
#include "core/api/built_in_languages.h"
#include "core/api/language_provider.h"
#include "core/api/token_manager.h"
#include "core/app/app_root.h"
#include "core/app/common_config_manager.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/app/window_host_client.h"
#include "core/app/windows_controller_get.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/title_bar_button.h"
#include "ui/kit/title_bar_icon.h"
#include "ui/kit/title_bar_menu.h"
#include "ui/kit/title_bar_overlay.h"

namespace {
const QString kIcons = QStringLiteral(":/kit/title_bar/");
// Turns a bare name into a resource path: "menu" becomes ":/kit/title_bar/menu.svg".
QString icon(const char* name) { return kIcons + QLatin1String(name) + QStringLiteral(".svg"); }

// The icon buttons' plates: the text colour, faint.
const QColor kHoverFill = kit_palette::withAlpha(kit_palette::text, 0x12);
// Alpha 0x1F is 31 of 255, about 12 percent, against 0x12 or about 7 percent under the mouse, so a
// press looks darker on whatever background the bar has.
const QColor kPressedFill = kit_palette::withAlpha(kit_palette::text, 0x1F);

constexpr int kMenuWidth = 160;
constexpr int kSubmenuMaxHeight = 396;
constexpr int kLogoutTextWidth = 128;

// A rounded hover plate behind an icon, the look shared by the bar's icon buttons.
TitleBarButton::Painter iconButton(const QString& path, QSize iconSize, bool danger = false) {
  // The values are captured by copy because the button keeps this function and calls it long after
  // iconButton() has returned.
  return [path, iconSize, danger](QPainter& p, const QRect& r, bool hovered, bool pressed) {
    if (hovered || pressed) {
      p.setPen(Qt::NoPen);
      const QColor& close = kit_palette::closeHover;
      p.setBrush(danger ? (pressed ? close.darker(110) : close) : (pressed ? kPressedFill : kHoverFill));
      p.drawRoundedRect(QRectF(r), 6, 6);
    }
    // On the filled plate of a danger button the normal icon colour would be hard to see, so the
    // icon changes colour together with the plate.
    const QColor tint = danger && (hovered || pressed) ? kit_palette::onAccent : kit_palette::icon;
    // Centres the icon in the button: 16 px in a 32 × 28 button starts at (8, 6).
    const QPoint at(r.x() + (r.width() - iconSize.width()) / 2, r.y() + (r.height() - iconSize.height()) / 2);
    p.drawPixmap(at, titleBarIcon(path, iconSize, tint, p.device()->devicePixelRatioF()));
  };
}

class VerticalDivider : public QWidget {
 public:
  explicit VerticalDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 20); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kit_palette::frame); }
};
}  // namespace

AppTitleBar::AppTitleBar(const AppServices& services, Options options, QWidget* parent)
    : QWidget(parent), m_services(services), m_options(std::move(options)) {
  setObjectName(QStringLiteral("appTitleBar"));
  const bool tall = m_options.showBackButton || m_options.isCalculatorWindow || m_options.isRecordWindow;
  setFixedHeight(tall ? 48 : 38);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The calculator and record windows have no app-wide state: offline counts as false there.
  if (isNormalMode()) {
    if (AppRoot* root = m_services.root) m_flags = root->get<CommonFlagProvider>();
    // The connection is made before buildLayout() creates m_account. That works because the
    // handler runs on a later change, and normal mode is also the condition under which the button
    // is created. The button reads the flag while painting, so a repaint is enough.
    if (m_flags) connect(m_flags.data(), &CommonFlagProvider::changed, this, [this] { m_account->update(); });
  }
  buildLayout();
  _initLanguages();
}

AppTitleBar::~AppTitleBar() {
  // The overlay is made for the window and not for the bar, so it would stay behind when the bar
  // goes. The pointer is already null if the overlay was destroyed first.
  if (m_overlay) delete m_overlay.data();
}

// Null in the calculator and record windows and in a window without a root, so _initLanguages()
// and _selectLanguage() test the result before they use it.
LanguageProvider* AppTitleBar::languageProvider() const {
  if (!isNormalMode()) return nullptr;
  AppRoot* root = m_services.root;
  return root ? root->get<LanguageProvider>() : nullptr;
}

QString AppTitleBar::translate(const QString& key) const { return translateOrKey(languageProvider(), key); }

TitleBarOverlay* AppTitleBar::overlay() const { return m_overlay.data(); }

QSize AppTitleBar::sizeHint() const { return QSize(640, height()); }

void AppTitleBar::buildLayout() {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(m_options.showBackButton ? 20 : 12, 0, 18, 0);
  row->setSpacing(0);

  // Logo or back arrow, 8 px, the title: one tap target.
  const QString leading = m_options.showBackButton ? icon("arrow_back") : icon("logo");
  const QSize leadingSize = m_options.showBackButton ? QSize(18, 18) : QSize(22, 22);
  const QFont titleFont = kitFont(16, QFont::Bold);
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(m_options.title);
  const QString title = m_options.title;
  auto* returnGroup = new TitleBarButton(
      QSize(leadingSize.width() + 8 + titleWidth + 2, height()),
      [leading, leadingSize, titleFont, title](QPainter& p, const QRect& r, bool, bool) {
        const QPoint at(0, (r.height() - leadingSize.height()) / 2);
        p.drawPixmap(at, titleBarIcon(leading, leadingSize, QColor(), p.device()->devicePixelRatioF()));
        p.setFont(titleFont);
        p.setPen(kit_palette::text);
        p.drawText(QRect(leadingSize.width() + 8, 0, r.width() - leadingSize.width() - 8, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, title);
      },
      this);
  returnGroup->setObjectName(QStringLiteral("titleBarReturn"));
  returnGroup->setAccessibleName(title);
  // The arrow cursor tells the user that the group leads nowhere; a click is still accepted then,
  // but it just writes a diagnostic line.
  returnGroup->setCursor(m_options.onReturn ? Qt::PointingHandCursor : Qt::ArrowCursor);
  connect(returnGroup, &TitleBarButton::clicked, this, [this] {
    if (m_options.onReturn) {
      m_options.onReturn();
    } else {
      diag(QStringLiteral("Default callback function"));
    }
  });
  row->addWidget(returnGroup);
  // Pushes everything after it to the right. The gap is bare title bar, so a press there reaches
  // the bar's own mouse handlers and can move the window.
  row->addStretch(1);

  if (isNormalMode()) {
    m_account = new TitleBarButton(QSize(24, 24), [this](QPainter& p, const QRect& r, bool hovered, bool) {
      // Read again at each paint, so the look follows the flag without any state of its own.
      // Without a flag provider the control looks online.
      const bool offline = m_flags && m_flags->isOffline();
      const QColor fill = offline ? kit_palette::offline : kit_palette::highlight;
      p.setPen(Qt::NoPen);
      if (hovered) {
        // Under the mouse the full 24 px disc turns into a halo of about 25 percent opacity (0x40
        // of 255), and a solid 20 px disc is drawn on top.
        p.setBrush(kit_palette::withAlpha(fill, 0x40));
        p.drawEllipse(QRectF(r));
        p.setBrush(fill);
        p.drawEllipse(QRectF(r).adjusted(2, 2, -2, -2));
      } else {
        p.setBrush(fill);
        p.drawEllipse(QRectF(r));
      }
      if (offline) {
        p.drawPixmap(QPoint(r.x() + 3, r.y() + 3),
                     titleBarIcon(icon("offline_user"), QSize(18, 18), QColor(), p.device()->devicePixelRatioF()));
      } else {
        p.setPen(kit_palette::onAccent);
        p.setFont(kitFont(11, QFont::Bold));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("Ko"));
      }
    });
    m_account->setObjectName(QStringLiteral("accountControl"));
    m_account->setAccessibleName(QStringLiteral("Account"));
    m_account->setCursor(Qt::PointingHandCursor);
    connect(m_account, &TitleBarButton::clicked, this, &AppTitleBar::_showUserMenu);
    row->addWidget(m_account, 0, Qt::AlignVCenter);
    row->addSpacing(16);

    m_menuIcon = new TitleBarButton(QSize(28, 28), iconButton(icon("menu"), QSize(20, 20)));
    m_menuIcon->setObjectName(QStringLiteral("menuIcon"));
    m_menuIcon->setAccessibleName(QStringLiteral("Menu"));
    m_menuIcon->setCursor(Qt::PointingHandCursor);
    connect(m_menuIcon, &TitleBarButton::clicked, this, &AppTitleBar::_showLanguageMenu);
    row->addWidget(m_menuIcon, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addWidget(new VerticalDivider(this), 0, Qt::AlignVCenter);
    row->addSpacing(12);
  } else if (m_options.isCalculatorWindow) {
    const QFont font = kitFont(14);
    const QString text = m_options.historyText;
    // The painter puts the 20 px circle at x = 4 and the text at x = 30. A text of 50 px makes the
    // button 92 px wide, which leaves the text 62 px of room. Change these sums and the painter's
    // offsets together.
    const int width = 20 + 6 + QFontMetrics(font).horizontalAdvance(text) + 10 + 6;
    auto* history = new TitleBarButton(QSize(width, 28), [text, font](QPainter& p, const QRect& r, bool hovered,
                                                                      bool pressed) {
      if (hovered || pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(pressed ? kPressedFill : kHoverFill);
        p.drawRoundedRect(QRectF(r), 14, 14);
      }
      const QRectF circle(4, (r.height() - 20) / 2.0, 20, 20);
      p.setPen(QPen(kit_palette::border, 1));
      p.setBrush(kit_palette::surface);
      p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
      // The 14 px icon sits 3 px inside the 20 px circle on each side.
      p.drawPixmap(QPointF(circle.x() + 3, circle.y() + 3),
                   titleBarIcon(icon("history"), QSize(14, 14), kit_palette::icon, p.device()->devicePixelRatioF()));
      p.setFont(font);
      p.setPen(kit_palette::text);
      p.drawText(QRect(4 + 20 + 6, 0, r.width() - 30, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    });
    history->setObjectName(QStringLiteral("historyButton"));
    history->setAccessibleName(text);
    history->setCursor(Qt::PointingHandCursor);
    connect(history, &TitleBarButton::clicked, this, [this] {
      if (m_options.onHistory) m_options.onHistory();
    });
    row->addWidget(history, 0, Qt::AlignVCenter);
  }
  row->addSpacing(12);

  auto* minimise = new TitleBarButton(QSize(32, 28), iconButton(icon("minimise"), QSize(16, 16)));
  minimise->setObjectName(QStringLiteral("minimiseButton"));
  minimise->setAccessibleName(QStringLiteral("Minimise"));
  // window() is asked at the click and not here, because the bar may not be inside its final
  // window yet while it is being built.
  connect(minimise, &TitleBarButton::clicked, this, [this] { window()->showMinimized(); });
  m_maximise = new TitleBarButton(QSize(32, 28), iconButton(icon("maximise"), QSize(16, 16)));
  m_maximise->setObjectName(QStringLiteral("maximiseButton"));
  m_maximise->setAccessibleName(QStringLiteral("Maximise"));
  connect(m_maximise, &TitleBarButton::clicked, this, [this] {
    QWidget* w = window();
    if (w->isMaximized()) {
      w->showNormal();
      // Leaving the maximised state also takes back the app-wide full-screen flag; the other kinds
      // of window have no such flag.
      if (isNormalMode() && m_flags) m_flags->setIsFullScreen(false);
    } else {
      w->showMaximized();
    }
  });
  auto* close = new TitleBarButton(QSize(32, 28), iconButton(icon("close"), QSize(16, 16), true));
  close->setObjectName(QStringLiteral("closeButton"));
  close->setAccessibleName(QStringLiteral("Close"));
  connect(close, &TitleBarButton::clicked, this, [this] { window()->close(); });
  for (TitleBarButton* button : {minimise, m_maximise, close}) {
    row->addWidget(button, 0, Qt::AlignVCenter);
    if (button != close) row->addSpacing(4);
  }
}

void AppTitleBar::setLanguage(const QString& code) {
  // The same code again costs nothing. A new code is taken over without calling onLanguageChanged,
  // so the window can set the language here without being notified of its own change.
  if (code == m_options.language) return;
  m_options.language = code;
  _initLanguages();
  update();
}

void AppTitleBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The bar learns its real window when it is shown, and that window can differ after the bar has
  // been moved to another parent. The filter is taken off the old window first, so that its state
  // changes no longer arrive here.
  if (m_watchedWindow != window()) {
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window();
    m_watchedWindow->installEventFilter(this);
  }
  updateMaximiseIcon();
}

bool AppTitleBar::eventFilter(QObject* watched, QEvent* event) {
  // Watching the window catches changes made by the system, such as a keyboard shortcut, as well
  // as those from the bar's button. The event is passed on to the base class, which does not hold
  // it back from the window.
  if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange) updateMaximiseIcon();
  return QWidget::eventFilter(watched, event);
}

void AppTitleBar::updateMaximiseIcon() {
  const bool maximised = window()->isMaximized();
  // A new painter is set instead of a flag being kept, so the icon has to be refreshed after each
  // change of the window's state.
  m_maximise->setPainter(iconButton(maximised ? icon("restore") : icon("maximise"), QSize(16, 16)));
  m_maximise->setAccessibleName(maximised ? QStringLiteral("Restore") : QStringLiteral("Maximise"));
}

void AppTitleBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), m_options.backgroundColor);
  if (!m_options.showBackButton) return;
  // The product mark, centred over the whole bar.
  const QFont font = kitFont(14, QFont::Bold);
  const QString name = QStringLiteral("Korvane");
  const int textWidth = QFontMetrics(font).horizontalAdvance(name);
  const int total = 16 + 8 + textWidth;
  // The icon, the gap and the name are centred as one group. With a bar of 800 px and a name of 60
  // px the total is 84, so the icon starts at 358 and the name at 382.
  const int x = (width() - total) / 2;
  p.drawPixmap(QPoint(x, (height() - 16) / 2),
               titleBarIcon(icon("logo"), QSize(16, 16), QColor(), devicePixelRatioF()));
  p.setFont(font);
  p.setPen(kit_palette::text);
  p.drawText(QRect(x + 24, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
}

void AppTitleBar::mousePressEvent(QMouseEvent* event) { m_windowDrag.press(event); }

void AppTitleBar::mouseMoveEvent(QMouseEvent* event) { m_windowDrag.move(this, event); }

void AppTitleBar::mouseReleaseEvent(QMouseEvent*) { m_windowDrag.cancel(); }

void AppTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The second press of a double click arrives here and not in mousePressEvent(). Dropping the
  // drag keeps a small movement with the button still down from also moving the window.
  m_windowDrag.cancel();
  toggleMaximised();
}

void AppTitleBar::toggleMaximised() {
  QWidget* w = window();
  if (w->isMaximized()) {
    w->showNormal();
  } else {
    w->showMaximized();
  }
}

// ---- languages ----

void AppTitleBar::_initLanguages() {
  LanguageProvider* provider = languageProvider();
  if (provider) {
    m_languages = provider->getSupportedLanguagesForUI();
  } else {
    diag(QStringLiteral("AppTitleBar failed to retrieve language list from Provider: ") +
         QStringLiteral("no LanguageProvider in this window"));
    // Without a provider the menu offers this fixed set, and the entry to mark comes from the
    // language in the options.
    m_languages =
        api::menuEntries(api::builtInLanguages({QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("ja"),
                                                QStringLiteral("ko"), QStringLiteral("fr")}),
                         m_options.language);
  }
  const auto anySelected = [this] {
    return std::any_of(m_languages.begin(), m_languages.end(), [](const auto& e) { return e.isSelected; });
  };
  // A selection that came with the list wins. The language from the options is tried when there is
  // none, and the first entry is the last resort: with "de" and a list that lacks it, the first
  // entry is marked. A list that is not empty therefore leaves here with a selection.
  if (!anySelected()) {
    for (auto& entry : m_languages) entry.isSelected = entry.code == m_options.language;
  }
  if (!anySelected() && !m_languages.isEmpty()) m_languages.first().isSelected = true;
  _sortLanguages();
}

void AppTitleBar::_sortLanguages() {
  if (m_languages.isEmpty()) return;
  const auto selected =
      std::find_if(m_languages.begin(), m_languages.end(), [](const auto& e) { return e.isSelected; });
  // A copy, because removeIf() moves the entries and would leave an iterator or reference into the
  // list invalid.
  const api::LanguageMenuEntry taken = selected != m_languages.end() ? *selected : m_languages.first();
  // Removes by code, so repeated entries of the chosen language shrink to the one put in front.
  // The others keep their order: zh, en, ja with ja selected becomes ja, zh, en.
  m_languages.removeIf([&taken](const api::LanguageMenuEntry& e) { return e.code == taken.code; });
  m_languages.prepend(taken);
}

api::LanguageMenuEntry AppTitleBar::_currentLanguage() const {
  for (const auto& entry : m_languages) {
    if (entry.isSelected) return entry;
  }
  // Callers get an empty entry for an empty list, so the name has to be treated as possibly empty.
  return m_languages.isEmpty() ? api::LanguageMenuEntry{} : m_languages.first();
}

void AppTitleBar::_showLanguageMenu() {
  // The menu icon exists in normal mode alone. The flag stays set until closeOverlay() runs, so a
  // second click cannot stack another overlay.
  if (m_isLanguageMenuOpen || !m_menuIcon) return;
  m_isLanguageMenuOpen = true;
  // Loaded again at each opening, so the submenu shows the provider's present list and selection.
  _initLanguages();

  QWidget* w = window();
  const QPoint anchor = m_menuIcon->mapTo(w, QPoint(0, 0));
  const int h = m_menuIcon->height();
  const QPoint menuTopLeft(anchor.x() - 110 + 120, anchor.y() + h);
  // The submenu opens to the left of the menu, edge to edge. With the icon at x = 500 the menu
  // starts at 510, and the 160 px wide submenu runs from 350 to 510. A new kMenuWidth needs a new
  // offset here.
  m_submenuTopLeft = QPoint(anchor.x() - 150, anchor.y() + h);

  m_overlay = new TitleBarOverlay(w);
  m_overlay->setProperty("menuKind", QStringLiteral("language"));
  connect(m_overlay.data(), &TitleBarOverlay::barrierTapped, this, &AppTitleBar::closeOverlay);
  connect(m_overlay.data(), &TitleBarOverlay::escapePressed, this, &AppTitleBar::closeOverlay);

  auto* menu = new TitleBarMenu(kMenuWidth, std::nullopt);
  menu->setObjectName(QStringLiteral("languageMainMenu"));
  TitleBarMenuRow* language =
      menu->addRow(translate(QStringLiteral("gui_language")), icon("globe"), icon("chevron_right"));
  language->setObjectName(QStringLiteral("languageRow"));
  connect(language, &TitleBarMenuRow::clicked, this, &AppTitleBar::toggleLanguageSubmenu);
  menu->addDivider();
  TitleBarMenuRow* calculator = menu->addRow(translate(QStringLiteral("gui_power_calculator")), icon("calculator"));
  calculator->setObjectName(QStringLiteral("calculatorRow"));
  connect(calculator, &TitleBarMenuRow::clicked, this,
          [this] { detachTask(this, "AppTitleBar::openCalculator", openCalculator()); });
  m_overlay->place(menu, menuTopLeft);
  // toggleLanguageSubmenu() reads null as closed, so a new menu has to start without a submenu.
  m_languageSubmenu = nullptr;
}

void AppTitleBar::toggleLanguageSubmenu() {
  if (!m_overlay) return;
  // The pointer itself is the open state: a second click on the language row removes the submenu
  // and leaves the menu standing.
  if (m_languageSubmenu) {
    m_languageSubmenu->deleteLater();
    m_languageSubmenu = nullptr;
    return;
  }
  m_languageSubmenu = new TitleBarMenu(kMenuWidth, kSubmenuMaxHeight);
  m_languageSubmenu->setObjectName(QStringLiteral("languageSubmenu"));
  for (const auto& entry : m_languages) {
    TitleBarMenuRow* row =
        m_languageSubmenu->addRow(entry.name, {}, entry.isSelected ? icon("check") : QString(), entry.isSelected);
    row->setProperty("languageCode", entry.code);
    const QString code = entry.code;
    // The code is captured by copy, since _selectLanguage() sorts m_languages and a reference to
    // an entry would no longer point at the same language.
    connect(row, &TitleBarMenuRow::clicked, this, [this, code] {
      closeOverlay();
      detachTask(this, "AppTitleBar::_selectLanguage", _selectLanguage(code));
    });
  }
  m_overlay->place(m_languageSubmenu, m_submenuTopLeft);
}

void AppTitleBar::closeOverlay() {
  if (m_overlay) {
    m_overlay->hide();
    // This can run inside the click of a row that belongs to the overlay. hide() takes it off the
    // screen at once, while deleteLater() lets that click finish before the row is destroyed.
    m_overlay->deleteLater();
  }
  m_overlay = nullptr;
  m_languageSubmenu = nullptr;
  // Both flags are reset because the two menus share the overlay; a flag left set would keep its
  // menu from opening again.
  m_isLanguageMenuOpen = false;
  m_isUserMenuOpen = false;
}

// The code is taken by value so that it lives in the coroutine's frame; a reference could outlive
// the caller's string across the co_await.
QCoro::Task<void> AppTitleBar::_selectLanguage(QString code) {
  // The bar can be destroyed while the language is loading or inside onLanguageChanged(). The
  // pointer is tested after both, before another member is touched.
  const QPointer<AppTitleBar> self(this);
  CoreUi* const ui = m_services.ui;
  // The choice is marked before the provider is awaited, so the list is already right if it is
  // read in the meantime.
  for (auto& entry : m_languages) entry.isSelected = entry.code == code;
  _sortLanguages();
  update();
  _saveLocalePreference(code);
  if (QPointer<LanguageProvider> provider = languageProvider()) co_await provider->changeLanguage(code);
  if (!self) co_return;
  if (m_options.onLanguageChanged) m_options.onLanguageChanged(code);
  if (!self) co_return;
  const QString name = _currentLanguage().name;
  CommonConfigManager& store = *m_services.commonConfig;
  // Started without being awaited, so the message below does not wait for the save. The task is
  // given the store as its object, not the bar.
  detachTask(&store, "CommonConfigManager::updateLanguage", store.updateLanguage(code));
  // Looked up after the switch has been awaited, so the text comes from the provider's new state,
  // followed by the language's own name.
  ToastService::showSuccess(ui, translate(QStringLiteral("gui_languageSwitched")) + name);
  update();
}

void AppTitleBar::_saveLocalePreference(const QString& code) {
  // Writes a diagnostic line and stores nothing; the choice is stored by updateLanguage() in
  // _selectLanguage().
  diag(QStringLiteral("Saving language preference: ") + code);
}

QCoro::Task<void> AppTitleBar::openCalculator() {
  // The menu goes before the wait, so it does not stay open while the window is being created.
  closeOverlay();
  const WindowLookup found =
      co_await WindowsControllerGet::openCalculatorWindow(*m_services.windowHost, m_options.language);
  // A missing window is the sign of failure, whether or not an error text came with it. No member
  // is used after the co_await, so there is no check that the bar still exists; add one as in
  // _selectLanguage() before using a member here.
  if (!found.window) {
    diag(QStringLiteral("Failed to open calculator window: ") +
         (found.error.isEmpty() ? QStringLiteral("no window was created") : found.error));
  }
}

// ---- account ----

void AppTitleBar::_showUserMenu() {
  // The account control exists in normal mode alone, and the flag keeps a second overlay from
  // opening until closeOverlay() has run.
  if (m_isUserMenuOpen || !m_account) return;
  m_isUserMenuOpen = true;
  QWidget* w = window();
  const QPoint anchor = m_account->mapTo(w, QPoint(0, 0));
  m_overlay = new TitleBarOverlay(w);
  m_overlay->setProperty("menuKind", QStringLiteral("account"));
  connect(m_overlay.data(), &TitleBarOverlay::barrierTapped, this, &AppTitleBar::closeOverlay);
  connect(m_overlay.data(), &TitleBarOverlay::escapePressed, this, &AppTitleBar::closeOverlay);

  // Adds up to 182 px. The row gets the same text width through setTextWidth(), so a change of
  // kLogoutTextWidth widens the menu and its text together.
  auto* menu = new TitleBarMenu(14 + 18 + 10 + kLogoutTextWidth + 12, std::nullopt);
  menu->setObjectName(QStringLiteral("accountMenu"));
  const QString key =
      m_services.apiConfig->offlineMode() ? QStringLiteral("gui_offlinelogout") : QStringLiteral("gui_logout");
  TitleBarMenuRow* logout = menu->addRow(translate(key), icon("logout"));
  logout->setTextWidth(kLogoutTextWidth);
  logout->setObjectName(QStringLiteral("logoutRow"));
  logout->setProperty("value", QStringLiteral("logout"));
  connect(logout, &TitleBarMenuRow::clicked, this, [this] {
    // The overlay is closed first, while the bar is sure to exist; the callback at the end of
    // _logout() may take the bar's page down.
    closeOverlay();
    _logout();
  });
  m_overlay->place(menu, QPoint(anchor.x(), anchor.y() + m_account->height()), true);
}

void AppTitleBar::_logout() {
  ToastService::showSuccess(m_services.ui, translate(QStringLiteral("gui_logoutSuccess")));
  // A logged-out tool sends no request with the old token.
  m_services.tokens->clearToken();
  // Comes last because the window may replace the page here and destroy the bar; nothing after it
  // touches a member. The token is already cleared, so whatever opens next starts without it.
  if (m_options.onLogout) m_options.onLogout();
}
