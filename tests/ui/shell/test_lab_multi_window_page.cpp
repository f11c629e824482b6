/*
 * Clicks through the multi-window lab page against a WindowHost living in this process, and judges
 * it by its list rows and the diagnostic lines it writes. The host and the client connection are
 * made once in initTestCase and reach each page through m_services, while every case builds its
 * own page. Results that travel through the host arrive later, so they are polled with the QTRY
 * macros, which keep the event loop running. The first case closes the child windows it opened,
 * which leaves the main window, id 0, alone for the cases after it.
 */
#include "core/app/app_services.h"
#include "core/app/window_arguments.h"
#include "core/app/window_host.h"
#include "core/app/window_host_client.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "ui/shell/lab_multi_window_page.h"

namespace {
// QVERIFY returns from this helper only: on a null widget the test is marked as failed, but the
// caller carries on with its next line.
void leftClick(QWidget* widget) {
  QVERIFY(widget);
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Rows are found by object name, "windowRow_0" for the main window. The result is null once the
// row is gone, which the first case uses to see a closed window leave.
QWidget* row(LabMultiWindowPage& page, qint64 id) {
  return page.findChild<QWidget*>(QStringLiteral("windowRow_%1").arg(id));
}
}  // namespace

// The page against a real host with real child windows.
class TestLabMultiWindowPage : public QObject {
  Q_OBJECT
 private slots:
  // The order matters: the host must listen before its server name can be used to connect, and the
  // client joins as window 0 before it reports itself ready.
  void initTestCase() {
    m_host = std::make_unique<WindowHost>();
    m_host->setProgram(testsupport::binary(QStringLiteral("korvane")));
    QString error;
    QVERIFY2(m_host->listen(&error), qPrintable(error));
    QVERIFY(testsupport::await(WindowHostClient::instance().connectToHost(m_host->serverName(), 0)));
    WindowHostClient::instance().notifyReady();
    m_services = testsupport::services();
    m_services.multiWindowHost = m_host.get();
  }

  void listsFollowTheHost() {
    testsupport::DiagCapture diag;
    LabMultiWindowPage page(m_services);
    page.resize(760, 640);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    WindowList* list = page.windowList();
    QCOMPARE(list->rowTexts(), QStringList{"Window ID: 0\nArguments: " + MainWindowArguments().toString()});
    QVERIFY(diag.indexOf("init window list") < diag.indexOf("window list refreshed"));

    // The main window's own row: its centre and close fail (no handler there); the failure is only written.
    leftClick(row(page, 0)->findChild<QWidget*>("centerWindowButton"));
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains("Window method window_center failed for window 0: "), 5000);
    leftClick(row(page, 0)->findChild<QWidget*>("closeWindowButton"));
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains("Window method window_close failed for window 0: "), 5000);
    QVERIFY(page.isVisible());

    // Opening the calculator: the list refreshes by itself.
    leftClick(page.findChild<QWidget*>("openCalculatorButton"));
    QTRY_COMPARE_WITH_TIMEOUT(list->windows().size(), 2, 10000);
    // A copy, so the id is still at hand after the list has dropped this window.
    const WindowController calculator = list->windows().at(1);
    QVERIFY(list->rowTexts().at(1).startsWith(QStringLiteral("Window ID: %1\n").arg(calculator.windowId())));
    QVERIFY(list->rowTexts().at(1).contains("calculation"));

    // The saved language goes to the calculator window, which answers.
    diag.clear();
    leftClick(page.findChild<QWidget*>("setLanguageButton"));
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(" Method call received: "), 10000);

    leftClick(page.findChild<QWidget*>("openRecordButton"));
    QTRY_COMPARE_WITH_TIMEOUT(list->windows().size(), 3, 10000);
    QVERIFY(list->rowTexts().at(2).contains("record"));
    QTest::qWait(100);
    testsupport::saveScreenshot(&page, "lab_multi_window_page");

    // The close icon ends the child; its row goes.
    leftClick(row(page, calculator.windowId())->findChild<QWidget*>("closeWindowButton"));
    QTRY_COMPARE_WITH_TIMEOUT(list->windows().size(), 2, 10000);
    // Waited for apart from the list size, since a row widget may outlive its entry by a turn of
    // the event loop.
    QTRY_VERIFY(!row(page, calculator.windowId()));
    QVERIFY(!list->rowTexts().join('\n').contains("calculation"));
    // With the calculator gone the record window has moved from index 2 to index 1; index 0 is the
    // main window.
    leftClick(row(page, list->windows().at(1).windowId())->findChild<QWidget*>("closeWindowButton"));
    QTRY_COMPARE_WITH_TIMEOUT(list->rowTexts().size(), 1, 10000);

    // The refresh button reads the list again.
    diag.clear();
    leftClick(page.findChild<QWidget*>("refreshWindowsButton"));
    // Checked without waiting, so the line must be written before the click returns. The cleared
    // capture keeps earlier refreshes from counting.
    QVERIFY(diag.contains("window list refreshed"));
  }

  void setLanguageWithoutListenerIsWritten() {
    testsupport::DiagCapture diag;
    LabMultiWindowPage page(m_services);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Only the main window is left at this point, so nobody answers and the failure line is what
    // shows.
    leftClick(page.findChild<QWidget*>("setLanguageButton"));
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains("setLanguage failed: "), 5000);
  }

  void closingThePageEndsTheSubscription() {
    auto* page = new LabMultiWindowPage(m_services);
    delete page;
    testsupport::DiagCapture diag;
    // Emitted by hand after the page is gone, with the capture started after the delete, so any
    // line found would come from a connection that outlived the page.
    emit m_host->windowsChanged();
    QVERIFY(!diag.contains("init window list"));
  }

  void cleanupTestCase() { m_host.reset(); }

 private:
  std::unique_ptr<WindowHost> m_host;
  AppServices m_services;
};

KORVANE_TEST_MAIN(TestLabMultiWindowPage)
#include "test_lab_multi_window_page.moc"
