/*
 * Takes the restart countdown dialog from opening to OK on a shortened clock and checks its
 * states, texts, dragging and the rule of one countdown per window. A test starts it with show(),
 * finds it through current() and keeps the returned task, which becomes ready once the dialog has
 * ended. options() supplies the texts and a completion handler that reports the device as back.
 * Tests using the shared window close their dialog and wait for the task before they finish, since
 * a dialog left open would make the next show() there return at once.
 */
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "core/util/clock.h"
#include "support/harness.h"
#include "ui/kit/restart_dialog.h"

class TestRestartDialog : public QObject {
  Q_OBJECT
  // The caller's texts: read again at each refresh. The device comes back at once.
  kit::RestartDialog::Options options(std::function<void()> onComplete) {
    return {
        .texts =
            [this] {
              // Built from the members at the time of the call, so a test can change them and see
              // the new values after refreshTexts().
              return kit::RestartDialog::Texts{
                  .counting =
                      [](int seconds) { return QStringLiteral("Restarting device, please wait %1 s").arg(seconds); },
                  .completed = QStringLiteral("Device restarted"),
                  .notBack = QStringLiteral("The device did not come back"),
                  .ok = QStringLiteral("OK"),
                  .reconnect = m_reconnect,
                  .showReconnect = m_showReconnect};
            },
        .onComplete =
            [onComplete](const std::function<void(bool)>& report) {
              // Some tests pass an empty function, and calling that would throw
              // std::bad_function_call.
              if (onComplete) onComplete();
              // Reports within the handler itself, so the dialog has its answer as soon as the
              // count ends.
              report(true);
            }};
  }

 private slots:
  // Runs once before the tests. A count of 30 then takes about 300 ms, well within the default
  // five seconds of the QTRY checks, which the real 30 seconds would exceed.
  void initTestCase() {
    clock_source::setTimeScale(0.01);  // one "second" is 10 ms
    m_window.resize(900, 600);
    m_window.show();
  }
  // Runs before each test and each data row, and undoes the changes textsFollowTheCaller() makes
  // to these members.
  void init() {
    m_reconnect = QStringLiteral("Reconnecting shortly");
    m_showReconnect = true;
  }

