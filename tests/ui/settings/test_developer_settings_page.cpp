/*
 * Drives the developer settings page with simulated keys and clicks, then checks the places where
 * a setting lives: the page's widgets, the process-wide ApiConfig and the Preferences store. Each
 * case starts from init(), which renews the services, empties the store and builds a window with
 * one bottom route. open() pushes the page over it, so a route count back at one means that the
 * page has closed. Outcomes shown to the user are read through snack(), which folds the bar's text
 * and its tone into one string.
 */
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/package_info.h"
#include "core/app/preferences.h"
#include "navigator_window.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/scripted_question.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/snack_bar.h"
#include "ui/kit/title_bar_button.h"
#include "ui/settings/developer_settings_page.h"
#include "ui/settings/update_settings_page.h"
#include "ui/shell/lab_multi_window_page.h"
#include "ui/shell/navigator.h"

namespace {
// Both the object name and the class must match: a QLabel of the right name is not found by
// child<QLineEdit>. Callers use the result at once, so the warning is what names a missing widget.
template <typename T>
T* child(QWidget* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (!found) qWarning("no child %s", name);
  return found;
}

// Goes through key events because QLineEdit reports typed text with textEdited, which setText()
// does not emit. An empty text stops after the Delete and leaves the field empty, as the row with
// the empty address needs.
void retype(QWidget* page, const char* field, const QString& text) {
  auto* edit = child<QLineEdit>(page, field);
  // With the whole text selected, a single Delete clears the field whatever its length.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  if (!text.isEmpty()) QTest::keyClicks(edit, text);
}
}  // namespace

// The page over a bottom page in a navigator, with fresh server settings and an empty preference store per case.
class TestDeveloperSettingsPage : public QObject {
  Q_OBJECT
 private slots:
  // Both languages are loaded once, so that init() and the cases can switch between them by code
  // alone.
  void initTestCase() {
    testsupport::await(m_language.loadLanguageConfigFromFile(QStringLiteral("zh")));
    testsupport::await(m_language.loadLanguageConfigFromFile(QStringLiteral("en")));
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
  }
  // Withdraws the pointer to m_root before the test object, and m_root with it, is destroyed.
  void cleanupTestCase() { testsupport::setRoot(nullptr); }

  // Undoes what a case may have changed, before the window for the next one is built. The language
  // is part of it, since some cases switch to Chinese.
  void init() {
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
    testsupport::renewServices();
    Preferences::instance().clear();
    // A new question starts its count again; the reset case expects exactly one question after its
    // first click.
    m_question = testsupport::ScriptedQuestion();
    m_window = std::make_unique<NavigatorWindow>();
    m_navigator = m_window->navigator();
  }

  // m_navigator still holds the old address after this and must not be used until init() sets it
  // again.
  void cleanup() { m_window.reset(); }

  void showsTheLiveSettingsAndTheVersion() {
    DeveloperSettingsPage* page = open();
    const ApiConfig& config = ApiConfig::instance();
    // The address is compared with the live configuration, but the prefix and time-outs with
    // literals, so a change of those defaults has to be repeated here.
    QCOMPARE(child<QLineEdit>(page, "baseUrlField")->text(), config.baseUrl());
    QCOMPARE(child<QLineEdit>(page, "apiPrefixField")->text(), QStringLiteral("/client"));
    QCOMPARE(child<QLineEdit>(page, "connectTimeoutField")->text(), QStringLiteral("15000"));
    QCOMPARE(child<QLineEdit>(page, "receiveTimeoutField")->text(), QStringLiteral("15000"));
    QVERIFY(child<KitButton>(page, "enableLoggingSwitch")->isChecked());
    QVERIFY(!child<KitButton>(page, "enableDebugSwitch")->isChecked());
    QVERIFY(!child<KitButton>(page, "offlineModeSwitch")->isChecked());
    auto* version = child<KitButton>(page, "versionLine");
    // Version and build number are joined by a plus sign: version 1.2.0 with build 7 reads
    // "1.2.0+7".
    QCOMPARE(version->text(), PackageInfo::appVersion() + QLatin1Char('+') + PackageInfo::appBuildNumber());
    QVERIFY(version->isVisible());
    // The time differs from run to run, so only its shape is checked: date, time and exactly three
    // digits after the dot.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                .match(child<QLabel>(page, "updateTimeLine")->text())
                .hasMatch());

