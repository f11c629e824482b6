/*
 * Drives the dialogs that appear around a lost link: first each dialog alone over a plain window,
 * then the whole recovery against a device simulator whose cable is pulled. A dialog's static
 * show() returns a task that stays pending until the dialog is hidden, so the cases hold the task
 * and look at isReady() instead of awaiting it. One window, one navigator and one language
 * provider serve all cases. A case that changes the texts or connects a link therefore has to put
 * things back before it ends.
 */
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/util/clock.h"
#include "one_port_enumerator.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/simulated_links.h"
#include "ui/kit/common_button.h"
#include "ui/kit/restart_dialog.h"
#include "ui/link/connection_failed_dialog.h"
#include "ui/link/link_recovery_dialogs.h"
#include "ui/link/reconnect_dialog.h"
#include "ui/shell/navigator.h"

namespace {
// Clicks the middle of the button. The click is delivered before this returns, so a caller may
// check a counter on the next line.
void press(CommonButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
// A coroutine that has finished with true by the time it returns, standing in for a device that is
// back after its restart.
QCoro::Task<bool> cameBack() { co_return true; }
}  // namespace

// The reconnect and connection-failed dialogs on screen, and a lost serial link taken through them to the
// connection page over the real navigator.
class TestLinkRecoveryDialogs : public QObject {
  Q_OBJECT
  void setTexts() {
    // Replaces the English table as a whole. Cases that install a smaller table call this again
    // afterwards, or the cases after them would miss their texts.
    m_language.setLanguageTable("en", Json{{"gui_reconnectingMessage", "Connection lost, reconnecting..."},
                                           {"gui_disconnectedTitle", "Device disconnected"},
                                           {"gui_disconnectedDescription", "The connection to the device was lost."},
                                           {"gui_ifProblemPersists", "If the problem persists:"},
                                           {"gui_checkDevicePower", "Check that the device is powered on"},
                                           {"gui_restartDeviceTools", "Restart the device and this tool"},
                                           {"gui_contactSupport", "Contact technical support"},
                                           {"gui_retry", "Retry"},
                                           {"gui_returnConnectionPage", "Back to connection page"},
                                           {"gui_restartingDeviceWaitSeconds", "Restarting device, please wait {0} s"},
                                           {"gui_restartSuccessful", "Device restarted"},
                                           {"gui_blueToothOkButton", "OK"},
                                           {"gui_willReconnectSoon", "Reconnecting shortly"}});
  }

 private slots:
  void initTestCase() {
    // Shortens waits that go through the clock to a twentieth: 10 s of waiting takes about 0.5 s.
    // The timeouts of the recovery case below count on it.
    clock_source::setTimeScale(0.05);
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
    setTexts();
    m_window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&m_window);
    // Each route is built as a label bearing its own name; the cases only look at which routes are
    // on the stack, not at real pages.
    m_navigator = new Navigator([](const QString& name) { return new QLabel(name); });
    layout->addWidget(m_navigator);
    m_window.show();
    testsupport::coreUi().navigatorSource = [this]() -> QObject* { return m_navigator; };
  }
  void cleanupTestCase() {
    // The source set above captures this, and the root is a member of this object, so both are
    // taken out of the shared test support before the object goes.
    testsupport::coreUi().navigatorSource = {};
    testsupport::setRoot(nullptr);
  }

