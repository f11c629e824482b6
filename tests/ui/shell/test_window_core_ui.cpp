#include <QWidget>

#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "support/harness.h"
#include "ui/kit/toast_service_wrapper.h"
#include "ui/shell/main_window.h"
#include "ui/shell/window_core_ui.h"

class TestWindowCoreUi : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(MainWindow::initialize(WindowCoreUi::instance()).isEmpty()); }

  // Toasts go to the stack of the wrapper in the window's content, the content itself or one inside it; a wrapper
  // elsewhere (another top-level widget, a content just replaced) is not the window's, and without one in the
  // content a toast is only logged as lost.
  void toastsGoToTheWrapperInTheWindowsContent() {
    MainWindow* window = MainWindow::instance();
    WindowCoreUi& screen = WindowCoreUi::instance();
    ToastServiceWrapper elsewhere(new QWidget);

    auto* direct = new ToastServiceWrapper(new QWidget);
    window->setContent(direct);
    QCOMPARE(screen.toasts(), direct->manager());
    ToastService::showInfo(&screen, QStringLiteral("direct"));
    QCOMPARE(direct->manager()->toasts().size(), 1);

    // The wrapper replaced is deleted later: until then it is still the window's child.
    auto* holder = new QWidget;
    auto* inner = new ToastServiceWrapper(new QWidget, holder);
    window->setContent(holder);
    QCOMPARE(screen.toasts(), inner->manager());
    ToastService::showInfo(&screen, QStringLiteral("inner"));
    QCOMPARE(inner->manager()->toasts().size(), 1);

    window->setContent(new QWidget);
    QVERIFY(!screen.toasts());
    testsupport::DiagCapture diag;
    ToastService::showInfo(&screen, QStringLiteral("lost"));
    QVERIFY(diag.contains("Toast service is not initialized"));
    QVERIFY(elsewhere.manager()->toasts().isEmpty());
  }
};

KORVANE_TEST_MAIN(TestWindowCoreUi)
#include "test_window_core_ui.moc"
