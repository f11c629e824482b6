#include "ui/config/configuration_page.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/detached_task.h"
#include "core/config/config_form_rules.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/page_header.h"
#include "ui/kit/text_style.h"

static void registerConfigIcons() { Q_INIT_RESOURCE(image_assets); }

namespace config {

namespace {
constexpr int kFieldWidth = 260;
constexpr int kFieldHeight = 32;
constexpr int kCollapsedHeaderHeight = 52;
constexpr int kItemSpacing = 16;
constexpr int kLabelGap = 8;
constexpr double kLabelShare = 0.225;
constexpr int kTooltipMs = 3000;

void paint(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
}

// The two-position toggle of a switch item: 44 × 24, a white thumb sliding over a grey or brand blue track.
class SwitchButton : public QAbstractButton {
 public:
  explicit SwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFixedSize(44, 24);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? kit_palette::brand : kit_palette::outline);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    p.setBrush(Qt::white);
    const double d = height() - 4;
    p.drawEllipse(QRectF(isChecked() ? width() - d - 2 : 2, 2, d, d));
    if (hasFocus()) {
      p.setPen(QPen(kit_palette::brand.lighter(150), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
  }
};

// An item label with a tooltip: the text over a dashed underline exactly as wide as the text; a click shows
// the tooltip below it for 3 s.
class DashedLabel : public QWidget {
 public:
  DashedLabel(QString text, QString tooltip, QWidget* parent)
      : QWidget(parent), m_text(std::move(text)), m_tooltip(std::move(tooltip)) {
    setFont(kitFont(14));
    setCursor(Qt::PointingHandCursor);
    m_painter.color = kit_palette::outline;
  }
  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text) + 2, fm.height() + 4};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFontMetrics fm(font());
    const QString shown = fm.elidedText(m_text, Qt::ElideRight, width());
    const int textWidth = fm.horizontalAdvance(shown);
    const int x = width() - textWidth;  // right-aligned like the plain labels
    p.setPen(kit_palette::text);
    p.drawText(QRect(x, 0, textWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    m_painter.paint(p, QRectF(x, fm.height() + 2, textWidth, 1));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    QToolTip::showText(mapToGlobal(QPoint(0, height() + 4)), m_tooltip, this, QRect(), kTooltipMs);
  }

 private:
  QString m_text;
  QString m_tooltip;
  DashedLinePainter m_painter;
};

// A section header: a single click folds or unfolds (once the double-click time has passed without a second
// click), a double click applies the section.
class SectionHeader : public QWidget {
 public:
  SectionHeader(const QString& title, std::function<void()> onTap, std::function<void()> onDoubleTap, QWidget* parent)
      : QWidget(parent), m_onTap(std::move(onTap)), m_onDoubleTap(std::move(onDoubleTap)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kCollapsedHeaderHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    m_arrow = TextStyle::caption().label(QString(), this);
    m_arrow->setFixedWidth(16);
    QLabel* text = TextStyle::of(16, QFont::Bold).label(title, this, {.wordWrap = true});
    row->addWidget(m_arrow, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    m_tapTimer.setSingleShot(true);
    QObject::connect(&m_tapTimer, &QTimer::timeout, this, [this] { m_onTap(); });
  }
  void setExpanded(bool expanded) { m_arrow->setText(expanded ? QStringLiteral("▼") : QStringLiteral("▶")); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && !m_doubleClicked) m_tapTimer.start(QApplication::doubleClickInterval());
    m_doubleClicked = false;
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    m_tapTimer.stop();
    m_doubleClicked = true;
    m_onDoubleTap();
  }

 private:
  std::function<void()> m_onTap;
  std::function<void()> m_onDoubleTap;
  QLabel* m_arrow;
  QTimer m_tapTimer;
  bool m_doubleClicked = false;
};

// The expanded body of a section: its labels take 22.5 % of its width.
class SectionBody : public QWidget {
 public:
  using QWidget::QWidget;
  QList<QWidget*> labels;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const int w = std::max(60, int(width() * kLabelShare));
    for (QWidget* label : labels) label->setFixedWidth(w);
  }
};

QCoro::Task<void> runRefresh(std::function<QCoro::Task<bool>(bool)> onReload, std::function<void(bool)> onQuery) {
  if (!onReload) co_return;
  // The form is replaced by the loading ring meanwhile: only these copies are used after the wait.
  const bool reloaded = co_await onReload(true);
  if (reloaded && onQuery) onQuery(true);
}
}  // namespace

