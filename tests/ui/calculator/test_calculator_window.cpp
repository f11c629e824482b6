#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>

#include "core/app/app_services.h"
#include "core/app/window_arguments.h"
#include "core/app/window_host_client.h"
#include "core/app/windows_controller_get.h"
#include "core/calculator/calc_results_record_state.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/options_service.h"
#include "core/calculator/translation_service.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/page_window.h"
#include "support/service_set.h"
#include "support/test_files.h"
#include "support/window_host_session.h"
#include "ui/calculator/calc_results_record_page.h"
#include "ui/calculator/calculator_page_example.h"
#include "ui/calculator/calculator_page_with_title_bar.h"
#include "ui/calculator/combo_input_with_validation.h"
#include "ui/calculator/device_calculator_page.h"
#include "ui/calculator/dynamic_ui_builder.h"
#include "ui/calculator/input_with_range_validation.h"
#include "ui/calculator/stateful_text_field.h"
#include "ui/kit/common_button.h"
#include "ui/kit/snack_bar.h"
#include "ui/kit/toast_service_wrapper.h"
#include "ui/shell/main_window.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_utils.h"

namespace {

// The window's label table and option lists, as a calculator page hands them to its form.
DynamicUIBuilder::Tables formTables() {
  const AppServices& services = testsupport::services();
  return {*services.translations, *services.options};
}

InputWithRangeValidation* hinted(const QString& hint, const QString& text, QStringList* reported = nullptr) {
  InputWithRangeValidation::Setup setup;
  setup.variable = QStringLiteral("v");
  setup.caption = QStringLiteral("Value");
  setup.captionWidth = 120;
  setup.rangeHint = hint;
  setup.onChanged = [reported](const QString& variable, const QString& t) {
    if (reported) reported->append(variable + QLatin1Char('=') + t);
  };
  return new InputWithRangeValidation(setup, text);
}

// An element as the configuration spells it ("order" 1 unless given).
UIElement elementOf(const char* text) {
  Json json = Json::parse(text);
  if (!json.contains("order")) json["order"] = 1;
  return UIElement::fromJson(json);
}

// Every text field of the page, in form order.
QList<StatefulTextField*> fields(QWidget* page) { return page->findChildren<StatefulTextField*>(); }

QStringList shownCards(QWidget* page) {
  QStringList out;
  for (QLabel* value : page->findChildren<QLabel*>(QStringLiteral("resultValue"))) {
    if (!value->isHidden() && value->parentWidget() && !value->parentWidget()->isHidden()) out.append(value->text());
  }
  return out;
}

// The titles of the cards drawn, in order.
QStringList cardTitles(QWidget* page) {
  QStringList out;
  for (QLabel* title : page->findChildren<QLabel*>(QStringLiteral("resultTitle"))) {
    if (title->isVisibleTo(page)) out.append(title->text());
  }
  return out;
}

QList<QWidget*> visibleCards(QWidget* page) {
  QList<QWidget*> out;
  for (QWidget* card : page->findChildren<QWidget*>(QStringLiteral("resultCard"))) {
    if (card->isVisible()) out.append(card);
  }
  return out;
}

// A record of the authored "Periodic" mode of "GT-100", as the calculator stores it: twelve columns.
const char* const kAuthoredRecord = R"([{"id":"1","deviceName":"GT-100","modeName":"Periodic",
  "timestamp":"2025-03-01T14:05:09.000","inputValues":{"batteryCapacity":"5000","reportInterval":"60",
  "networkType":"catm","gnssSystem":"gps","motionSensor":true,"positioning":"interval","fixesPerReport":"1"},
  "inputUnits":{"batteryCapacity":"mAh","reportInterval":"min","fixesPerReport":"times"},
  "results":{"reportsPerDay":{"value":24,"displayValue":"24.0","unit":"perDay"},
   "fixCharge":{"value":0.272,"displayValue":"0.272","unit":"mAh"},
   "dailyCharge":{"value":7.52,"displayValue":"7.52","unit":"mAh"},
   "batteryLifeDays":{"value":565,"displayValue":"565","unit":"days"},
   "batteryLifeMonths":{"value":18.6,"displayValue":"18.6","unit":"months"}}}])";

// Whether the widget lies wholly inside its window's visible area.
bool insideWindow(const QWidget* widget) {
  const QRect area(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
  return widget->isVisible() && widget->window()->rect().contains(area);
}

QStringList visibleSideways(const QWidget* window) {
  QStringList out;
  for (const QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
    if (area->isVisible() && area->horizontalScrollBar()->isVisible()) out.append(area->metaObject()->className());
  }
  return out;
}

CommonButton* buttonWithText(const QWidget* window, const QString& text) {
  for (CommonButton* button : window->findChildren<CommonButton*>()) {
    if (button->options().text == text) return button;
  }
  return nullptr;
}

}  // namespace

