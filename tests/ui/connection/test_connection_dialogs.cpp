// The connection page's failure dialogs on screen, and the screen the connection flows reach them through.
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "ui/connection/connection_dialogs.h"
#include "ui/connection/connection_screen.h"
#include "ui/kit/common_button.h"
#include "ui/shell/navigator.h"

namespace {
// Processes events for up to five seconds and repeats the lookup on each pass, because the dialog
// may be created after the call. On timeout it returns null even if a hidden dialog was found, so
// callers check the result before using it.
QDialog* openDialog(QWidget* window, const QString& name) {
  QDialog* found = nullptr;
  const bool shown = QTest::qWaitFor(
      [&] {
        found = window->findChild<QDialog*>(name);
        return found && found->isVisible();
      },
      5000);
  return shown ? found : nullptr;
}

// Clicks 20 pixels up and left of the box: a box at (300, 200) is pressed beside at (280, 180).
// geometry() is relative to the box's parent, so the point is right only while that parent shares
// the dialog's origin.
void pressBeside(QDialog* dialog) {
  QWidget* box = dialog->findChild<QWidget*>(QStringLiteral("connectionDialogBox"));
  QTest::mouseClick(dialog, Qt::LeftButton, {}, box->geometry().topLeft() - QPoint(20, 20));
}

void pressButton(QDialog* dialog) {
  auto* button = dialog->findChild<CommonButton*>(QStringLiteral("connectionDialogButton"));
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}
}  // namespace

class TestConnectionDialogs : public QObject {
  Q_OBJECT

  AppRoot m_root;
  LanguageProvider m_language{testsupport::services()};
  QWidget m_window;
  // Belongs to m_window once the layout takes it, so it is not deleted here.
  Navigator* m_navigator = nullptr;

 private slots:
  void initTestCase() {
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
    testsupport::await(m_language.loadLanguageConfigFromFile("en"));
    m_language.setCurrentLanguageCode("en");
    m_window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&m_window);
    // Each route becomes a plain label bearing its name, so routes can be pushed without building
    // real pages.
    m_navigator = new Navigator([](const QString& name) { return new QLabel(name); });
    layout->addWidget(m_navigator);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
  }
  // The root is a member of this object, so the shared pointer to it is cleared before it is
  // destroyed.
  void cleanupTestCase() { testsupport::setRoot(nullptr); }

  // The message follows the open's code; a press beside the box leaves it open, its button closes it.
  void serialDialog_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("170 busy") << 170 << "gui_serialPortInUseByOtherApp";
    QTest::newRow("5 access denied") << 5 << "gui_pleaseCheckDeviceConnectionSettings";
    QTest::newRow("2 not found") << 2 << "gui_pleaseCheckDeviceConnectionSettings";
    QTest::newRow("-1 not listed") << -1 << "gui_pleaseCheckDeviceConnectionSettings";
  }
  void serialDialog() {
    QFETCH(int, code);
    QFETCH(QString, message);
    bool closed = false;
    // Everything comes in as a parameter, because parameters are copied into the coroutine's frame
    // and stay valid while it is suspended.
    auto wait = [](QWidget* context, int errorCode, bool* done) -> QCoro::Task<void> {
      co_await ConnectionDialogs::showConnectionFailedDialog(context, errorCode);
      *done = true;
    };
    // Runs until the dialog call suspends, then returns here, so the test can act while the dialog
    // is open. The coroutine later writes through the pointer to closed.
    auto task = wait(&m_window, code, &closed);
    QDialog* dialog = openDialog(&m_window, QStringLiteral("serialConnectionFailedDialog"));
    QVERIFY(dialog);
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("connectionDialogMessage"));
    QCOMPARE(label->text(), m_language.translate(message));
    if (code == 170) testsupport::saveScreenshot(&m_window, QStringLiteral("connection_dialogs_serial_busy"));
    pressBeside(dialog);
    // Gives a close set off by the press time to happen before the checks below.
    QTest::qWait(50);
    QVERIFY(dialog->isVisible());
    QVERIFY(!closed);
    pressButton(dialog);
    QTRY_VERIFY(closed);
    // Relies on running before screenReplacesTheRoute, which pushes routes onto this same
    // navigator.
    QCOMPARE(m_navigator->routeNames(), QStringList());
  }

  void bluetoothDialogClosesOnPressBeside() {
    bool closed = false;
    auto wait = [](QWidget* context, bool* done) -> QCoro::Task<void> {
      co_await ConnectionDialogs::showBluetoothConnectionFailedDialog(context);
      *done = true;
    };
    auto task = wait(&m_window, &closed);
    QDialog* dialog = openDialog(&m_window, QStringLiteral("bluetoothConnectionFailedDialog"));
    QVERIFY(dialog);
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    // The list lookup matches whole strings, so each of the five texts needs a label to itself.
    for (int i = 1; i <= 5; ++i)
      QVERIFY(texts.contains(m_language.translate(QStringLiteral("gui_bluetoothIssue%1").arg(i))));
    testsupport::saveScreenshot(&m_window, QStringLiteral("connection_dialogs_bluetooth"));
    pressBeside(dialog);
    QTRY_VERIFY(closed);
  }

  // "/device" replaces the page that asked, the pages below stay.
  void screenReplacesTheRoute() {
    m_navigator->pushNamed(QStringLiteral("/home"));
    m_navigator->pushNamed(QStringLiteral("/connection"));
    ConnectionScreen screen(&m_root);
    // The route list is checked at once, but the old page may be destroyed later; the guarded
    // pointer turns null when that happens, so it is polled.
    QPointer<QWidget> page = m_navigator->currentPage();
    QVERIFY(screen.isMounted(page));
    screen.replaceRoute(page, QStringLiteral("/device"));
    QCOMPARE(m_navigator->routeNames(), (QStringList{"/home", "/device"}));
    QTRY_VERIFY(!page);
  }
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestConnectionDialogs, 1000, 700)
#include "support/service_set.h"
#include "test_connection_dialogs.moc"