    // The screen section: closed at first, then the offscreen display and the cursor.
    QVERIFY(!child<QLabel>(page, "screenInformation")->isVisible());
    QTest::mouseClick(child<KitButton>(page, "screenInformationHeader"), Qt::LeftButton);
    const QStringList lines = child<QLabel>(page, "screenInformation")->text().split(QLatin1Char('\n'));
    // The only display is also the primary one, so the same size and scale appear twice, first as
    // primary and then as display 0.
    QCOMPARE(lines.mid(0, 4),
             (QStringList{"Primary Display: 1280x800", "Scale Factor: 1", "Display 0: 1280x800", "Scale Factor: 1"}));
    // The cursor can be anywhere, also at negative coordinates, so a pattern is used instead of a
    // fixed text.
    QVERIFY(
        QRegularExpression(QStringLiteral("^Cursor Position: \\(-?\\d+, -?\\d+\\)$")).match(lines.last()).hasMatch());
    // Lets the layout take in the opened section first; a maximum read too early would still
    // belong to the shorter page.
    QTest::qWait(100);
    QScrollBar* scroll = page->findChild<QScrollArea*>()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    QTest::qWait(50);
    testsupport::saveScreenshot(m_window.get(), "developer_settings_page_screens");

    // The version opens the update settings over this page; the lab button opens the lab page.
    QTest::mouseClick(version, Qt::LeftButton);
    // qobject_cast gives null for a page of another class, so this checks which page is on top.
    QVERIFY(qobject_cast<UpdateSettingsPage*>(m_navigator->currentPage()));
    m_navigator->pop();
    QCOMPARE(child<CommonButton>(page, "labButton")->options().text, QStringLiteral("Lab features"));
    QCOMPARE(child<TitleBarButton>(page, "resetButton")->toolTip(), QStringLiteral("Reset to defaults"));
    QTest::mouseClick(child<CommonButton>(page, "labButton"), Qt::LeftButton);
    QVERIFY(qobject_cast<LabMultiWindowPage*>(m_navigator->currentPage()));
  }

  // Saving untouched fields must still write them to the store, even where they equal the
  // defaults.
  void saveWithNothingChanged() {
    DeveloperSettingsPage* page = open();
    // Capturing starts after open(), so lines logged while the page loads are not counted.
    testsupport::DiagCapture diag;
    testsupport::saveScreenshot(m_window.get(), "developer_settings_page");
    QTest::mouseClick(child<CommonButton>(page, "saveButton"), Qt::LeftButton);
    // The bottom page and this one make two routes; one route left tells that the save has ended.
    // The page pointer must not be used from here on.
    QTRY_COMPARE(m_navigator->routeNames().size(), 1);
    QCOMPARE(snack(), QStringLiteral("Settings saved"));
    for (const QString& line : diag.lines())
      QVERIFY2(!line.startsWith(QStringLiteral("ApiConfig: ")), qPrintable(line));
    Preferences& store = Preferences::instance();
    QCOMPARE(store.getString(QStringLiteral("api_base_url")), ApiConfig::defaultBaseUrl());
    QCOMPARE(store.getString(QStringLiteral("api_prefix")), QStringLiteral("/client"));
    QCOMPARE(store.getInt(QStringLiteral("api_connect_timeout")), 15000);
    QCOMPARE(store.getBool(QStringLiteral("api_offline_mode")), false);
    QVERIFY(!store.contains(QStringLiteral("api_debug_mode")));  // stored only by its own operation
  }

  // The rows show the order of the save: address, prefix, connect time-out, receive time-out. Each
  // step takes effect before the next one runs, and a failure ends the chain without taking back
  // earlier steps. A message with "!" in front expects an error bar.
  void saveStopsAtTheFailingStep_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("connectTimeout");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("storedBaseUrl");  // "": not stored
    QTest::addColumn<QString>("liveBaseUrl");
    QTest::addColumn<QString>("livePrefix");
    QTest::addColumn<int>("liveReceive");
    // Typing "abc" is no failure: the connect time-out stays at 15000, and the receive step after
    // it still runs and sets 999.
    QTest::newRow("letters keep the time-out") << "zh"
                                               << "http://h"
                                               << "abc"
                                               << "设置已保存并持久化"
                                               << "http://h"
                                               << "http://h"
                                               << "/api" << 999;
    QTest::newRow("trailing slash cut") << "zh"
                                        << " http://h/ "
                                        << "15000"
                                        << "设置已保存并持久化"
                                        << "http://h"
                                        << "http://h"
                                        << "/api" << 999;
    // The third step refuses 0. By then address and prefix are live, but the receive time-out is
    // never reached and stays at 15000 instead of 999.
    QTest::newRow("zero time-out after address and prefix") << "zh"
                                                            << "http://h"
                                                            << "0"
                                                            << "!保存设置失败: 连接超时时间必须大于 0"
                                                            << "http://h"
                                                            << "http://h"
                                                            << "/api" << 15000;
    QTest::newRow("zero time-out in English")
        << "en"
        << "http://h"
        << "0"
        << "!Failed to save the settings: The connect timeout must be greater than 0"
        << "http://h"
        << "http://h"
        << "/api" << 15000;
    // The first step fails, so nothing is stored and the prefix keeps "/client". The valid 20000
    // is not applied either.
    QTest::newRow("empty address applies nothing") << "zh"
                                                   << ""
                                                   << "20000"
                                                   << "!保存设置失败: API baseUrl cannot be empty"
                                                   << "" << ApiConfig::defaultBaseUrl() << "/client" << 15000;
  }

  void saveStopsAtTheFailingStep() {
    QFETCH(QString, language);
    QFETCH(QString, baseUrl);
    QFETCH(QString, connectTimeout);
    QFETCH(QString, message);
    QFETCH(QString, storedBaseUrl);
    QFETCH(QString, liveBaseUrl);
    QFETCH(QString, livePrefix);
    QFETCH(int, liveReceive);
    // Set before open(), so that the page is built in the row's language and not in the English
    // that init() chose.
    m_language.setCurrentLanguageCode(language);
    DeveloperSettingsPage* page = open();
    retype(page, "baseUrlField", baseUrl);
    // Typed without a slash; the rows that get past the address expect "/api".
    retype(page, "apiPrefixField", QStringLiteral("api"));
    retype(page, "connectTimeoutField", connectTimeout);
    retype(page, "receiveTimeoutField", QStringLiteral("999"));
    QTest::mouseClick(child<CommonButton>(page, "saveButton"), Qt::LeftButton);
    // The page closes after a failed save too, so success and failure differ only in the snack bar
    // and the values.
    QTRY_COMPARE(m_navigator->routeNames().size(), 1);
    QCOMPARE(snack(), message);
    const ApiConfig& config = ApiConfig::instance();
    QCOMPARE(config.baseUrl(), liveBaseUrl);
    QCOMPARE(config.apiPrefix(), livePrefix);
    // One value fits all rows: "abc" keeps it, 15000 equals it, 0 is refused and 20000 is never
    // reached.
    QCOMPARE(config.connectTimeout(), 15000);
    QCOMPARE(config.receiveTimeout(), liveReceive);
    const auto stored = Preferences::instance().getString(QStringLiteral("api_base_url"));
    // A missing key is read as "", which is how a row states that nothing was stored.
    QCOMPARE(stored.value_or(QString()), storedBaseUrl);
  }

  void resetAsksAndKeepsThePage() {
    // A key outside the server settings, put there to show at the end that the reset leaves it
    // alone.
    Preferences::instance().setString(QStringLiteral("common_language"), QStringLiteral("zh"));
    m_language.setCurrentLanguageCode(QStringLiteral("zh"));
    DeveloperSettingsPage* page = open();
    retype(page, "baseUrlField", QStringLiteral("http://h"));
    QTest::mouseClick(child<CommonButton>(page, "saveButton"), Qt::LeftButton);
    QTRY_COMPARE(m_navigator->routeNames().size(), 1);
    page = open();
    QCOMPARE(child<QLineEdit>(page, "baseUrlField")->text(), QStringLiteral("http://h"));

    // First the refusal: once the question has been asked, the live address and the stored one
    // must both be unchanged.
    m_question.answer = false;
    QTest::mouseClick(child<TitleBarButton>(page, "resetButton"), Qt::LeftButton);
    QTRY_COMPARE(m_question.asked, 1);
    QCOMPARE(ApiConfig::instance().baseUrl(), QStringLiteral("http://h"));
    QCOMPARE(Preferences::instance().getString(QStringLiteral("api_base_url")), QStringLiteral("http://h"));

    m_question.answer = true;
    QTest::mouseClick(child<TitleBarButton>(page, "resetButton"), Qt::LeftButton);
    // This text differs from that of the save, so a bar left from the save cannot end the wait
    // early.
    QTRY_COMPARE(snack(), QStringLiteral("设置已重置为默认值"));
    QCOMPARE(child<QLineEdit>(page, "baseUrlField")->text(), ApiConfig::defaultBaseUrl());
    QCOMPARE(ApiConfig::instance().baseUrl(), ApiConfig::defaultBaseUrl());
    // The reset removes the key instead of storing the default under it.
    QVERIFY(!Preferences::instance().contains(QStringLiteral("api_base_url")));
    QCOMPARE(Preferences::instance().getString(QStringLiteral("common_language")), QStringLiteral("zh"));
    // Unlike a save, a reset leaves the page open, with its fields refilled.
    QCOMPARE(m_navigator->currentPage(), page);
    QTest::qWait(100);
    testsupport::saveScreenshot(m_window.get(), "developer_settings_page_reset");
  }

 private:
  // Waits only while the state is still loading: if that has already ended, no further idle signal
  // is due and the spy would sit out its 10 seconds.
  DeveloperSettingsPage* open() {
    auto* page = new DeveloperSettingsPage(testsupport::services(), m_question.function());
    m_navigator->pushPage(page);
    // The stored settings load at once (no server is involved).
    if (page->state()->isLoading()) QSignalSpy(page->state(), &DeveloperSettingsPageState::idle).wait(10000);
    return page;
  }
  // The shown snack bar's text, "!" in front when it shows a failure.
  QString snack() const {
    const SnackBar* bar = SnackBar::shownIn(m_window.get());
    // No bar gives an empty text, so a QTRY_COMPARE on it keeps polling until one appears.
    if (!bar) return QString();
    return (bar->tone() == SnackBar::Tone::error ? QStringLiteral("!") : QString()) + bar->text();
  }

  AppRoot m_root;
  LanguageProvider m_language{testsupport::services()};
  testsupport::ScriptedQuestion m_question;
  // Declared after the root, the language and the question, so it is destroyed before them.
  std::unique_ptr<NavigatorWindow> m_window;
  Navigator* m_navigator = nullptr;
};

// Width and height are the display size that the screen section is expected to report.
KORVANE_TEST_MAIN_WITH_DISPLAY(TestDeveloperSettingsPage, 1280, 800)
#include "support/service_set.h"
#include "test_developer_settings_page.moc"