class TestCalculatorWindow : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    QDir(QStringLiteral("CalcConfig")).removeRecursively();
    testsupport::renewServices();
  }
  // A page left in the shared window (a function that failed half-way) goes before the next one renews the
  // services it reads.
  void cleanup() {
    MainWindow* window = MainWindow::instance();
    if (!window) return;
    QWidget* old = window->content();
    window->setContent(new QWidget);
    delete old;
  }

  // The marking of a hinted box: red box when empty, out of range or no number, hint red and bold only when out of
  // range.
  void marking_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("box");
    QTest::addColumn<bool>("hintMarked");
    QTest::newRow("empty") << "10~100"
                           << "" << true << false;
    QTest::newRow("out of range") << "10~100"
                                  << "5" << true << true;
    QTest::newRow("in range") << "10~100"
                              << "50" << false << false;
    QTest::newRow("not a number") << "10~100"
                                  << "12a" << true << false;
    QTest::newRow("two points") << "100~20000"
                                << "50..0" << true << false;
    QTest::newRow("unreadable hint") << "abc"
                                     << "3" << true << true;
  }
  void marking() {
    QFETCH(QString, hint);
    QFETCH(QString, text);
    QFETCH(bool, box);
    QFETCH(bool, hintMarked);
    std::unique_ptr<InputWithRangeValidation> input(hinted(hint, text));
    QCOMPARE(input->boxMarked(), box);
    QCOMPARE(input->hintMarked(), hintMarked);
    QCOMPARE(input->hintLabel()->font().bold(), hintMarked);
    QCOMPARE(input->hintLabel()->text(), hint);
  }

  // Typing changes the marking at once and reports every edit; a filter keeps only what matches.
  void typing() {
    QWidget window;
    QStringList reported;
    InputWithRangeValidation* input = testsupport::showFilling(window, QSize(600, 60), hinted("10~100", "", &reported));
    input->field()->setFocus();
    QVERIFY(input->boxMarked());
    QTest::keyClicks(input->field(), "5");
    QVERIFY(input->boxMarked() && input->hintMarked());
    QTest::keyClicks(input->field(), "0");
    QVERIFY(!input->boxMarked() && !input->hintMarked());
    QCOMPARE(reported, (QStringList{"v=5", "v=50"}));
    testsupport::saveScreenshot(&window, QStringLiteral("input_with_range_validation"));

    QStringList filtered;
    StatefulTextField field(
        QString(), [&filtered](const QString& t) { filtered << t; }, QStringLiteral("[0-9.]"));
    QTest::keyClicks(&field, "1a.5");
    QCOMPARE(field.text(), QStringLiteral("1.5"));
    QCOMPARE(filtered.last(), QStringLiteral("1.5"));
    testsupport::DiagCapture diag;
    StatefulTextField broken(
        QString(), [](const QString&) {}, QStringLiteral("[0-9"));
    QTest::keyClicks(&broken, "a1");
    QCOMPARE(broken.text(), QStringLiteral("a1"));
  }

  // A combo sub-input without a hint shows no hint and is marked only while its text is no number.
  void subInputWithoutHint() {
    ComboInput input = ComboInput::fromJson(Json::parse(R"({"variable": "x", "labelKey": "X", "type": "input"})"));
    ComboInputWithValidation empty(input, QString(), TranslationService::instance(), {});
    QVERIFY(!empty.boxMarked());
    QVERIFY(!empty.hintLabel());
    empty.setShownText(QStringLiteral("1..5"));
    QTRY_VERIFY(empty.boxMarked());
    QVERIFY(!empty.hintMarked());
    empty.setShownText(QStringLiteral("15"));
    QTRY_VERIFY(!empty.boxMarked());
    input.rangeHint = QString();
    ComboInputWithValidation emptyHint(input, QStringLiteral("3"), TranslationService::instance(), {});
    QVERIFY(!emptyHint.hintLabel());
    QVERIFY(emptyHint.boxMarked());  // a number against a hint without readable parts
  }

  // The form gives the field its text again after every change: typing keeps cursor and selection.
  void rebuildKeepsTheCursor() {
    StatefulTextField field(QStringLiteral("1234"), {});
    field.setCursorPosition(2);
    field.setGivenText(QStringLiteral("1234"));
    QCOMPARE(field.cursorPosition(), 2);
    field.setSelection(1, 2);
    field.setGivenText(QStringLiteral("98765"));  // the selection still fits
    QCOMPARE(field.text(), QStringLiteral("98765"));
    QCOMPARE(field.selectionStart(), 1);
    QCOMPARE(field.selectedText(), QStringLiteral("87"));
    field.setCursorPosition(5);
    field.setGivenText(QStringLiteral("1"));  // it does not: the end
    QCOMPARE(field.cursorPosition(), 1);
  }

  // Combo radio inputs: no option for an unknown value, the chosen option's sub-inputs, a change reported.
  void comboRadioInput() {
    const UIElement element = elementOf(R"({"id": "c", "type": "comboRadioInput", "variables": ["c"],
      "config": {"labelKey": "C", "default": "a", "options": {
        "a": {"label": "A", "inputs": [{"variable": "ai", "labelKey": "AI", "type": "input", "rangeHint": "1~5"}]},
        "b": {"label": "B", "inputs": [{"variable": "bs", "labelKey": "BS", "type": "switch"},
                                       {"variable": "bd", "labelKey": "BD", "type": "dropdown"}]}}}})");
    QStringList reported;
    auto onChanged = [&reported](const QString& variable, const Json& value) {
      reported << variable + QLatin1Char('=') + QString::fromStdString(value.dump());
    };
    OrderedMap<Json> values;
    values.insert(QStringLiteral("c"), "zz");
    std::unique_ptr<FormControl> control(
        DynamicUIBuilder::buildUIElement(formTables(), element, onChanged, values, 100));
    for (QRadioButton* button : control->findChildren<QRadioButton*>()) QVERIFY(!button->isChecked());
    QVERIFY(control->findChildren<StatefulTextField*>().isEmpty());

    values.insert(QStringLiteral("c"), "a");
    values.insert(QStringLiteral("ai"), "3");
    control->showValues(values);
    QCOMPARE(control->findChildren<StatefulTextField*>().size(), 1);
    QCOMPARE(control->findChildren<StatefulTextField*>().first()->text(), QStringLiteral("3"));

    control->findChild<QRadioButton*>(QStringLiteral("comboOption_b"))->click();
    QCOMPARE(reported, QStringList{R"(c="b")"});
    values.insert(QStringLiteral("c"), "b");
    control->showValues(values);
    QTRY_VERIFY(control->findChildren<StatefulTextField*>().isEmpty());
    QComboBox* list = control->findChild<QComboBox*>();
    QVERIFY(list);
    QCOMPARE(list->count(), 2);  // the placeholder options
    QCOMPARE(list->currentIndex(), -1);
  }

  // Captions of a combo option's switch and radio sub-inputs and the options' own labels: the element's labels when
  // loaded (the variable or key where they have none), else the configuration's labelKey and label.
  void subInputCaptions_data() {
    QTest::addColumn<QByteArray>("labelFile");  // empty: labels not loaded
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("labels not loaded") << QByteArray() << QStringList{"A", "B"} << QStringList{"BS", "BR"};
    QTest::newRow("labels with entries") << QByteArray(R"({"UI": {"c": {"Options": {"b": {"Label": "Option B",
             "Inputs": {"bs": {"Label": "Switch B"}, "br": {"Label": "Radio B"}}}}}}})")
                                         << QStringList{"a", "Option B"} << QStringList{"Switch B", "Radio B"};
    QTest::newRow("labels without entries")
        << QByteArray(R"({"UI": {}})") << QStringList{"a", "b"} << QStringList{"bs", "br"};
  }
  void subInputCaptions() {
    QFETCH(QByteArray, labelFile);
    QFETCH(QStringList, options);
    QFETCH(QStringList, captions);
    if (!labelFile.isEmpty()) {
      testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_en.json"), labelFile);
      TranslationService::instance().loadTranslations(QStringLiteral("en"));
    }
    const UIElement element = elementOf(R"({"id": "c", "type": "comboRadioInput", "variables": ["c"],
      "config": {"labelKey": "C", "default": "b", "options": {
        "a": {"label": "A", "inputs": [{"variable": "ai", "labelKey": "AI", "type": "input"}]},
        "b": {"label": "B", "inputs": [{"variable": "bs", "labelKey": "BS", "type": "switch"},
                                       {"variable": "bi", "labelKey": "BI", "type": "input"},
                                       {"variable": "br", "labelKey": "BR", "type": "radio"}]}}}})");
    std::unique_ptr<FormControl> control(DynamicUIBuilder::buildUIElement(
        formTables(), element, [](const QString&, const Json&) {}, OrderedMap<Json>(), 100));
    QStringList shownOptions;
    for (QRadioButton* button : control->findChildren<QRadioButton*>(QRegularExpression("^comboOption_"))) {
      shownOptions.append(button->text());
    }
    QCOMPARE(shownOptions, options);
    QStringList shownCaptions;
    for (QLabel* caption : control->findChildren<QLabel*>(QStringLiteral("subInputCaption"))) {
      shownCaptions.append(caption->text());
    }
    QCOMPARE(shownCaptions, captions);  // the text sub-input has none
  }

  // Results whose selected candidate hides them still feed later formulas but get no card, neither as placeholders
  // nor after Calculate; the two cards left share the row as a pair.
  void hiddenResultCards() {
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), R"([{"name": "D", "modes": [
      {"name": "M", "constants": {}, "ui": [{"id": "a", "type": "input", "order": 1, "variables": ["a"],
        "config": {"labelKey": "A", "default": 40}}],
       "formulas": {"one": [{"expression": "a * 2"}],
        "inner": [{"condition": "a > 100", "expression": "a"}, {"expression": "a + 1", "showResult": false}],
        "two": [{"expression": "inner * 10"}]}}]}])");
    QWidget window;
    auto* page = testsupport::showFilling(window, QSize(700, 500),
                                          new DeviceCalculatorPage(testsupport::services(), QStringLiteral("en")));
    QTRY_COMPARE(cardTitles(page), (QStringList{"one", "two"}));
    QCOMPARE(shownCards(page), (QStringList{"--", "--"}));
    page->calculate();
    QTRY_COMPARE(shownCards(page), (QStringList{"80.00", "410.00"}));
    QCOMPARE(cardTitles(page), (QStringList{"one", "two"}));
    QTRY_COMPARE(visibleCards(page).size(), 2);
    const QList<QWidget*> cards = visibleCards(page);
    QCOMPARE(cards[0]->y(), cards[1]->y());
    QCOMPARE(cards[0]->width(), cards[1]->width());
    QVERIFY(cards[0]->width() > 300);  // half of the row, beyond the 30 % of the wrapping rows

    // Another value selects the shown candidate: three cards now.
    page->state()->_onValueChanged(QStringLiteral("a"), "200");
    QTRY_COMPARE(cardTitles(page), (QStringList{"one", "inner", "two"}));
  }

  // A text that is no number (the filter lets "50..0" through) marks its box, and Calculate records nothing and
  // says which box stops it, also one hidden under an option that is not chosen.
  void refusedBoxes() {
    QWidget window;
    auto* page = testsupport::showFilling(window, QSize(700, 720),
                                          new DeviceCalculatorPage(testsupport::services(), QStringLiteral("en")));
    QVERIFY2(page->state()->errorText().isEmpty(), qPrintable(page->state()->errorText()));
    auto* calculate = page->findChild<QAbstractButton*>(QStringLiteral("calculateButton"));
    QVERIFY(calculate);
    InputWithRangeValidation* capacity = page->findChildren<InputWithRangeValidation*>().first();
    capacity->field()->setFocus();
    capacity->field()->selectAll();
    QTest::keyClicks(capacity->field(), "50..0");
    QCOMPARE(capacity->field()->text(), QStringLiteral("50..0"));
    QVERIFY(capacity->boxMarked());
    calculate->click();
    QTRY_VERIFY(SnackBar::shownIn(&window));
    QCOMPARE(SnackBar::shownIn(&window)->text(), QStringLiteral("Cannot calculate — Battery capacity: not a number"));
    QCOMPARE(SnackBar::shownIn(&window)->tone(), SnackBar::Tone::error);
    QVERIFY(shownCards(page).count(QStringLiteral("--")) == shownCards(page).size());

    // Empty a box of "Smart positioning", then choose the other option again: that box is out of view.
    capacity->field()->selectAll();
    QTest::keyClicks(capacity->field(), "5000");
    page->findChild<QRadioButton*>(QStringLiteral("comboOption_smart"))->click();
    InputWithRangeValidation* stationary = nullptr;
    QTRY_VERIFY((stationary = page->findChild<ComboInputWithValidation*>()) &&
                stationary->field()->text() == QStringLiteral("2"));
    stationary->field()->setFocus();
    stationary->field()->selectAll();
    QTest::keyClick(stationary->field(), Qt::Key_Delete);
    QVERIFY(stationary->boxMarked());
    page->findChild<QRadioButton*>(QStringLiteral("comboOption_interval"))->click();
    QTRY_VERIFY(!page->findChild<ComboInputWithValidation*>() ||
                page->findChild<ComboInputWithValidation*>()->field()->text() == QStringLiteral("1"));
    calculate->click();
    QTRY_COMPARE(SnackBar::shownIn(&window)->text(),
                 QStringLiteral("Cannot calculate — Fixes while still (Smart positioning, not chosen): empty"));
    QTest::qWait(100);
    QVERIFY(CalculationRecordService::getInstance().getRecords().isEmpty());
  }

  // The page on the authored assets: each mode drawn, typing keeps the control, Calculate fills the cards and
  // stores the record, an edit turns the cards back to "--".
  void authoredModes() {
    QWidget window;
    auto* page = testsupport::showFilling(window, QSize(700, 720),
                                          new DeviceCalculatorPage(testsupport::services(), QStringLiteral("en")));
    DeviceCalculatorPageState* state = page->state();
    QVERIFY2(state->errorText().isEmpty(), qPrintable(state->errorText()));
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("deviceSwitch")));
    testsupport::saveScreenshot(&window, QStringLiteral("device_calculator_page_gt100_periodic"));

    // Typing goes to the same field, which keeps its focus and cursor.
    StatefulTextField* capacity = fields(page).first();
    capacity->setFocus();
    capacity->setCursorPosition(capacity->text().size());
    QTest::keyClicks(capacity, "0");
    QCOMPARE(fields(page).first(), capacity);
    QVERIFY(capacity->hasFocus());
    QCOMPARE(capacity->cursorPosition(), capacity->text().size());
    QVERIFY(state->values().value(QStringLiteral("batteryCapacity")) == Json("50000"));
    QTest::keyClick(capacity, Qt::Key_Backspace);

    page->calculate();
    QTRY_VERIFY(!CalculationRecordService::getInstance().getRecords().isEmpty());
    QVERIFY(shownCards(page).size() >= 3);
    QVERIFY(shownCards(page).count(QStringLiteral("--")) < shownCards(page).size());
    QTest::qWait(50);
    testsupport::saveScreenshot(&window, QStringLiteral("device_calculator_page_cards"));
    QTest::keyClicks(capacity, "0");
    QTRY_VERIFY(!shownCards(page).isEmpty() && shownCards(page).count(QStringLiteral("--")) == shownCards(page).size());

    page->findChild<QRadioButton*>(QStringLiteral("mode_1"))->click();
    QTRY_COMPARE(state->mode()->name, QStringLiteral("Tracking"));
    QTest::qWait(50);
    testsupport::saveScreenshot(&window, QStringLiteral("device_calculator_page_gt100_tracking"));
    state->_onDeviceChanged(1);
    QTRY_VERIFY(!page->findChild<QRadioButton*>(QStringLiteral("mode_1")));
    QTest::qWait(50);
    testsupport::saveScreenshot(&window, QStringLiteral("device_calculator_page_gt300"));
  }

  // Two visible results share the row; a failed calculation shows the red snack bar; a broken file the error view.
  void cardsSnackBarAndErrorView() {
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), R"([{"name": "D", "modes": [
      {"name": "M", "constants": {}, "ui": [{"id": "a", "type": "input", "order": 1, "variables": ["a"],
        "config": {"labelKey": "A", "default": 40}}],
       "formulas": {"one": [{"expression": "a * 2", "unitKey": "mAh", "tip": "x"}], "two": [{"expression": "a / 3"}],
        "pick": [{"condition": "a > 10", "expression": "1"}]}}]}])");
    QWidget window;
    auto* page = testsupport::showFilling(window, QSize(700, 500),
                                          new DeviceCalculatorPage(testsupport::services(), QStringLiteral("en")));
    QVERIFY(!page->findChild<QWidget*>(QStringLiteral("deviceSwitch")));
    QVERIFY(!page->findChild<QRadioButton*>(QStringLiteral("mode_0")));
    page->calculate();
    QTRY_COMPARE(shownCards(page), (QStringList{"80.00", "13.33", "1.00"}));
    QTest::qWait(50);
    QList<QWidget*> cards = visibleCards(page);
    QCOMPARE(cards.size(), 3);
    QCOMPARE(cards[0]->y(), cards[1]->y());

    fields(page).first()->setFocus();
    fields(page).first()->end(false);
    QTest::keyClick(fields(page).first(), Qt::Key_Backspace);  // "4": no candidate of "pick" holds
    SnackBar* snack = SnackBar::shownIn(&window);
    QVERIFY(snack);
    QCOMPARE(snack->text(),
             QStringLiteral("Calculation error: No formula matched conditions and no default formula found"));
    QCOMPARE(snack->tone(), SnackBar::Tone::error);
    QVERIFY(shownCards(page).isEmpty());
    QTest::qWait(300);
    // Once the page is laid out without cards, the message still does not lie over Calculate.
    auto* calculate = page->findChild<QWidget*>(QStringLiteral("calculateButton"));
    QVERIFY(snack->isVisible());
    QVERIFY(!QRect(snack->pos(), snack->size())
                 .intersects(QRect(calculate->mapTo(&window, QPoint(0, 0)), calculate->size())));
    testsupport::saveScreenshot(&window, QStringLiteral("device_calculator_page_snack_bar"));

    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), R"([{"name": "D", "modes": [
      {"name": "M", "constants": {}, "formulas": {"one": [{"expression": "2"}], "two": [{"expression": "3"}]}}]}])");
    page->state()->_initializeServices();
    page->calculate();
    QTRY_COMPARE(shownCards(page), (QStringList{"2.00", "3.00"}));
    QTRY_COMPARE(visibleCards(page).size(), 2);
    cards = visibleCards(page);
    QCOMPARE(cards[0]->y(), cards[1]->y());
    QCOMPARE(cards[0]->width(), cards[1]->width());
    QVERIFY(cards[0]->width() > 300);  // half of the row, beyond the 30 % of the wrapping rows

    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), "{broken");
    page->state()->_initializeServices();
    QLabel* error = page->findChild<QLabel*>(QStringLiteral("calculatorError"));
    QVERIFY(error);
    QVERIFY(error->text().startsWith(QStringLiteral("Loading the configuration failed: Error loading config: ")));
    // The cause wraps onto several lines, each of them shown.
    QTRY_VERIFY(error->height() >= error->heightForWidth(error->width()));
    QVERIFY(error->heightForWidth(error->width()) > 2 * error->fontMetrics().lineSpacing());
    QCOMPARE(page->findChild<CommonButton*>(QStringLiteral("retryButton"))->options().text, QStringLiteral("Retry"));
    QTest::qWait(50);
    testsupport::saveScreenshot(&window, QStringLiteral("device_calculator_page_error"));
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), R"([{"name": "Bare", "modes": []}])");
    page->findChild<QAbstractButton*>(QStringLiteral("retryButton"))->click();
    QTRY_VERIFY(page->findChild<QLabel*>(QStringLiteral("noConfiguration")));
  }

  // A result that cannot be computed shows no number: its card says so (the cause in its tooltip), as does the
  // card of a formula that uses it, and the snack bar names both; the other cards show their values.
  void resultsThatCannotBeComputed_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("notComputed");
    QTest::addColumn<QString>("message");
    QTest::newRow("en") << "en"
                        << "Not computed"
                        << "These results could not be computed: Daily consumption, Battery life";
    QTest::newRow("zh") << "zh"
                        << "无法计算"
                        << "以下结果无法计算: 每日耗电, 续航天数";
  }
  void resultsThatCannotBeComputed() {
    QFETCH(QString, language);
    QFETCH(QString, notComputed);
    QFETCH(QString, message);
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), R"([{"name": "D", "modes": [
      {"name": "M", "constants": {}, "ui": [{"id": "a", "type": "input", "order": 1, "variables": ["a"],
        "config": {"labelKey": "A", "default": 40}}],
       "formulas": {"reportsPerDay": [{"expression": "a * 2"}],
        "dailyCharge": [{"expression": "a + 7 ~/ 0", "unitKey": "mAh"}],
        "batteryLifeDays": [{"expression": "a / dailyCharge", "unitKey": "days"}]}}]}])");
    QWidget window;
    auto* page =
        testsupport::showFilling(window, QSize(700, 720), new DeviceCalculatorPage(testsupport::services(), language));
    page->calculate();
    QTRY_COMPARE(shownCards(page), (QStringList{"80.00", notComputed, notComputed}));
    SnackBar* snack = SnackBar::shownIn(&window);
    QVERIFY(snack);
    QCOMPARE(snack->text(), message);
    QCOMPARE(snack->tone(), SnackBar::Tone::error);
    QList<QLabel*> values;
    for (QLabel* value : page->findChildren<QLabel*>(QStringLiteral("resultValue"))) {
      if (value->isVisible()) values.append(value);
    }
    QCOMPARE(values.size(), 3);
    QCOMPARE(values[1]->toolTip(), QStringLiteral("Integer division by zero"));
    QCOMPARE(values[2]->toolTip(), QStringLiteral("uses dailyCharge, which could not be computed"));
    QTest::qWait(50);
    testsupport::saveScreenshot(&window, QStringLiteral("device_calculator_page_not_computed_snack_bar_") + language);
    // The cards once the message has gone.
    snack->hide();
    QTest::qWait(50);
    testsupport::saveScreenshot(&window, QStringLiteral("device_calculator_page_not_computed_") + language);
  }

  // Defaults of the window's arguments; the record label's fall-back at start only; "setLanguage" with the same
  // code keeps the page, with another makes a new one; other methods are refused.
  void shell() {
    testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_en.json"), R"({"Page": {}})");
    testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_zh.json"), R"({"Page": {}})");
    QWidget window;
    auto* root = testsupport::showFilling(window, QSize(700, 720),
                                          new CalculatorPageExample(testsupport::services(), "", "", ""));
    QCOMPARE(root->title(), QStringLiteral("Power Calculation"));
    QCOMPARE(root->recordText(), QStringLiteral("record"));
    QCOMPARE(root->language(), QStringLiteral("en"));
    CalculatorPageWithTitleBar* shell = root->shell();
    QCOMPARE(shell->recordLabel(), QStringLiteral("Calc Records"));
    QCOMPARE(shell->title(), QStringLiteral("Title"));
    testsupport::saveScreenshot(&window, QStringLiteral("calculator_page_with_title_bar"));

    DeviceCalculatorPage* page = shell->page();
    page->state()->_onValueChanged(QStringLiteral("batteryCapacity"), "1234");
    QVERIFY(shell->handleMethodCall(QStringLiteral("setLanguage"), "en").result == Json("success"));
    QCOMPARE(shell->page(), page);
    QVERIFY(page->state()->values().value(QStringLiteral("batteryCapacity")) == Json("1234"));
    QCOMPARE(shell->recordLabel(), QStringLiteral("CalcRecord"));

    QVERIFY(shell->handleMethodCall(QStringLiteral("setLanguage"), "zh").ok);
    QVERIFY(shell->page() != page);
    QCOMPARE(shell->language(), QStringLiteral("zh"));
    QVERIFY(shell->page()->state()->values().value(QStringLiteral("batteryCapacity")) == Json("5000"));

    const ChannelReply refused = shell->handleMethodCall(QStringLiteral("foo"), nullptr);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error, QStringLiteral("Not implemented: foo"));
    QVERIFY(!shell->handleMethodCall(QStringLiteral("setLanguage"), 5).ok);
    QCOMPARE(shell->language(), QStringLiteral("zh"));

    CalculatorPageExample chinese(testsupport::services(), QString(), QString(), QStringLiteral("zh"));
    QCOMPARE(chinese.shell()->recordLabel(), QStringLiteral("计算记录"));
  }

  // The record window's page: loading, then the table of the chosen device and mode, the empty views, the
  // channel's messages.
  void recordPage() {
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), R"([
     {"name": "D", "modes": [{"name": "M1", "constants": {}, "formulas": {}},
                             {"name": "M2", "constants": {}, "formulas": {}}]}])");
    testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_zh.json"),
                           R"({"Mode": {"M1": "模式一"}, "UI": {"bat": {"Label": "电池"}}})");
    testsupport::writeFile(QStringLiteral("CalcConfig/data/calculation_records.json"),
                           R"([{"id":"2","deviceName":"D","modeName":"M1","timestamp":"2025-03-01T14:05:09.000",
            "inputValues":{"bat":"5000","sw":true},"inputUnits":{"bat":"mAh"},
            "results":{"life":{"value":12.5,"displayValue":"12.50","unit":"d"}}},
           {"id":"1","deviceName":"D","modeName":"M1","timestamp":"2025-03-01T14:05:08.000",
            "inputValues":{"bat":"3000","sw":false},"inputUnits":{"bat":"mAh"},
            "results":{"life":{"value":5,"displayValue":"5.00","unit":"d"}}}])");
    QWidget window;
    auto* page = testsupport::showFilling(window, QSize(1200, 600),
                                          new CalcResultsRecordPage(testsupport::services(), QString()));
    QCOMPARE(page->language(), QStringLiteral("en"));
    QTRY_VERIFY(page->table());
    QCOMPARE(page->table()->model()->rowCount(), 2);
    QCOMPARE(page->table()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("bat (mAh)"));
    QCOMPARE(page->table()->model()->index(0, 1).data().toString(), QStringLiteral("On"));
    testsupport::saveScreenshot(&window, QStringLiteral("calc_results_record_page_table"));

    QVERIFY(page->handleMethodCall(QStringLiteral("setLanguage"), "zh").result == Json("success"));
    QCOMPARE(page->table()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("电池 (mAh)"));
    const ChannelReply refused = page->handleMethodCall(QStringLiteral("foo"), nullptr);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error, QStringLiteral("Not implemented: foo"));

    page->state().chooseMode(1);
    QVERIFY(!page->table());
    testsupport::saveScreenshot(&window, QStringLiteral("calc_results_record_page_empty_mode"));

    // Confirmed clear of the only mode with records: back to the first mode, now empty.
    page->state().chooseMode(0);
    page->clearConfirmed();
    QTRY_VERIFY(!page->table());
    QCOMPARE(page->state().modeIndex(), 0);
    QVERIFY(page->handleMethodCall(QStringLiteral("calcresultupdate"), nullptr).result == Json("success"));

    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), "[]");
    QWidget other;
    auto* none = testsupport::showFilling(other, QSize(1200, 600),
                                          new CalcResultsRecordPage(testsupport::services(), QStringLiteral("en")));
    QTRY_VERIFY(!none->state().loading());
    testsupport::saveScreenshot(&other, QStringLiteral("calc_results_record_page_no_records"));
  }

  // Both windows through the real window, at the default work window's size and at each window's own default
  // size, in English and Chinese: no sideways scroll but the record table's inside its own frame, the buttons a
  // technician needs in view, every column title whole (on one line or two) in a section as wide as it needs,
  // labels in place of stored keys.
  void layoutAtWorkWindowSize_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("titles");  // record window: some of the column titles
    const QStringList english{"Battery capacity (mAh)", "Report interval (min)", "Fixes per report (times)",
                              "Battery life (days)", "Battery life in months (months)"};
    const QStringList chinese{"电池容量 (毫安时)", "上报间隔 (分钟)", "每次上报定位次数 (次)", "续航天数 (天)"};
    QTest::newRow("calculator en") << "calculator"
                                   << "en" << QSize(1120, 700) << QStringList{"Calculate"} << QStringList();
    QTest::newRow("calculator zh") << "calculator"
                                   << "zh" << QSize(1120, 700) << QStringList{"计算"} << QStringList();
    QTest::newRow("records en") << "records"
                                << "en" << QSize(1120, 700) << QStringList{"Export", "Clear"} << english;
    QTest::newRow("records zh") << "records"
                                << "zh" << QSize(1120, 700) << QStringList{"导出", "清除"} << chinese;
    QTest::newRow("records en, window default")
        << "records"
        << "en" << QSize(1200, 600) << QStringList{"Export", "Clear"} << english;
    QTest::newRow("records zh, window default") << "records"
                                                << "zh" << QSize(1200, 600) << QStringList{"导出", "清除"} << chinese;
  }
  void layoutAtWorkWindowSize() {
    QFETCH(QString, page);
    QFETCH(QString, language);
    QFETCH(QSize, size);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, titles);
    testsupport::writeFile(QStringLiteral("CalcConfig/data/calculation_records.json"), kAuthoredRecord);
    QCOMPARE(MainWindow::initialize(WindowCoreUi::instance()), QString());
    MainWindow* window = MainWindow::instance();
    if (page == QLatin1String("calculator")) {
      WindowUtils::initCalcWindow(MainWindow::instance());
      window->setContent(new CalculatorPageExample(testsupport::services(), QString(), QString(), language));
    } else {
      WindowUtils::initCalcRecordWindow(MainWindow::instance());
      window->setContent(new ToastServiceWrapper(new CalcResultsRecordPage(testsupport::services(), language)));
    }
    window->setMinimumSize(0, 0);
    window->resize(size);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(buttonWithText(window, buttons.first()));
    QTest::qWait(100);
    QCOMPARE(window->size(), size);
    auto* table = window->findChild<QTableView*>();
    // Once laid out (a busy machine may still be resizing the content): no sideways scroll.
    const auto sideways = [window, table] {
      QStringList out = visibleSideways(window);
      if (table) out.removeOne(QStringLiteral("QTableView"));
      return out;
    };
    QTRY_COMPARE(sideways(), QStringList());
    for (const QString& text : buttons) QVERIFY2(insideWindow(buttonWithText(window, text)), qPrintable(text));
    if (page == QLatin1String("records")) {
      QVERIFY(table && insideWindow(table));
      QAbstractItemModel* model = table->model();
      QCOMPARE(model->columnCount(), 12);
      QHeaderView* header = table->horizontalHeader();
      QStringList shownTitles;
      int used = 0;
      QSet<int> widths;
      for (int column = 0; column < model->columnCount(); ++column) {
        // The whole title on the header, on one line or broken onto two, in a section as wide as its text needs;
        // the tooltip holds it too.
        const QString title = model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString();
        const QString shown = model->headerData(column, Qt::Horizontal).toString();
        shownTitles.append(title);
        // (A break at a blank drops the blank; one between two Chinese characters drops nothing.)
        QVERIFY2(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')) == title ||
                     QString(shown).remove(QLatin1Char('\n')) == title,
                 qPrintable(shown + " / " + title));
        QVERIFY2(shown.count(QLatin1Char('\n')) <= 1, qPrintable(shown));
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column), qPrintable(shown));
        used += header->sectionSize(column);
        widths.insert(header->sectionSize(column));
      }
      QVERIFY(header->height() >= header->sizeHint().height());
      for (const QString& title : titles) QVERIFY2(shownTitles.contains(title), qPrintable(shownTitles.join('|')));
      // Columns that do not fit are reached by the table's own sideways scroll.
      if (used > table->viewport()->width()) {
        QVERIFY(table->horizontalScrollBar()->isVisible());
        QCOMPARE(table->horizontalScrollBar()->maximum(), used - table->viewport()->width());
      }
      QVERIFY(widths.size() > 1);  // sized by content, not in equal parts
      QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("LTE Cat-M1"));
      QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("GPS"));
      QCOMPARE(model->index(0, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("LTE Cat-M1"));
    }
    const QString name = page == QLatin1String("calculator") ? QStringLiteral("device_calculator_page_")
                                                             : QStringLiteral("calc_results_record_page_");
    testsupport::saveScreenshot(window,
                                name + language + QStringLiteral("_%1x%2").arg(size.width()).arg(size.height()));
    if (page == QLatin1String("records")) {
      // The clear question names the device and the mode it clears.
      auto* records = window->findChild<CalcResultsRecordPage*>();
      records->_onClear();
      QDialog* dialog = nullptr;
      QTRY_VERIFY((dialog = window->findChild<QDialog*>()) && dialog->isVisible());
      const QString question =
          language == QLatin1String("en")
              ? QStringLiteral("Clear every record of GT-100 in the mode \u201cPeriodic reporting\u201d?")
              : QStringLiteral("确定清除 GT-100 在\u201c定时上报\u201d模式下的全部记录吗？");
      bool asked = false;
      for (QLabel* label : dialog->findChildren<QLabel*>()) asked = asked || label->text() == question;
      QVERIFY2(asked, qPrintable(records->state().clearPrompt()));
      QTest::qWait(50);
      testsupport::saveScreenshot(window, name + language + QStringLiteral("_clear_question"));
      dialog->reject();
    }
  }

  // With real child windows: the calculator window answers on "my_channel" and passes the language on; this
  // process, calculating, tells an open record window and only then; the record button opens one record window.
  void recordButton() {
    testsupport::WindowHostSession session;
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    CalculatorPageWithTitleBar shell(testsupport::services(), QStringLiteral("en"));
    shell.showRecordPanel();
    shell.showRecordPanel();
    auto recordWindows = [&session] {
      int count = 0;
      for (const HostedWindow& w : session.host().windows())
        count += w.windowArgument.contains(QLatin1String("record"));
      return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(recordWindows(), 1, 30000);
    QTest::qWait(500);
    QCOMPARE(recordWindows(), 1);
  }

  // The record window opened from the calculator's record button takes the calculator's language, the one it
  // started in or the one it was switched to since: the window's arguments carry it, and the record page made
  // from those arguments (as the record window's start-up makes it) shows its labels in it.
  void recordWindowTakesTheCalculatorsLanguage_data() {
    QTest::addColumn<QString>("started");
    QTest::addColumn<QString>("switchedTo");  // "" for no switch
    QTest::addColumn<QString>("header");      // the record table's first column title
    QTest::newRow("calculator in Chinese") << "zh"
                                           << ""
                                           << "电池 (mAh)";
    QTest::newRow("calculator switched to Chinese") << "en"
                                                    << "zh"
                                                    << "电池 (mAh)";
    QTest::newRow("calculator in English") << "en"
                                           << ""
                                           << "bat (mAh)";
  }
  void recordWindowTakesTheCalculatorsLanguage() {
    QFETCH(QString, started);
    QFETCH(QString, switchedTo);
    QFETCH(QString, header);
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"),
                           R"([{"name": "D", "modes": [{"name": "M1", "constants": {}, "formulas": {}}]}])");
    testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_zh.json"),
                           R"({"UI": {"bat": {"Label": "电池"}}})");
    testsupport::writeFile(QStringLiteral("CalcConfig/data/calculation_records.json"),
                           R"([{"id":"1","deviceName":"D","modeName":"M1","timestamp":"2025-03-01T14:05:08.000",
            "inputValues":{"bat":"3000"},"inputUnits":{"bat":"mAh"},
            "results":{"life":{"value":5,"displayValue":"5.00","unit":"d"}}}])");
    testsupport::WindowHostSession session;
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    CalculatorPageWithTitleBar shell(testsupport::services(), started);
    if (!switchedTo.isEmpty())
      QVERIFY(shell.handleMethodCall(QStringLiteral("setLanguage"), switchedTo.toStdString()).ok);
    shell.showRecordPanel();
    QString argument;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const HostedWindow& w : session.host().windows()) {
            if (w.windowArgument.contains(QLatin1String("record"))) argument = w.windowArgument;
          }
          return !argument.isEmpty();
        }(),
        30000);
    QString error;
    const auto arguments = WindowArguments::fromArguments(argument, &error);
    QVERIFY2(arguments, qPrintable(error));
    const auto* record = dynamic_cast<const RecordWindowArguments*>(arguments.get());
    QVERIFY2(record, qPrintable(argument));
    const QString expected = switchedTo.isEmpty() ? started : switchedTo;
    QVERIFY2(record->language() == std::optional<QString>(expected), qPrintable("record window arguments " + argument));

    QWidget window;
    auto* page = testsupport::showFilling(
        window, QSize(1200, 600),
        new CalcResultsRecordPage(testsupport::services(), record->language().value_or(QString())));
    QCOMPARE(page->language(), expected);
    QTRY_VERIFY(page->table());
    QCOMPARE(page->table()->model()->headerData(0, Qt::Horizontal).toString(), header);
  }

  void channels() {
    testsupport::WindowHostSession session;
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    const WindowLookup calculator =
        testsupport::await(WindowsControllerGet::openCalculatorWindow(WindowHostClient::instance()));
    QVERIFY2(calculator.window, qPrintable(calculator.error));
    WindowChannel channel(WindowHostClient::instance(), QStringLiteral("my_channel"));
    const ChannelReply refused = testsupport::await(channel.invokeMethod(QStringLiteral("foo"), nullptr), 30000);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error, QStringLiteral("Not implemented: foo"));
    // No record window yet: nothing passed on, nothing told after a calculation.
    const ChannelReply first = testsupport::await(channel.invokeMethod(QStringLiteral("setLanguage"), "de"), 30000);
    QVERIFY2(first.result == Json("success"), qPrintable(first.error));
    DeviceCalculatorPageState state(TranslationService::instance(), OptionsService::instance(),
                                    CalculationRecordService::instance(), WindowHostClient::instance(),
                                    QStringLiteral("en"));
    state._initializeServices();
    {
      testsupport::DiagCapture diag;
      testsupport::await(state._calculateResults());
      QTest::qWait(300);
      QVERIFY(!diag.contains(QStringLiteral("Sent calcresultupdate")));
    }
    QVERIFY(session.relayed().isEmpty());

    const WindowLookup record =
        testsupport::await(WindowsControllerGet::openRecordWindow(WindowHostClient::instance()));
    QVERIFY2(record.window, qPrintable(record.error));
    const ChannelReply second = testsupport::await(channel.invokeMethod(QStringLiteral("setLanguage"), "zh"), 30000);
    QVERIFY2(second.result == Json("success"), qPrintable(second.error));
    QTRY_COMPARE_WITH_TIMEOUT(session.relayed(), QStringList{"setLanguage=zh"}, 10000);

    testsupport::DiagCapture diag;
    testsupport::await(state._calculateResults());
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(QStringLiteral("✓ Sent calcresultupdate notification to record window")),
                             10000);
  }
};

KORVANE_TEST_MAIN(TestCalculatorWindow)
#include "test_calculator_window.moc"