QColor rangeTextColorValue(RangeTextColor color) {
  return color == RangeTextColor::errorColor ? kit_palette::error : kit_palette::secondaryText;
}

void DashedLinePainter::paint(QPainter& painter, const QRectF& line) const {
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  for (double x = line.left(); x < line.right(); x += dashWidth + dashSpace) {
    painter.drawRect(QRectF(x, line.top(), std::min(dashWidth, line.right() - x), 1));
  }
  painter.restore();
}

struct ConfigurationPage::SectionView {
  QString title;
  SectionHeader* header = nullptr;
  QWidget* body = nullptr;
  QFrame* rule = nullptr;
};

ConfigurationPage::ConfigurationPage(Options options, LanguageProvider* language, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_language(language) {
  registerConfigIcons();
  if (!m_options.sections) m_options.sections = std::make_shared<const QList<ConfigSection>>();
  // Palettes only: a style sheet would cost a polish of every one of the form's many controls.
  paint(this, QPalette::Window, Qt::white);
  setAutoFillBackground(true);
  initializeState();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildTopBar());
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* list = new QWidget(scroll);
  list->setObjectName(QStringLiteral("sectionList"));
  QPalette white = list->palette();
  white.setColor(QPalette::Window, Qt::white);
  list->setPalette(white);
  list->setAutoFillBackground(true);
  scroll->viewport()->setPalette(white);
  auto* sections = new QVBoxLayout(list);
  sections->setContentsMargins(16, 0, 16, 16);
  sections->setSpacing(0);
  for (int i = 0; i < m_options.sections->size(); ++i) sections->addWidget(buildConfigSection(i));
  sections->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  applySectionLooks();
}

ConfigurationPage::~ConfigurationPage() { qDeleteAll(m_sectionViews); }

QString ConfigurationPage::tr_(const QString& key) const { return translateOrKey(m_language, key); }

void ConfigurationPage::initializeState() {
  for (const ConfigSection& section : *m_options.sections) {
    m_expandedSections.insert(section.title, true);
    for (const ConfigItem& item : section.items) {
      switch (item.type) {
        case ConfigItemType::toggleSwitch:
          m_switchValues.insert(item.id, !item.unread && item.value == QLatin1String("true"));
          break;
        case ConfigItemType::radio:
        case ConfigItemType::dropdown: {
          const QString choice = item.unread ? QString() : ConfigFormRules::initialChoice(item);
          m_choiceValues.insert(item.id, choice);
          if (choice.isEmpty() && !item.options.isEmpty()) m_withoutValue.insert(item.id);
          break;
        }
        case ConfigItemType::input:
        case ConfigItemType::unitInput: m_inputControllers.insert(item.id, InputViewController{}); break;
        case ConfigItemType::checkbox:
          m_checkboxValues.insert(item.id, item.unread ? QStringList() : ConfigFormRules::initialTicks(item));
          break;
      }
      if (item.unread) m_withoutValue.insert(item.id);
    }
  }
}

