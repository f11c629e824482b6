#include <QAbstractButton>

#include "core/app/preferences.h"
#include "core/app/window_arguments.h"
#include "core/app/window_host.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_startup.h"

// A technician who chose Chinese last time starts the tool again: the root, every page it opens and the
// calculator window opened from a title bar get that language before any switch.
class TestSavedLanguage : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(Preferences::instance().setString(QStringLiteral("common_language"), "zh")); }

  void everyWindowOpensInTheSavedLanguage() {
    WindowStartup startup(testsupport::services());
    testsupport::await(startup.run({QStringLiteral("korvane")}));
    WindowHost* host = testsupport::services().multiWindowHost;
    QVERIFY(host);
    host->setProgram(testsupport::binary(QStringLiteral("korvane")));
    auto* app = qobject_cast<MyApp*>(MainWindow::instance()->content());
    QVERIFY(app);
    QCOMPARE(app->languageCode(), QStringLiteral("zh"));

    // Every page with a title bar hands its language on (its language menu, its calculator entry).
    Navigator* nav = app->navigator();
    for (const QString route :
         {"/connection", "/device", "/configuration", "/configuration-apply", "/debug", "/home"}) {
      nav->pushNamedAndRemoveAll(route);
      auto* bar = nav->currentPage()->findChild<AppTitleBar*>();
      QVERIFY2(bar, qPrintable(route));
      QVERIFY2(bar->options().language == QLatin1String("zh"), qPrintable(route + " got " + bar->options().language));
    }

    // The home page's title-bar menu opens the calculator window with the saved language in its arguments.
    QWidget* menu = MainWindow::instance()->findChild<QWidget*>(QStringLiteral("menuIcon"));
    QVERIFY(menu);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->rect().center());
    QWidget* calculatorRow = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] { return (calculatorRow = MainWindow::instance()->findChild<QWidget*>("calculatorRow")) != nullptr; }));
    QTest::mouseClick(calculatorRow, Qt::LeftButton, {}, calculatorRow->rect().center());
    QString argument;
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (const HostedWindow& window : host->windows()) {
            if (window.windowArgument.contains(QLatin1String("calculation"))) argument = window.windowArgument;
          }
          return !argument.isEmpty();
        },
        testsupport::kAwaitTimeoutMs));
    QString error;
    const auto arguments = WindowArguments::fromArguments(argument, &error);
    QVERIFY2(arguments, qPrintable(error));
    const auto* calculation = dynamic_cast<const CalculationWindowArguments*>(arguments.get());
    QVERIFY2(calculation, qPrintable(argument));
    QVERIFY2(calculation->language() == std::optional<QString>(QStringLiteral("zh")), qPrintable(argument));
  }
};

KORVANE_TEST_MAIN(TestSavedLanguage)
#include "test_saved_language.moc"
