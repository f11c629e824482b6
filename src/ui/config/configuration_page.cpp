#include "ui/config/configuration_page.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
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
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/api/language_provider.h"
#include "core/app/detached_task.h"
#include "core/config/config_form_rules.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/page_header.h"
#include "ui/kit/switch_button.h"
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
constexpr int kListMargin = 16;
constexpr int kBodyMargin = 16;
constexpr int kDescriptionSpacing = 12;
constexpr int kChoiceSpacing = 8;
constexpr int kChoiceTopMargin = 6;
// The sections made with the form: enough to fill a tall screen before the first paint.
constexpr int kFirstBuiltHeight = 2000;
// A width to estimate the first gaps with until the list has its own.
constexpr int kNominalSectionWidth = 1000;
// Building time per event-loop turn once the form is painted: short enough for scrolling to stay smooth.
constexpr int kSliceMs = 8;
// Sections per group: a change in a section lays out its group and the list of groups, never every section.
constexpr int kGroupSize = 25;

void paint(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
}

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
    m_title = TextStyle::of(16, QFont::Bold).label(title, this, {.wordWrap = true});
    row->addWidget(m_arrow, 0, Qt::AlignTop);
    row->addWidget(m_title, 1);
    m_tapTimer.setSingleShot(true);
    QObject::connect(&m_tapTimer, &QTimer::timeout, this, [this] { m_onTap(); });
  }
  void setExpanded(bool expanded) { m_arrow->setText(expanded ? QStringLiteral("▼") : QStringLiteral("▶")); }
  void setTitle(const QString& title) { m_title->setText(title); }
  const QFont& titleFont() const { return m_title->font(); }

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
  QLabel* m_title;
  QTimer m_tapTimer;
  bool m_doubleClicked = false;
};

// A section's column keeps its heights for every width asked since its last change. The list asks each section
// at several widths (its own preferred width, its group's, the one it is placed at), and a column that kept only
// the last width would lay out its wrapped title again at each of them, for every section of a group whenever
// one of them is made.
class SectionColumn : public QVBoxLayout {
 public:
  using QVBoxLayout::QVBoxLayout;
  int heightForWidth(int width) const override { return heights(width).height; }
  int minimumHeightForWidth(int width) const override { return heights(width).minimum; }
  void invalidate() override {
    m_heights.clear();
    QVBoxLayout::invalidate();
  }

 private:
  struct Heights {
    int height;
    int minimum;
  };
  Heights heights(int width) const {
    const auto known = m_heights.constFind(width);
    if (known != m_heights.cend()) return *known;
    // The base class answers both for the width it computed last; its minimum asks for the height again.
    Heights computed{QVBoxLayout::heightForWidth(width), 0};
    m_heights.insert(width, computed);
    computed.minimum = QVBoxLayout::minimumHeightForWidth(width);
    m_heights.insert(width, computed);
    return computed;
  }

  mutable QHash<int, Heights> m_heights;
};

// A drop-down whose list is made when it first opens. Setting a combo box's font or asking for its view makes
// its pop-up list (a window with a list view and its scroll bars) at once, so the form's drop-downs take their
// font from the section's body and cut long texts at their end only once the list is opened.
class FormComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  void showPopup() override {
    view()->setTextElideMode(Qt::ElideRight);
    QComboBox::showPopup();
  }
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

// A text on one line in characters every face of the kit draws at the same height: its controls have the
// height measured once for all such texts.
bool isPlainLine(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
  }
  return true;
}

OverflowText::Options descriptionOptions(const QString& text) {
  OverflowText::Options description;
  description.text = text;
  description.style = TextStyle::of(13, QFont::Normal, kit_palette::secondaryText);
  description.maxLines = 2;
  description.tooltipMaxWidth = 300;
  return description;
}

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
  // The height the section will take: its gap in its group until the section is made.
  int height = 0;
  QWidget* box = nullptr;
  SectionHeader* header = nullptr;
  QWidget* body = nullptr;
  QFrame* rule = nullptr;
};