QWidget* ConfigurationPage::buildTopBar() {
  PageHeader::Options heading;
  heading.title = tr_(m_options.title);
  heading.titleStyle = TextStyle::of(20, QFont::Bold);
  heading.height = 64;
  heading.margins = QMargins(24, 12, 24, 12);
  heading.elideTitle = true;
  auto* bar = new PageHeader(heading, this);
  bar->setObjectName(QStringLiteral("topBar"));
  if (m_options.isConfigFileMode) return bar;
  QLabel* time = TextStyle::of(13, QFont::Normal, kit_palette::secondaryText)
                     .label(tr_(QStringLiteral("gui_update")) + QStringLiteral(": ") + m_options.updateTime, bar);
  time->setObjectName(QStringLiteral("updateTime"));
  bar->addAction(time);
  CommonButton::Options refresh = CommonButton::toolbar(tr_(QStringLiteral("gui_refresh")));
  refresh.icon = QIcon(QStringLiteral(":/assets/icon_refresh@2x.png"));
  refresh.onPressed = [this] { detachTask(this, "runRefresh", runRefresh(m_options.onReload, m_options.onQuery)); };
  auto* refreshButton = new CommonButton(refresh, bar);
  refreshButton->setObjectName(QStringLiteral("refreshButton"));
  bar->addAction(refreshButton);
  auto* divider = new QFrame(bar);
  divider->setFixedSize(1, 20);
  paint(divider, QPalette::Window, kit_palette::border);
  divider->setAutoFillBackground(true);
  bar->addAction(divider);
  CommonButton::Options apply = CommonButton::primary(tr_(QStringLiteral("gui_apply")));
  apply.icon = QIcon(QStringLiteral(":/assets/icon_apply@2x.png"));
  apply.onPressed = [this] {
    if (m_options.onApply) m_options.onApply(collectAllValues());
  };
  auto* applyButton = new CommonButton(apply, bar);
  applyButton->setObjectName(QStringLiteral("applyButton"));
  bar->addAction(applyButton);
  return bar;
}

QWidget* ConfigurationPage::buildConfigSection(int index) {
  const ConfigSection& section = m_options.sections->at(index);
  auto* box = new QWidget(this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* view = new SectionView;
  view->title = section.title;
  const QString title = section.title;
  view->header = new SectionHeader(
      section.title, [this, title] { toggleSection(title); },
      [this, index] {
        if (m_options.onApplySection) m_options.onApplySection(sectionValues(index));
      },
      box);
  view->header->setObjectName(QStringLiteral("sectionHeader%1").arg(index));
  column->addWidget(view->header);

  auto* body = new SectionBody(box);
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(16, 0, 16, 16);
  bodyColumn->setSpacing(12);
  if (!section.description.isEmpty()) {
    OverflowText::Options description;
    description.text = section.description;
    description.style = TextStyle::of(13, QFont::Normal, kit_palette::secondaryText);
    description.maxLines = 2;
    description.tooltipMaxWidth = 300;
    auto* text = new OverflowText(description, body);
    text->setMinimumHeight(text->heightForWidth(kFieldWidth * 2));
    bodyColumn->addWidget(text);
  }
  auto* columns = new QHBoxLayout;
  columns->setSpacing(0);
  auto* items = new QVBoxLayout;
  items->setSpacing(kItemSpacing);
  for (const ConfigItem& item : section.items) {
    auto* row = new QHBoxLayout;
    row->setSpacing(kLabelGap);
    QWidget* label = buildTitleWithTooltip(item, body);
    body->labels << label;
    row->addWidget(label, 0, Qt::AlignTop);
    row->addWidget(buildConfigItem(item, body), 1, Qt::AlignLeft | Qt::AlignTop);
    items->addLayout(row);
  }
  columns->addStretch(30);
  columns->addLayout(items, 60);
  columns->addStretch(10);
  bodyColumn->addLayout(columns);
  column->addWidget(body);
  view->body = body;

  view->rule = new QFrame(box);
  view->rule->setFixedHeight(1);
  paint(view->rule, QPalette::Window, kit_palette::border);
  view->rule->setAutoFillBackground(true);
  column->addWidget(view->rule);
  m_sectionViews << view;
  return box;
}

QWidget* ConfigurationPage::buildTitleWithTooltip(const ConfigItem& item, QWidget* parent) {
  if (!item.tooltip.isEmpty()) return new DashedLabel(item.label, item.tooltip, parent);
  QLabel* label = TextStyle::body().label(item.label, parent, {.alignment = Qt::AlignRight | Qt::AlignVCenter});
  label->setMinimumHeight(kFieldHeight);
  return label;
}

QWidget* ConfigurationPage::buildConfigItem(const ConfigItem& item, QWidget* parent) {
  switch (item.type) {
    case ConfigItemType::toggleSwitch: return buildSwitchItem(item, parent);
    case ConfigItemType::radio: return buildRadioGroupItem(item, parent);
    case ConfigItemType::dropdown: return buildDropdownItem(item, parent);
    case ConfigItemType::input: return buildInputItem(item, parent, false);
    case ConfigItemType::unitInput: return buildInputItem(item, parent, true);
    case ConfigItemType::checkbox: return buildCheckboxItem(item, parent);
  }
  return new QWidget(parent);
}

QWidget* ConfigurationPage::buildSwitchItem(const ConfigItem& item, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setMinimumHeight(kFieldHeight);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  auto* button = new SwitchButton(box);
  button->setObjectName(item.id);
  button->setChecked(m_switchValues.value(item.id, false));
  const QString id = item.id;
  QLabel* hint = withoutValueHint(item, box);
  connect(button, &QAbstractButton::toggled, this, [this, id, hint](bool on) {
    m_switchValues.insert(id, on);
    valueEntered(id, hint);
    notifyValueChanged();
  });
  row->addWidget(button, 0, Qt::AlignVCenter);
  if (hint) row->addWidget(hint, 0, Qt::AlignVCenter);
  row->addStretch(1);
  return box;
}

QWidget* ConfigurationPage::buildRadioGroupItem(const ConfigItem& item, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(item.id);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 6, 0, 0);
  column->setSpacing(8);
  auto* group = new QButtonGroup(box);
  const QString id = item.id;
  QLabel* hint = withoutValueHint(item, box);
  for (const QString& option : item.options) {
    auto* radio = new QRadioButton(option, box);
    radio->setFont(kitFont(14));
    radio->setChecked(option == m_choiceValues.value(id));
    group->addButton(radio);
    connect(radio, &QRadioButton::toggled, this, [this, id, option, hint](bool on) {
      if (!on) return;
      m_choiceValues.insert(id, option);
      valueEntered(id, hint);
      notifyValueChanged();
    });
    column->addWidget(radio);
  }
  if (hint) column->addWidget(hint);
  column->addWidget(TextStyle::caption().label(item.rangeHint, box));
  return box;
}

