/*
 * Builds the page shown after login, sets the main window up for it and draws its two entry cards.
 * The constructor puts the title bar, record button and cards area in a column, fills in the
 * texts, then adjusts the window and, one event-loop turn later, the flags. The cards stand in no
 * layout: the page scales them by its own height and centres them in their area whenever either is
 * resized. Card taps and logout end in the navigator, and a language change runs retranslate
 * again.
 */
#include "ui/shell/home_page.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>
#include <cmath>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/app/window_manager.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/mt_drag_to_resize_area.h"
#include "ui/kit/title_bar_icon.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_utils.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stands at file scope.
static void registerHomePageImages() { Q_INIT_RESOURCE(home_page_images); }

namespace {

// One entry card: the image in the upper seven tenths, the title and the description below; a 2 px blue border
// fades in while the mouse is over it.
class HoverCard : public QWidget {
 public:
  HoverCard(const QString& image, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), m_image(image), m_onTap(std::move(onTap)), m_animation(new QVariantAnimation(this)) {
    m_image.setAspectRatioMode(Qt::KeepAspectRatio);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_animation->setDuration(200);
    // Each animation step stores the blue border's opacity, from 0 to 1, and asks for a repaint;
    // paintEvent only reads it.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      m_hoverLevel = v.toDouble();
      update();
    });
    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setColor(kit_palette::cardShadow);
    // The widget owns the effect from here on; setting another effect would delete it and leave
    // m_shadow dangling for setScale.
    setGraphicsEffect(m_shadow);
  }

  void setTexts(const QString& title, const QString& description) {
    m_title = title;
    m_description = description;
    update();
  }
  // Sets what grows with the card: at 0.8 the blur is 25.6, the shadow offset 6.4 and the size 387
  // × 480 (387.2 rounded). Fonts and margins follow at the next paint, which reads m_scale.
  void setScale(double scale) {
    m_scale = scale;
    m_shadow->setBlurRadius(32 * scale);
    m_shadow->setOffset(0, 8 * scale);
    resize(static_cast<int>(std::lround(HomePage::kCardWidth * scale)),
           static_cast<int>(std::lround(HomePage::kCardHeight * scale)));
  }
  bool isHovered() const { return m_hovered; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double s = m_scale;
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = 16 * s;
    p.setPen(QPen(kit_palette::border, 1));
    p.setBrush(kit_palette::surface);
    p.drawRoundedRect(box, radius, radius);

    // The image, fitted inside the upper seven tenths with an 8·s margin.
    const QRectF imageArea = QRectF(0, 0, width(), height() * 0.7).adjusted(8 * s, 8 * s, -8 * s, -8 * s);
    m_image.render(&p, imageArea);

    const QFont titleFont = kitFont(20 * s, QFont::Bold);
    const QFontMetricsF titleMetrics(titleFont);
    // At scale 1 the card is 484 × 600, so the image gets 468 × 404 and the title starts at y =
    // 420.
    const double top = height() * 0.7;
    const QRectF titleRect(16 * s, top, width() - 32 * s, titleMetrics.height());
    p.setFont(titleFont);
    p.setPen(kit_palette::text);
    p.drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop, m_title);

    p.setFont(kitFont(14 * s));
    p.setPen(kit_palette::secondaryText);
    // Starts 8·s under the title and ends 8·s above the card's lower edge, hence the 16·s taken
    // off the height. Text that wraps past the end is clipped.
    const QRectF descriptionRect(32 * s, titleRect.bottom() + 8 * s, width() - 64 * s,
                                 height() - titleRect.bottom() - 16 * s);
    p.drawText(descriptionRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_description);

    // Drawn last so that it lies over the thin border, which stays visible through it while the
    // fade is under way.
    if (m_hoverLevel > 0) {
      QColor border = kit_palette::brand;
      border.setAlphaF(m_hoverLevel);
      p.setPen(QPen(border, 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
  }
  void enterEvent(QEnterEvent*) override { setHovered(true); }
  void leaveEvent(QEvent*) override { setHovered(false); }
  // QWidget would ignore the press and Qt would pass it up to the parents, where HomePage feeds
  // presses to the window drag.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The tap counts on release, so dragging off the card before letting go cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
  }

 private:
  void setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    // Starts from the level reached so far, not from 0 or 1: a mouse that leaves at 0.4 fades from
    // 0.4 to 0, without a jump.
    m_animation->stop();
    m_animation->setStartValue(m_hoverLevel);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
  }

  QSvgRenderer m_image;
  std::function<void()> m_onTap;
  QVariantAnimation* m_animation;
  QGraphicsDropShadowEffect* m_shadow;
  QString m_title;
  QString m_description;
  double m_scale = 1;
  double m_hoverLevel = 0;
  bool m_hovered = false;
};

