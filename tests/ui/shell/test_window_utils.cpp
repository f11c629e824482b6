/*
 * Checks the two sizings of the main window against values worked out again from the screens: the
 * frameless, fixed, centred login window and the larger work window with its title. Both cases act
 * on the one MainWindow instance, so each calls initialize itself and can run alone.
 */
#include <QGuiApplication>
#include <QScreen>

#include "core/app/window_sizes.h"
#include "support/harness.h"
#include "ui/shell/main_window.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_utils.h"

class TestWindowUtils : public QObject {
  Q_OBJECT
 private slots:
  void loginWindowIsFramelessCappedAndCentred();
  void workSizeSetsTheTitle();
};

void TestWindowUtils::loginWindowIsFramelessCappedAndCentred() {
  // The capture has to exist before the window calls, because the last checks read what was logged
  // during them.
  testsupport::DiagCapture diag;
  MainWindow::initialize(WindowCoreUi::instance());
  WindowUtils::initLoginWindow(MainWindow::instance(), true);
  MainWindow* window = MainWindow::instance();
  QVERIFY(window);
  QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  QVERIFY(window->isVisible());
  // The cap uses the screen's full size, while the centring below is measured on the available
  // area, which leaves out taskbars and docks.
  const QSize expected =
      window_sizes::capped(window_sizes::kLoginBase, QGuiApplication::primaryScreen()->size()).toSize();
  QCOMPARE(window->size(), expected);
  QCOMPARE(window->minimumSize(), expected);
  QVERIFY(!window->isResizable());
  QCOMPARE(window->frameGeometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
  QVERIFY(diag.contains(QStringLiteral("initLoginWindow")));
  auto* content = new QWidget;
  window->setContent(content);
  QCOMPARE(window->content(), content);
}

void TestWindowUtils::workSizeSetsTheTitle() {
  QCOMPARE(MainWindow::initialize(WindowCoreUi::instance()),
           QString());  // the window the size is for, when no earlier case made it
  testsupport::DiagCapture diag;
  const QSizeF size = WindowUtils::setHomePageSize(MainWindow::instance());
  QList<QSizeF> displays;
  for (const QScreen* display : QGuiApplication::screens()) displays << QSizeF(display->size());
  QCOMPARE(size, window_sizes::workSize(displays));
  QCOMPARE(WindowUtils::getCurrentSize(MainWindow::instance()), size);
  QCOMPARE(MainWindow::instance()->windowTitle(), QStringLiteral("Korvane"));
  // One decimal is printed even for whole sizes: 1120 by 700 gives "finalSize : 1120.0x700.0".
  QVERIFY(
      diag.contains(QStringLiteral("finalSize : %1x%2").arg(size.width(), 0, 'f', 1).arg(size.height(), 0, 'f', 1)));
}

KORVANE_TEST_MAIN(TestWindowUtils)
#include "test_window_utils.moc"