QWidget* ConfigurationPage::buildDropdownItem(const ConfigItem& item, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(item.id);
  combo->setFixedSize(kFieldWidth, kFieldHeight);
  combo->setFont(kitFont(14));
  combo->view()->setTextElideMode(Qt::ElideRight);
  for (const QString& option : item.options) {
    combo->addItem(option);
    combo->setItemData(combo->count() - 1, option, Qt::ToolTipRole);
  }
  if (m_withoutValue.contains(item.id)) combo->setPlaceholderText(withoutValueText(item));
  combo->setCurrentIndex(item.options.indexOf(m_choiceValues.value(item.id)));
  const QString id = item.id;
  connect(combo, &QComboBox::currentIndexChanged, this, [this, id, combo](int index) {
    if (index < 0) return;
    m_choiceValues.insert(id, combo->itemText(index));
    valueEntered(id, nullptr);
    notifyValueChanged();
  });
  return combo;
}

QWidget* ConfigurationPage::buildCheckboxItem(const ConfigItem& item, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(item.id);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 6, 0, 0);
  column->setSpacing(8);
  const QString id = item.id;
  QLabel* hint = withoutValueHint(item, box);
  for (const QString& option : item.options) {
    auto* check = new QCheckBox(option, box);
    check->setFont(kitFont(14));
    check->setChecked(m_checkboxValues.value(id).contains(option));
    connect(check, &QCheckBox::toggled, this, [this, id, option, hint](bool on) {
      QStringList& ticks = m_checkboxValues[id];
      if (on && !ticks.contains(option)) ticks << option;
      if (!on) ticks.removeAll(option);
      valueEntered(id, hint);
      notifyValueChanged();
    });
    column->addWidget(check);
  }
  if (hint) column->addWidget(hint);
  return box;
}

