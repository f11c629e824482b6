/*
 * Checks the settings form through its real widgets: keys and clicks go in, and the callbacks in
 * the form's options, the collected values and the widgets' own state are compared with what
 * should come out. Helpers at the top build the section lists, from one hand-made item up to
 * thousands of sections, and each test passes such a list to a form of its own. Several checks
 * depend on time: a typed text is corrected after a delay, a click folds only once the
 * double-click time is over, and sections out of sight are made later. The tests therefore wait
 * past those moments or read the state before they come.
 */
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

#include "core/api/language_provider.h"
#include "core/api/models/instruction_detail_vo.h"
#include "core/config/instruction_config_bridge.h"
#include "support/harness.h"
#include "support/test_files.h"
#include "ui/config/configuration_page.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"

using config::ConfigurationPage;
using config::RangeTextColor;

namespace {

// The id is fixed, and the typing tests read their reports under the key "cmd_1_2". Two of these
// items in one form need different ids, because the values are keyed by id.
ConfigItem textItem(const QString& hint, const QString& value = QString()) {
  ConfigItem item;
  item.id = QStringLiteral("cmd_1_2");
  item.label = QStringLiteral("Interval");
  item.type = ConfigItemType::input;
  item.rangeHint = hint;
  item.value = value;
  return item;
}

// Wraps the items in a single section behind a shared pointer to a const list, the form in which
// the options take their sections. The list can't be changed afterwards, so a test that needs
// other sections builds a new list.
ConfigSectionList sectionsOf(QList<ConfigItem> items, const QString& title = QStringLiteral("Section")) {
  ConfigSection section;
  section.title = title;
  section.items = std::move(items);
  return std::make_shared<const QList<ConfigSection>>(QList<ConfigSection>{section});
}

// The instructions of type 5 of the page fixtures (every control kind), as the form shows them.
ConfigSectionList fixtureSections(const LanguageProvider& language) {
  // An unreadable fixture gives a null pointer instead of a failure here, so the caller has to
  // check the pointer before using the list.
  QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/server/instructions.json")));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  QList<InstructionDetailVO> instructions;
  const Json all = json::parse(file.readAll());
  for (const Json& row : all["Kqs600-Lite"]) {
    const InstructionDetailVO vo = InstructionDetailVO::fromJson(row);
    // The fixture holds instructions of several types for the device. Only the rows whose type id
    // is the text "5" go on to the conversion, in the order of the file.
    if (vo.typeId == QLatin1String("5")) instructions << vo;
  }
  return std::make_shared<const QList<ConfigSection>>(
      InstructionConfigBridge::convertToConfigSections(instructions, language));
}

// Many sections, each made of the given items (ids made unique per section), titled by the given pattern ("%1" is
// the section's number).
ConfigSectionList manySections(int count, const QList<ConfigItem>& items, const QString& titlePattern,
                               const QString& description = QString()) {
  QList<ConfigSection> sections;
  for (int i = 0; i < count; ++i) {
    ConfigSection section;
    // QString::arg warns when the text has no place marker, so a plain title is taken as it is.
    // Every section then has the same title, which makes them fold together, as with "Same".
    section.title = titlePattern.contains(QLatin1String("%1")) ? titlePattern.arg(i) : titlePattern;
    section.description = description;
    for (int k = 0; k < items.size(); ++k) {
      ConfigItem item = items[k];
      // Replaces whatever id the given item had with section number and item number: item 2 of
      // section 399 becomes "cmd_399_2". The later tests build the same names to find widgets and
      // values.
      item.id = QStringLiteral("cmd_%1_%2").arg(i).arg(k);
      section.items << item;
    }
    sections << section;
  }
  return std::make_shared<const QList<ConfigSection>>(sections);
}

// Leaves the id empty, so an item used directly has to be given one; manySections gives its copies
// theirs.
ConfigItem itemOf(ConfigItemType type, const QStringList& options = {}, const QString& rangeHint = QString()) {
  ConfigItem item;
  item.label = QStringLiteral("Setting");
  item.type = type;
  item.options = options;
  item.rangeHint = rangeHint;
  // The first option's text is a value the choice can match, so no "no matching choice" note
  // appears. Without options the value is "1", which for an input is a number inside "1~64".
  item.value = options.isEmpty() ? QStringLiteral("1") : options.first();
  return item;
}

// Lets the posted layout requests climb from the sections to the scroll area (a layout change tells its parent
// through one), without running anything else.
void settleLayouts() {
  // Handling one request can post another for the parent, so a single pass is not relied on. Ten
  // is a fixed bound and nothing checks that the requests have run out: a deeper nesting of
  // layouts may need more. Naming the event type keeps other posted events waiting in the queue.
  for (int i = 0; i < 10; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The scroll area is used without a null check, so the form must already have made it.
QScrollBar* scrollBarOf(ConfigurationPage& form) { return form.findChild<QScrollArea*>()->verticalScrollBar(); }

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of the slot with the same name and "_data". The language texts are the only state the tests
// share; forms, options and report lists are local to a test.
class TestConfigurationPage : public QObject {
  Q_OBJECT
 private slots:
  // Runs once before the other slots, so the forms and the texts expected of them are read from
  // the same loaded language.
  void initTestCase() { testsupport::useServerTexts(m_language, QStringLiteral("en")); }

  // Typing into a text item: the report comes at once; a rejected text is corrected 500 ms later only while
  // the field still holds it.
  void rangeCheckOfTypedText_data() {
    // The reports column counts changes as well as values. A missing, extra or reordered report
    // fails the row even if the field ends up with the right text.
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("value");        // the item's value
    QTest::addColumn<QString>("typed");        // typed quickly, one key after the other
    QTest::addColumn<QStringList>("reports");  // the item's value in each report, in order
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<bool>("errorColour");
    // 7 is in range and is reported as "7". With the 0 the text is 70, which is reported as empty
    // at once while the field still shows it; the correction then empties the field and reports
    // the empty text a second time.
    QTest::newRow("70 above 1~64: emptied once") << "1~64"
                                                 << ""
                                                 << "70" << QStringList{"7", "", ""} << "" << true;
    // 1 and 15 are below 100, so each is reported as empty and has a correction due. By then the
    // field holds 150, so neither touches it and no fourth report comes.
    QTest::newRow("150 inside 100~200: the corrections of 1 and 15 find another text")
        << "100~200"
        << ""
        << "150" << QStringList{"", "", "150"} << "150" << false;
    // A minus sign alone is no number, so there is nothing to compare with the range: the item's
    // own value 12 is reported and later put back. It doesn't count as a range error, so the
    // colour stays the default.
    QTest::newRow("a lone minus returns to the item's value") << "1~64"
                                                              << "12"
                                                              << "-" << QStringList{"12", "12"} << "12" << false;
    QTest::newRow("hint 5 accepts 5") << "5"
                                      << ""
                                      << "5" << QStringList{"5"} << "5" << false;
    // With no lower bound a minus sign has to be typeable. Alone it is reported as the item's
    // value, here empty, and its correction finds "-50" in the field and leaves it.
    QTest::newRow("hint ~100 accepts negatives") << "~100"
                                                 << ""
                                                 << "-50" << QStringList{"", "-5", "-50"} << "-50" << false;
    // The slash separates alternatives: 1 by itself, or 5 to 10. 3 lies between the two but
    // belongs to neither, so it is refused, and the next row shows that 1 passes.
    QTest::newRow("hint 1/5~10 refuses 3") << "1/5~10"
                                           << ""
                                           << "3" << QStringList{"", ""} << "" << true;
    QTest::newRow("hint 1/5~10 accepts 1") << "1/5~10"
                                           << ""
                                           << "1" << QStringList{"1"} << "1" << false;
    // The letter is stopped before it changes the text, so it causes no report at all, not even an
    // empty one.
    QTest::newRow("a numeric hint lets no letter in") << "1~64"
                                                      << ""
                                                      << "a1" << QStringList{"1"} << "1" << false;
    // 23 letters are typed but only 20 reports come: the field is full at "t", and "u", "v" and
    // "w" change nothing.
    QTest::newRow("max:20: any character, at most 20, no check") << "max:20"
                                                                 << ""
                                                                 << "abcdefghijklmnopqrstuvw"
                                                                 << QStringList{"a",
                                                                                "ab",
                                                                                "abc",
                                                                                "abcd",
                                                                                "abcde",
                                                                                "abcdef",
                                                                                "abcdefg",
                                                                                "abcdefgh",
                                                                                "abcdefghi",
                                                                                "abcdefghij",
                                                                                "abcdefghijk",
                                                                                "abcdefghijkl",
                                                                                "abcdefghijklm",
                                                                                "abcdefghijklmn",
                                                                                "abcdefghijklmno",
                                                                                "abcdefghijklmnop",
                                                                                "abcdefghijklmnopq",
                                                                                "abcdefghijklmnopqr",
                                                                                "abcdefghijklmnopqrs",
                                                                                "abcdefghijklmnopqrst"}
                                                                 << "abcdefghijklmnopqrst" << false;
  }
  // Types the row's text into a visible form and records the item's value from each report. The
  // checks come after the correction delay, so they see the immediate reports and the one a
  // correction adds.
  void rangeCheckOfTypedText() {
    QFETCH(QString, hint);
    QFETCH(QString, value);
    QFETCH(QString, typed);
    QFETCH(QStringList, reports);
    QFETCH(QString, finalText);
    QFETCH(bool, errorColour);
    QStringList seen;
    ConfigurationPage::Options options;
    options.sections = sectionsOf({textItem(hint, value)});
    options.onValueChanged = [&seen](const Json& values) {
      // Reading the value as a string works because the item is not marked unread; an unread item
      // is reported as null, and the conversion would throw.
      seen << json::toQString(values["cmd_1_2"].get<std::string>());
    };
    ConfigurationPage form(options, &m_language);
    form.show();
    QLineEdit* field = form.inputField(QStringLiteral("cmd_1_2"));
    QVERIFY(field);
    // With the old value selected, the first key replaces it. Otherwise the keys would be added to
    // the item's value, and the reports would be of other texts.
    field->selectAll();
    QTest::keyClicks(field, typed);
    // The correction's moment has passed, so a correction that must not come has had its chance; one that must
    // come is waited for.
    QTest::qWait(ConfigurationPage::kCorrectionDelayMs + 200);
    QTRY_COMPARE(seen, reports);
    QCOMPARE(field->text(), finalText);
    QCOMPARE(form.rangeTextColor(QStringLiteral("cmd_1_2")),
             errorColour ? RangeTextColor::errorColor : RangeTextColor::defaultColor);
  }

  // Emptying is reported but never checked; an emptied field keeps the error colour until a number passes.
  void emptyingKeepsTheColour() {
    QStringList seen;
    ConfigurationPage::Options options;
    options.sections = sectionsOf({textItem(QStringLiteral("1~64"), QStringLiteral("30"))});
    options.onValueChanged = [&seen](const Json& values) {
      seen << json::toQString(values["cmd_1_2"].get<std::string>());
    };
    ConfigurationPage form(options, &m_language);
    form.show();
    QLineEdit* field = form.inputField(QStringLiteral("cmd_1_2"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::qWait(ConfigurationPage::kCorrectionDelayMs + 150);
    // Exactly one report after the delay shows that emptying scheduled no correction, since a
    // correction would have reported again.
    QCOMPARE(seen, QStringList{""});
    QCOMPARE(form.rangeTextColor(QStringLiteral("cmd_1_2")), RangeTextColor::defaultColor);
    QTest::keyClicks(field, QStringLiteral("99"));
    QTest::qWait(ConfigurationPage::kCorrectionDelayMs + 150);
    // The first empty text is the Backspace. Then 9 passes, 99 is above 64 and is reported as
    // empty, and its correction empties the field with one more empty report.
    QTRY_COMPARE(seen, QStringList({"", "9", "", ""}));
    QCOMPARE(field->text(), QString());
    QCOMPARE(form.rangeTextColor(QStringLiteral("cmd_1_2")), RangeTextColor::errorColor);
    QTest::keyClicks(field, QStringLiteral("12"));
    // Checked without a wait: 1 and 12 are both in range, and the colour changes with the key, not
    // with the correction timer.
    QCOMPARE(form.rangeTextColor(QStringLiteral("cmd_1_2")), RangeTextColor::defaultColor);
  }

  // A correction that falls due after the form has gone does nothing.
  void correctionAfterTheFormIsGone() {
    // The counter is declared before the form and outlives it, so a report that came after the
    // delete would be counted.
    int reports = 0;
    ConfigurationPage::Options options;
    options.sections = sectionsOf({textItem(QStringLiteral("1~64"))});
    options.onValueChanged = [&reports](const Json&) { ++reports; };
    auto* form = new ConfigurationPage(options, &m_language);
    form->show();
    QTest::keyClicks(form->inputField(QStringLiteral("cmd_1_2")), QStringLiteral("99"));
    // Deleted right after the second key, while the correction of "99" is still due.
    delete form;
    QTest::qWait(ConfigurationPage::kCorrectionDelayMs + 150);
    // The two reports are those of "9" and "99". A correction that still ran would have made a
    // third.
    QCOMPARE(reports, 2);
  }

  // The first values: switches on only for "true", choices by sort number or option text, ticks by sort
  // numbers and texts.
  void initialValues() {
    // One form holds all the matching cases. Items are copied from one another, so a copy keeps
    // the type, options and extra data that it doesn't set again.
    ConfigItem on;
    on.id = "cmd_1_1";
    on.type = ConfigItemType::toggleSwitch;
    on.value = "true";
    ConfigItem capital = on;
    capital.id = "cmd_1_2";
    capital.value = "True";
    ConfigItem radio;
    radio.id = "cmd_1_3";
    radio.type = ConfigItemType::radio;
    radio.options = {"Red", "Green"};
    radio.value = "2";
    // The sorted entries match the options by position: sort number 2 is the second entry, so the
    // value "2" selects "Green". The entry names "r" and "g" are not what the form reports; it
    // reports the option texts.
    radio.extra = Json{{"sortedItems", {{{"name", "r"}, {"sort", 1}}, {{"name", "g"}, {"sort", 2}}}}};
    ConfigItem dropdown = radio;
    dropdown.id = "cmd_1_4";
    dropdown.type = ConfigItemType::dropdown;
    dropdown.value = "Green";
    ConfigItem other = dropdown;
    other.id = "cmd_1_5";
    other.value = "Blue";
    ConfigItem ticks = radio;
    ticks.id = "cmd_1_6";
    ticks.type = ConfigItemType::checkbox;
    ticks.options = {"A", "B", "C"};
    // Mixes both ways of naming an option, with a space after the comma. 3 is the sort number of
    // "C" and "A" is an option text, and the result keeps the order of the value: C, then A.
    ticks.value = "3, A";
    ticks.extra = Json{{"sortedItems", {{{"sort", 1}}, {{"sort", 2}}, {{"sort", 3}}}}};
    ConfigurationPage::Options options;
    options.sections = sectionsOf({on, capital, radio, dropdown, other, ticks});
    ConfigurationPage form(options, &m_language);
    // A value no option has selects nothing and is reported without a value (it never turns into a change).
    QCOMPARE(json::dump(form.collectAllValues()),
             QStringLiteral(R"({"cmd_1_1":true,"cmd_1_2":false,"cmd_1_3":"Green","cmd_1_4":"Green",)"
                            R"("cmd_1_5":null,"cmd_1_6":["C","A"]})"));
    auto* unmatched = form.findChild<QComboBox*>("cmd_1_5");
    QCOMPARE(unmatched->currentIndex(), -1);
    QCOMPARE(unmatched->placeholderText(), m_language.translateOrKey("gui_noMatchingChoice", {"Blue"}));
    // Once an option is picked, the drop-down reports it like any other, so the missing value
    // lasts only until a choice is made.
    unmatched->setCurrentIndex(0);
    QCOMPARE(json::dump(form.collectAllValues()["cmd_1_5"]), QStringLiteral(R"("Red")"));
    // A newly ticked option goes to the end; a cleared one leaves.
    QList<QCheckBox*> boxes = form.findChild<QWidget*>("cmd_1_6")->findChildren<QCheckBox*>();
    // The ticks start as C, A. Ticking B gives C, A, B, and clearing C leaves A, B. The indexes
    // rely on the boxes being found in the order of the options.
    boxes[1]->click();
    boxes[2]->click();
    QCOMPARE(json::dump(form.collectAllValues()["cmd_1_6"]), QStringLiteral(R"(["A","B"])"));
  }

  // A drop-down draws in the form's 14 px face, and its list, made when it first opens, in the same face with long
  // texts cut at their end.
  void dropDownFontAndList() {
    ConfigItem dropdown = itemOf(ConfigItemType::dropdown, {"Red", "Green"});
    dropdown.id = "cmd_1_1";
    ConfigurationPage::Options options;
    options.sections = sectionsOf({dropdown});
    ConfigurationPage form(options, &m_language);
    form.resize(900, 500);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* combo = form.findChild<QComboBox*>("cmd_1_1");
    // Resolving fills the attributes that the kit font leaves unset from the drop-down's own font,
    // so the comparison can fail only on those the kit font sets.
    QCOMPARE(combo->font(), kitFont(14).resolve(combo->font()));
    QCOMPARE(combo->font().pixelSize(), 14);
    // The list's font and the way it cuts texts are set only when it opens, so the popup has to be
    // shown before they are checked.
    combo->showPopup();
    QTRY_VERIFY(combo->view()->isVisible());
    QCOMPARE(combo->view()->font().pixelSize(), 14);
    QCOMPARE(combo->view()->font().families(), kitFont(14).families());
    QCOMPARE(combo->view()->textElideMode(), Qt::ElideRight);
    combo->hidePopup();
  }

  // Items the device gave no value for say so and are reported without a value until the technician edits them.
  void unreadItemsHaveNoValueUntilEdited() {
    ConfigItem toggle;
    toggle.id = "cmd_2_1";
    toggle.type = ConfigItemType::toggleSwitch;
    // The item carries a value although it is unread. The mark wins: the form must neither show
    // nor report it, or a default would pass for the device's setting.
    toggle.value = "true";
    toggle.unread = true;
    ConfigItem text;
    text.id = "cmd_2_2";
    text.type = ConfigItemType::input;
    text.value = "default";
    text.unread = true;
    ConfigItem choice;
    choice.id = "cmd_2_3";
    choice.type = ConfigItemType::radio;
    choice.options = {"Red", "Green"};
    choice.unread = true;
    ConfigurationPage::Options options;
    options.sections = sectionsOf({toggle, text, choice});
    Json reported;
    options.onValueChanged = [&reported](const Json& values) { reported = values; };
    ConfigurationPage form(options, &m_language);
    QCOMPARE(json::dump(form.collectAllValues()), QStringLiteral(R"({"cmd_2_1":null,"cmd_2_2":null,"cmd_2_3":null})"));
    QLineEdit* field = form.inputField("cmd_2_2");
    QVERIFY(field->text().isEmpty());
    QCOMPARE(field->placeholderText(), m_language.translateOrKey("gui_notRead"));
    // The switch and the radio group have a label for the note. The text field says it in its
    // placeholder, which is why there are two labels for three items.
    QCOMPARE(form.findChildren<QLabel*>("withoutValueHint").size(), 2);
    QTest::keyClicks(field, "x");
    // Editing one item gives a value to that item alone; the other two stay null in the same
    // report.
    QCOMPARE(json::dump(reported), QStringLiteral(R"({"cmd_2_1":null,"cmd_2_2":"x","cmd_2_3":null})"));
    // One click gives true, so the unread switch started as off in spite of its stored "true".
    form.findChild<QAbstractButton*>("cmd_2_1")->click();
    form.findChild<QWidget*>("cmd_2_3")->findChildren<QRadioButton*>()[1]->click();
    QCOMPARE(json::dump(reported), QStringLiteral(R"({"cmd_2_1":true,"cmd_2_2":"x","cmd_2_3":"Green"})"));
  }

  void refreshQueriesOnlyAfterASuccessfulReload_data() {
    // The reload's result is the only difference between the rows, so a query in the second one
    // could only come from ignoring that result.
    QTest::addColumn<bool>("reloaded");
    QTest::newRow("reload true: forced query") << true;
    QTest::newRow("reload false: no query") << false;
  }
  void refreshQueriesOnlyAfterASuccessfulReload() {
    QFETCH(bool, reloaded);
    QList<bool> reloads;
    QList<bool> queries;
    ConfigurationPage::Options options;
    options.sections = sectionsOf({textItem(QString())});
    // A coroutine lambda reaches its captures through the lambda object, not through a copy in the
    // coroutine, so the object must live as long as the task. This one finishes without
    // suspending. The argument is recorded because a press of refresh must pass true.
    options.onReload = [&reloads, reloaded](bool sync) -> QCoro::Task<bool> {
      reloads << sync;
      co_return reloaded;
    };
    options.onQuery = [&queries](bool forced) { queries << forced; };
    ConfigurationPage form(options, &m_language);
    form.resize(900, 400);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* refresh = form.findChild<CommonButton*>("refreshButton");
    QVERIFY(refresh);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_COMPARE(reloads, QList<bool>{true});
    // A query that must not come leaves nothing to wait for, so the event loop gets a short time
    // in which it could arrive.
    QTest::qWait(20);
    QCOMPARE(queries, reloaded ? QList<bool>{true} : QList<bool>{});
  }

  // Apply pressed right after typing, before the field shows its correction, never hands on the rejected text:
  // a number out of range goes as an empty text (the setting is left out), any other text as the item's value.
  void applyRightAfterTypingSendsTheCorrection_data() {
    // Both typed texts are rejected, but for different reasons, and the item's value 30 shows
    // which replacement was used: 99 is a number above 64 and goes as empty, while "-" is no
    // number and goes as 30.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("applied");
    QTest::newRow("out of range") << "99"
                                  << "";
    QTest::newRow("not a number") << "-"
                                  << "30";
  }
  void applyRightAfterTypingSendsTheCorrection() {
    QFETCH(QString, typed);
    QFETCH(QString, applied);
    QList<Json> applies;
    ConfigurationPage::Options options;
    options.sections = sectionsOf({textItem(QStringLiteral("1~64"), QStringLiteral("30"))});
    options.onApply = [&applies](const Json& values) { applies << values; };
    ConfigurationPage form(options, &m_language);
    form.show();
    QLineEdit* field = form.inputField(QStringLiteral("cmd_1_2"));
    field->selectAll();
    QTest::keyClicks(field, typed);
    // Nothing waits between the last key and this click, so the field still shows the rejected
    // text. The form has to correct the values it hands on by itself, without the delayed
    // correction.
    QTest::mouseClick(form.findChild<CommonButton*>("applyButton"), Qt::LeftButton);
    // Checked without a wait, so the apply callback must run within the click.
    QCOMPARE(applies.size(), 1);
    QCOMPARE(json::toQString(applies[0]["cmd_1_2"].get<std::string>()), applied);
  }

  // A click folds after the double-click time; sections of one title fold together; a double click applies
  // its own section and folds nothing, in file mode too (where the bar has no buttons).
  void foldingAndSectionApply_data() {
    QTest::addColumn<bool>("fileMode");
    QTest::newRow("device mode") << false;
    QTest::newRow("file mode") << true;
  }
  void foldingAndSectionApply() {
    QFETCH(bool, fileMode);
    ConfigSection a;
    a.title = "Same";
    a.items = {textItem("1~64", "5")};
    // The copy shares the title "Same", which ties the two folds together. It needs its own item
    // id so that its value can be told from the first section's.
    ConfigSection b = a;
    b.items[0].id = "cmd_3_4";
    ConfigSection c;
    c.title = "Other";
    QList<Json> applied;
    ConfigurationPage::Options options;
    options.isConfigFileMode = fileMode;
    options.sections = std::make_shared<const QList<ConfigSection>>(QList<ConfigSection>{a, b, c});
    options.onApplySection = [&applied](const Json& values) { applied << values; };
    ConfigurationPage form(options, &m_language);
    form.resize(900, 500);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The buttons must be missing in file mode and present in device mode; one comparison covers
    // both rows.
    QCOMPARE(form.findChild<CommonButton*>("refreshButton") == nullptr, fileMode);
    QCOMPARE(form.findChild<CommonButton*>("applyButton") == nullptr, fileMode);

    QWidget* header1 = form.findChild<QWidget*>("sectionHeader1");
    QTest::mouseDClick(header1, Qt::LeftButton);
    // Waits until a fold started by the first half of the double click would have happened, so the
    // check below that "Same" is still open means something.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QCOMPARE(applied.size(), 1);
    // Only the value of the section that was double-clicked is handed over, not that of the other
    // section with the same title.
    QCOMPARE(json::dump(applied[0]), QStringLiteral(R"({"cmd_3_4":"5"})"));
    QVERIFY(form.isExpanded("Same"));

    QTest::mouseClick(form.findChild<QWidget*>("sectionHeader0"), Qt::LeftButton);
    // Right after the click the section is still open, because the form can't know yet whether a
    // second click follows. The next line waits for the fold.
    QVERIFY(form.isExpanded("Same"));
    QTRY_VERIFY(!form.isExpanded("Same"));
    // The click was on the first header, yet the fields of both sections titled "Same" are hidden,
    // while "Other" stays open.
    QVERIFY(!form.inputField("cmd_1_2")->isVisible());
    QVERIFY(!form.inputField("cmd_3_4")->isVisible());
    QVERIFY(form.isExpanded("Other"));
  }

  // A long form makes the sections out of sight later; the place each one holds until then is the height it takes,
  // so the scroll range stays as it was once every section is made.
  void sectionsMadeLaterKeepTheirPlace_data() {
    // Each row is a kind of section whose height has to be known before its widgets exist.
    // Wrapping titles, notes, other scripts and missing options are cases where a computed height
    // could differ from the real one.
    QTest::addColumn<QList<ConfigItem>>("items");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("folded");
    QTest::addColumn<int>("sections");
    QTest::addColumn<int>("width");  // the form's width once shown, when it changes

    const QStringList colours{"Red", "Green", "Blue"};
    ConfigItem unread = itemOf(ConfigItemType::toggleSwitch);
    unread.unread = true;
    ConfigItem unmatched = itemOf(ConfigItemType::radio, colours);
    // "Purple" is none of the colours, so this item shows the note of a value without a matching
    // choice, which takes up height as well.
    unmatched.value = "Purple";
    ConfigItem tipped = itemOf(ConfigItemType::input, {}, "1~64");
    tipped.tooltip = "How often";
    ConfigItem wide = itemOf(ConfigItemType::checkbox, {"一", "二", "三"});
    wide.label = "模式";
    QTest::newRow("every control kind") << QList<ConfigItem>{itemOf(ConfigItemType::toggleSwitch),
                                                             itemOf(ConfigItemType::radio, colours),
                                                             itemOf(ConfigItemType::dropdown, colours),
                                                             itemOf(ConfigItemType::checkbox, colours),
                                                             itemOf(ConfigItemType::input, {}, "1~64"),
                                                             itemOf(ConfigItemType::input, {}, "~"),
                                                             itemOf(ConfigItemType::unitInput, {}, "~")}
                                        << "Section %1"
                                        << "" << false << 300 << 0;
    QTest::newRow("notes of items without a value, a label with a tooltip")
        << QList<ConfigItem>{unread, unmatched, tipped} << "Section %1"
        << "" << false << 300 << 0;
    QTest::newRow("texts in another script, a choice without options")
        << QList<ConfigItem>{wide, itemOf(ConfigItemType::radio, {"开", "关"}), itemOf(ConfigItemType::checkbox)}
        << "第%1节 定位"
        << "说明" << false << 300 << 0;
    QTest::newRow("a title that wraps, a description of two lines")
        << QList<ConfigItem>{itemOf(ConfigItemType::dropdown, colours)}
        << QString("Section %1 ") + QString("with a very long title ").repeated(8)
        << QString("A description long enough to be cut at two lines. ").repeated(10) << false << 300 << 0;
    // The form is shown at 1100 pixels and then narrowed to 520, so heights found for the first
    // width must not be kept for the second.
    QTest::newRow("a title that wraps once the window narrows")
        << QList<ConfigItem>{itemOf(ConfigItemType::dropdown, colours)}
        << QString("Section %1 ") + QString("with a long title ").repeated(3)
        << QString("A description that fits on one line at first. ").repeated(2) << false << 300 << 520;
    QTest::newRow("a section without items") << QList<ConfigItem>{} << "Section %1"
                                             << "Only a description" << false << 300 << 0;
    // Waiting for the fold runs the event loop, in which sections go on being made, and the test
    // needs some still unmade afterwards. This row therefore has 3000 sections instead of 300.
    QTest::newRow("folded together by their shared title")
        << QList<ConfigItem>{itemOf(ConfigItemType::radio, colours)} << "Same"
        << "" << true << 3000 << 0;
  }
  void sectionsMadeLaterKeepTheirPlace() {
    QFETCH(QList<ConfigItem>, items);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(bool, folded);
    QFETCH(int, sections);
    QFETCH(int, width);
    const int kSections = sections;
    ConfigurationPage::Options options;
    options.sections = manySections(kSections, items, title, description);
    ConfigurationPage form(options, &m_language);
    form.resize(1100, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (folded) {
      QTest::mouseClick(form.findChild<QWidget*>("sectionHeader0"), Qt::LeftButton);
      QTRY_VERIFY(!form.isExpanded("Same"));
    }
    // A width of 0 means the form keeps its first size.
    if (width) form.resize(width, 800);
    QScrollBar* bar = scrollBarOf(form);
    // Only layout requests are delivered here, so the range is read before the waiting sections
    // are made.
    settleLayouts();
    const int range = bar->maximum();
    // Without unmade sections the two ranges would be equal whatever the gaps measured, and the
    // test would prove nothing.
    QVERIFY(form.builtSectionCount() < kSections);
    QTRY_COMPARE_WITH_TIMEOUT(form.builtSectionCount(), kSections, 30000);
    settleLayouts();
    // The range is the sum of the heights less the visible part, so an error of a single pixel in
    // each gap adds up to hundreds over the list.
    QCOMPARE(bar->maximum(), range);
  }

  // A section asked for its height at several widths (the window narrowed and widened again) still follows its
  // changes: folded, it takes its header's height and the next section moves up to it.
  void sectionsFollowTheirChangesAfterSeveralWidths() {
    ConfigurationPage::Options options;
    options.sections = manySections(3, {itemOf(ConfigItemType::radio, {"Red", "Green"})},
                                    QString("Section %1 ") + QString("with a long title ").repeated(3));
    ConfigurationPage form(options, &m_language);
    form.resize(1100, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Goes back to the width it began with, so the section has been measured at several widths,
    // the first of them again, before it folds.
    for (const int width : {520, 700, 1100}) {
      form.resize(width, 800);
      settleLayouts();
    }
    QWidget* header = form.findChild<QWidget*>("sectionHeader0");
    QWidget* next = form.findChild<QWidget*>("sectionHeader1");
    QWidget* section = header->parentWidget();
    const int unfolded = section->height();
    QTest::mouseClick(header, Qt::LeftButton);
    QTRY_VERIFY(!form.isExpanded(options.sections->at(0).title));
    settleLayouts();
    QVERIFY(section->height() < unfolded);
    // A folded section is its header and one more pixel. Any other height would mean that the
    // layout still uses one measured while the section was open.
    QCOMPARE(section->height(), header->height() + 1);
    // The sections lie directly below one another, so the next one must start where the folded one
    // ends.
    QCOMPARE(next->parentWidget()->y(), section->y() + section->height());
  }

  // What the form holds for a section applies once the section is made: its values, its notes, its fold, and a
  // jump to the end of the list makes the sections shown there at once.
  void sectionsMadeLaterShowTheFormsState() {
    constexpr int kSections = 400;
    ConfigItem unread = itemOf(ConfigItemType::toggleSwitch);
    unread.unread = true;
    QList<ConfigSection> sections = *manySections(
        kSections, {itemOf(ConfigItemType::input, {}, "1~64"), unread, itemOf(ConfigItemType::radio, {"A", "B"})},
        "Section %1");
    // Gives sections 397 and 399 the same title and leaves 398 between them with its own. Both are
    // at the far end of the list, where sections are made late.
    sections[kSections - 1].title = "Same";
    sections[kSections - 3].title = "Same";
    ConfigurationPage::Options options;
    options.sections = std::make_shared<const QList<ConfigSection>>(sections);
    ConfigurationPage form(options, &m_language);
    form.resize(1100, 800);
    const QString last = QStringLiteral("cmd_%1_").arg(kSections - 1);
    // Every value is reported, made or not.
    const Json values = form.collectAllValues();
    // Three items in each of 400 sections make 1200 values, collected before the form is shown.
    QCOMPARE(values.size(), size_t(3 * kSections));
    QCOMPARE(json::dump(values[(last + "0").toStdString()]), QStringLiteral(R"("1")"));
    QVERIFY(values[(last + "1").toStdString()].is_null());
    QCOMPARE(json::dump(form.sectionValues(kSections - 1)),
             QStringLiteral(R"({"%1":"1","%2":null,"%3":"A"})").arg(last + "0", last + "1", last + "2"));
    // The field of the last section doesn't exist yet, so the values checked above can't have come
    // from widgets.
    QVERIFY(!form.findChild<QLineEdit*>(last + "0"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Folding a section made early folds the later one of the same title while it is still a gap.
    QWidget* sameHeader = form.findChild<QWidget*>(QStringLiteral("sectionHeader%1").arg(kSections - 3));
    // The header is missing if its section hasn't been made in time. Scrolling to the end makes
    // the sections there at once, so a second search finds it.
    if (!sameHeader) {
      QScrollBar* bar = scrollBarOf(form);
      bar->setValue(bar->maximum());
      sameHeader = form.findChild<QWidget*>(QStringLiteral("sectionHeader%1").arg(kSections - 3));
    }
    QVERIFY(sameHeader);
    QTest::mouseClick(sameHeader, Qt::LeftButton);
    QTRY_VERIFY(!form.isExpanded("Same"));

    QScrollBar* bar = scrollBarOf(form);
    // Folding made the content shorter, so the end of the list is looked up again and not taken
    // from the earlier scroll.
    bar->setValue(bar->maximum());
    QWidget* lastHeader = form.findChild<QWidget*>(QStringLiteral("sectionHeader%1").arg(kSections - 1));
    QVERIFY(lastHeader);
    QVERIFY(lastHeader->isVisible());
    // The section was folded through its twin, so its field exists by now but has to be hidden.
    QVERIFY(!form.findChild<QLineEdit*>(last + "0")->isVisible());
    QTest::mouseClick(lastHeader, Qt::LeftButton);
    // A click on either header moves both sections, so this one opens the shared title again.
    QTRY_VERIFY(form.isExpanded("Same"));
    QLineEdit* field = form.findChild<QLineEdit*>(last + "0");
    QVERIFY(field->isVisible());
    QCOMPARE(field->text(), QStringLiteral("1"));
    QCOMPARE(form.findChild<QWidget*>(last + "2")->findChildren<QRadioButton*>()[0]->isChecked(), true);
    QVERIFY(form.findChild<QAbstractButton*>(last + "1")->parentWidget()->findChild<QLabel*>("withoutValueHint"));

    // Once every section is made, the keyboard goes through the fields in the list's order.
    QTRY_COMPARE_WITH_TIMEOUT(form.builtSectionCount(), kSections, 30000);
    // The jump made the last sections before those in the middle, so the order of creation is not
    // the order of the list. A form that left the focus chain as it grew would fail here.
    QStringList order;
    QWidget* start = form.inputField("cmd_0_0");
    // The chain is a ring, so the walk ends when it is back at the start. The start itself is not
    // collected, which is why the expected names begin at section 1.
    for (QWidget* next = start->nextInFocusChain(); next != start; next = next->nextInFocusChain()) {
      if (qobject_cast<QLineEdit*>(next)) order << next->objectName();
    }
    QStringList expected;
    for (int i = 1; i < kSections; ++i) expected << QStringLiteral("cmd_%1_0").arg(i);
    QCOMPARE(order, expected);
  }

  void screenshots() {
    ConfigurationPage::Options options;
    options.title = QStringLiteral("Positioning");
    options.sections = fixtureSections(m_language);
    options.updateTime = QStringLiteral("2026-12-14 10:00:00");
    // The pointer is tested first because the helper returns null when the fixture can't be read.
    // The count of five guards the header numbers used below.
    QVERIFY(options.sections && options.sections->size() == 5);
    ConfigurationPage form(options, &m_language);
    form.resize(1100, 1500);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClicks(form.inputField("cmd_57_302"), QStringLiteral("70"));
    // Waits past the correction, so the picture shows the field as it is left afterwards and not
    // the text while it is being typed.
    QTest::qWait(ConfigurationPage::kCorrectionDelayMs + 100);
    testsupport::saveScreenshot(&form, QStringLiteral("configuration_page_expanded"));
    for (int i : {0, 2})
      QTest::mouseClick(form.findChild<QWidget*>(QStringLiteral("sectionHeader%1").arg(i)), Qt::LeftButton);
    // Folding waits for the double-click time, so the smaller picture is taken only once the
    // section clicked last has folded.
    QTRY_VERIFY(!form.isExpanded(options.sections->at(2).title));
    form.resize(1100, 800);
    testsupport::saveScreenshot(&form, QStringLiteral("configuration_page_folded"));

    // The first form was built from the same options before this change, so only the second form
    // is in file mode.
    options.isConfigFileMode = true;
    ConfigurationPage fileForm(options, &m_language);
    fileForm.resize(1100, 500);
    fileForm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fileForm));
    testsupport::saveScreenshot(&fileForm, QStringLiteral("configuration_page_file_mode"));
  }

 private:
  // The forms are given a pointer to this provider, so it must outlive them; as a member it does,
  // since the forms are local to the tests.
  LanguageProvider m_language{testsupport::services()};
};

// A class with Q_OBJECT that is defined in a .cpp file needs its moc output included in that same
// file, after the class, or the link fails.
KORVANE_TEST_MAIN(TestConfigurationPage)
#include "test_configuration_page.moc"
