/*
 * Shows one of three things in a stacked layout: a turning ring, a configuration form or a note
 * that there is no configuration. The page's state decides which: its changed signal runs
 * rebuild(), which switches the stack and creates or drops the form. The first show event starts
 * the state and later ones resume it. The form's callbacks lead straight back to the state, whose
 * next change closes the circle.
 */
#include "ui/config/base_config_page.h"

#include <QConicalGradient>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "core/config/base_config_page_state.h"
#include "ui/config/configuration_page.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

namespace {
constexpr int kRingSize = 64;
constexpr int kTurnMs = 1000;
constexpr int kFrameMs = 16;

// The ring's arc: 3 px wide with round ends, 5.5 rad long, 4 px inside the edge, its colour a sweep of the
// brand blue fading from the head (opacity 1) to the tail (0).
class GradientCirclePainter {
 public:
  void paint(QPainter& painter, const QSizeF& size, double turn) const {
    // At 64 px this leaves a 56 px square; the pen reaches 1.5 px beyond it, still inside the
    // widget.
    const QRectF arc = QRectF(QPointF(0, 0), size).adjusted(kInset, kInset, -kInset, -kInset);
    // Qt's angles grow counter-clockwise from three o'clock, so the minus sign makes the head run
    // clockwise: a turn of 0.25 gives -90 degrees, six o'clock.
    const double startDegrees = -turn * 360.0;
    QConicalGradient gradient(arc.center(), startDegrees);
    // Qt sweeps counter-clockwise; the arc runs from the head (at the start angle) backwards.
    const double span = kSweepRadians / (2 * M_PI);
    // Stops are fractions of a full circle: span is about 0.875, so opacity 0.8 falls at about
    // 0.26, 0.4 at 0.61 and 0 from 0.875 on.
    gradient.setColorAt(0.0, withAlpha(1.0));
    gradient.setColorAt(span * 0.3, withAlpha(0.8));
    gradient.setColorAt(span * 0.7, withAlpha(0.4));
    gradient.setColorAt(span, withAlpha(0.0));
    gradient.setColorAt(1.0, withAlpha(0.0));
    QPen pen(QBrush(gradient), kStroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    // drawArc counts in sixteenths of a degree: 5.5 rad is about 315.1 degrees, passed as 5042.
    painter.drawArc(arc, int(startDegrees * 16), int(kSweepRadians * 180.0 / M_PI * 16));
  }

 private:
  static QColor withAlpha(double opacity) {
    QColor c = kit_palette::brand;
    c.setAlphaF(float(opacity));
    return c;
  }
  static constexpr double kInset = 4;
  static constexpr double kStroke = 3;
  static constexpr double kSweepRadians = 5.5;
};

// The page's loading ring: 64 × 64, one turn a second.
class GradientCircularProgressIndicator : public QWidget {
 public:
  explicit GradientCircularProgressIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(kRingSize, kRingSize);
    m_timer.setInterval(kFrameMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
    m_clock.start();
  }