QWidget* ConfigurationPage::buildInputItem(const ConfigItem& item, QWidget* parent, bool withUnit) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* field = new QLineEdit(item.unread ? QString() : item.value, box);
  field->setObjectName(item.id);
  if (item.unread) field->setPlaceholderText(tr_(QStringLiteral("gui_notRead")));
  field->setFont(kitFont(14));
  if (ConfigFormRules::isNumericRange(item.rangeHint)) {
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]*")), field));
  }
  if (const std::optional<int> limit = ConfigFormRules::maxLength(item.rangeHint)) field->setMaxLength(*limit);
  field->setInputMethodHints(ConfigFormRules::isNumericInput(item.rangeHint) ? Qt::ImhFormattedNumbersOnly
                                                                             : Qt::ImhNone);
  if (withUnit) {
    auto* frame = new QFrame(box);
    frame->setObjectName(QStringLiteral("unitFrame"));
    frame->setFixedSize(kFieldWidth, kFieldHeight);
    frame->setFrameShape(QFrame::StyledPanel);
    paint(frame, QPalette::Window, Qt::white);
    frame->setAutoFillBackground(true);
    auto* inside = new QHBoxLayout(frame);
    inside->setContentsMargins(1, 1, 1, 1);
    inside->setSpacing(0);
    field->setFrame(false);
    field->setTextMargins(6, 0, 6, 0);
    inside->addWidget(field, 1);
    QLabel* unit =
        TextStyle::of(13, QFont::Normal, kit_palette::unitText).label(item.unit, frame, {.alignment = Qt::AlignCenter});
    unit->setContentsMargins(10, 0, 10, 0);
    paint(unit, QPalette::Window, kit_palette::fill);
    unit->setAutoFillBackground(true);
    inside->addWidget(unit);
    row->addWidget(frame);
  } else {
    field->setFixedSize(kFieldWidth, kFieldHeight);
    field->setTextMargins(4, 0, 4, 0);
    row->addWidget(field);
  }
  QLabel* hint = TextStyle::caption(rangeTextColorValue(RangeTextColor::defaultColor)).label(item.rangeHint, box);
  hint->setVisible(withUnit || item.rangeHint != QLatin1String("~"));
  m_hintLabels.insert(item.id, hint);
  row->addWidget(hint);
  row->addStretch(1);
  m_inputControllers[item.id].controller = field;
  const QString id = item.id;
  connect(field, &QLineEdit::textEdited, this, [this, id](const QString& text) { textEdited(id, text); });
  return box;
}

void ConfigurationPage::textEdited(const QString& itemId, const QString& text) {
  m_withoutValue.remove(itemId);
  validateInput(itemId, text);
  notifyValueChanged();
}

void ConfigurationPage::validateInput(const QString& itemId, const QString& text) {
  if (text.isEmpty()) return;
  const ConfigItem* item = findItem(itemId);
  if (!item) return;
  switch (ConfigFormRules::validate(text, item->rangeHint)) {
    case ConfigFormRules::RangeVerdict::notChecked: return;
    case ConfigFormRules::RangeVerdict::accepted:
      m_inputControllers[itemId].rangeTextColor = RangeTextColor::defaultColor;
      updateHintColor(itemId);
      return;
    case ConfigFormRules::RangeVerdict::notANumber: scheduleCorrection(itemId, text, false); return;
    case ConfigFormRules::RangeVerdict::outOfRange: scheduleCorrection(itemId, text, true); return;
  }
}

// One single-shot per rejected text; it acts only while the field still holds that text, and never once the
// form is gone (the timer belongs to it).
void ConfigurationPage::scheduleCorrection(const QString& itemId, const QString& tested, bool emptyField) {
  QTimer::singleShot(kCorrectionDelayMs, this, [this, itemId, tested, emptyField] {
    InputViewController& input = m_inputControllers[itemId];
    if (!input.controller || input.controller->text() != tested) return;
    if (emptyField) {
      input.controller->setText(QString());
      input.rangeTextColor = RangeTextColor::errorColor;
      updateHintColor(itemId);
    } else {
      // Back to what the item held: a value not read stays without one.
      const ConfigItem* item = findItem(itemId);
      if (item && item->unread) m_withoutValue.insert(itemId);
      input.controller->setText(item && !item->unread ? item->value : QString());
    }
    notifyValueChanged();
  });
}

