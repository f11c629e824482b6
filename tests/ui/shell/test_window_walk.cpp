#include <QAbstractButton>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/common_config_manager.h"
#include "core/app/preferences.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/logged_in_window.h"
#include "support/service_set.h"
#include "support/visible_texts.h"
#include "ui/connection/device_connection_page.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/function_bar.h"
#include "ui/debug/timer_send_panel.h"
#include "ui/kit/common_button.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/velk_popover.h"
#include "ui/settings/developer_settings_page.h"
#include "ui/shell/lab_multi_window_page.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_startup.h"
#include "ui/shell/window_utils.h"

// The tool's own start-up against the fake server on a 1366 × 768 display (work window 1120 × 700): every page
// reachable without a device, and the debug console's timer panel, in English and in Chinese. Each lays out inside
// its window, and the English window shows no Chinese outside language names and server data: no ideograph and no
// full-width punctuation ("：", "，", "（", "）"), in the tables and in texts built in code.
namespace {
void collectStrings(const Json& value, QStringList& out) {
  if (value.is_object() || value.is_array()) {
    for (const Json& item : value) collectStrings(item, out);
  } else if (value.is_string()) {
    out << QString::fromStdString(value.get<std::string>());
  }
}

// Every text the fake server sends: its fixtures' string values holding Chinese.
QStringList serverTexts() {
  QStringList texts;
  QDirIterator files(testsupport::sourcePath(QStringLiteral("tests/fixtures/server")), {QStringLiteral("*.json")});
  while (files.hasNext()) collectStrings(FakeServerProcess::fixture(QFileInfo(files.next()).fileName()), texts);
  texts.removeIf([](const QString& text) { return !testsupport::holdsCjk(text); });
  // Longest first, so that a text holding a shorter one is taken out whole.
  std::sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  return texts;
}

// The horizontal scroll bars shown and the named widgets not wholly inside the window.
QStringList layoutFaults(QWidget* window, const QStringList& names) {
  QStringList faults;
  for (QScrollBar* bar : window->findChildren<QScrollBar*>()) {
    if (bar->orientation() == Qt::Horizontal && bar->isVisible() && bar->maximum() > 0) {
      faults << QStringLiteral("horizontal scroll bar in ") + bar->parentWidget()->parentWidget()->objectName();
    }
  }
  for (const QString& name : names) {
    QWidget* shown = nullptr;
    for (QWidget* candidate : window->findChildren<QWidget*>(name)) {
      if (candidate->isVisible()) shown = candidate;
      if (shown) break;
    }
    if (!shown) {
      faults << name + QStringLiteral(" not shown");
      continue;
    }
    const QRect placed(shown->mapTo(window, QPoint()), shown->size());
    // Inside a scroll area it may lie below the fold (scrolling down is fine), never beside the window.
    bool scrolled = false;
    for (QWidget* up = shown->parentWidget(); up && !scrolled; up = up->parentWidget()) {
      scrolled = qobject_cast<QScrollArea*>(up) != nullptr;
    }
    const QRect allowed = scrolled ? QRect(0, placed.y(), window->width(), placed.height()) : window->rect();
    if (!allowed.contains(placed)) {
      faults << QStringLiteral("%1 at (%2, %3) %4 × %5 outside the %6 × %7 window")
                    .arg(name)
                    .arg(placed.x())
                    .arg(placed.y())
                    .arg(placed.width())
                    .arg(placed.height())
                    .arg(window->width())
                    .arg(window->height());
    }
  }
  return faults;
}
}  // namespace

class TestWindowWalk : public QObject {
  Q_OBJECT
 private:
  FakeServerProcess m_server;
  WindowStartup m_startup{testsupport::services()};
  AppRoot* m_root = nullptr;
  QStringList m_serverTexts;
  QStringList m_chineseInEnglish;

  MyApp* app() const { return MainWindow::instance()->findChild<MyApp*>(); }
  Navigator* navigator() const { return app()->navigator(); }

  void useLanguage(const QString& code) {
    LanguageProvider* language = m_root->get<LanguageProvider>();
    // As the login page's language menu does: stored, loaded, and the pages rebuilt.
    testsupport::await(CommonConfigManager::instance().updateLanguage(code));
    if (language->currentLanguageCode() != code) testsupport::await(language->changeLanguage(code), 10000);
    testsupport::await(app()->_handleLanguageChange(code), 10000);
  }

