#pragma once
#include <qcoro/qcorotask.h>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/config/config_section.h"
#include "core/util/json.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class LanguageProvider;

namespace config {

// Colour of a text item's range hint: neutral, or the error colour after a rejected number.
enum class RangeTextColor { defaultColor, errorColor };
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

// The editable text of one text item and its hint colour.
struct InputViewController {
  QPointer<QLineEdit> controller;
  RangeTextColor rangeTextColor = RangeTextColor::defaultColor;
};

// The generic form of one configuration page: a top bar (title; in device mode the update time, refresh and
// apply), then one foldable section per instruction with a control per item. It holds the values being
// edited and reports every edit with the whole value table (item id → value; null for an item without a value:
// not read, or a choice item whose value no option has); it sends nothing itself.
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
  static constexpr int kCorrectionDelayMs = 500;

  ConfigurationPage(Options options, LanguageProvider* language, QWidget* parent = nullptr);
  ~ConfigurationPage() override;

  // The sections object the form was built from (its identity key).
  ConfigSectionList sections() const { return m_options.sections; }
  // Every item's value, in section and item order.
  Json collectAllValues() const;
  // The values of one section's items.
  Json sectionValues(int sectionIndex) const;
  bool isExpanded(const QString& sectionTitle) const { return m_expandedSections.value(sectionTitle, true); }
  RangeTextColor rangeTextColor(const QString& itemId) const;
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

  void initializeState();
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
  void textEdited(const QString& itemId, const QString& text);
  void validateInput(const QString& itemId, const QString& text);
  void scheduleCorrection(const QString& itemId, const QString& tested, bool emptyField);
  void updateHintColor(const QString& itemId);
  void notifyValueChanged();
  const ConfigItem* findItem(const QString& itemId) const;
  // What an item without a value says: not read, or the device value that no choice has.
  QString withoutValueText(const ConfigItem& item) const;
  // A small note saying so beside a switch, radio or check-box item; nullptr when the item has a value.
  QLabel* withoutValueHint(const ConfigItem& item, QWidget* parent) const;
  // The technician gave the item a value: it is reported from now on and its note goes.
  void valueEntered(const QString& itemId, QLabel* hint);
  Json valueOf(const ConfigItem& item) const;
  QString tr_(const QString& key) const;

  Options m_options;
  LanguageProvider* m_language;
  QHash<QString, bool> m_expandedSections;
  QHash<QString, bool> m_switchValues;
  QHash<QString, QString> m_choiceValues;
  QHash<QString, QStringList> m_checkboxValues;
  // Items reported without a value (null) until edited: not read from the device, or a choice item whose
  // value no option has.
  QSet<QString> m_withoutValue;
  QHash<QString, InputViewController> m_inputControllers;
  QHash<QString, QWidget*> m_hintLabels;
  QHash<QString, int> m_sectionOfItem;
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
