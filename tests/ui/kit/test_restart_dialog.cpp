#include <QPushButton>
#include <QCoro/QCoroTask>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/util/clock.h"
#include "support/harness.h"
#include "ui/kit/restart_dialog.h"

class TestRestartDialog : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    clock_source::setTimeScale(0.01);  // one "second" is 10 ms
    m_root.registerInstance<LanguageProvider>(&m_language);
    AppRoot::setCurrent(&m_root);
    m_language.setLanguageTable("en", Json{{"gui_restartingDeviceWaitSeconds", "Restarting device, please wait {0} s"},
                                           {"gui_restartSuccessful", "Device restarted"},
                                           {"gui_blueToothOkButton", "OK"}});
    m_window.resize(900, 600);
    m_window.show();
  }

  void countsDownThenCompletesWithOk() {
    int completions = 0;
    QCoro::Task<void> task = RestartDialog::show(&m_window, [&completions] { ++completions; });
    RestartDialog* dialog = RestartDialog::current();
    QVERIFY(dialog);
    QVERIFY(RestartDialog::isShowing());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->state(), RestartDialog::RestartDialogState::counting);
    QVERIFY(!dialog->okButton()->isVisible());
    QTRY_VERIFY(dialog->remainingSeconds() < 30);
    QVERIFY(dialog->remainingSeconds() > 0);
    testsupport::saveScreenshot(dialog, "restart_dialog_counting");
    QTRY_COMPARE(dialog->state(), RestartDialog::RestartDialogState::completed);
    QCOMPARE(dialog->remainingSeconds(), 0);
    QCOMPARE(completions, 1);
    QVERIFY(dialog->okButton()->isVisible());
    testsupport::saveScreenshot(dialog, "restart_dialog_completed");
    // Escape and a close request leave it open: only OK closes it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    QTest::qWait(30);
    QVERIFY(dialog->isVisible());
    QVERIFY(!task.isReady());
    QCOMPARE(completions, 1);  // the count does not run again
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
    QVERIFY(!RestartDialog::isShowing());
  }

  void secondCallWhileOpenCompletesAtOnce() {
    int first = 0;
    int second = 0;
    QCoro::Task<void> task = RestartDialog::show(&m_window, [&first] { ++first; });
    RestartDialog* dialog = RestartDialog::current();
    QCoro::Task<void> again = RestartDialog::show(&m_window, [&second] { ++second; });
    QVERIFY(again.isReady());
    QCOMPARE(RestartDialog::current(), dialog);
    QTRY_COMPARE(first, 1);
    QCOMPARE(second, 0);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
  }

  void closingTheWindowEndsTheWait() {
    auto* window = new QWidget;
    window->show();
    int completions = 0;
    QCoro::Task<void> task = RestartDialog::show(window, [&completions] { ++completions; });
    QVERIFY(RestartDialog::isShowing());
    delete window;
    QTRY_VERIFY(task.isReady());
    QVERIFY(!RestartDialog::isShowing());
    QCOMPARE(completions, 0);
  }

 private:
  AppRoot m_root;
  LanguageProvider m_language;
  QWidget m_window;
};

KORVANE_TEST_MAIN(TestRestartDialog)
#include "test_restart_dialog.moc"