  // Opens the page of a walk step; false when it did not come up.
  bool open(const QString& step) {
    Navigator* nav = navigator();
    if (step == QLatin1String("login")) {
      // As a logout does.
      MainWindow::initialize(WindowCoreUi::instance());
      WindowUtils::initLoginWindow(MainWindow::instance(), false);
      nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
      return QTest::qWaitFor([&] { return nav->currentPage()->objectName() == QLatin1String("loginPage"); });
    }
    if (step == QLatin1String("login, server down")) {
      MainWindow::initialize(WindowCoreUi::instance());
      WindowUtils::initLoginWindow(MainWindow::instance(), false);
      nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
      auto* account = nav->currentPage()->findChild<QLineEdit*>(QStringLiteral("accountFieldEdit"));
      auto* password = nav->currentPage()->findChild<QLineEdit*>(QStringLiteral("passwordFieldEdit"));
      auto* login = nav->currentPage()->findChild<QAbstractButton*>(QStringLiteral("loginButton"));
      if (!account || !password || !login) return false;
      account->clear();
      password->clear();
      QTest::keyClicks(account, QStringLiteral("tech01"));
      QTest::keyClicks(password, QStringLiteral("fake-pass-01"));
      // The server takes the connection and drops it unanswered, as one going down does.
      m_server.rule(Json{{"path", "/client/user/login"}, {"close", true}, {"times", -1}});
      const auto back = qScopeGuard([&] { m_server.reset(); });
      ToastNotificationManager* toasts = ToastService::manager(testsupport::services().ui);
      const qsizetype before = toasts ? toasts->toasts().size() : 0;
      QTest::mouseClick(login, Qt::LeftButton);
      // The failure's toast is what this step shows.
      return toasts && QTest::qWaitFor([&] { return toasts->toasts().size() > before; }, 15000);
    }
    if (step == QLatin1String("developer settings")) {
      MainWindow::initialize(WindowCoreUi::instance());
      WindowUtils::initLoginWindow(MainWindow::instance(), false);
      nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
      nav->pushPage(new DeveloperSettingsPage(testsupport::services()));
      return QTest::qWaitFor([&] { return qobject_cast<DeveloperSettingsPage*>(nav->currentPage()); });
    }
    if (step == QLatin1String("lab")) {
      nav->pushNamedAndRemoveAll(QStringLiteral("/home"));
      nav->pushPage(new LabMultiWindowPage(testsupport::services()));
      return qobject_cast<LabMultiWindowPage*>(nav->currentPage()) != nullptr;
    }
    if (step == QLatin1String("update settings")) {
      nav->pushNamedAndRemoveAll(QStringLiteral("/home"));
      nav->pushNamed(QStringLiteral("/update-settings"));
      return QTest::qWaitFor([&] {
        QWidget* check = nav->currentPage()->findChild<QWidget*>(QStringLiteral("checkButton"));
        return check && check->isVisible();
      });
    }
    if (step == QLatin1String("home")) {
      nav->pushNamedAndRemoveAll(QStringLiteral("/home"));
      return QTest::qWaitFor([&] { return nav->currentPage()->objectName() == QLatin1String("homePage"); });
    }
    if (step.startsWith(QLatin1String("connection"))) {
      nav->pushNamedAndRemoveAll(QStringLiteral("/home"));
      nav->pushNamed(QStringLiteral("/connection"));
      auto* page = qobject_cast<DeviceConnectionPage*>(nav->currentPage());
      if (!page) return false;
      if (step.endsWith(QLatin1String("bluetooth"))) {
        QTest::mouseClick(page->tabSwitch(), Qt::LeftButton, {}, QPoint(page->tabSwitch()->width() * 3 / 4, 18));
        return QTest::qWaitFor(
            [&] { return page->findChild<QWidget*>(QStringLiteral("bluetoothConnectionContent")) != nullptr; });
      }
      return QTest::qWaitFor(
          [&] { return page->findChild<QWidget*>(QStringLiteral("deviceConnectButton")) != nullptr; }, 10000);
    }
    if (step == QLatin1String("debug timer send")) {
      // The console's timer panel with a run going: its count is a text built in code, not a table's.
      nav->pushNamedAndRemoveAll(QStringLiteral("/home"));
      nav->pushNamed(QStringLiteral("/debug"));
      auto* page = qobject_cast<DebugPage*>(nav->currentPage());
      if (!page) return false;
      qobject_cast<QAbstractButton*>(page->functionBar()->button(QStringLiteral("timerSend")))->click();
      // The panel shows in the window's overlay layer, not inside the page.
      VelkPopover* popover = page->functionBar()->timerPopover();
      TimerSendPanel* panel = nullptr;
      if (!QTest::qWaitFor([&] {
            panel = popover->panelBox() ? popover->panelBox()->findChild<TimerSendPanel*>() : nullptr;
            return panel != nullptr;
          })) {
        return false;
      }
      QTest::keyClicks(panel->commandField(), QStringLiteral("STATUS"));
      // Long enough that no send comes during the step.
      panel->intervalField()->setText(QStringLiteral("600000"));
      panel->startButton()->click();
      return panel->countLabel()->isVisible();
    }
    if (step == QLatin1String("files")) {
      nav->pushNamedAndRemoveAll(QStringLiteral("/home"));
      nav->pushNamed(QStringLiteral("/configuration"));
      return true;
    }
    return false;
  }

