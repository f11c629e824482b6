/*
 * Builds the shared frame of the settings pages and leaves a page places for its own widgets. The
 * constructor stacks a title row, a one-pixel line and an empty layout inside the fixed-size
 * panel; a subclass then fills body() and may put buttons beside the title with addAction().
 * Closing goes through the Navigator found among the parents, while presses and moves on the page
 * go to one WindowMoveDrag.
 */
#include "ui/settings/settings_panel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"
#include "ui/kit/title_bar_button.h"
#include "ui/kit/title_bar_icon.h"
#include "ui/shell/navigator.h"

namespace {
constexpr int kTitleHeight = 52;

// The white box; its own ground so the shadow has something to follow.
class Panel : public QWidget {
 public:
  explicit Panel(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kit_palette::border, 1));
    p.setBrush(kit_palette::surface);
    // A 1 px pen is centred on its path, so the path is moved in by half a pixel. At 440 px wide
    // it runs from 0.5 to 439.5 and the stroke fills the first and last columns exactly, instead
    // of blurring over the edge.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
};
}  // namespace

SettingsPanel::SettingsPanel(const QString& title, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_panel = new Panel(this);
  m_panel->setObjectName(QStringLiteral("settingsPanel"));
  m_panel->setFixedSize(kPanelSize);
  auto* shadow = new QGraphicsDropShadowEffect(m_panel);
  shadow->setBlurRadius(18);
  shadow->setOffset(0, 2);
  shadow->setColor(kit_palette::shade(40));
  m_panel->setGraphicsEffect(shadow);
  outer->addWidget(m_panel, 0, Qt::AlignCenter);

  auto* column = new QVBoxLayout(m_panel);
  // One pixel on each side keeps the children off the border that Panel paints, since children are
  // drawn over their parent.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  auto* titleRow = new QWidget(m_panel);
  titleRow->setFixedHeight(kTitleHeight);
  auto* row = new QHBoxLayout(titleRow);
  row->setContentsMargins(8, 0, 8, 0);
  m_back = iconButton(QStringLiteral(":/kit/title_bar/arrow_back.svg"), titleRow);
  m_back->setObjectName(QStringLiteral("backButton"));
  m_back->setToolTip(QStringLiteral("Back"));
  connect(m_back, &TitleBarButton::clicked, this, &SettingsPanel::close);
  auto* actions = new QWidget(titleRow);
  m_actions = new QHBoxLayout(actions);
  m_actions->setContentsMargins(0, 0, 0, 0);
  m_actions->setSpacing(4);
  // The title stays centred: the action side is as wide as the back side.
  actions->setMinimumWidth(32);
  QLabel* titleLabel = TextStyle::of(18, QFont::DemiBold).label(title, titleRow, {.alignment = Qt::AlignCenter});
  titleLabel->setObjectName(QStringLiteral("pageTitle"));
  row->addWidget(m_back);
  // The title takes the width the two sides leave. Two 32 px actions with their 4 px gap make 68
  // px against 32 px at the back, which moves the title 18 px to the left.
  row->addWidget(titleLabel, 1);
  row->addWidget(actions);
  column->addWidget(titleRow);
  auto* line = new QWidget(m_panel);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette linePalette = line->palette();
  linePalette.setColor(QPalette::Window, kit_palette::border);
  line->setPalette(linePalette);
  column->addWidget(line);
  m_body = new QVBoxLayout;
  m_body->setContentsMargins(0, 0, 0, 0);
  m_body->setSpacing(0);
  // The body gets all the remaining height: 546 less 2 for the border, 52 for the title row and 1
  // for the line leaves 491 px.
  column->addLayout(m_body, 1);
}

void SettingsPanel::addAction(QWidget* action) { m_actions->addWidget(action); }

TitleBarButton* SettingsPanel::iconButton(const QString& iconPath, QWidget* parent) {
  return new TitleBarButton(
      QSize(32, 32),
      [iconPath](QPainter& p, const QRect& r, bool hovered, bool pressed) {
        if (hovered || pressed) {
          p.setPen(Qt::NoPen);
          p.setBrush(pressed ? kit_palette::pressedFill : kit_palette::fill);
          p.drawRoundedRect(QRectF(r), 8, 8);
        }
        p.drawPixmap(QPoint((r.width() - 20) / 2, (r.height() - 20) / 2),
                     titleBarIcon(iconPath, QSize(20, 20), kit_palette::text, p.device()->devicePixelRatioF()));
      },
      parent);
}

QLineEdit* SettingsPanel::textInput(const QString& objectName, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(objectName);
  field->setMinimumHeight(36);
  field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 0 8px; "
                                      "background: white; } QLineEdit:focus { border-color: %2; }")
                           .arg(kit_palette::css(kit_palette::outline), kit_palette::css(kit_palette::brand)));
  return field;
}

// Hides the non-virtual QWidget::close(), so a call through a QWidget pointer closes the widget in
// Qt's way and pops no page. The search starts at the parent and ends at the nearest Navigator;
// without one, nothing happens.
void SettingsPanel::close() {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(w)) {
      // With another page on top, pop() would act on that page, so the call then does nothing.
      if (navigator->currentPage() == this) navigator->pop();
      return;
    }
  }
}

void SettingsPanel::mousePressEvent(QMouseEvent* event) { m_drag.press(event); }

void SettingsPanel::mouseMoveEvent(QMouseEvent* event) { m_drag.move(this, event); }