 protected:
  // The stacked layout hides the pages that are not current, so the timer runs only while the ring
  // can be seen.
  void showEvent(QShowEvent*) override { m_timer.start(); }
  void hideEvent(QHideEvent*) override { m_timer.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The angle comes from the clock, not from counted frames, so late repaints do not slow the
    // ring. At 1250 ms the turn is 250 / 1000 = 0.25; without the cast the integer division would
    // give 0.
    m_painter.paint(painter, size(), double(m_clock.elapsed() % kTurnMs) / kTurnMs);
  }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  GradientCirclePainter m_painter;
};
}  // namespace

// services.root must not be null. The new state has no owner until the other constructor adopts
// it.
BaseConfigPage::BaseConfigPage(const AppServices& services, const QString& title, std::optional<qint64> id,
                               QWidget* parent)
    : BaseConfigPage(new BaseConfigPageState(services, title, id), services.root->get<LanguageProvider>(), parent) {}

BaseConfigPage::BaseConfigPage(BaseConfigPageState* state, LanguageProvider* language, QWidget* parent)
    : QWidget(parent), m_state(state), m_language(language) {
  m_state->setParent(this);
  // A palette, not a style sheet: a sheet here would slow the building of every form inside.
  QPalette white = palette();
  white.setColor(QPalette::Window, kit_palette::surface);
  setPalette(white);
  setAutoFillBackground(true);
  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);
  m_loading = new QWidget(this);
  m_loading->setObjectName(QStringLiteral("loadingArea"));
  auto* centre = new QVBoxLayout(m_loading);
  centre->addWidget(new GradientCircularProgressIndicator(m_loading), 0, Qt::AlignCenter);
  m_stack->addWidget(m_loading);
  // Without a provider or a translation, the key itself is shown.
  const QString text = m_language ? m_language->translate(QStringLiteral("gui_noConfigFound")) : QString();
  m_noConfig =
      TextStyle::of(16, QFont::Normal, kit_palette::secondaryText)
          .label(text.isEmpty() ? QStringLiteral("gui_noConfigFound") : text, this, {.alignment = Qt::AlignCenter});
  m_stack->addWidget(m_noConfig);
  connect(m_state, &BaseConfigPageState::changed, this, &BaseConfigPage::rebuild);
  // Draws the state as it already is; both fixed pages must be in the stack by now.
  rebuild();
}

void BaseConfigPage::setPage(const QString& title, std::optional<qint64> id, bool reselected) {
  // Nothing is redrawn here; the page follows when the state emits changed.
  m_state->retarget(title, id, reselected);
}

bool BaseConfigPage::isShowingLoading() const { return m_stack->currentWidget() == m_loading; }

bool BaseConfigPage::isShowingNoConfig() const { return m_stack->currentWidget() == m_noConfig; }

void BaseConfigPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_started) {
    m_state->resume();
    return;
  }
  // Set before start(), so that a show event arriving during it would resume instead of starting
  // twice.
  m_started = true;
  m_state->start();
}

void BaseConfigPage::rebuild() {
  const ConfigSectionList sections = m_state->sections();
  // Loading is tested first, so the section list is only looked into once loading is over; it must
  // not be null then.
  if (m_state->isLoading() || sections->isEmpty()) {
    // The form (and with it refresh and apply) is gone while loading; a new one is built afterwards.
    if (m_form) m_form->deleteLater();
    // deleteLater() leaves the form alive for now and the QPointer set; clearing it keeps the next
    // call from reusing a form about to go.
    m_form = nullptr;
    m_stack->setCurrentWidget(m_state->isLoading() ? m_loading : static_cast<QWidget*>(m_noConfig));
    return;
  }
  // A change that leaves the section list the same keeps the form, and with it the folded sections
  // and the scroll position.
  if (m_form && m_form->sections() == sections) {
    m_stack->setCurrentWidget(m_form);
    return;
  }
  if (m_form) m_form->deleteLater();
  // The callbacks capture the state, not the form, because a reload goes on after the form that
  // asked for it is deleted.
  BaseConfigPageState* state = m_state;
  config::ConfigurationPage::Options options;
  options.title = state->title();
  options.isConfigFileMode = state->isConfigFileMode();
  options.sections = sections;
  options.updateTime = state->updateTime();
  options.onApply = [state](const Json& values) { state->_applyConfig(values); };
  options.onApplySection = [state](const Json& values) { state->_applySingalConfig(values); };
  options.onValueChanged = [state](const Json& values) { state->_onConfigValueChanged(values); };
  options.onReload = [state](bool syncLanguage) { return state->reloadForRead(syncLanguage); };
  // The form waits for the reload's result, but a query is a plain call to it, so that task is
  // detached here.
  options.onQuery = [state](bool forced) {
    detachTask(state, "BaseConfigPageState::queryDeviceConfig", state->queryDeviceConfig(forced));
  };
  m_form = new config::ConfigurationPage(options, m_language, this);
  // A widget must be in the stack before it can be made the current one.
  m_stack->addWidget(m_form);
  m_stack->setCurrentWidget(m_form);
}