// A run of sections one under the other at the group's width, each as high as it is for that width (as a column
// layout without spacing would place them); a section not made yet is a gap of the height it will take. The
// height for a width is kept until a section changes, so laying out the list asks only the groups that changed.
class ConfigurationPage::SectionGroup : public QWidget {
 public:
  SectionGroup(QList<int> gaps, QWidget* parent)
      : QWidget(parent), m_boxes(gaps.size(), nullptr), m_gaps(std::move(gaps)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  void setGap(int slot, int height) { m_gaps[slot] = height; }
  void setSection(int slot, QWidget* box) { m_boxes[slot] = box; }
  // After gaps or sections changed: the list lays the group out again, and the group its sections.
  void sectionsChanged() {
    m_heights.clear();
    updateGeometry();
    placeSections();
  }
  // The slots not made yet that reach into [top, bottom] of the group.
  QList<int> gapsWithin(int top, int bottom) const {
    QList<int> gaps;
    int y = 0;
    for (int i = 0; i < m_gaps.size() && y <= bottom; ++i) {
      const int height = slotHeight(i, width());
      if (!m_boxes[i] && y + height > top) gaps << i;
      y += height;
    }
    return gaps;
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const auto known = m_heights.constFind(width);
    if (known != m_heights.cend()) return *known;
    int height = 0;
    for (int i = 0; i < m_gaps.size(); ++i) height += slotHeight(i, width);
    m_heights.insert(width, height);
    return height;
  }
  QSize sizeHint() const override {
    int width = 0;
    for (const QWidget* box : m_boxes) {
      if (box) width = std::max(width, box->sizeHint().width());
    }
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override {
    QSize size(0, 0);
    for (int i = 0; i < m_gaps.size(); ++i) {
      const QSize least =
          m_boxes[i] ? m_boxes[i]->minimumSizeHint().expandedTo(m_boxes[i]->minimumSize()) : QSize(0, m_gaps[i]);
      size = QSize(std::max(size.width(), least.width()), size.height() + least.height());
    }
    return size;
  }

 protected:
  bool event(QEvent* event) override {
    // A section's layout changed (a fold, a note hidden): it asks its parent, which has no layout, this way.
    if (event->type() == QEvent::LayoutRequest) {
      sectionsChanged();
      return true;
    }
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent*) override { placeSections(); }

 private:
  int slotHeight(int slot, int width) const {
    const QWidget* box = m_boxes[slot];
    if (!box) return m_gaps[slot];
    const int height = box->heightForWidth(width);
    return height >= 0 ? height : box->sizeHint().height();
  }
  void placeSections() {
    int y = 0;
    for (int i = 0; i < m_gaps.size(); ++i) {
      const int height = slotHeight(i, width());
      if (m_boxes[i]) m_boxes[i]->setGeometry(0, y, width(), height);
      y += height;
    }
  }

  QList<QWidget*> m_boxes;
  QList<int> m_gaps;
  mutable QHash<int, int> m_heights;
};

// The heights the form's parts will take, measured on spare controls with the fonts of the real ones, so that
// the gap of a section not made yet is as high as the section: the list's scroll range never jumps when it is
// made. Texts that may draw taller than plain ASCII (other scripts, line breaks) are measured one by one.
class ConfigurationPage::SectionHeights {
 public:
  explicit SectionHeights(const ConfigurationPage& page)
      : m_page(page),
        m_header(QString(), {}, {}, nullptr),
        m_titleMetrics(m_header.titleFont()),
        m_descriptionFont(descriptionOptions(QString()).style.font),
        m_descriptionMetrics(m_descriptionFont),
        m_dashedLabel(QFontMetrics(kitFont(14)).height() + 4) {}

  int section(const ConfigSection& section, int width, bool expanded) {
    return header(section.title, width) + (expanded ? body(section) : 0) + 1;
  }

 private:
  int header(const QString& title, int width) {
    // The title's width: the header's margins, the arrow and the gap beside it taken off.
    if (isPlainLine(title) && titleAdvance(title) < width - 16 - 16 - 16 - 8 - 2) {
      auto it = m_oneLineHeaders.constFind(width);
      if (it != m_oneLineHeaders.cend()) return *it;
      return *m_oneLineHeaders.insert(width, headerFor(QStringLiteral("x"), width));
    }
    return headerFor(title, width);
  }
  // Kept per title: the gaps are estimated again whenever the list's width changes.
  qreal titleAdvance(const QString& title) {
    const auto known = m_titleAdvances.constFind(title);
    if (known != m_titleAdvances.cend()) return *known;
    return *m_titleAdvances.insert(title, m_titleMetrics.horizontalAdvance(title));
  }
  int headerFor(const QString& title, int width) {
    m_header.setTitle(title);
    return std::max(m_header.minimumHeight(), m_header.heightForWidth(width));
  }

  int body(const ConfigSection& section) {
    int height = kBodyMargin;
    if (!section.description.isEmpty()) height += description(section.description);
    if (!section.items.isEmpty()) {
      if (!section.description.isEmpty()) height += kDescriptionSpacing;
      for (const ConfigItem& item : section.items) height += std::max(label(item), control(item));
      height += kItemSpacing * int(section.items.size() - 1);
    }
    return height;
  }

  // A description keeps the height it has at 520 px or on one line, whatever the section's width (its column
  // does not ask it for a height per width).
  int description(const QString& text) {
    const auto known = m_descriptions.constFind(text);
    if (known != m_descriptions.cend()) return *known;
    const double advance = m_descriptionMetrics.horizontalAdvance(text);
    int height = 0;
    if (isPlainLine(text) && advance < kFieldWidth * 2 - 1) {
      height = linesHeight(1);
    } else {
      for (const int width : {kFieldWidth * 2, int(std::ceil(advance)) + 1}) {
        const auto lines = OverflowText::layoutText(text, m_descriptionFont, 2, width).lines.size();
        height = std::max(height, linesHeight(std::clamp(int(lines), 1, 2)));
      }
    }
    return *m_descriptions.insert(text, height);
  }
  int linesHeight(int lines) const { return int(std::ceil(lines * m_descriptionMetrics.lineSpacing())); }

  int label(const ConfigItem& item) {
    if (!item.tooltip.isEmpty()) return m_dashedLabel;
    return std::max(kFieldHeight, measured(m_labels, item.label, bodyLabel));
  }

  int control(const ConfigItem& item) {
    const bool hint = !m_page.m_form->hasValue(item.id);
    const int hintHeight = hint ? measured(m_captions, m_page.withoutValueText(item), caption) : 0;
    switch (item.type) {
      case ConfigItemType::toggleSwitch: return std::max({kFieldHeight, 24, hintHeight});
      case ConfigItemType::dropdown: return kFieldHeight;
      case ConfigItemType::input:
      case ConfigItemType::unitInput: {
        const bool shown = item.type == ConfigItemType::unitInput || item.rangeHint != QLatin1String("~");
        return std::max(kFieldHeight, shown ? measured(m_captions, item.rangeHint, caption) : 0);
      }
      case ConfigItemType::radio:
      case ConfigItemType::checkbox: {
        const bool isRadio = item.type == ConfigItemType::radio;
        int height = kChoiceTopMargin;
        int rows = 0;
        for (const QString& option : item.options) {
          height += isRadio ? measured(m_radios, option, radio) : measured(m_checks, option, checkBox);
          ++rows;
        }
        if (hint) {
          height += hintHeight;
          ++rows;
        }
        if (isRadio) {
          height += measured(m_captions, item.rangeHint, caption);
          ++rows;
        }
        return height + kChoiceSpacing * std::max(0, rows - 1);
      }
    }
    return 0;
  }

  // A fresh control per text measured: a label that held another text can keep that text's height.
  template <typename Make>
  static int measured(QHash<QString, int>& cache, const QString& text, Make make) {
    const QString key = isPlainLine(text) ? QStringLiteral("x") : text;
    auto it = cache.constFind(key);
    if (it != cache.cend()) return *it;
    const std::unique_ptr<QWidget> probe(make(key));
    return *cache.insert(key, probe->sizeHint().height());
  }
  static QWidget* caption(const QString& text) { return TextStyle::caption().label(text); }
  static QWidget* bodyLabel(const QString& text) { return TextStyle::body().label(text); }
  static QWidget* radio(const QString& text) {
    auto* button = new QRadioButton(text);
    button->setFont(kitFont(14));
    return button;
  }
  static QWidget* checkBox(const QString& text) {
    auto* box = new QCheckBox(text);
    box->setFont(kitFont(14));
    return box;
  }

  const ConfigurationPage& m_page;
  SectionHeader m_header;
  QFontMetricsF m_titleMetrics;
  QFont m_descriptionFont;
  QFontMetricsF m_descriptionMetrics;
  int m_dashedLabel;
  QHash<int, int> m_oneLineHeaders;
  QHash<QString, int> m_descriptions;
  QHash<QString, qreal> m_titleAdvances;
  QHash<QString, int> m_labels;
  QHash<QString, int> m_captions;
  QHash<QString, int> m_radios;
  QHash<QString, int> m_checks;
};

ConfigurationPage::ConfigurationPage(Options options, LanguageProvider* language, QWidget* parent)
    : QWidget(parent),
      m_options(std::move(options)),
      m_language(language),
      m_form(new ConfigForm(m_options.sections, this)) {
  registerConfigIcons();
  m_options.sections = m_form->sections();
  // Palettes only: a style sheet would cost a polish of every one of the form's many controls.
  paint(this, QPalette::Window, kit_palette::surface);
  setAutoFillBackground(true);
  for (const ConfigSection& section : *m_options.sections) m_expandedSections.insert(section.title, true);
  connect(m_form, &ConfigForm::valuesChanged, this, [this] {
    if (m_options.onValueChanged) m_options.onValueChanged(m_form->values());
  });
  connect(m_form, &ConfigForm::textCorrected, this, &ConfigurationPage::showCorrectedText);
  connect(m_form, &ConfigForm::rangeTextColorChanged, this, &ConfigurationPage::updateHintColor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildTopBar());
  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_list = new QWidget(m_scroll);
  m_list->setObjectName(QStringLiteral("sectionList"));
  QPalette white = m_list->palette();
  white.setColor(QPalette::Window, kit_palette::surface);
  m_list->setPalette(white);
  m_list->setAutoFillBackground(true);
  m_scroll->viewport()->setPalette(white);
  m_listLayout = new QVBoxLayout(m_list);
  m_listLayout->setContentsMargins(kListMargin, 0, kListMargin, kListMargin);
  m_listLayout->setSpacing(0);
  m_heights = std::make_unique<SectionHeights>(*this);
  QList<int> gaps;
  for (int i = 0; i < m_options.sections->size(); ++i) {
    auto* view = new SectionView;
    view->title = m_options.sections->at(i).title;
    m_sectionViews << view;
    view->height = placeholderHeight(i);
    gaps << view->height;
    if (gaps.size() == kGroupSize || i + 1 == m_options.sections->size()) {
      m_groups << new SectionGroup(gaps, m_list);
      m_listLayout->addWidget(m_groups.last());
      gaps.clear();
    }
  }
  m_listLayout->addStretch(1);
  for (int i = 0, firstHeight = 0; i < m_sectionViews.size() && firstHeight < kFirstBuiltHeight; ++i) {
    firstHeight += m_sectionViews[i]->height;
    buildSection(i);
  }
  m_scroll->setWidget(m_list);
  column->addWidget(m_scroll, 1);
  m_list->installEventFilter(this);
  connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildSectionsNearView(); });
  m_sliceTimer.setSingleShot(true);
  connect(&m_sliceTimer, &QTimer::timeout, this, [this] { buildNextSlice(); });
}