 private slots:
  void initTestCase() {
    QVERIFY(Preferences::instance().setString(QStringLiteral("common_language"), QStringLiteral("en")));
    m_root = testsupport::startLoggedIn(m_startup, m_server);
    QVERIFY(m_root && app());
    m_serverTexts = serverTexts();
    QVERIFY(m_serverTexts.contains(QStringLiteral("简体中文")));
  }

  void everyPage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("screenshot");
    // Named widgets that must lie wholly inside the window.
    QTest::addColumn<QStringList>("inside");
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
      const auto row = [&](const QString& step, const QString& screenshot, const QStringList& inside) {
        QTest::addRow("%s %s", qPrintable(step), qPrintable(language)) << language << step << screenshot << inside;
      };
      row("login", "login_page", {"loginButton", "guestButton"});
      row("login, server down", "login_page_server_down", {"loginButton"});
      row("developer settings", "developer_settings_page", {"saveButton", "labButton"});
      row("home", "home_page", {"connectDeviceCard", "configFileCard", "configRecordButton"});
      row("lab", "lab_multi_window_page", {});
      row("update settings", "update_settings_page", {"checkButton", "saveButton"});
      row("connection wired", "device_connection_page_wired", {"deviceSearchBox", "deviceConnectButton"});
      row("connection bluetooth", "device_connection_page_bluetooth", {});
      row("debug timer send", "timer_send_panel_running", {"timerSendPanel"});
      // Another folder's page: only its texts are looked at here.
      row("files", "device_panel_page_files", {});
    }
  }
  void everyPage() {
    QFETCH(QString, language);
    QFETCH(QString, step);
    QFETCH(QString, screenshot);
    QFETCH(QStringList, inside);
    useLanguage(language);
    QVERIFY2(open(step), qPrintable(step));
    MainWindow* window = MainWindow::instance();
    // The layout settles and the server's replies arrive.
    QTest::qWait(800);
    testsupport::saveScreenshot(
        window, QStringLiteral("%1_%2x%3_%4").arg(screenshot).arg(window->width()).arg(window->height()).arg(language));
    const QList<testsupport::VisibleText> texts = testsupport::visibleTexts(window);
    if (language == QLatin1String("en")) {
      for (const testsupport::VisibleText& shown : texts) {
        QString text = shown.text;
        for (const QString& server : std::as_const(m_serverTexts)) text.remove(server);
        for (const char* name : {"中文", "日本語"}) text.remove(QString::fromUtf8(name));
        if (testsupport::holdsCjk(text)) {
          m_chineseInEnglish << step + QStringLiteral(": ") + shown.widget + QStringLiteral(" \"") + shown.text + '"';
        }
      }
    } else if (step != QLatin1String("update settings")) {  // a developer page in English only
      // The collector reads what the page shows: the Chinese window shows Chinese.
      QVERIFY(std::any_of(texts.cbegin(), texts.cend(),
                          [](const testsupport::VisibleText& shown) { return testsupport::holdsCjk(shown.text); }));
    }
    if (step == QLatin1String("debug timer send")) {
      // Each language's own colon: full-width in Chinese only.
      const auto* count = window->findChild<QLabel*>(QStringLiteral("timerCount"));
      QVERIFY(count);
      QCOMPARE(count->text(), rootText(m_root, QStringLiteral("gui_alreadyExecuted")) +
                                  (language == QLatin1String("zh") ? QStringLiteral("\uFF1A") : QStringLiteral(": ")) +
                                  QStringLiteral("0"));
    }
    if (!step.startsWith(QLatin1String("login")) && step != QLatin1String("developer settings")) {
      QCOMPARE(window->size(), QSize(1120, 700));
    }
    if (step == QLatin1String("files")) return;  // laid out by its own folder's tests
    const QStringList faults = layoutFaults(window, inside);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
  }

  void englishWindowShowsNoChinese() {
    m_chineseInEnglish.removeDuplicates();
    QVERIFY2(m_chineseInEnglish.isEmpty(), qPrintable(m_chineseInEnglish.join(QLatin1Char('\n'))));
  }

  void englishTablesHoldNoChinese_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("tool") << "src/core/api/lang/en.json";
    QTest::newRow("calculator") << "src/core/calculator/assets/lang/deviceCalculation_en.json";
  }
  void englishTablesHoldNoChinese() {
    QFETCH(QString, path);
    QFile file(testsupport::sourcePath(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList values;
    collectStrings(json::parse(file.readAll()), values);
    QVERIFY(values.size() > 10);
    values.removeIf([](const QString& text) { return !testsupport::holdsCjk(text); });
    QVERIFY2(values.isEmpty(), qPrintable(values.join(QLatin1Char('\n'))));
  }
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestWindowWalk, 1366, 768)
#include "test_window_walk.moc"
