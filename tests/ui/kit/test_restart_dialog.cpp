#include <QCoro/QCoroTask>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/simulated_links.h"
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
                                           {"gui_blueToothOkButton", "OK"},
                                           {"gui_willReconnectSoon", "Reconnecting shortly"}});
    m_window.resize(900, 600);
    m_window.show();
  }

  void countsDownThenCompletesWithOk() {
    int completions = 0;
    QCoro::Task<void> task = kit::RestartDialog::show(&m_window, [&completions] { ++completions; });
    kit::RestartDialog* dialog = kit::RestartDialog::current();
    QVERIFY(dialog);
    QVERIFY(kit::RestartDialog::isShowing());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->state(), kit::RestartDialog::RestartDialogState::counting);
    QVERIFY(!dialog->okButton()->isVisible());
    QTRY_VERIFY(dialog->remainingSeconds() < 30);
    QVERIFY(dialog->remainingSeconds() > 0);
    testsupport::saveScreenshot(dialog, "restart_dialog_counting");
    QTRY_COMPARE(dialog->state(), kit::RestartDialog::RestartDialogState::completed);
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
    QVERIFY(!kit::RestartDialog::isShowing());
  }

  void secondCallWhileOpenCompletesAtOnce() {
    int first = 0;
    int second = 0;
    QCoro::Task<void> task = kit::RestartDialog::show(&m_window, [&first] { ++first; });
    kit::RestartDialog* dialog = kit::RestartDialog::current();
    QCoro::Task<void> again = kit::RestartDialog::show(&m_window, [&second] { ++second; });
    QVERIFY(again.isReady());
    QCOMPARE(kit::RestartDialog::current(), dialog);
    QTRY_COMPARE(first, 1);
    QCOMPARE(second, 0);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
  }

  // The reconnect line shows unless the link is serial, and follows the link as it changes; a drag moves the box.
  void successViewFollowsTheLink() {
    testsupport::SimulatedLinks links;
    QVERIFY(links.start());
    QVERIFY(links.setUpBluetooth());
    CommunicationManager& manager = CommunicationManager::instance();
    QCoro::Task<void> task = kit::RestartDialog::show(&m_window, {});
    kit::RestartDialog* dialog = kit::RestartDialog::current();
    QTRY_COMPARE(dialog->state(), kit::RestartDialog::RestartDialogState::completed);
    QVERIFY(dialog->reconnectText()->isVisible());
    QCOMPARE(dialog->reconnectText()->text(), QStringLiteral("Reconnecting shortly"));
    testsupport::saveScreenshot(dialog, "restart_dialog_completed_ble");

    QVERIFY(testsupport::await(manager.disconnect()));
    QVERIFY(links.setUpSerial());
    QCOMPARE(manager.connectionType(), ConnectionType::serial);
    QVERIFY(!dialog->reconnectText()->isVisible());

    const QPoint before = dialog->pos();
    testsupport::drag(dialog, QPoint(40, 40), QPoint(70, 55));
    QCOMPARE(dialog->dragOffset(), QPoint(30, 15));
    QCOMPARE(dialog->pos(), before + QPoint(30, 15));
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
  }

  void closingTheWindowEndsTheWait() {
    auto* window = new QWidget;
    window->show();
    int completions = 0;
    QCoro::Task<void> task = kit::RestartDialog::show(window, [&completions] { ++completions; });
    QVERIFY(kit::RestartDialog::isShowing());
    delete window;
    QTRY_VERIFY(task.isReady());
    QVERIFY(!kit::RestartDialog::isShowing());
    QCOMPARE(completions, 0);
  }

 private:
  AppRoot m_root;
  LanguageProvider m_language;
  QWidget m_window;
};

KORVANE_TEST_MAIN(TestRestartDialog)
#include "test_restart_dialog.moc"