ConfigurationPage::~ConfigurationPage() {
  // The views only point at the sections' widgets, which their groups own.
  qDeleteAll(m_sectionViews);
}

bool ConfigurationPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_list && event->type() == QEvent::Resize) {
    const auto* resize = static_cast<QResizeEvent*>(event);
    if (resize->oldSize().width() != resize->size().width()) updatePlaceholders();
    buildSectionsNearView();
  } else if (watched == m_list && event->type() == QEvent::Paint && !m_painted) {
    // The rest is made after the first paint, a slice per event-loop turn.
    m_painted = true;
    if (m_builtCount < m_sectionViews.size()) m_sliceTimer.start(0);
  }
  return QWidget::eventFilter(watched, event);
}

int ConfigurationPage::sectionWidth() const {
  if (!m_list->testAttribute(Qt::WA_Resized)) return kNominalSectionWidth;
  return m_list->width() - 2 * kListMargin;
}

int ConfigurationPage::placeholderHeight(int index) const {
  const ConfigSection& section = m_options.sections->at(index);
  return m_heights->section(section, sectionWidth(), m_expandedSections.value(section.title, true));
}

void ConfigurationPage::updatePlaceholders() {
  for (int g = 0; g < m_groups.size(); ++g) {
    bool changed = false;
    const int first = g * kGroupSize;
    const int end = std::min<int>(first + kGroupSize, m_sectionViews.size());
    for (int i = first; i < end; ++i) {
      SectionView* view = m_sectionViews[i];
      if (view->box) continue;
      const int height = placeholderHeight(i);
      if (height == view->height) continue;
      view->height = height;
      m_groups[g]->setGap(i - first, height);
      changed = true;
    }
    if (changed) m_groups[g]->sectionsChanged();
  }
}

