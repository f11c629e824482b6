#pragma once
#include <qcoro/qcorotask.h>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/config/config_form.h"
#include "core/config/config_section.h"
#include "core/util/json.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class LanguageProvider;

namespace config {

using RangeTextColor = ConfigForm::RangeTextColor;
QColor rangeTextColorValue(RangeTextColor color);

// Dashes of dashWidth and gaps of dashSpace, 1 px thick, along the top edge of a width.
struct DashedLinePainter {
  QColor color;
  double dashWidth = 5;
  double dashSpace = 3;

  void paint(QPainter& painter, const QRectF& line) const;
  // Repainting is needed only when one of the three fields differs.
  bool shouldRepaint(const DashedLinePainter& old) const { return !(*this == old); }
  bool operator==(const DashedLinePainter&) const = default;
};

// The generic form of one configuration page: a top bar (title; in device mode the update time, refresh and
// apply), then one foldable section per instruction with a control per item. The values being edited live in
// its ConfigForm: the controls show them and forward each edit there, and the page reports every change with the
// whole value table (item id → value; null for an item without a value: not read, or a choice item whose value
// no option has); it sends nothing itself.
//
// A page can hold thousands of items, so a section's controls are made only when it comes near the visible part
// of the list; until then a gap of the height it will take keeps its place. The sections left are made a few at
// a time once the form has been painted, so the list is complete soon after without holding up the first paint.
// The values live in the form's tables, so a section made late shows what an earlier edit or fold left.
class ConfigurationPage : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    bool isConfigFileMode = false;
    ConfigSectionList sections;
    std::function<void(const Json&)> onApply;
    std::function<QCoro::Task<bool>(bool)> onReload;
    std::function<void(bool)> onQuery;
    std::function<void(const Json&)> onValueChanged;
    std::function<void(const Json&)> onApplySection;
    QString updateTime;
  };

  // A rejected text is corrected this long after it was typed, if the field still holds it.
  static constexpr int kCorrectionDelayMs = ConfigForm::kCorrectionDelayMs;

  ConfigurationPage(Options options, LanguageProvider* language, QWidget* parent = nullptr);
  ~ConfigurationPage() override;

  // The sections object the form was built from (its identity key).
  ConfigSectionList sections() const { return m_options.sections; }
  // The values being edited.
  const ConfigForm& form() const { return *m_form; }
  // Every item's value, in section and item order.
  Json collectAllValues() const { return m_form->values(); }
  // The values of one section's items.
  Json sectionValues(int sectionIndex) const { return m_form->sectionValues(sectionIndex); }
  bool isExpanded(const QString& sectionTitle) const { return m_expandedSections.value(sectionTitle, true); }
  RangeTextColor rangeTextColor(const QString& itemId) const { return m_form->rangeTextColor(itemId); }
  // The text field of a text item (tests and keyboard focus); its section's controls are made if they were not.
  QLineEdit* inputField(const QString& itemId);
  // How many sections have their controls (all of them soon after the form is painted).
  int builtSectionCount() const { return m_builtCount; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct SectionView;
  class SectionHeights;
  class SectionGroup;

  QWidget* buildTopBar();
  QWidget* buildConfigSection(int index, QWidget* parent);
  // Puts the controls of a section in place of its gap.
  void buildSection(int index);
  // Makes the sections that are on screen or within a screen of it.
  void buildSectionsNearView();
  // Makes the next sections from the top for a few milliseconds, then yields to the event loop.
  void buildNextSlice();
  // The height a section will take at the list's width, folded or not.
  int placeholderHeight(int index) const;
  int sectionWidth() const;
  void updatePlaceholders();
  // Restores the keyboard order of the items after sections were made out of their order.
  void restoreTabOrder();
  QWidget* buildConfigItem(const ConfigItem& item, QWidget* parent);
  QWidget* buildTitleWithTooltip(const ConfigItem& item, QWidget* parent);
  QWidget* buildSwitchItem(const ConfigItem& item, QWidget* parent);
  QWidget* buildRadioGroupItem(const ConfigItem& item, QWidget* parent);
  QWidget* buildDropdownItem(const ConfigItem& item, QWidget* parent);
  QWidget* buildCheckboxItem(const ConfigItem& item, QWidget* parent);
  QWidget* buildInputItem(const ConfigItem& item, QWidget* parent, bool withUnit);
  void toggleSection(const QString& title);
  void applySectionLooks();
  void showCorrectedText(const QString& itemId);
  void updateHintColor(const QString& itemId);
  // What an item without a value says: not read, or the device value that no choice has.
  QString withoutValueText(const ConfigItem& item) const;
  // A small note saying so beside a switch, radio or check-box item; nullptr when the item has a value.
  QLabel* withoutValueHint(const ConfigItem& item, QWidget* parent) const;
  QString tr_(const QString& key) const;

  Options m_options;
  LanguageProvider* m_language;
  ConfigForm* m_form;
  QHash<QString, bool> m_expandedSections;
  // The text field of each text item whose section is made.
  QHash<QString, QPointer<QLineEdit>> m_fields;
  QHash<QString, QWidget*> m_hintLabels;
  // One per section, in order; a view's widgets are null until the section is made.
  QList<SectionView*> m_sectionViews;
  QScrollArea* m_scroll = nullptr;
  QWidget* m_list = nullptr;
  QVBoxLayout* m_listLayout = nullptr;
  QList<SectionGroup*> m_groups;
  std::unique_ptr<SectionHeights> m_heights;
  QTimer m_sliceTimer;
  int m_builtCount = 0;
  int m_nextToBuild = 0;
  bool m_builtOutOfOrder = false;
  bool m_painted = false;
};

}  // namespace config