CommonButton::Options recordButtonOptions(const QString& text) {
  CommonButton::Options options;
  options.text = text;
  options.icon =
      QIcon(titleBarIcon(QStringLiteral(":/kit/title_bar/history.svg"), QSize(16, 16), kit_palette::icon, 2));
  options.iconSize = QSize(16, 16);
  options.noShadow = true;
  options.fontSize = 14;
  options.backgroundColor = Qt::transparent;
  options.textColor = kit_palette::icon;
  options.borderSide = {Qt::transparent, 0};
  options.hoverBackgroundColor = kit_palette::withAlpha(kit_palette::text, 0x0F);
  options.hoverTextColor = kit_palette::text;
  options.pressedBackgroundColor = kit_palette::withAlpha(kit_palette::text, 0x1A);
  options.pressedTextColor = kit_palette::text;
  options.contentInsets = QMarginsF(10, 6, 12, 6);
  return options;
}
}  // namespace

HomePage::HomePage(const AppServices& services, const QString& language, LanguageSwitch onLanguageChange,
                   QWidget* parent)
    : QWidget(parent), m_services(services), m_language(language), m_onLanguageChange(std::move(onLanguageChange)) {
  // The static local runs its initialiser once per process, so pages built after another login do
  // not register the images again.
  static const bool registered = (registerHomePageImages(), true);
  Q_UNUSED(registered);
  setObjectName(QStringLiteral("homePage"));
  if (AppRoot* root = m_services.root) m_languageProvider = root->get<LanguageProvider>();

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  AppTitleBar::Options bar;
  bar.title = QStringLiteral("Korvane");
  bar.language = m_language;
  bar.onLanguageChanged = [this](const QString& code) {
    if (m_onLanguageChange) m_onLanguageChange(code);
  };
  bar.onLogout = [this] { _backToLogin(); };
  bar.backgroundColor = kit_palette::glass;
  m_titleBar = new AppTitleBar(m_services, bar, body);
  column->addWidget(m_titleBar);

  auto* recordRow = new QHBoxLayout;
  recordRow->setContentsMargins(0, 6, 24, 0);
  recordRow->addStretch(1);
  CommonButton::Options recordOptions = recordButtonOptions(QString());
  // The text is looked up at the press, so the toast follows the language in use at that moment.
  recordOptions.onPressed = [this, ui = m_services.ui] {
    ToastService::showInfo(ui, translate(QStringLiteral("gui_functionDisable")));
  };
  auto* record = new CommonButton(recordOptions, body);
  record->setObjectName(QStringLiteral("configRecordButton"));
  record->setCursor(Qt::PointingHandCursor);
  m_recordButton = record;
  recordRow->addWidget(record);
  column->addLayout(recordRow);

  m_cardsArea = new QWidget(body);
  m_cardsArea->setObjectName(QStringLiteral("homeCards"));
  column->addWidget(m_cardsArea, 1);
  m_connectCard = new HoverCard(
      QStringLiteral(":/shell/home/connect.svg"),
      [this] {
        diag(QStringLiteral("Device connection clicked"));
        openRoute(QStringLiteral("/connection"));
      },
      m_cardsArea);
  m_connectCard->setObjectName(QStringLiteral("connectDeviceCard"));
  m_fileCard = new HoverCard(
      QStringLiteral(":/shell/home/file.svg"),
      [this] {
        diag(QStringLiteral("Configuration file clicked"));
        openRoute(QStringLiteral("/configuration"));
      },
      m_cardsArea);
  m_fileCard->setObjectName(QStringLiteral("configFileCard"));
  m_cardsArea->installEventFilter(this);

  auto* frame = new MtDragToResizeArea(body, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);

  // Writes into both cards and the record button, so it must come after they are built.
  retranslate();
  if (m_languageProvider) connect(m_languageProvider.data(), &LanguageProvider::changed, this, &HomePage::retranslate);

  _initializeWindow();
  // After the first frame: the work window starts restored, with the fixed content adapting.
  QTimer::singleShot(0, this, [this] {
    // The flags are looked up when the timer fires. With the page as the timer's context, nothing
    // runs if the page is destroyed first.
    if (CommonFlagProvider* f = flags()) {
      f->setIsFixedContentAdaptive(true);
      f->setIsFullScreen(false);
    }
  });
}

double HomePage::layoutScale(double availableHeight) {
  const double h = std::max(availableHeight, double(kMinContentHeight));
  // Heights up to 700 give 700 / 900 = 0.778 and 800 gives 0.889; from there the scale steps
  // straight to 1, so 801 already shows full-size cards.
  return h > 800 ? 1.0 : h / 900.0;
}

