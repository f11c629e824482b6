/*
 * Checks the home page twice over: alone at chosen sizes for its scale and card positions, and
 * inside the main window for navigation, language, toasts and logout. The expected window sizes
 * follow from a 1024 × 768 display, which is confirmed before any case runs. The main window is a
 * single instance kept from case to case, so the cases that use it first reset the navigator to
 * the route they need. The root, the language provider and the flags are shared too, and a case
 * that switches the language goes back to English.
 */
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "core/api/api_client.h"
#include "core/api/language_provider.h"
#include "core/api/token_manager.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "support/test_files.h"
#include "support/visible_texts.h"
#include "ui/kit/title_bar_overlay.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/home_page.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_utils.h"

namespace {
// Clicks at the point, or at the centre when it is null, and reports a missing widget as a failure
// of its own before any click is sent.
void clickAt(QWidget* widget, QPoint at = QPoint()) {
  QVERIFY(widget);
  QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

// Rounds to the nearest pixel: at a scale of 800 / 900 a width of 484 becomes 430.2 and so 430,
// and a height of 600 becomes 533.
int scaled(double value, double scale) { return static_cast<int>(std::lround(value * scale)); }
}  // namespace

// Runs on a single 1024 × 768 display (see main below).
class TestHomePage : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // Stops early if the display is not the one the sizes below are worked out for.
    QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1024, 768));
    ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
    m_language = new LanguageProvider(testsupport::services(), &m_root);
    m_root.registerInstance<LanguageProvider>(m_language);
    m_root.registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
    m_root.registerLazy<CurrentDeviceProvider>([] { return new CurrentDeviceProvider(ConfigManager::instance()); });
    testsupport::setRoot(&m_root);
    testsupport::await(m_language->loadLanguageConfigFromFile(QStringLiteral("en")));
  }

  // Above 800 the scale is 1. From 800 down it is the height divided by 900, so it drops from 1 to
  // 0.889 between 801 and 800. Heights under 700 count as 700, which makes 0.778 the smallest
  // scale.
  void scaleFollowsTheAvailableHeight_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("scale");
    QTest::newRow("1000") << 1000 << 1.0;
    QTest::newRow("801") << 801 << 1.0;
    QTest::newRow("800") << 800 << 800.0 / 900;
    QTest::newRow("760") << 760 << 760.0 / 900;
    QTest::newRow("600 counts as 700") << 600 << 700.0 / 900;
  }
  void scaleFollowsTheAvailableHeight() {
    QFETCH(int, height);
    QFETCH(double, scale);
    // QCOMPARE on doubles allows for rounding noise, so the quotients need not match to the last
    // bit.
    QCOMPARE(HomePage::layoutScale(height), scale);
    HomePage page(testsupport::services(), "en", {});
    page.resize(1280, height);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QWidget* connect = page.findChild<QWidget*>("connectDeviceCard");
    QWidget* file = page.findChild<QWidget*>("configFileCard");
    QCOMPARE(connect->size(), QSize(scaled(484, scale), scaled(600, scale)));
    QCOMPARE(file->size(), connect->size());
    // Side by side, 48.4·s apart, centred in the area below the bar.
    QVERIFY(std::abs(file->x() - connect->geometry().right() - 1 - 48.4 * scale) <= 1);
    QCOMPARE(connect->y(), file->y());
    const QWidget* area = page.findChild<QWidget*>("homeCards");
    QVERIFY(std::abs((connect->x() + file->geometry().right()) / 2.0 - area->width() / 2.0) <= 1);
    QVERIFY(std::abs(connect->geometry().center().y() - area->height() / 2.0) <= 1);
  }

  // The pair stays centred in windows narrower than 1280 too (the work window is 1120 wide), and wholly shown.
  void cardsCentredAtEveryWidth_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("944 (1024 x 768 display)") << 944;
    QTest::newRow("1120 (work window)") << 1120;
    QTest::newRow("1600") << 1600;
  }
  // At a height of 700 the scale is 700 / 900, so each card is 376 wide and the pair with its gap
  // takes about 790, which still fits the narrowest window of 944.
  void cardsCentredAtEveryWidth() {
    QFETCH(int, width);
    HomePage page(testsupport::services(), "en", {});
    page.resize(width, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QWidget* area = page.findChild<QWidget*>("homeCards");
    QWidget* connect = page.findChild<QWidget*>("connectDeviceCard");
    QWidget* file = page.findChild<QWidget*>("configFileCard");
    QVERIFY(std::abs((connect->x() + file->geometry().right()) / 2.0 - area->width() / 2.0) <= 1);
    QVERIFY(std::abs((connect->y() + connect->geometry().bottom()) / 2.0 - area->height() / 2.0) <= 1);
    QVERIFY(area->rect().contains(connect->geometry()));
    QVERIFY(area->rect().contains(file->geometry()));
  }

  // Each side is the smaller of the work size and 600 × 400, so a work size of 500 × 400 gives 500
  // × 400.
  void minimumWindowSize_data() {
    QTest::addColumn<QSizeF>("work");
    QTest::addColumn<QSize>("minimum");
    QTest::newRow("1024 x 768 display") << QSizeF(944, 688) << QSize(600, 400);
    QTest::newRow("large display") << QSizeF(1120, 700) << QSize(600, 400);
    QTest::newRow("small work size") << QSizeF(500, 400) << QSize(500, 400);
  }
  void minimumWindowSize() {
    QFETCH(QSizeF, work);
    QFETCH(QSize, minimum);
    QCOMPARE(HomePage::minimumWindowSize(work), minimum);
  }

  // Follows the way from the login window to the home page: the window is resized, centred and
  // given its minimum size, and the request for centring is used up, so a later visit leaves the
  // window where the user put it.
  void opensTheWorkWindowCentredOncePerLogin() {
    testsupport::DiagCapture diag;
    CommonFlagProvider* flags = m_root.get<CommonFlagProvider>();
    // Starts from the opposite of the expected end state, so the later check shows that the page
    // really cleared the flag.
    flags->setIsFullScreen(true);
    flags->setIsNeedCenterWindow(true);
    MainWindow::initialize(WindowCoreUi::instance());
    WindowUtils::initLoginWindow(MainWindow::instance(), true);
    MainWindow* window = MainWindow::instance();
    // Moves the window off centre, so the centre check below cannot pass by chance.
    window->move(10, 10);
    auto* app = new MyApp(testsupport::servicesWith(&m_root));
    window->setContent(app);
    // Set before the page is pushed, so the page and its title bar must take the language over
    // from the app when they are created.
    app->NoSetStatehandleLanguageChange("zh");
    app->navigator()->pushNamedAndRemoveAll("/home");
    auto* home = qobject_cast<HomePage*>(app->navigator()->currentPage());
    QVERIFY(home);
    QCOMPARE(home->language(), QString("zh"));
    QCOMPARE(home->titleBar()->options().language, QString("zh"));
    app->NoSetStatehandleLanguageChange("en");
    // Each side is 80 less than the display: 1024 - 80 = 944 and 768 - 80 = 688.
    QCOMPARE(window->size(), QSize(944, 688));
    QCOMPARE(window->minimumSize(), QSize(600, 400));
    QVERIFY(window->isResizable());
    QCOMPARE(window->windowTitle(), QString("Korvane"));
    QCOMPARE(window->frameGeometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    // Cleared by the first centring; this is what keeps the second visit below from moving the
    // window.
    QVERIFY(!flags->isNeedCenterWindow());
    QVERIFY(diag.contains("finalSize : 944.0x688.0"));
    QVERIFY(diag.contains("Set acrylic blur style"));
    // After the first frame the work window starts restored.
    QTRY_VERIFY(!flags->isFullScreen());
    QVERIFY(flags->isFixedContentAdaptive());
    QTest::qWait(100);
    testsupport::saveScreenshot(window, "home_page_1024x768");

    // Back on the home page from another page: no second centring.
    app->navigator()->pushNamed("/connection");
    window->move(40, 30);
    const QPoint placed = window->pos();
    app->navigator()->pushNamedAndRemoveAll("/home");
    QCOMPARE(window->pos(), placed);
    QCOMPARE(window->size(), QSize(944, 688));
  }

  void cardsAndRecordButton() {
    // Must run before the instance is read, since it creates the main window when there is none
    // yet.
    auto* app = mainApp();
    MainWindow* window = MainWindow::instance();
    QVERIFY(window);
    QVERIFY(app);
    Navigator* nav = app->navigator();
    // The navigator may still hold pages from an earlier case; this leaves the home page alone on
    // the stack.
    nav->pushNamedAndRemoveAll("/home");
    window->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    testsupport::DiagCapture diag;
    clickAt(nav->currentPage()->findChild<QWidget*>("connectDeviceCard"));
    QCOMPARE(nav->routeNames(), (QStringList{"/home", "/connection"}));
    QVERIFY(diag.contains("Device connection clicked"));
    // Back to the home page, so the next card is looked up and clicked there and the route list
    // starts from /home again.
    nav->pop();
    clickAt(nav->currentPage()->findChild<QWidget*>("configFileCard"));
    QCOMPARE(nav->routeNames(), (QStringList{"/home", "/configuration"}));
    QVERIFY(diag.contains("Configuration file clicked"));
    nav->pop();

    clickAt(nav->currentPage()->findChild<QWidget*>("configRecordButton"));
    // The record button opens no page, so the route list stays as it was and only an info toast
    // appears.
    QCOMPARE(nav->routeNames(), QStringList{"/home"});
    const QList<ToastData> toasts = ToastService::manager(testsupport::services().ui)->toasts();
    QVERIFY(!toasts.isEmpty());
    QCOMPARE(toasts.last().message(), QString("This function is not available yet"));
    QCOMPARE(toasts.last().toastType(), ToastType::info);
    QTest::qWait(400);
    testsupport::saveScreenshot(window, "home_page_record_toast");
  }

  // A language table that lacks the page's texts, or gives them empty or as their key, never blanks a card, the
  // record button or its toast: each shows the built-in text or, where none is at hand, its key.
  void textsWithoutATableEntryNeverBlankThePage_data() {
    QTest::addColumn<QString>("given");  // "": the table lacks the keys
    QTest::newRow("keys missing") << "";
    QTest::newRow("texts empty") << "empty";
    QTest::newRow("texts are the keys") << "key";
  }
  void textsWithoutATableEntryNeverBlankThePage() {
    QFETCH(QString, given);
    const QStringList keys = {"gui_connectDevice", "gui_connectDeviceDescription",
                              "gui_configFile",    "gui_configFileDescription",
                              "gui_configRecord",  "gui_functionDisable"};
    Json table = Json::object({{"gui_unrelated", "Unrelated"}});
    for (const QString& key : keys) {
      if (!given.isEmpty()) table[key.toStdString()] = given == "key" ? key.toStdString() : "";
    }
    const Json builtIn = json::parse(testsupport::readFile(testsupport::sourcePath("src/core/api/lang/en.json")));
    auto* app = mainApp();
    QVERIFY(app);
    Navigator* nav = app->navigator();
    nav->pushNamedAndRemoveAll("/home");
    MainWindow::instance()->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(MainWindow::instance()));
    m_language->setLanguageTable("fr", table);
    m_language->setCurrentLanguageCode("fr");
    // Restores English on every way out, including the early return of a failed check.
    const auto english = qScopeGuard([this] { m_language->setCurrentLanguageCode("en"); });

    // What a key may read as: its built-in text, or the key itself.
    const auto fallback = [&builtIn](const QString& key) {
      return QStringList{QString::fromStdString(builtIn.value(key.toStdString(), "")), key};
    };
    // The cards draw through their shadow, which the text recorder cannot look into.
    for (const char* card : {"connectDeviceCard", "configFileCard"}) {
      // Passing null removes the effect, so the card paints its texts directly.
      nav->currentPage()->findChild<QWidget*>(card)->setGraphicsEffect(nullptr);
    }
    QMap<QString, QString> shown;  // object name → the texts it draws, one after the other
    for (const testsupport::VisibleText& text : testsupport::visibleTexts(nav->currentPage())) {
      // Takes the part after the last '#', which is the object name, and joins a widget's texts in
      // drawing order. A card's title and description thus become one string.
      shown[text.widget.section('#', -1)] += text.text;
    }
    const QList<std::pair<QString, QStringList>> parts = {
        {"connectDeviceCard", {"gui_connectDevice", "gui_connectDeviceDescription"}},
        {"configFileCard", {"gui_configFile", "gui_configFileDescription"}},
        {"configRecordButton", {"gui_configRecord"}}};
    // Builds two complete strings per part, one from the built-in texts and one from the keys. A
    // card that mixes a built-in title with a key as its description matches neither and fails.
    for (const auto& [name, partKeys] : parts) {
      // All built-in texts, or all keys.
      QStringList allowed = {QString(), QString()};
      for (const QString& key : partKeys) {
        allowed[0] += fallback(key)[0];
        allowed[1] += fallback(key)[1];
      }
      // value() gives an empty string for a part that drew nothing, so a blank card is reported as
      // a mismatch.
      QVERIFY2(allowed.contains(shown.value(name)),
               qPrintable(QStringLiteral("%1 draws \"%2\", neither \"%3\" nor \"%4\"")
                              .arg(name, shown.value(name), allowed[0], allowed[1])));
    }
    clickAt(nav->currentPage()->findChild<QWidget*>("configRecordButton"));
    const QList<ToastData> toasts = ToastService::manager(testsupport::services().ui)->toasts();
    QVERIFY(!toasts.isEmpty());
    QVERIFY2(fallback("gui_functionDisable").contains(toasts.last().message()),
             qPrintable(QStringLiteral("the toast reads \"%1\"").arg(toasts.last().message())));
  }

  void languageSwitchReachesTheRoot() {
    auto* app = mainApp();
    QVERIFY(app);
    Navigator* nav = app->navigator();
    nav->pushNamedAndRemoveAll("/home");
    auto* bar = nav->currentPage()->findChild<AppTitleBar*>();
    clickAt(bar->findChild<QWidget*>("menuIcon"));
    clickAt(bar->overlay()->findChild<QWidget*>("languageRow"));
    QWidget* chinese = nullptr;
    // The rows are told apart by their languageCode property and not by their text, which changes
    // with the language. If none matches, the pointer stays null and clickAt reports it.
    for (QWidget* row : bar->overlay()->findChildren<QWidget*>()) {
      if (row->property("languageCode").toString() == "zh") chinese = row;
    }
    clickAt(chinese);
    // The switch does not finish within the click, so the app's code is polled; after that the
    // provider must agree and its texts must be Chinese.
    QTRY_COMPARE(app->languageCode(), QString("zh"));
    QCOMPARE(m_language->currentLanguageCode(), QString("zh"));
    QCOMPARE(m_language->translate("gui_connectDevice"), QString("连接设备"));
    testsupport::await(m_language->changeLanguage("en"));
  }

  // Compares nothing beyond the window being shown; its result is the picture of a card under the
  // pointer.
  void hoveredCardScreenshot() {
    m_root.get<CommonFlagProvider>()->setIsNeedCenterWindow(false);
    testsupport::await(m_language->changeLanguage("zh"));
    HomePage page(testsupport::services(), "zh", {});
    page.resize(1120, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QWidget* card = page.findChild<QWidget*>("connectDeviceCard");
    QTest::mouseMove(card, card->rect().center());
    // The enter event is sent by hand, so the hover state does not depend on the platform
    // producing one. Its positions are relative to the card, to the page and to the screen, in
    // that order.
    QEnterEvent enter(card->rect().center(), card->mapTo(&page, card->rect().center()),
                      card->mapToGlobal(card->rect().center()));
    QApplication::sendEvent(card, &enter);
    QTest::qWait(300);
    testsupport::saveScreenshot(&page, "home_page_zh_hover");
    testsupport::await(m_language->changeLanguage("en"));
  }

  // Logs out through the title bar's account menu and checks the way back: token gone, login page
  // alone on the stack, window at login size but not moved.
  void logoutReturnsToTheLoginWindow() {
    auto* app = mainApp();
    QVERIFY(app);
    MainWindow* window = MainWindow::instance();
    Navigator* nav = app->navigator();
    nav->pushNamedAndRemoveAll("/home");
    // Visits another page and comes back first, so the logout is tried on a navigator that has
    // already been used.
    nav->pushNamed("/connection");
    nav->pop();
    TokenManager::instance().setToken("token-123");
    window->move(60, 40);
    // Read back after the move, so the comparison uses the position the window really took.
    const QPoint placed = window->pos();

    auto* bar = nav->currentPage()->findChild<AppTitleBar*>();
    QVERIFY(bar);
    clickAt(bar->findChild<QWidget*>("accountControl"));
    clickAt(bar->overlay()->findChild<QWidget*>("logoutRow"));
    QCOMPARE(ToastService::manager(testsupport::services().ui)->toasts().last().message(), QString("Logged out"));
    QVERIFY(!TokenManager::instance().hasToken());
    QCOMPARE(nav->routeNames(), QStringList{"/login"});
    QCOMPARE(window->size(), QSize(440, 546));
    QCOMPARE(window->pos(), placed);
    // Nothing lies under the login page, so the user cannot go back to the home page after logging
    // out.
    QVERIFY(!nav->pop());
  }

 private:
  // The main window's app over the root, made here when no earlier case made it.
  MyApp* mainApp() {
    // Window and app are tested for separately: the window may exist without this app as its
    // content, and then only the app is made. Later calls return the same app, which is how state
    // carries over between cases.
    if (!MainWindow::instance()) {
      MainWindow::initialize(WindowCoreUi::instance());
      WindowUtils::initLoginWindow(MainWindow::instance(), true);
    }
    auto* app = qobject_cast<MyApp*>(MainWindow::instance()->content());
    if (!app) MainWindow::instance()->setContent(app = new MyApp(testsupport::servicesWith(&m_root)));
    return app;
  }

  // Handed to the provider, the test services and the app, so all of them resolve the same shared
  // objects.
  AppRoot m_root;
  LanguageProvider* m_language = nullptr;
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestHomePage, 1024, 768)

#include "test_home_page.moc"