void ConfigurationPage::buildSection(int index) {
  SectionView* view = m_sectionViews[index];
  if (view->box) return;
  // Controls made after a later section's are at the end of the keyboard order until it is put right.
  if (index > m_nextToBuild) m_builtOutOfOrder = true;
  SectionGroup* group = m_groups[index / kGroupSize];
  view->box = buildConfigSection(index, group);
  const bool expanded = m_expandedSections.value(view->title, true);
  view->header->setExpanded(expanded);
  view->body->setVisible(expanded);
  group->setSection(index % kGroupSize, view->box);
  group->sectionsChanged();
  view->box->show();
  ++m_builtCount;
  while (m_nextToBuild < m_sectionViews.size() && m_sectionViews[m_nextToBuild]->box) ++m_nextToBuild;
  if (m_builtCount == m_sectionViews.size() && m_builtOutOfOrder) restoreTabOrder();
}

void ConfigurationPage::buildSectionsNearView() {
  if (m_builtCount == m_sectionViews.size() || !m_list->isVisible()) return;
  // Called on the list's resize too, before its layout has followed.
  if (m_listLayout->geometry() != m_list->rect()) m_listLayout->invalidate();
  m_listLayout->activate();
  const int viewHeight = m_scroll->viewport()->height();
  const int top = m_scroll->verticalScrollBar()->value() - viewHeight;
  const int bottom = m_scroll->verticalScrollBar()->value() + 2 * viewHeight;
  QList<int> near;
  for (int g = 0; g < m_groups.size(); ++g) {
    const QRect slot = m_groups[g]->geometry();
    if (slot.top() > bottom) break;
    if (slot.bottom() < top) continue;
    for (int i : m_groups[g]->gapsWithin(top - slot.top(), bottom - slot.top())) near << g * kGroupSize + i;
  }
  for (int i : near) buildSection(i);
  // The new sections are in place before the list is painted again.
  if (!near.isEmpty()) m_listLayout->activate();
}