QSize HomePage::minimumWindowSize(QSizeF workSize) {
  // The cast cuts the fraction off, so the minimum never exceeds the work size: a width of 599.7
  // gives 599, and 1200 gives 600.
  return QSize(static_cast<int>(std::min(workSize.width(), 600.0)),
               static_cast<int>(std::min(workSize.height(), 400.0)));
}

QString HomePage::translate(const QString& key) const { return translateOrKey(m_languageProvider, key); }

void HomePage::retranslate() {
  static_cast<HoverCard*>(m_connectCard)
      ->setTexts(translate(QStringLiteral("gui_connectDevice")),
                 translate(QStringLiteral("gui_connectDeviceDescription")));
  static_cast<HoverCard*>(m_fileCard)
      ->setTexts(translate(QStringLiteral("gui_configFile")), translate(QStringLiteral("gui_configFileDescription")));
  auto* record = static_cast<CommonButton*>(m_recordButton);
  // Changes a copy of the current options, so the press handler and colours set at construction
  // stay in place.
  CommonButton::Options options = record->options();
  options.text = translate(QStringLiteral("gui_configRecord"));
  record->setOptions(options);
}

CommonFlagProvider* HomePage::flags() const {
  AppRoot* root = m_services.root;
  return root ? root->get<CommonFlagProvider>() : nullptr;
}

void HomePage::_initializeWindow() {
  WindowManager* window = CoreUi::lookup(m_services.ui, &CoreUi::windowManager);
  if (!window) {
    diag(QStringLiteral("Window initialization error: no main window"));
    return;
  }
  window->setWindowTitleText(_windowTitle);
  window->setResizable(true);
  const QSizeF size = WindowUtils::setHomePageSize(window);
  CommonFlagProvider* f = flags();
  // The flag asks for centring once: it is cleared here, so a home page built later leaves the
  // window where it is unless the flag is set again.
  if (f && f->isNeedCenterWindow()) {
    window->centerWindow();
    f->setIsNeedCenterWindow(false);
  }
  // Must come before the resize below, which could not go under the old minimum.
  window->setMinimumWindowSize(minimumWindowSize(size));
  // The login size was the minimum until now and may have held the window above the work size.
  if (window->windowSize() != size.toSize()) WindowUtils::resizeWindow(window, false, size);
  diag(QStringLiteral("Set acrylic blur style"));
  update();
}

void HomePage::_backToLogin() {
  // The window step comes before the route change and runs even without a navigator; in that case
  // this page stays up.
  WindowUtils::initLoginWindow(CoreUi::lookup(m_services.ui, &CoreUi::windowManager), false);
  if (Navigator* nav = navigator()) nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

void HomePage::openRoute(const QString& name) {
  if (Navigator* nav = navigator()) nav->pushNamed(name);
}

Navigator* HomePage::navigator() const { return Navigator::of(this); }

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
  // The scale depends on the page's height and the position on the area's size, so resizeEvent
  // alone is not enough: the area can change while the page does not.
  if (watched == m_cardsArea && event->type() == QEvent::Resize) layoutCards();
  return QWidget::eventFilter(watched, event);
}

void HomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutCards();
}

void HomePage::layoutCards() {
  const double s = scale();
  auto* connectCard = static_cast<HoverCard*>(m_connectCard);
  auto* fileCard = static_cast<HoverCard*>(m_fileCard);
  connectCard->setScale(s);
  fileCard->setScale(s);
  // Centred in the area; an area too small for the pair shows it from its top-left corner.
  const QSize area = m_cardsArea->size();
  // For a page 1000 high the scale is 1 and the pair takes 484 · 2 + 48.4 = 1016.4. In an area
  // 1200 × 850 that gives left 91.8 and top 125, so the cards go to x = 92 and x = 624. Rounding
  // happens only at the move, so the gap does not collect errors.
  const double total = kCardWidth * s * 2 + kCardGap * s;
  const double left = std::max(0.0, (area.width() - total) / 2);
  const double top = std::max(0.0, (area.height() - kCardHeight * s) / 2);
  connectCard->move(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
  fileCard->move(static_cast<int>(std::lround(left + kCardWidth * s + kCardGap * s)),
                 static_cast<int>(std::lround(top)));
}

void HomePage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const CommonFlagProvider* f = flags();
  const bool acrylic = f && f->isSystemVersionGreaterThan22000();
  p.fillRect(rect(), acrylic ? kit_palette::translucentGround : kit_palette::ground);
  p.setPen(kit_palette::frame);
  // A one-pixel pen draws the right and bottom lines just outside the given rectangle, so it is
  // made one pixel smaller to keep them inside the page.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Gets the presses that the child under the mouse ignored, such as those on the empty ground
// around the cards.
void HomePage::mousePressEvent(QMouseEvent* event) { m_windowDrag.press(event); }

void HomePage::mouseMoveEvent(QMouseEvent* event) { m_windowDrag.move(this, event); }