  void countsDownThenCompletesWithOk() {
    int completions = 0;
    QCoro::Task<void> task = kit::RestartDialog::show(&m_window, options([&completions] { ++completions; }));
    kit::RestartDialog* dialog = kit::RestartDialog::current(&m_window);
    QVERIFY(dialog);
    QVERIFY(kit::RestartDialog::isShowing(&m_window));
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->state(), kit::RestartDialog::RestartDialogState::counting);
    QVERIFY(!dialog->okButton()->isVisible());
    // Together with the next check this catches the dialog in mid-count: it has left 30 but not
    // yet reached 0.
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
    // 30 ms are three shortened seconds, enough for a delayed close or a restarted count to show
    // itself.
    QTest::qWait(30);
    QVERIFY(dialog->isVisible());
    QVERIFY(!task.isReady());
    QCOMPARE(completions, 1);  // the count does not run again
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
    QVERIFY(!kit::RestartDialog::isShowing(&m_window));
  }

  // The count stays at 0 until the caller knows whether the device came back; the end says which.
  void endSaysWhetherTheDeviceCameBack_data() {
    QTest::addColumn<bool>("back");
    QTest::addColumn<QString>("shown");
    QTest::newRow("came back") << true << "Device restarted";
    QTest::newRow("did not come back") << false << "The device did not come back";
  }
  // Holds back the report function that the dialog hands over, so the time between the count
  // reaching 0 and the answer can be examined.
  void endSaysWhetherTheDeviceCameBack() {
    QFETCH(bool, back);
    QFETCH(QString, shown);
    int completions = 0;
    kit::RestartDialog::Options waiting = options({});
    std::function<void(bool)> report;
    waiting.onComplete = [&completions, &report](std::function<void(bool)> given) {
      ++completions;
      // Kept beyond the handler's return, so the test decides when the dialog gets its answer.
      report = std::move(given);
    };
    QCoro::Task<void> task = kit::RestartDialog::show(&m_window, waiting);
    kit::RestartDialog* dialog = kit::RestartDialog::current(&m_window);
    QVERIFY(dialog);
    QTRY_COMPARE(completions, 1);
    // Five shortened seconds without an answer: the dialog must remain in counting at 0, with OK
    // hidden.
    QTest::qWait(50);
    QCOMPARE(dialog->state(), kit::RestartDialog::RestartDialogState::counting);
    QCOMPARE(dialog->remainingSeconds(), 0);
    QVERIFY(!dialog->okButton()->isVisible());
    report(back);
    QTRY_COMPARE(dialog->state(), kit::RestartDialog::RestartDialogState::completed);
    QCOMPARE(dialog->cameBack(), back);
    QCOMPARE(dialog->completedText()->text(), shown);
    // The answer must not set off the completion handler a second time.
    QCOMPARE(completions, 1);
    if (!back) testsupport::saveScreenshot(dialog, "restart_dialog_not_back");
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
  }

  void secondCallWhileOpenCompletesAtOnce() {
    int first = 0;
    int second = 0;
    QCoro::Task<void> task = kit::RestartDialog::show(&m_window, options([&first] { ++first; }));
    kit::RestartDialog* dialog = kit::RestartDialog::current(&m_window);
    QCoro::Task<void> again = kit::RestartDialog::show(&m_window, options([&second] { ++second; }));
    // Checked before any events are processed, so the second call has to finish without waiting
    // for the first dialog.
    QVERIFY(again.isReady());
    QCOMPARE(kit::RestartDialog::current(&m_window), dialog);
    QTRY_COMPARE(first, 1);
    // The first handler has run by now, which shows that the second caller's handler was not
    // attached to the same countdown.
    QCOMPARE(second, 0);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
  }

  // The texts are the caller's: counted down in its words, read again when it asks; a drag moves the box.
  void textsFollowTheCaller() {
    kit::RestartDialog* opened = nullptr;
    kit::RestartDialog::Options withHook = options({});
    withHook.onOpened = [&opened](kit::RestartDialog* dialog) { opened = dialog; };
    QCoro::Task<void> task = kit::RestartDialog::show(&m_window, withHook);
    kit::RestartDialog* dialog = kit::RestartDialog::current(&m_window);
    // No events are processed between show() and this check, so the hook must have run before
    // show() handed back its task.
    QCOMPARE(opened, dialog);
    // Finds the label by the fixed start of its text, as the seconds at the end change. It gives a
    // null string when no label matches.
    const auto countingLine = [dialog] {
      for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Restarting device, please wait"))) return label->text();
      }
      return QString();
    };
    QCOMPARE(countingLine(), QStringLiteral("Restarting device, please wait 30 s"));
    QTRY_COMPARE(dialog->state(), kit::RestartDialog::RestartDialogState::completed);
    // The counting line keeps its last value after completion, next to the completed text.
    QCOMPARE(countingLine(), QStringLiteral("Restarting device, please wait 0 s"));
    QCOMPARE(dialog->okButton()->text(), QStringLiteral("OK"));
    QVERIFY(dialog->reconnectText()->isVisible());
    QCOMPARE(dialog->reconnectText()->text(), QStringLiteral("Reconnecting shortly"));
    testsupport::saveScreenshot(dialog, "restart_dialog_completed_ble");

    // Changing the member alone does not reach the dialog; refreshTexts() has to ask the caller's
    // function again.
    m_reconnect = QStringLiteral("Gleich wieder verbunden");
    dialog->refreshTexts();
    QCOMPARE(dialog->reconnectText()->text(), QStringLiteral("Gleich wieder verbunden"));
    m_showReconnect = false;
    dialog->refreshTexts();
    QVERIFY(!dialog->reconnectText()->isVisible());

    const QPoint before = dialog->pos();
    testsupport::drag(dialog, QPoint(40, 40), QPoint(70, 55));
    // The pointer goes from (40, 40) to (70, 55), a move of 30 across and 15 down, and the box
    // must shift by the same amount.
    QCOMPARE(dialog->dragOffset(), QPoint(30, 15));
    QCOMPARE(dialog->pos(), before + QPoint(30, 15));
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
  }

  void closingTheWindowEndsTheWait() {
    // On the heap because the test deletes it in the middle of the countdown.
    auto* window = new QWidget;
    window->show();
    int completions = 0;
    QCoro::Task<void> task = kit::RestartDialog::show(window, options([&completions] { ++completions; }));
    QVERIFY(kit::RestartDialog::isShowing(window));
    // A QPointer turns null when its object is destroyed, so it can be tested after the window has
    // taken the dialog with it.
    const QPointer<kit::RestartDialog> dialog = kit::RestartDialog::current(window);
    delete window;
    // Nobody pressed OK, yet the waiting caller must be released; a task left pending here would
    // never let it go on.
    QTRY_VERIFY(task.isReady());
    QVERIFY(!dialog);
    // The count was cut short, so the completion handler must not run.
    QCOMPARE(completions, 0);
  }

  // One countdown at a time in a window: another window opens its own, and each window finds its own.
  void eachWindowHasItsOwnCountdown() {
    QWidget other;
    other.resize(600, 400);
    other.show();
    int first = 0;
    int second = 0;
    QCoro::Task<void> task = kit::RestartDialog::show(&m_window, options([&first] { ++first; }));
    QCoro::Task<void> elsewhere = kit::RestartDialog::show(&other, options([&second] { ++second; }));
    // A second call on the same window would be ready already; this one waits because it has a
    // dialog of its own.
    QVERIFY(!elsewhere.isReady());
    kit::RestartDialog* mine = kit::RestartDialog::current(&m_window);
    kit::RestartDialog* theirs = kit::RestartDialog::current(&other);
    QVERIFY(mine && theirs && mine != theirs);
    QCOMPARE(mine->parentWidget(), &m_window);
    QCOMPARE(theirs->parentWidget(), &other);
    QTRY_COMPARE(first, 1);
    QTRY_COMPARE(second, 1);
    QTest::mouseClick(theirs->okButton(), Qt::LeftButton);
    QTRY_VERIFY(elsewhere.isReady());
    QVERIFY(!kit::RestartDialog::isShowing(&other));
    // Closing the other window's dialog must leave this one in place and still findable.
    QCOMPARE(kit::RestartDialog::current(&m_window), mine);
    QTest::mouseClick(mine->okButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
    QVERIFY(!kit::RestartDialog::isShowing(&m_window));
  }

 private:
  QString m_reconnect;
  bool m_showReconnect = true;
  // Shared by the tests and shown once in initTestCase(), so a dialog left open on it would carry
  // over into the next test.
  QWidget m_window;
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
KORVANE_TEST_MAIN(TestRestartDialog)
#include "test_restart_dialog.moc"
