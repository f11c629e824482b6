/*
 * Shows an AppTitleBar in a real window, works it with simulated clicks and keys, and checks the
 * controls, menus, log lines, toasts and callbacks that follow. The bar finds its languages and
 * flags through an AppRoot, so the cases share one LanguageProvider as well as the process-wide
 * ApiClient, ApiConfig, TokenManager and Preferences. A reset before each row covers the
 * provider's language and the offline and full-screen flags; the cases that swap the root or the
 * base URL put them back themselves. Menus are looked up by object name, and a name no longer
 * found stands for a closed menu.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/device_model_list_api_service.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/token_manager.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/preferences.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/test_files.h"
#include "ui/kit/title_bar_menu.h"
#include "ui/kit/title_bar_overlay.h"
#include "ui/kit/toast_service_wrapper.h"
#include "ui/shell/app_title_bar.h"

namespace {
// A window holding a bar above a light page, with the window's toast stack around it.
struct Window {
  // Builds the page, puts the bar at its top, wraps it for toasts and shows it. A check that fails
  // in here returns from the constructor only, so the calling test still goes on with the object.
  explicit Window(AppTitleBar::Options options, int width = 900, int height = 520) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0xF7, 0xF7, 0xF7));
    page->setPalette(palette);
    // The bar toasts on the test's screen, whose stack is the one drawn here.
    testsupport::coreUi();
    // No margins, so the bar touches the window's edges; the stretch below it takes the remaining
    // height and the bar keeps its own.
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    bar = new AppTitleBar(testsupport::services(), std::move(options), page);
    column->addWidget(bar);
    column->addStretch(1);
    top = std::make_unique<ToastServiceWrapper>(page);
    // The shared test UI must point at this window's stack before the bar sends a toast, or the
    // toast would land in another stack and not be seen through top->manager().
    testsupport::coreUi().toastStack = top->manager();
    top->resize(width, height);
    top->show();
    // Clicks, geometry checks and pixel reads need a window that is laid out and on screen, so the
    // constructor does not return before that.
    QVERIFY(QTest::qWaitForWindowExposed(top.get()));
  }
  std::unique_ptr<ToastServiceWrapper> top;
  // Not owned here: the page is its Qt parent and deletes it.
  AppTitleBar* bar = nullptr;

  // Searches all descendants of the window, open menus included, and gives null when there is no
  // match. Tests use that null to prove that a control was not built or a menu is gone.
  template <typename T = QWidget>
  T* find(const QString& name) const {
    return top->findChild<T*>(name);
  }
};

// Clicks at the given point in the widget's own coordinates, or at its centre when none is given.
// QPoint(0, 0) counts as null too, so the top left corner cannot be asked for. A null widget is
// reported as a failure before the click is tried.
void click(QWidget* widget, QPoint at = QPoint()) {
  QVERIFY(widget);
  QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

// Routes every diagnostic line into a timeline while alive.
struct SinkGuard {
  // Installs the new sink and keeps the one it replaces for the destructor. The lambda holds the
  // bare pointer, so the list has to outlive the guard: declare the list first.
  explicit SinkGuard(QStringList* events)
      : previous(setDiagnosticSink([events](const QString& line) { events->append("log:" + line); })) {}
  ~SinkGuard() { setDiagnosticSink(previous); }
  DiagnosticSink previous;
};

// Renders the widget afresh into an image, so the colour is what it would paint now and not what
// the screen last showed. The point is in image pixels, which match widget coordinates at a device
// pixel ratio of 1.
QColor pixel(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

// Flattens the menu entries to comparable strings in list order, with a star on the selected one:
// zh selected before en gives "zh*", "en".
QStringList names(const QList<api::LanguageMenuEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << e.code + (e.isSelected ? "*" : "");
  return out;
}

// Builds the JSON for the first count languages. There are 12 codes, so a count above 12 would
// index past the list.
Json languageList(int count) {
  Json list = Json::array();
  const QStringList codes = {"zh", "en", "ar", "ru", "th", "fr", "ja", "ko", "de", "es", "it", "pt"};
  for (int i = 0; i < count; ++i)
    list.push_back({{"lang", codes[i].toStdString()}, {"laneName", ("Lang " + codes[i]).toStdString()}});
  return list;
}
}  // namespace

class TestAppTitleBar : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // Refused at once: every text load falls back to the built-in language files.
    ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
    // The provider is given the same root it is registered in on the next line, so the object the
    // tests change is also the one the bar looks up.
    m_language = new LanguageProvider(testsupport::services(), &m_root);
    m_root.registerInstance<LanguageProvider>(m_language);
    m_root.registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
    // From here on a bar built from testsupport::services() resolves its providers in this root.
    testsupport::setRoot(&m_root);
    // Waits for the load, so the English texts are there before the first case compares any.
    testsupport::await(m_language->loadLanguageConfigFromFile(QStringLiteral("en")));
  }

  // Qt Test calls this before every test function and again for every data row, so a row cannot
  // inherit the language, offline or full-screen state left by the one before.
  void init() {
    m_language->setCurrentLanguageCode(QStringLiteral("en"));
    m_root.get<CommonFlagProvider>()->setIsOffline(false);
    m_root.get<CommonFlagProvider>()->setIsFullScreen(false);
    ApiConfig::instance().setOfflineMode(false);
  }

  // Each row names a mode, the bar height it must have, and the controls that must or must not
  // exist. The plain bar is 38 high, the other modes 48, and being offline changes neither the
  // height nor the set of controls.
  void modesShowTheirControls_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // Expected in every mode; the rows add their own controls to these.
    const QStringList window = {"minimiseButton", "maximiseButton", "closeButton", "titleBarReturn"};
    QTest::newRow("normal online") << "normal" << false << 38 << window + QStringList{"accountControl", "menuIcon"}
                                   << QStringList{"historyButton"};
    QTest::newRow("normal offline") << "normal" << true << 38 << window + QStringList{"accountControl", "menuIcon"}
                                    << QStringList{"historyButton"};
    QTest::newRow("back button") << "back" << false << 48 << window + QStringList{"accountControl", "menuIcon"}
                                 << QStringList{"historyButton"};
    QTest::newRow("back button offline") << "back" << true << 48 << window + QStringList{"accountControl", "menuIcon"}
                                         << QStringList{"historyButton"};
    QTest::newRow("calculator") << "calculator" << false << 48 << window + QStringList{"historyButton"}
                                << QStringList{"accountControl", "menuIcon"};
    QTest::newRow("record") << "record" << false << 48 << window
                            << QStringList{"accountControl", "menuIcon", "historyButton"};
  }
  void modesShowTheirControls() {
    QFETCH(QString, mode);
    QFETCH(bool, offline);
    QFETCH(int, height);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // Set before the window is built, so the bar has to pick the state up on creation;
    // offlineFlagRedrawsAtOnce covers a change while it is shown.
    m_root.get<CommonFlagProvider>()->setIsOffline(offline);
    AppTitleBar::Options options;
    options.title = mode == "back"         ? "Debug console"
                    : mode == "calculator" ? "Power calculator"
                    : mode == "record"     ? "Calculation records"
                                           : "Korvane";
    options.language = "en";
    // All three switches come from the one mode string, so at most one is on, and "normal" leaves
    // them all off.
    options.showBackButton = mode == "back";
    options.isCalculatorWindow = mode == "calculator";
    options.isRecordWindow = mode == "record";
    options.historyText = "History";
    Window w(options, 900, 120);
    QCOMPARE(w.bar->height(), height);
    // A required control must exist and be visible. The check after it is stricter than hidden: an
    // unwanted control must not have been created at all.
    for (const QString& name : present) QVERIFY2(w.find(name) && w.find(name)->isVisible(), qPrintable(name));
    for (const QString& name : absent) QVERIFY2(!w.find(name), qPrintable(name));
    // The calculator and record bars have no account control, so find would return null there and
    // pixel would dereference it.
    if (mode == "normal" || mode == "back") {
      // The account circle: blue with "Ko" online, grey with the offline icon offline (read above the text).
      QCOMPARE(pixel(w.find("accountControl"), QPoint(12, 2)), offline ? QColor("#BABBBF") : QColor("#4D7CFF"));
    }
    // The second part of the name is empty online, giving for example title_bar_back and
    // title_bar_back_offline.
    testsupport::saveScreenshot(w.top.get(), QStringLiteral("title_bar_%1%2").arg(mode, offline ? "_offline" : ""));
  }

  // The event loop does not run between a flag change and the next pixel read, so the control must
  // have taken the new state inside the setter call. A queued update would still show the old
  // colour here.
  void offlineFlagRedrawsAtOnce() {
    AppTitleBar::Options options;
    options.title = "Korvane";
    Window w(options);
    QWidget* account = w.find("accountControl");
    QCOMPARE(pixel(account, QPoint(12, 2)), QColor("#4D7CFF"));
    m_root.get<CommonFlagProvider>()->setIsOffline(true);
    QCOMPARE(pixel(account, QPoint(12, 2)), QColor("#BABBBF"));
    m_root.get<CommonFlagProvider>()->setIsOffline(false);
    QCOMPARE(pixel(account, QPoint(12, 2)), QColor("#4D7CFF"));
  }

  // Each row gives the provider's current code, the language passed to the bar, and the expected
  // order with the star on the marked entry. The codes "xx" and "yy" match no listed language.
  void languageListMarksAndOrder_data() {
    QTest::addColumn<QString>("providerCode");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");
    // The provider marks its current language; the bar moves the mark first.
    QTest::newRow("provider mark") << "zh"
                                   << "en" << QStringList{"zh*", "en"};
    QTest::newRow("provider mark second") << "en"
                                          << "zh" << QStringList{"en*", "zh"};
    // No mark from the provider: the option decides; matching none, the first entry.
    QTest::newRow("option mark") << "xx"
                                 << "en" << QStringList{"en*", "zh"};
    QTest::newRow("no match keeps the first") << "xx"
                                              << "yy" << QStringList{"zh*", "en"};
  }
  void languageListMarksAndOrder() {
    QFETCH(QString, providerCode);
    QFETCH(QString, option);
    QFETCH(QStringList, expected);
    m_language->setCurrentLanguageCode(providerCode);
    AppTitleBar::Options options;
    options.language = option;
    // Never shown: the list is ready as soon as the constructor returns.
    AppTitleBar bar(testsupport::services(), options);
    QCOMPARE(names(bar.languages()), expected);
  }

  // The shared root still holds a provider, but with the calculator option set the bar logs that
  // it could not get the list and serves five languages of its own. The chosen one moves to the
  // front and the rest keep the order zh, en, ja, ko, fr.
  void withoutProviderTheBuiltInListServes() {
    testsupport::DiagCapture diag;
    AppTitleBar::Options options;
    options.language = "ja";
    options.isCalculatorWindow = true;
    AppTitleBar bar(testsupport::services(), options);
    QVERIFY(diag.contains("AppTitleBar failed to retrieve language list from Provider: "));
    QCOMPARE(names(bar.languages()), (QStringList{"ja*", "zh", "en", "ko", "fr"}));
    QCOMPARE(bar.languages().first().name, QString("日本語"));
    // A new language option rebuilds the list; the same one changes nothing.
    diag.clear();
    // The log was just cleared, and building the list logged a failure above, so silence after
    // this call is taken as the sign that the list was not built again.
    bar.setLanguage("ja");
    QVERIFY(!diag.contains("AppTitleBar failed"));
    bar.setLanguage("fr");
    // "ja" falls back to its place between en and ko, so the move to the front starts from the
    // base order and not from the previous result.
    QCOMPARE(names(bar.languages()), (QStringList{"fr*", "zh", "en", "ja", "ko"}));
  }

  // Walks through one whole use of the menu: open, dismiss, reopen, toggle the submenu, switch to
  // Chinese, reopen. Log lines, provider changes, the callback and toasts all go into one list, so
  // their relative order can be checked afterwards.
  void languageMenuOpensClosesAndSwitches() {
    QStringList events;
    const SinkGuard sink(&events);
    // The provider outlives this test while the lambda refers to a local list, so the connection
    // is kept in order to be cut before the function returns.
    const QMetaObject::Connection providerWatch =
        connect(m_language, &LanguageProvider::changed, this, [&events, this] {
          const QString entry = "provider:" + m_language->currentLanguageCode();
          // A signal repeated for the same code is recorded once unless another event came in
          // between, so the order check does not depend on how often the provider emits.
          if (events.isEmpty() || events.last() != entry) events << entry;
        });
    AppTitleBar::Options options;
    options.title = "Korvane";
    options.language = "en";
    options.onLanguageChanged = [&events](const QString& code) { events << "callback:" + code; };
    Window w(options);
    const QMetaObject::Connection toastWatch =
        connect(w.top->manager(), &ToastNotificationManager::toastCreated, this,
                [&events](const QString& identity) { events << "toast:" + identity; });

    // Open; a second tap lands on the barrier and only closes.
    click(w.find("menuIcon"));
    QVERIFY(w.bar->isLanguageMenuOpen());
    QVERIFY(w.find("languageMainMenu"));
    QVERIFY(!w.find("languageSubmenu"));
    // Taken as a point in the window, because the click goes to the overlay and not to the icon:
    // QTest::mouseClick delivers to the widget it is given, whatever lies on top of it.
    const QPoint iconInWindow = w.find("menuIcon")->mapTo(w.top.get(), w.find("menuIcon")->rect().center());
    click(w.bar->overlay(), iconInWindow);
    QVERIFY(!w.bar->isLanguageMenuOpen());
    // The menu counts as closed at once, but the overlay widget goes away later, so the lookup is
    // retried while events run.
    QTRY_VERIFY(!w.find("titleBarOverlay"));

    // Menu geometry: main menu right of the icon, submenu level with it on its left.
    click(w.find("menuIcon"));
    const QPoint anchor = w.find("menuIcon")->mapTo(w.top.get(), QPoint(0, 0));
    const int h = w.find("menuIcon")->height();
    // Both menus start at the icon's lower edge. Their left edges are 160 apart, which is the main
    // menu's width: with the icon at x = 700 the main menu starts at 710 and the submenu at 550.
    QCOMPARE(w.find("languageMainMenu")->geometry().topLeft(), QPoint(anchor.x() + 10, anchor.y() + h));
    QCOMPARE(w.find("languageMainMenu")->width(), 160);
    QCOMPARE(w.find<TitleBarMenuRow>("languageRow")->text(), QString("Language"));
    QCOMPARE(w.find<TitleBarMenuRow>("calculatorRow")->text(), QString("Power calculator"));
    click(w.find("languageRow"));
    auto* submenu = w.find<TitleBarMenu>("languageSubmenu");
    QVERIFY(submenu);
    QCOMPARE(submenu->geometry().topLeft(), QPoint(anchor.x() - 150, anchor.y() + h));
    QCOMPARE(submenu->rows().size(), 2);
    // The current language comes first and is the bold one, which leaves Chinese as the second
    // row.
    QCOMPARE(submenu->rows()[0]->text(), QString("English"));
    QVERIFY(submenu->rows()[0]->isBold());
    QVERIFY(!submenu->rows()[1]->isBold());
    // Lets pending layout and painting finish before the picture is taken.
    QTest::qWait(50);
    testsupport::saveScreenshot(w.top.get(), "title_bar_language_menu");
    // The arrow row toggles the submenu without closing anything.
    click(w.find("languageRow"));
    QTRY_VERIFY(!w.find("languageSubmenu"));
    QVERIFY(w.bar->isLanguageMenuOpen());
    click(w.find("languageRow"));

    // Drops what opening the menus recorded, so that everything after this belongs to the choice
    // of a language.
    events.clear();
    click(w.find<TitleBarMenu>("languageSubmenu")->rows()[1]);
    QVERIFY(!w.bar->isLanguageMenuOpen());
    // The toast is the last step expected, so once it is in the list the order of the earlier ones
    // can be read.
    QTRY_VERIFY(events.join('|').contains("toast:"));
    // Index of the first event that starts with the prefix, or -1 when there is none.
    const auto at = [&events](const QString& prefix) {
      for (int i = 0; i < events.size(); ++i) {
        if (events[i].startsWith(prefix)) return i;
      }
      return -1;
    };
    const int logged = at("log:Saving language preference: zh");
    const int changed = at("provider:zh");
    const int called = at("callback:zh");
    const int stored = at("log:CommonConfigManager: Language updated to zh and saved");
    const int toasted = at("toast:");
    // Only the first index is compared with zero. The strict chain covers the rest, since a
    // missing event is -1 and cannot be greater than the one before it; without the callback, for
    // instance, changed < called fails.
    QVERIFY2(logged >= 0 && logged < changed && changed < called && called < stored && stored < toasted,
             qPrintable(events.join('\n')));
    QCOMPARE(Preferences::instance().getString("common_language"), std::optional<QString>("zh"));
    // The confirmation is already in the new language, although the menu was opened in English.
    QCOMPARE(w.top->manager()->toasts().last().message(), QString("语言已切换：中文"));

    // Reopened: the chosen language first and bold.
    click(w.find("menuIcon"));
    click(w.find("languageRow"));
    // Looked up again, because the old pointer belongs to the menu that closed with the choice.
    submenu = w.find<TitleBarMenu>("languageSubmenu");
    QCOMPARE(submenu->rows()[0]->text(), QString("中文"));
    QVERIFY(submenu->rows()[0]->isBold());
    QCOMPARE(w.find<TitleBarMenuRow>("languageRow")->text(), QString("语言"));
    QTest::qWait(50);
    testsupport::saveScreenshot(w.top.get(), "title_bar_language_menu_zh");
    click(w.bar->overlay(), QPoint(5, 300));
    QVERIFY(!w.bar->isLanguageMenuOpen());

    // Both lambdas refer to the local event list, so they are disconnected while it still exists.
    disconnect(providerWatch);
    disconnect(toastWatch);
    // Awaited, so the switch back to English is complete before the next case starts.
    testsupport::await(m_language->changeLanguage("en"));
  }

  // A row is 44 high: 2 × 44 = 88 and 9 × 44 = 396. Twelve rows would need 528, so the height
  // stays at 396 and the rest has to be scrolled to.
  void submenuScrollsPastNineRows_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("two") << 2 << 88 << false;
    QTest::newRow("nine") << 9 << 396 << false;
    QTest::newRow("twelve") << 12 << 396 << true;
  }
  void submenuScrollsPastNineRows() {
    QFETCH(int, count);
    QFETCH(int, height);
    QFETCH(bool, scrolls);
    // The base URL refuses connections, so the languages have to come from this stored list. The
    // count check after the provider's start confirms that they did.
    Preferences::instance().setString("supported_languages", QString::fromStdString(languageList(count).dump()));
    Preferences::instance().remove("supported_languages_update_time");
    LanguageProvider provider(testsupport::services());
    testsupport::await(provider.initializeAfterLogin());
    QCOMPARE(provider.supportedLanguages().size(), count);
    // A root of its own lets the bar find this provider in place of the shared one. The window
    // lives in an inner block, so it is destroyed before the root and the provider it uses.
    AppRoot root;
    root.registerInstance<LanguageProvider>(&provider);
    root.registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
    testsupport::setRoot(&root);
    {
      AppTitleBar::Options options;
      options.language = "en";
      Window w(options, 900, 560);
      click(w.find("menuIcon"));
      click(w.find("languageRow"));
      auto* submenu = w.find<TitleBarMenu>("languageSubmenu");
      QVERIFY(submenu);
      QCOMPARE(submenu->rows().size(), count);
      QCOMPARE(submenu->height(), height);
      // A scroll bar with a maximum of 0 has nothing to scroll, so a range above 0 means that some
      // rows lie outside the view.
      QCOMPARE(submenu->scrollArea()->verticalScrollBar()->maximum() > 0, scrolls);
      if (scrolls) {
        QTest::qWait(50);
        testsupport::saveScreenshot(w.top.get(), "title_bar_language_menu_scrolling");
      }
    }
    // Done while the local root still exists, so the services never refer to a destroyed one.
    testsupport::setRoot(&m_root);
  }

  // The click closes the menu at once, while the failure is reported later through the log. The
  // user must not get an error toast for it.
  void calculatorEntryFailureIsOnlyLogged() {
    testsupport::DiagCapture diag;
    AppTitleBar::Options options;
    options.language = "en";
    Window w(options);
    click(w.find("menuIcon"));
    click(w.find("calculatorRow"));
    QVERIFY(!w.bar->isLanguageMenuOpen());
    QTRY_VERIFY(diag.contains("Failed to open calculator window: "));
    // The emptiness test comes first because last() may not be called on an empty list.
    QVERIFY(w.top->manager()->toasts().isEmpty() || w.top->manager()->toasts().last().toastType() != ToastType::error);
  }

  // A language table that lacks the menus' texts, or gives them empty or as their key, never leaves a row blank:
  // each shows the built-in text or, where none is at hand, its key.
  void menuRowsWithoutATableEntryAreNeverBlank_data() {
    QTest::addColumn<QString>("given");  // "": the table lacks the keys
    QTest::addColumn<bool>("offlineMode");
    QTest::newRow("keys missing") << "" << false;
    QTest::newRow("texts empty") << "empty" << false;
    QTest::newRow("texts are the keys") << "key" << false;
    QTest::newRow("texts empty, offline") << "empty" << true;
  }
  void menuRowsWithoutATableEntryAreNeverBlank() {
    QFETCH(QString, given);
    QFETCH(bool, offlineMode);
    ApiConfig::instance().setOfflineMode(offlineMode);
    // The logout row takes its text from a different key in offline mode, so the expected key has
    // to follow the mode.
    const QString logoutKey = offlineMode ? "gui_offlinelogout" : "gui_logout";
    // Maps each row's object name to the key of the text it shows.
    const QMap<QString, QString> rows = {
        {"languageRow", "gui_language"}, {"calculatorRow", "gui_power_calculator"}, {"logoutRow", logoutKey}};
    // The unrelated entry keeps the table from being empty even in the row where none of the menu
    // keys are added.
    Json table = Json::object({{"gui_unrelated", "Unrelated"}});
    // Looping over a QMap yields its values, so this runs over the text keys and not the row
    // names.
    for (const QString& key : rows) {
      if (!given.isEmpty()) table[key.toStdString()] = given == "key" ? key.toStdString() : "";
    }
    // The bar runs in French here, yet the expected fallback is read from the English language
    // file.
    const Json builtIn = json::parse(testsupport::readFile(testsupport::sourcePath("src/core/api/lang/en.json")));
    m_language->setLanguageTable("fr", table);
    m_language->setCurrentLanguageCode("fr");
    AppTitleBar::Options options;
    options.title = "Korvane";
    options.language = "fr";
    Window w(options);
    // Passes when the row reads either its built-in text or its key. A failure returns from the
    // lambda only, so the remaining rows are still checked.
    const auto check = [&](const QString& row) {
      auto* shown = w.find<TitleBarMenuRow>(row);
      QVERIFY2(shown, qPrintable(row));
      const QString key = rows[row];
      const QString text = QString::fromStdString(builtIn.value(key.toStdString(), ""));
      QVERIFY2(shown->text() == text || shown->text() == key,
               qPrintable(QStringLiteral("%1 reads \"%2\", neither \"%3\" nor %4").arg(row, shown->text(), text, key)));
    };
    click(w.find("menuIcon"));
    check("languageRow");
    check("calculatorRow");
    click(w.bar->overlay(), QPoint(5, 300));
    // The first menu must be gone before the next one opens, or a lookup by name could still hit
    // its widgets.
    QTRY_VERIFY(!w.find("titleBarOverlay"));
    click(w.find("accountControl"));
    check("logoutRow");
    click(w.bar->overlay(), QPoint(5, 300));
    QTRY_VERIFY(!w.find("titleBarOverlay"));
  }

  void accountMenuLogsOut_data() {
    QTest::addColumn<bool>("offlineMode");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QString>("itemText");
    QTest::newRow("dismissed") << false << false << "Log out";
    QTest::newRow("logout") << false << true << "Log out";
    QTest::newRow("offline logout") << true << true << "Leave offline mode";
  }
  // The callback records the toasts and the token state as they are when it runs. That proves the
  // order and not just the outcome: the toast is shown and the token cleared before onLogout is
  // called.
  void accountMenuLogsOut() {
    QFETCH(bool, offlineMode);
    QFETCH(bool, choose);
    QFETCH(QString, itemText);
    ApiConfig::instance().setOfflineMode(offlineMode);
    TokenManager::instance().setToken("secret-token");
    QStringList toastsAtLogout;
    // Starts as true, so the check below can pass only if the callback ran and found no token.
    bool tokenAtLogout = true;
    int logouts = 0;
    AppTitleBar::Options options;
    options.language = "en";
    options.onLogout = [&] {
      ++logouts;
      for (const ToastData& toast : testsupport::coreUi().toasts()->toasts()) toastsAtLogout << toast.message();
      tokenAtLogout = TokenManager::instance().hasToken();
    };
    Window w(options);
    QWidget* account = w.find("accountControl");
    click(account);
    QVERIFY(w.bar->isUserMenuOpen());
    QWidget* menu = w.find("accountMenu");
    QVERIFY(menu);
    const QPoint anchor = account->mapTo(w.top.get(), QPoint(0, 0));
    QCOMPARE(menu->pos().y(), anchor.y() + account->height());
    // The menu hangs below the account control and must not run past the window's right edge.
    QVERIFY(menu->geometry().right() < w.top->width());
    QCOMPARE(w.find<TitleBarMenuRow>("logoutRow")->text(), itemText);
    if (choose) {
      QTest::qWait(50);
      testsupport::saveScreenshot(w.top.get(),
                                  offlineMode ? "title_bar_account_menu_offline" : "title_bar_account_menu");
      click(w.find("logoutRow"));
      // Checked without waiting: the whole logout has to finish within the click.
      QCOMPARE(logouts, 1);
      QCOMPARE(toastsAtLogout, QStringList{"Logged out"});
      QVERIFY(!tokenAtLogout);
    } else {
      // Pressing beside the menu must leave the session alone, so no callback comes and the token
      // stays.
      click(w.bar->overlay(), QPoint(5, 300));
      QCOMPARE(logouts, 0);
      QVERIFY(TokenManager::instance().hasToken());
    }
    QVERIFY(!w.bar->isUserMenuOpen());
    QTRY_VERIFY(!w.find("titleBarOverlay"));
  }

  // Escape closes either menu as a press beside it does; the keyboard goes back to the control that opened it and
  // the next click reaches the page (before, Escape did nothing and the barrier took that click).
  void escapeClosesTheMenuAndTheNextClickLands_data() {
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("language");
    // Two languages and two menus give four rows, each naming the control that opens the menu and
    // the menu it opens.
    for (const char* language : {"en", "zh"}) {
      QTest::addRow("language menu %s", language) << "menuIcon"
                                                  << "languageMainMenu" << language;
      QTest::addRow("account menu %s", language) << "accountControl"
                                                 << "accountMenu" << language;
    }
  }
  void escapeClosesTheMenuAndTheNextClickLands() {
    QFETCH(QString, opener);
    QFETCH(QString, menu);
    QFETCH(QString, language);
    testsupport::useBuiltInTexts(*m_language, language);
    AppTitleBar::Options options;
    options.title = "Korvane";
    options.language = language;
    Window w(options, 1120, 700);
    QWidget* page = w.bar->parentWidget();
    auto* field = new QLineEdit(page);
    field->setGeometry(40, 200, 240, 32);
    auto* button = new QPushButton(QStringLiteral("Page button"), page);
    button->setGeometry(40, 260, 160, 32);
    // Children added to a parent that is already visible stay hidden until they are shown
    // explicitly.
    field->show();
    button->show();
    int pressed = 0;
    connect(button, &QPushButton::clicked, this, [&pressed] { ++pressed; });
    w.top->activateWindow();
    // Qt reports a focus widget only for an active window, and the focus check below depends on
    // it.
    QVERIFY(QTest::qWaitForWindowActive(w.top.get()));
    // Keys are sent to the window and not to a chosen widget, so Qt routes them to whatever holds
    // the focus, as with a real keyboard.
    QWindow* window = w.top->windowHandle();
    const auto isOpen = [&w] { return w.bar->isLanguageMenuOpen() || w.bar->isUserMenuOpen(); };

    click(w.find(opener));
    QVERIFY(isOpen());
    QVERIFY(w.find(menu));
    QTest::qWait(50);
    testsupport::saveScreenshot(w.top.get(), "app_title_bar_" + menu + "_open_" + language);
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!isOpen());
    QTRY_VERIFY(!w.find("titleBarOverlay"));
    QCOMPARE(QApplication::focusWidget(), w.find(opener));
    QTest::qWait(50);
    testsupport::saveScreenshot(w.top.get(), "app_title_bar_" + menu + "_after_escape_" + language);

    // The next key reaches the control that had the keyboard (Space opens its menu again), the next click the page.
    QTest::keyClick(window, Qt::Key_Space);
    QVERIFY(isOpen());
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!isOpen());
    click(button);
    QCOMPARE(pressed, 1);
    // The click gives the line edit the focus; the two keys then reach it only if no menu still
    // holds the keyboard.
    click(field);
    QTest::keyClick(window, 'o');
    QTest::keyClick(window, 'k');
    QCOMPARE(field->text(), QStringLiteral("ok"));
    QVERIFY(!isOpen());
  }

  // Uses a local server that reports the last request it got, so the header is checked as it was
  // really sent, once before and once after a logout through the menu.
  void logoutDropsTheTokenFromLaterRequests() {
    FakeServerProcess server;
    QVERIFY(server.isRunning());
    QVERIFY(ApiClient::instance().updateBaseUrl(server.baseUrl()).isEmpty());
    ApiClient::instance().setToken("fake-token-tech01-5c2e");
    QCOMPARE(testsupport::await(DeviceModelListApiService::instance().getModelList()).status, ApiStatus::success);
    // The first request must carry the token, otherwise its absence after the logout would prove
    // nothing.
    QCOMPARE(server.lastRequest()["headers"].value("authorization", ""), std::string("fake-token-tech01-5c2e"));
    {
      AppTitleBar::Options options;
      options.language = "en";
      Window w(options);
      click(w.find("accountControl"));
      click(w.find("logoutRow"));
    }
    QCOMPARE(testsupport::await(DeviceModelListApiService::instance().getModelList()).status, ApiStatus::success);
    QVERIFY(!server.lastRequest()["headers"].contains("authorization"));
    // The server ends with this function, and the other cases count on requests being refused at
    // once.
    ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
  }

  void windowButtons_data() {
    QTest::addColumn<bool>("calculator");
    QTest::newRow("normal") << false;
    QTest::newRow("calculator") << true;
  }
  // Window states change through the window system and not within the click, so each of them is
  // retried until it holds.
  void windowButtons() {
    QFETCH(bool, calculator);
    CommonFlagProvider* flags = m_root.get<CommonFlagProvider>();
    AppTitleBar::Options options;
    options.isCalculatorWindow = calculator;
    Window w(options);
    QWidget* top = w.top.get();
    click(w.find("maximiseButton"));
    QTRY_VERIFY(top->isMaximized());
    // The pages set the flag when the window reports the maximise; the bar only clears it on restore.
    flags->setIsFullScreen(true);
    click(w.find("maximiseButton"));
    QTRY_VERIFY(!top->isMaximized());
    // The flag was set to true just before. The normal bar clears it on restore, giving false, and
    // the calculator bar leaves it true, so in both rows it equals the calculator value.
    QCOMPARE(flags->isFullScreen(), calculator);

    // A double click on the bar toggles without touching the flag.
    flags->setIsFullScreen(true);
    // Sent to the bar itself, at the middle of its width and 10 pixels down.
    QTest::mouseDClick(w.bar, Qt::LeftButton, {}, QPoint(w.bar->width() / 2, 10));
    QTRY_VERIFY(top->isMaximized());
    QTest::mouseDClick(w.bar, Qt::LeftButton, {}, QPoint(w.bar->width() / 2, 10));
    QTRY_VERIFY(!top->isMaximized());
    QVERIFY(flags->isFullScreen());

    click(w.find("minimiseButton"));
    QTRY_VERIFY(top->isMinimized());
    // Brings the window back from the minimised state so the close button is clicked on a shown
    // window.
    top->showNormal();
    click(w.find("closeButton"));
    QVERIFY(!top->isVisible());
  }

  // Each part has its own block, so its window is gone before the next opens. Without a back
  // button the title area keeps the arrow cursor and a click only logs the default callback; with
  // one it shows a hand and calls onReturn.
  void returnAndHistoryCallbacks() {
    testsupport::DiagCapture diag;
    int returns = 0, histories = 0;
    {
      AppTitleBar::Options options;
      options.title = "Korvane";
      Window w(options);
      QCOMPARE(w.find("titleBarReturn")->cursor().shape(), Qt::ArrowCursor);
      click(w.find("titleBarReturn"));
      QVERIFY(diag.contains("Default callback function"));
    }
    {
      AppTitleBar::Options options;
      options.title = "Debug console";
      options.showBackButton = true;
      options.onReturn = [&returns] { ++returns; };
      Window w(options);
      QCOMPARE(w.find("titleBarReturn")->cursor().shape(), Qt::PointingHandCursor);
      click(w.find("titleBarReturn"));
      QCOMPARE(returns, 1);
    }
    {
      AppTitleBar::Options options;
      options.title = "Power calculator";
      options.isCalculatorWindow = true;
      options.historyText = "Records";
      options.onHistory = [&histories] { ++histories; };
      Window w(options);
      click(w.find("historyButton"));
      QCOMPARE(histories, 1);
    }
  }

 private:
  // One root for the whole class; its address is handed to the provider and to the test services.
  AppRoot m_root;
  LanguageProvider* m_language = nullptr;
};

// The moc include below is needed because a class with Q_OBJECT is defined in this .cpp and not in
// a header.
KORVANE_TEST_MAIN(TestAppTitleBar)
#include "support/service_set.h"
#include "test_app_title_bar.moc"