void ConfigurationPage::buildNextSlice() {
  QElapsedTimer slice;
  slice.start();
  while (m_nextToBuild < m_sectionViews.size() && slice.elapsed() < kSliceMs) buildSection(m_nextToBuild);
  m_listLayout->activate();
  if (m_builtCount < m_sectionViews.size()) m_sliceTimer.start(0);
}

void ConfigurationPage::restoreTabOrder() {
  QWidget* previous = nullptr;
  for (SectionView* view : m_sectionViews) {
    QWidget* box = view->box;
    // The section's own order is right: it was made in one go.
    QList<QWidget*> focusable;
    for (QWidget* next = box->nextInFocusChain(); next != box && box->isAncestorOf(next);
         next = next->nextInFocusChain()) {
      if (next->focusPolicy() != Qt::NoFocus) focusable << next;
    }
    for (QWidget* widget : focusable) {
      if (previous) QWidget::setTabOrder(previous, widget);
      previous = widget;
    }
  }
  m_builtOutOfOrder = false;
}

QString ConfigurationPage::tr_(const QString& key) const { return translateOrKey(m_language, key); }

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
    if (m_options.onApply) m_options.onApply(m_form->values());
  };
  auto* applyButton = new CommonButton(apply, bar);
  applyButton->setObjectName(QStringLiteral("applyButton"));
  bar->addAction(applyButton);
  return bar;
}