void ConfigurationPage::updateHintColor(const QString& itemId) {
  QWidget* hint = m_hintLabels.value(itemId);
  if (!hint) return;
  QPalette palette = hint->palette();
  palette.setColor(QPalette::WindowText, rangeTextColorValue(m_inputControllers.value(itemId).rangeTextColor));
  hint->setPalette(palette);
  hint->update();
}

RangeTextColor ConfigurationPage::rangeTextColor(const QString& itemId) const {
  return m_inputControllers.value(itemId).rangeTextColor;
}

QLineEdit* ConfigurationPage::inputField(const QString& itemId) const {
  return m_inputControllers.value(itemId).controller;
}

void ConfigurationPage::toggleSection(const QString& title) {
  m_expandedSections.insert(title, !m_expandedSections.value(title, true));
  applySectionLooks();
}

void ConfigurationPage::applySectionLooks() {
  for (SectionView* view : m_sectionViews) {
    const bool expanded = m_expandedSections.value(view->title, true);
    view->header->setExpanded(expanded);
    view->body->setVisible(expanded);
  }
}

const ConfigItem* ConfigurationPage::findItem(const QString& itemId) const {
  for (const ConfigSection& section : *m_options.sections) {
    for (const ConfigItem& item : section.items) {
      if (item.id == itemId) return &item;
    }
  }
  return nullptr;
}

Json ConfigurationPage::valueOf(const ConfigItem& item) const {
  if (m_withoutValue.contains(item.id)) return nullptr;
  switch (item.type) {
    case ConfigItemType::toggleSwitch: return m_switchValues.value(item.id, false);
    case ConfigItemType::radio:
    case ConfigItemType::dropdown: return m_choiceValues.value(item.id).toStdString();
    case ConfigItemType::input:
    case ConfigItemType::unitInput: {
      const QLineEdit* field = m_inputControllers.value(item.id).controller;
      return (field ? field->text() : item.value).toStdString();
    }
    case ConfigItemType::checkbox: {
      Json ticks = Json::array();
      for (const QString& option : m_checkboxValues.value(item.id)) ticks.push_back(option.toStdString());
      return ticks;
    }
  }
  return nullptr;
}

Json ConfigurationPage::collectAllValues() const {
  Json values = Json::object();
  for (const ConfigSection& section : *m_options.sections) {
    for (const ConfigItem& item : section.items) values[item.id.toStdString()] = valueOf(item);
  }
  return values;
}

Json ConfigurationPage::sectionValues(int sectionIndex) const {
  Json values = Json::object();
  if (sectionIndex < 0 || sectionIndex >= m_options.sections->size()) return values;
  for (const ConfigItem& item : m_options.sections->at(sectionIndex).items) {
    values[item.id.toStdString()] = valueOf(item);
  }
  return values;
}

QString ConfigurationPage::withoutValueText(const ConfigItem& item) const {
  if (item.unread) return tr_(QStringLiteral("gui_notRead"));
  return translateOrKey(m_language, QStringLiteral("gui_noMatchingChoice"), {item.value});
}

QLabel* ConfigurationPage::withoutValueHint(const ConfigItem& item, QWidget* parent) const {
  if (!m_withoutValue.contains(item.id)) return nullptr;
  QLabel* hint =
      TextStyle::caption(rangeTextColorValue(RangeTextColor::errorColor)).label(withoutValueText(item), parent);
  hint->setObjectName(QStringLiteral("withoutValueHint"));
  return hint;
}

void ConfigurationPage::valueEntered(const QString& itemId, QLabel* hint) {
  m_withoutValue.remove(itemId);
  if (hint) hint->hide();
}

void ConfigurationPage::notifyValueChanged() {
  if (m_options.onValueChanged) m_options.onValueChanged(collectAllValues());
}

}  // namespace config
