/*
 * Draws the calculator from a state object and sends the user's input back to it. A control,
 * device or mode change goes to the state, whose signals then drive the drawing: changed remakes
 * the whole view, while valuesChanged and resultsChanged update the present one. One view is shown
 * at a time: spinner, error with retry, a no-configuration note or the calculator. Since values
 * and results live in the state, a view can be thrown away and made again, as happens on each
 * change of width. The result cards have no layout and are placed by hand.
 */
#include "ui/calculator/device_calculator_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/calculator/translation_service.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/snack_bar.h"
#include "ui/kit/text_style.h"
#include "ui/kit/toggle_switch.h"

namespace {

constexpr int kCardGap = 16;
constexpr int kCardMinWidth = 200;
// Serves both as the view's bottom margin and in snackBarBand(), which subtracts it because that
// strip already lies below the cards.
constexpr int kBottomMargin = 12;

// The results area is never lower than the band a snack bar covers, so a message never hides Calculate.
int snackBarBand() { return SnackBar::kMargin + SnackBar::maxHeight() - kBottomMargin + 8; }

// A card's title wraps, so its height depends on the width it is given; the size hint serves only
// cards without that dependence.
int cardHeight(const QWidget* card, int width) {
  return card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
}

// Equal stretches above and below keep the content in the middle. Adding it to the layout also
// makes the new view its parent, so content created without one is owned from here on.
QWidget* centredInPage(QWidget* content, QWidget* parent) {
  auto* view = new QWidget(parent);
  auto* layout = new QVBoxLayout(view);
  layout->addStretch(1);
  layout->addWidget(content, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return view;
}

// One result card: the formula's name with its unit, the value in large bold type, the tip's info icon.
class ResultCard : public QFrame {
 public:
  ResultCard(const CalculationResult& result, const TranslationService& labels, QWidget* parent) : QFrame(parent) {
    // The name is used twice: the style selector below limits the border to the card itself, and
    // placeCards() finds the cards by it. Change it in each place together.
    setObjectName(QStringLiteral("resultCard"));
    setStyleSheet(QStringLiteral("#resultCard { background: white; border: 1px solid %1; border-radius: 8px; }")
                      .arg(kit_palette::cardBorder.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    QString title = labels.getFormulaName(result.name);
    if (result.unitKey && !result.unitKey->isEmpty()) {
      const QString unit = labels.getUnit(*result.unitKey);
      // A unit without a label adds no empty brackets: a name "P" with unit "W" reads "P (W)",
      // without one just "P".
      if (!unit.isEmpty()) title += QStringLiteral(" (") + unit + QLatin1Char(')');
    }
    QLabel* name =
        TextStyle::of(14, QFont::Medium, kit_palette::noteText)
            .label(title, this, {.alignment = Qt::AlignLeft | Qt::AlignTop, .wordWrap = true, .plainText = true});
    name->setObjectName(QStringLiteral("resultTitle"));
    column->addWidget(name);
    auto* valueRow = new QHBoxLayout;
    // A result that could not be computed says so in place of a number; the cause is its tooltip.
    m_value = result.failed()
                  ? TextStyle::of(16, QFont::Bold, kit_palette::error).label(QString(), this, {.plainText = true})
                  : TextStyle::of(24, QFont::Bold, kit_palette::ink).label(QString(), this, {.plainText = true});
    m_value->setObjectName(QStringLiteral("resultValue"));
    m_text = result.failed() ? labels.translate(QStringLiteral("Page.NotComputed"), QStringLiteral("Not computed"))
                             : result.displayValue();
    if (result.failed()) m_value->setToolTip(result.error);
    // An explicit minimum replaces the one QLabel derives from its text, so a long value can be
    // cut instead of forcing the card wider than placeCards() allows.
    m_value->setMinimumWidth(40);
    valueRow->addWidget(m_value, 1);
    const QString tip = result.tip && !result.tip->isEmpty() ? labels.getTip(*result.tip) : QString();
    if (!tip.isEmpty()) {
      auto* info = new QLabel(this);
      info->setObjectName(QStringLiteral("resultTip"));
      info->setPixmap(QPixmap(QStringLiteral(":/assets/icon_info_24@2x.png"))
                          .scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      info->setToolTip(tip);
      valueRow->addWidget(info);
    }
    column->addLayout(valueRow);
    // The row has no final width yet; resizeEvent() cuts the text again once it has one.
    elide();
  }
  QString text() const { return m_text; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    // The layout has already handled the resize when this runs, so the label has its new width.
    elide();
  }

 private:
  // Cuts from the full text in m_text, not from what the label shows, so a card that grows wider
  // gets its digits back.
  void elide() { m_value->setText(m_value->fontMetrics().elidedText(m_text, Qt::ElideRight, m_value->width())); }
  QLabel* m_value;
  QString m_text;
};

}  // namespace

DeviceCalculatorPage::DeviceCalculatorPage(const AppServices& services, const QString& language, QWidget* parent)
    : QWidget(parent),
      m_tables{*services.translations, *services.options},
      m_state(new DeviceCalculatorPageState(*services.translations, *services.options, *services.calculationRecords,
                                            *services.windowHost, language, this)),
      m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kit_palette::surface);
  setPalette(palette);
  connect(m_state, &DeviceCalculatorPageState::changed, this, &DeviceCalculatorPage::rebuild);
  connect(m_state, &DeviceCalculatorPageState::valuesChanged, this, &DeviceCalculatorPage::showValues);
  connect(m_state, &DeviceCalculatorPageState::resultsChanged, this, &DeviceCalculatorPage::showResults);
  connect(m_state, &DeviceCalculatorPageState::calculationFailed, this,
          [this](const QString& text) { SnackBar::showMessage(this, text, SnackBar::Tone::error); });
  diag(QStringLiteral("SubWindowPage initState"));
  // The signals are connected before the services start, so no change is missed, and this first
  // drawing gives the page a view before then.
  rebuild();
  m_state->_initializeServices();
}

// Starts the calculation without waiting for it; the page redraws when the state signals.
void DeviceCalculatorPage::calculate() {
  detachTask(this, "DeviceCalculatorPage::calculate", m_state->_calculateResults());
}

void DeviceCalculatorPage::rebuild() {
  // The call may come from a click inside the old view, such as Retry, so that view is only hidden
  // now and deleted once control is back in the event loop. Hidden widgets take no room in the
  // layout, which leaves the page to the new view.
  if (m_view) {
    m_view->hide();
    m_view->deleteLater();
  }
  // Cleared before the new view is made: the old controls and cards are about to be deleted, and
  // showValues(), showResults() and resizeEvent() act on whatever is listed here.
  m_controls.clear();
  m_cards = nullptr;
  QWidget* view = nullptr;
  if (m_state->loading()) {
    view = centredInPage(new LoadingSpinner(36, kit_palette::brand), this);
  } else if (!m_state->errorText().isEmpty()) {
    // No alignment on the text's row: the layout then gives the wrapped text the height its width needs.
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(16);
    column->addStretch(1);
    QLabel* icon = TextStyle::of(40, QFont::Bold, kit_palette::error).label(QStringLiteral("⊗"), box);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    QLabel* error =
        TextStyle::of(14, QFont::Normal, kit_palette::error)
            .label(m_state->errorText(), box, {.alignment = Qt::AlignCenter, .wordWrap = true, .plainText = true});
    error->setObjectName(QStringLiteral("calculatorError"));
    error->setMaximumWidth(520);
    error->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The text takes the width first, up to its 520 limit; what is left goes to the spacers on
    // both sides and centres it.
    auto* errorRow = new QHBoxLayout;
    errorRow->addStretch(0);
    errorRow->addWidget(error, 1);
    errorRow->addStretch(0);
    column->addLayout(errorRow);
    const TranslationService& labels = m_tables.labels;
    auto* retry = new CommonButton(
        CommonButton::primary(labels.translate(QStringLiteral("Page.Retry"), QStringLiteral("Retry"))), box);
    retry->setObjectName(QStringLiteral("retryButton"));
    connect(retry, &QAbstractButton::clicked, m_state, &DeviceCalculatorPageState::_initializeServices);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Tested before the calculator branch because buildCalculator() dereferences the mode and the
    // device without a check.
    view = box;
  } else if (!m_state->mode()) {
    QLabel* text = TextStyle::body(kit_palette::noteText)
                       .label(m_tables.labels.translate(QStringLiteral("Page.NoDeviceConfig"),
                                                        QStringLiteral("No device configuration available")),
                              this);
    text->setObjectName(QStringLiteral("noConfiguration"));
    view = centredInPage(text, this);
  } else {
    view = buildCalculator();
  }
  m_view = view;
  m_layout->addWidget(view);
}

QWidget* DeviceCalculatorPage::buildCalculator() {
  const TranslationService& labels = m_tables.labels;
  // Remembered for resizeEvent(), since the switch and caption widths below are computed once from
  // this width.
  m_builtWidth = width();
  auto* view = new QWidget(this);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(16, 12, 16, kBottomMargin);
  column->setSpacing(10);
  if (m_state->devices().size() >= 2) {
    ToggleSwitch::Options options;
    for (const Device& device : m_state->devices()) options.items.append({device.name});
    options.selectedIndex = m_state->deviceIndex();
    // The 32 is the view's left and right margins of 16. A 600 wide page gives 568; a 200 wide one
    // gives 168, raised to 200.
    options.totalWidth = std::max(200, width() - 32);
    // The callback holds a QPointer, which turns null if the state is destroyed first.
    QPointer<DeviceCalculatorPageState> state = m_state;
    options.onChanged = [state](int index) {
      if (state) state->_onDeviceChanged(index);
    };
    auto* devices = new ToggleSwitch(options, view);
    devices->setObjectName(QStringLiteral("deviceSwitch"));
    column->addWidget(devices, 0, Qt::AlignHCenter);
  }
  QLabel* heading = TextStyle::of(16, QFont::Bold).label(labels.getPageText(QStringLiteral("InputParameters")), view);
  column->addWidget(heading);

  auto* scroll = new QScrollArea(view);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Has no parent until setWidget() below hands it to the scroll area, which then owns it. Its
  // layout must be in place by that call.
  auto* form = new QWidget;
  auto* rows = new QVBoxLayout(form);
  rows->setSpacing(14);
  // At a page width of 600 this is 568 * 0.35 = 198 after truncation; below about 260 the minimum
  // of 80 applies. Mode row and form controls share it, so their captions line up.
  const int captionWidth = std::max(80, static_cast<int>((width() - 32) * 0.35));
  const Device& device = *m_state->device();
  if (device.modes.size() >= 2) {
    auto* modes = new QWidget(form);
    auto* line = new QHBoxLayout(modes);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    QLabel* caption = TextStyle::body().label(labels.getPageText(QStringLiteral("Mode")), modes,
                                              {.alignment = Qt::AlignRight | Qt::AlignVCenter});
    caption->setFixedWidth(captionWidth);
    line->addWidget(caption);
    auto* group = new QButtonGroup(modes);
    for (int i = 0; i < device.modes.size(); ++i) {
      auto* button = new QRadioButton(labels.getModeName(device.modes[i].name), modes);
      button->setObjectName(QStringLiteral("mode_") + QString::number(i));
      button->setFont(kitFont(14));
      // Checking a button in code does not emit idClicked, so building the row does not itself ask
      // for a mode change.
      button->setChecked(i == m_state->modeIndex());
      // The id is the index in device.modes, and idClicked passes it on to the state.
      group->addButton(button, i);
      line->addWidget(button);
    }
    line->addStretch(1);
    QPointer<DeviceCalculatorPageState> state = m_state;
    connect(group, &QButtonGroup::idClicked, modes, [state](int index) {
      // The page is made again by the state's change; let the click finish first.
      QMetaObject::invokeMethod(
          state,
          [state, index] {
            if (state) state->_onModeChanged(index);
          },
          Qt::QueuedConnection);
    });
    rows->addWidget(modes);
  }
  QPointer<DeviceCalculatorPageState> state = m_state;
  const DynamicUIBuilder::ChangeHandler onChanged = [state](const QString& variable, const Json& value) {
    if (state) state->_onValueChanged(variable, value);
  };
  for (const UIElement& element : m_state->mode()->ui) {
    FormControl* control =
        DynamicUIBuilder::buildUIElement(m_tables, element, onChanged, m_state->values(), captionWidth, form);
    // An element for which the builder returns no control gets no row and stays out of m_controls,
    // so showValues() can call each entry unchecked.
    if (!control) continue;
    rows->addWidget(control);
    m_controls.append(control);
  }
  rows->addStretch(1);
  scroll->setWidget(form);
  column->addWidget(scroll, 1);

  auto* calcRow = new QHBoxLayout;
  // One rule on each side with equal stretch keeps the button in the middle of the row.
  auto line = [view] {
    auto* rule = new QFrame(view);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(kit_palette::border.name()));
    return rule;
  };
  calcRow->addWidget(line(), 1);
  auto* calculate = new CommonButton(CommonButton::primary(labels.getPageText(QStringLiteral("Calculate"))), view);
  calculate->setObjectName(QStringLiteral("calculateButton"));
  connect(calculate, &QAbstractButton::clicked, this, &DeviceCalculatorPage::calculate);
  calcRow->addWidget(calculate);
  calcRow->addWidget(line(), 1);
  column->addLayout(calcRow);

  auto* cards = new QWidget(view);
  cards->setObjectName(QStringLiteral("resultCards"));
  // The card holder has no layout, so its resizes are watched here to place the cards again.
  cards->installEventFilter(this);
  column->addWidget(cards);
  // Must be set before showResults(), which returns at once without it. That call also brings back
  // results the state already holds when the view is remade.
  m_cards = cards;
  showResults();
  return view;
}

// Refreshes the existing controls instead of remaking the form; outside the calculator view the
// list is empty and nothing happens.
void DeviceCalculatorPage::showValues() {
  for (FormControl* control : m_controls) control->showValues(m_state->values());
}

void DeviceCalculatorPage::showResults() {
  // While the spinner, error or note is shown there is nowhere to put cards; the results wait in
  // the state until buildCalculator() asks for them.
  if (!m_cards) return;
  // Direct children only, so the labels inside a card are left to their card. Hiding matters as
  // well as deleteLater(): the old cards still exist when placeCards() runs below, and it skips
  // hidden ones.
  for (QWidget* card : m_cards->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    card->hide();
    card->deleteLater();
  }
  m_shownCards = 0;
  // Each new card needs its own show(): a child added to a parent already visible stays hidden,
  // and placeCards() would leave it out.
  for (const CalculationResult& result : m_state->results()) {
    if (!result.showResult) continue;
    (new ResultCard(result, m_tables.labels, m_cards))->show();
    ++m_shownCards;
  }
  placeCards();
}

// Two cards share the row; one, three or more wrap in centred rows, each card 200 px to 30 % of the width.
void DeviceCalculatorPage::placeCards() {
  if (!m_cards) return;
  QList<QWidget*> cards;
  for (QWidget* card : m_cards->findChildren<QWidget*>(QStringLiteral("resultCard"), Qt::FindDirectChildrenOnly)) {
    if (!card->isHidden()) cards.append(card);
  }
  const int available = std::max(kCardMinWidth, m_cards->width());
  if (cards.isEmpty()) {
    // The band is kept even without results, so the first short card does not shift the form
    // above.
    m_cards->setFixedHeight(snackBarBand());
    return;
  }
  int height = 0;
  if (cards.size() == 2) {
    // With 800 available each card is (800 - 16) / 2 = 392 wide and the second starts at 408. Both
    // get the height of the taller one.
    const int w = (available - kCardGap) / 2;
    height = std::max(cardHeight(cards[0], w), cardHeight(cards[1], w));
    cards[0]->setGeometry(0, 0, w, height);
    cards[1]->setGeometry(w + kCardGap, 0, w, height);
  } else {
    // The share is taken from the whole window, not the card area: a 900 wide window gives 270, a
    // 500 wide one 150, raised to 200.
    const int w = std::max(kCardMinWidth, std::min(available, static_cast<int>(window()->width() * 0.3)));
    // A row of n cards has only n - 1 gaps, so one gap is added to the width before dividing. With
    // 868 available and cards of 270 this is 884 / 286 = 3 per row.
    const int perRow = std::max(1, (available + kCardGap) / (w + kCardGap));
    int y = 0;
    for (int start = 0; start < cards.size(); start += perRow) {
      const int count = std::min<int>(perRow, cards.size() - start);
      const int rowWidth = count * w + (count - 1) * kCardGap;
      // Each row is centred by its own count: with 868 available, three cards of 270 start at 13,
      // and a fourth alone on the next row at 299.
      int x = (available - rowWidth) / 2;
      int rowHeight = 0;
      // The tallest card must be known before any is placed, hence two passes over the row.
      for (int i = start; i < start + count; ++i) rowHeight = std::max(rowHeight, cardHeight(cards[i], w));
      for (int i = start; i < start + count; ++i) {
        cards[i]->setGeometry(x, y, w, rowHeight);
        x += w + kCardGap;
      }
      y += rowHeight + kCardGap;
    }
    // Takes off the gap added after the last row.
    height = y - kCardGap;
  }
  // A new height resizes the holder, and the event filter calls this method again. The card
  // heights depend on widths alone, so the second pass finds the same height and it ends there.
  m_cards->setFixedHeight(std::max(height, snackBarBand()));
}

// The device switch and the caption column follow the page's width: a new width draws the calculator again.
void DeviceCalculatorPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the calculator view has sizes fixed at build time, and m_cards is set only for it. A view
  // built at 600 stays at 601 and is remade at 602; a change of height alone does nothing.
  if (m_cards && std::abs(width() - m_builtWidth) > 1) rebuild();
}

bool DeviceCalculatorPage::eventFilter(QObject* watched, QEvent* event) {
  // The event is not consumed, so the holder still handles its own resize. A holder from a
  // replaced view no longer matches m_cards and is ignored.
  if (watched == m_cards && event->type() == QEvent::Resize) placeCards();
  return QWidget::eventFilter(watched, event);
}