QWidget* ConfigurationPage::buildConfigSection(int index, QWidget* parent) {
  const ConfigSection& section = m_options.sections->at(index);
  auto* box = new QWidget(parent);
  auto* column = new SectionColumn(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  SectionView* view = m_sectionViews[index];
  const QString title = section.title;
  view->header = new SectionHeader(
      section.title, [this, title] { toggleSection(title); },
      [this, index] {
        if (m_options.onApplySection) m_options.onApplySection(m_form->sectionValues(index));
      },
      box);
  view->header->setObjectName(QStringLiteral("sectionHeader%1").arg(index));
  column->addWidget(view->header);

  auto* body = new SectionBody(box);
  // The drop-downs' font, which they take from here.
  body->setFont(kitFont(14));
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(kBodyMargin, 0, kBodyMargin, kBodyMargin);
  bodyColumn->setSpacing(kDescriptionSpacing);
  if (!section.description.isEmpty()) {
    auto* text = new OverflowText(descriptionOptions(section.description), body);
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
  button->setChecked(m_form->isOn(item.id));
  const QString id = item.id;
  QLabel* hint = withoutValueHint(item, box);
  connect(button, &QAbstractButton::toggled, this, [this, id, hint](bool on) {
    if (hint) hint->hide();
    m_form->setOn(id, on);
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
  column->setContentsMargins(0, kChoiceTopMargin, 0, 0);
  column->setSpacing(kChoiceSpacing);
  auto* group = new QButtonGroup(box);
  const QString id = item.id;
  QLabel* hint = withoutValueHint(item, box);
  for (const QString& option : item.options) {
    auto* radio = new QRadioButton(option, box);
    radio->setFont(kitFont(14));
    radio->setChecked(option == m_form->text(id));
    group->addButton(radio);
    connect(radio, &QRadioButton::toggled, this, [this, id, option, hint](bool on) {
      if (!on) return;
      if (hint) hint->hide();
      m_form->choose(id, option);
    });
    column->addWidget(radio);
  }
  if (hint) column->addWidget(hint);
  column->addWidget(TextStyle::caption().label(item.rangeHint, box));
  return box;
}

QWidget* ConfigurationPage::buildDropdownItem(const ConfigItem& item, QWidget* parent) {
  auto* combo = new FormComboBox(parent);
  combo->setObjectName(item.id);
  combo->setFixedSize(kFieldWidth, kFieldHeight);
  for (const QString& option : item.options) {
    combo->addItem(option);
    combo->setItemData(combo->count() - 1, option, Qt::ToolTipRole);
  }
  if (!m_form->hasValue(item.id)) combo->setPlaceholderText(withoutValueText(item));
  combo->setCurrentIndex(item.options.indexOf(m_form->text(item.id)));
  const QString id = item.id;
  connect(combo, &QComboBox::currentIndexChanged, this, [this, id, combo](int index) {
    if (index >= 0) m_form->choose(id, combo->itemText(index));
  });
  return combo;
}

QWidget* ConfigurationPage::buildCheckboxItem(const ConfigItem& item, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(item.id);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, kChoiceTopMargin, 0, 0);
  column->setSpacing(kChoiceSpacing);
  const QString id = item.id;
  QLabel* hint = withoutValueHint(item, box);
  for (const QString& option : item.options) {
    auto* check = new QCheckBox(option, box);
    check->setFont(kitFont(14));
    check->setChecked(m_form->ticks(id).contains(option));
    connect(check, &QCheckBox::toggled, this, [this, id, option, hint](bool on) {
      if (hint) hint->hide();
      m_form->setTicked(id, option, on);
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
  auto* field = new QLineEdit(m_form->text(item.id), box);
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
    paint(frame, QPalette::Window, kit_palette::surface);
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
  QLabel* hint = TextStyle::caption(rangeTextColorValue(m_form->rangeTextColor(item.id))).label(item.rangeHint, box);
  hint->setVisible(withUnit || item.rangeHint != QLatin1String("~"));
  m_hintLabels.insert(item.id, hint);
  row->addWidget(hint);
  row->addStretch(1);
  m_fields.insert(item.id, field);
  const QString id = item.id;
  connect(field, &QLineEdit::textEdited, this, [this, id](const QString& text) { m_form->typeText(id, text); });
  return box;
}

void ConfigurationPage::showCorrectedText(const QString& itemId) {
  if (QLineEdit* field = m_fields.value(itemId)) field->setText(m_form->text(itemId));
}

void ConfigurationPage::updateHintColor(const QString& itemId) {
  QWidget* hint = m_hintLabels.value(itemId);
  if (!hint) return;
  QPalette palette = hint->palette();
  palette.setColor(QPalette::WindowText, rangeTextColorValue(m_form->rangeTextColor(itemId)));
  hint->setPalette(palette);
  hint->update();
}

QLineEdit* ConfigurationPage::inputField(const QString& itemId) {
  const int section = m_form->sectionOf(itemId);
  if (section >= 0) buildSection(section);
  return m_fields.value(itemId);
}

void ConfigurationPage::toggleSection(const QString& title) {
  m_expandedSections.insert(title, !m_expandedSections.value(title, true));
  applySectionLooks();
  // Folding can bring sections not made yet into view.
  buildSectionsNearView();
}

void ConfigurationPage::applySectionLooks() {
  for (SectionView* view : m_sectionViews) {
    if (!view->box) continue;
    const bool expanded = m_expandedSections.value(view->title, true);
    view->header->setExpanded(expanded);
    view->body->setVisible(expanded);
  }
  // Sections not made yet keep the place they take folded or unfolded.
  updatePlaceholders();
}

QString ConfigurationPage::withoutValueText(const ConfigItem& item) const {
  if (item.unread) return tr_(QStringLiteral("gui_notRead"));
  return translateOrKey(m_language, QStringLiteral("gui_noMatchingChoice"), {item.value});
}

QLabel* ConfigurationPage::withoutValueHint(const ConfigItem& item, QWidget* parent) const {
  if (m_form->hasValue(item.id)) return nullptr;
  QLabel* hint =
      TextStyle::caption(rangeTextColorValue(RangeTextColor::errorColor)).label(withoutValueText(item), parent);
  hint->setObjectName(QStringLiteral("withoutValueHint"));
  return hint;
}

}  // namespace config