  void reconnectDialogShowsUntilHidden() {
    QCoro::Task<void> task = ReconnectDialog::show(&m_window, &m_language);
    ReconnectDialog* dialog = ReconnectDialog::current(&m_window);
    QVERIFY(dialog);
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->size(), QSize(450, 132));
    QCOMPARE(dialog->message(), QStringLiteral("Connection lost, reconnecting..."));
    // A second show() over the same window returns a task that is already finished and leaves the
    // first dialog in place, so a caller awaiting it is not held up.
    QVERIFY(ReconnectDialog::show(&m_window, &m_language).isReady());  // one at a time
    QCOMPARE(ReconnectDialog::current(&m_window), dialog);
    testsupport::saveScreenshot(dialog, "reconnect_dialog");
    // Neither Escape nor close() may end the dialog; only hide() does, and the pending task shows
    // that nothing finished behind the scenes. The short wait gives a deferred close the chance to
    // run and be noticed.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    QTest::qWait(20);
    QVERIFY(dialog->isVisible());
    QVERIFY(!task.isReady());
    ReconnectDialog::hide(&m_window);
    QTRY_VERIFY(task.isReady());
    QVERIFY(!ReconnectDialog::isShowing(&m_window));
  }

  // A table without the text falls back to a text of the chosen interface language.
  void reconnectDialogFallsBackToItsOwnText_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en") << "en"
                        << "Connection lost, reconnecting...";
    QTest::newRow("zh") << "zh"
                        << "连接断开，尝试重连中...";
  }
  void reconnectDialogFallsBackToItsOwnText() {
    QFETCH(QString, language);
    QFETCH(QString, expected);
    m_language.setLanguageTable(language, Json{{"gui_reconnectingMessage", ""}});
    m_language.setCurrentLanguageCode(language);
    // The returned task is dropped here and the dialog is still current on the next line: its life
    // does not depend on anyone holding the task.
    ReconnectDialog::show(&m_window, &m_language);
    QCOMPARE(ReconnectDialog::current(&m_window)->message(), expected);
    ReconnectDialog::hide(&m_window);
    // The provider is shared by the cases, so both the language and the English table replaced
    // above are put back.
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
    setTexts();
  }

  void failedDialogButtonsAndDrag_data() {
    QTest::addColumn<bool>("hideRetry");
    QTest::newRow("retry and return") << false;
    QTest::newRow("return only") << true;
  }
  void failedDialogButtonsAndDrag() {
    QFETCH(bool, hideRetry);
    int retries = 0;
    int returns = 0;
    QCoro::Task<void> task = ConnectionFailedDialog::show(
        &m_window, &m_root, hideRetry, [&retries] { ++retries; }, [&returns] { ++returns; });
    ConnectionFailedDialog* dialog = ConnectionFailedDialog::current(&m_window);
    QVERIFY(dialog);
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->width(), 450);
    // The retry button must be missing exactly when hideRetry is set: null for "return only",
    // present for the other row.
    QCOMPARE(dialog->retryButton() == nullptr, hideRetry);
    QVERIFY(dialog->returnButton());
    testsupport::saveScreenshot(dialog, hideRetry ? "connection_failed_return_only" : "connection_failed_dialog");
    if (!hideRetry) {
      // The two buttons share the footer equally.
      QCOMPARE(dialog->retryButton()->width(), dialog->returnButton()->width());
      press(dialog->retryButton());
      QCOMPARE(retries, 1);
    }
    // Pressing a button runs its callback and nothing more. The dialog stays open, which is why it
    // can still be dragged below and has to be closed with hide().
    press(dialog->returnButton());
    QCOMPARE(returns, 1);

    // Dragged by any point of it, it follows the pointer.
    const QPoint before = dialog->pos();
    // The pointer goes from (40, 40) to (70, 55), so both the offset and the position must change
    // by (70 - 40, 55 - 40) = (30, 15).
    testsupport::drag(dialog, QPoint(40, 40), QPoint(70, 55));
    QCOMPARE(dialog->dragOffset(), QPoint(30, 15));
    QCOMPARE(dialog->pos(), before + QPoint(30, 15));

    // As with the reconnect dialog, Escape is ignored: the user has to choose one of the buttons.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::qWait(20);
    QVERIFY(dialog->isVisible());
    ConnectionFailedDialog::hide(&m_window);
    QTRY_VERIFY(task.isReady());
  }

  // Each window has its own box: one showing over a window neither blocks nor is closed by another window's.
  void dialogsBelongToTheirWindow() {
    QWidget other;
    other.resize(600, 400);
    other.show();
    // Three dialogs over two windows: a reconnect dialog on each, and a failed dialog on the
    // second beside its reconnect dialog. That "theirs" is still pending shows that the one over
    // m_window did not count as already showing.
    QCoro::Task<void> mine = ReconnectDialog::show(&m_window, &m_language);
    QCoro::Task<void> theirs = ReconnectDialog::show(&other, &m_language);
    QCoro::Task<void> failed = ConnectionFailedDialog::show(&other, &m_root, true, {}, {});
    QVERIFY(!theirs.isReady());
    QCOMPARE(ReconnectDialog::current(&other)->parentWidget(), &other);
    QCOMPARE(ReconnectDialog::current(&m_window)->parentWidget(), &m_window);
    QVERIFY(!ConnectionFailedDialog::isShowing(&m_window));
    QCOMPARE(ConnectionFailedDialog::current(&other)->parentWidget(), &other);

    // Closing both dialogs of the other window finishes their tasks only; the task of m_window
    // stays pending until its own hide().
    ReconnectDialog::hide(&other);
    ConnectionFailedDialog::hide(&other);
    QTRY_VERIFY(theirs.isReady() && failed.isReady());
    QVERIFY(!ReconnectDialog::isShowing(&other));
    QVERIFY(ReconnectDialog::isShowing(&m_window));
    QVERIFY(!mine.isReady());
    ReconnectDialog::hide(&m_window);
    QTRY_VERIFY(mine.isReady());
  }

  // A cable pulled for good: the reconnect dialog, then the failed dialog over it; its return button closes both and
  // the link, and leaves the home page with the connection page on top.
  void pulledCableEndsOnTheConnectionPage() {
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    // Declared after the simulator, so the provider is destroyed while the simulated port still
    // exists. The enumerator offers just that one port.
    SerialPortProvider serial(SerialPortNotificationSimulator::instance(),
                              std::make_shared<OnePortEnumerator>(sim.link()));
    testsupport::await(serial.refreshAvailablePorts());
    LinkRecoveryDialogs dialogs(CommunicationManager::instance(), &m_root);
    CommunicationManager& manager = CommunicationManager::instance();
    // The recovery object and the port provider are put in place before the link opens, so that
    // the loss of the link finds the dialogs ready. Both are locals and are taken out again at the
    // end of the case.
    testsupport::coreUi().recovery = &dialogs;
    manager.setSerialPortProvider(&serial);
    // The port is opened first, with 0 for success, and then the manager builds its connection on
    // the same port at the same rate.
    QCOMPARE(testsupport::await(serial.connectPort(sim.link(), 115200)), 0);
    QVERIFY(testsupport::await(manager.setupSerialPortConnection(sim.link(), 115200)));
    // Leaves "/home" with "/device" on top. The return button must remove "/device" and put
    // "/connection" there, which the route list at the end confirms.
    m_navigator->pushNamedAndRemoveAll(QStringLiteral("/home"));
    m_navigator->pushNamed(QStringLiteral("/device"));

    QVERIFY(sim.unplug());
    QTRY_VERIFY_WITH_TIMEOUT(ReconnectDialog::isShowing(&m_window), testsupport::kAwaitTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionFailedDialog::isShowing(&m_window), 5000);
    testsupport::saveScreenshot(&m_window, "link_lost_for_good");
    // Read anew after each change: the dialog shown after a retry need not be the one found here,
    // so this pointer is not used past the press below.
    ConnectionFailedDialog* failed = ConnectionFailedDialog::current(&m_window);
    QVERIFY(failed->retryButton());

    // Retry starts a new cycle under the reconnect dialog.
    press(failed->retryButton());
    QTRY_VERIFY(ReconnectDialog::isShowing(&m_window));
    QVERIFY(!ConnectionFailedDialog::isShowing(&m_window));
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionFailedDialog::isShowing(&m_window), 5000);

    press(ConnectionFailedDialog::current(&m_window)->returnButton());
    QTRY_VERIFY(!ConnectionFailedDialog::isShowing(&m_window));
    QVERIFY(!ReconnectDialog::isShowing(&m_window));
    QCOMPARE(m_navigator->routeNames(), (QStringList{"/home", "/connection"}));
    // Going back counts as the user's own disconnect, not as another lost link. The link itself
    // closes a little later, so its type is waited for.
    QVERIFY(manager.isUserDisconnected());
    QTRY_COMPARE(manager.connectionType(), ConnectionType::none);

    // Takes the pointers to the locals out of the manager and the shared test support before those
    // locals are destroyed, then shuts the manager down, so the next case does not start with the
    // remains of this link.
    manager.setSerialPortProvider(nullptr);
    testsupport::coreUi().recovery = nullptr;
    manager.dispose();
  }

  // The restart countdown in the window's language; its reconnect line shows unless the link is serial and follows
  // the link as it changes, and its texts follow a change of language.
  void restartCountdownFollowsTheLinkAndLanguage() {
    testsupport::SimulatedLinks links;
    QVERIFY(links.start());
    QVERIFY(links.setUpBluetooth());
    CommunicationManager& manager = CommunicationManager::instance();
    LinkRecoveryDialogs dialogs(CommunicationManager::instance(), &m_root);
    int completions = 0;
    // The callback returns a task telling whether the device came back. It counts its calls so
    // that the check below can show it ran once for the whole countdown.
    QCoro::Task<void> task = dialogs.showRestartDialog(&m_window, [&completions] {
      ++completions;
      return cameBack();
    });
    kit::RestartDialog* dialog = kit::RestartDialog::current(&m_window);
    QVERIFY(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->state(), kit::RestartDialog::RestartDialogState::completed,
                              testsupport::kAwaitTimeoutMs);
    QCOMPARE(completions, 1);
    QCOMPARE(dialog->okButton()->text(), QStringLiteral("OK"));
    QVERIFY(dialog->reconnectText()->isVisible());
    QCOMPARE(dialog->reconnectText()->text(), QStringLiteral("Reconnecting shortly"));

    // The dialog stays open while the link changes from Bluetooth to serial. The reconnect line
    // must go without the dialog being shown again, so this covers its reaction to the change and
    // not just its first look.
    QVERIFY(testsupport::await(manager.disconnect()));
    QVERIFY(links.setUpSerial());
    QCOMPARE(manager.connectionType(), ConnectionType::serial);
    QVERIFY(!dialog->reconnectText()->isVisible());

    // The new table holds this one text. The open dialog must take it over at once, without a
    // wait; setTexts() restores the rest once the dialog has closed.
    m_language.setLanguageTable("en", Json{{"gui_blueToothOkButton", "Gut"}});
    QCOMPARE(dialog->okButton()->text(), QStringLiteral("Gut"));
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(task.isReady());
    setTexts();
    QVERIFY(testsupport::await(manager.disconnect()));
  }

 private:
  // Members are destroyed from the last to the first, so the window goes before the language
  // provider its dialogs read, and the root, which holds the provider's address, goes last.
  AppRoot m_root;
  LanguageProvider m_language{testsupport::services()};
  QWidget m_window;
  // Belongs to m_window, which took it as a child through its layout.
  Navigator* m_navigator = nullptr;
};

KORVANE_TEST_MAIN(TestLinkRecoveryDialogs)
#include "support/service_set.h"
#include "test_link_recovery_dialogs.moc"
