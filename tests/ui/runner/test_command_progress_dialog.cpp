/*
 * Shows the progress dialog for a run of commands sent to a simulated serial device, and checks
 * what the user sees against what the run reports. The manager starts the run and, through the
 * presenter set in initTestCase(), lays the dialog over the window of the widget it is given. The
 * dialog follows its state object, whose changed signal the cases also use to catch short-lived
 * stages. Each case gets a new window, toast stack and device link; the manager, the runner and
 * the clock's scale are shared, so cleanup() waits for the runner to be idle.
 */
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/simulated_serial_link.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/runner/command_progress_dialog.h"

namespace {
using Manager = CommandProgressDialogManager;
using Runner = CommandExecutionController;

// Builds a command whose row name is its content behind "W: ". With needResponse false the row
// succeeds as soon as the command is sent: GPSON then ends with "R: Sent" instead of an answer
// from the device.
CommandItem item(const QString& content, bool needResponse = true) {
  CommandItem i;
  i.name = QStringLiteral("W: ") + content;
  i.commandContent = content;
  i.isNeedResponse = needResponse;
  return i;
}

}  // namespace

class TestCommandProgressDialog : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // An empty answer means that the configuration loaded.
    QVERIFY(testsupport::await(ConfigManager::instance().init()).isEmpty());
    m_language.setLanguageTable(QStringLiteral("en"),
                                Json{{"gui_sendingCommand", "Sending..."},
                                     {"gui_sendComandSuccessAlredy", "Sent"},
                                     {"gui_sendComandReciveTimeout", "No reply in time"},
                                     {"gui_commandsSentAndExecutedSuccessfully", "Commands sent and executed"},
                                     {"gui_someCommandsFailedPleaseRetry", "Some commands failed, please retry"},
                                     {"gui_complete", "Complete"}});
    // Only the button's text is needed in Chinese; longRunClosesItself() passes its title in
    // directly and reads no other text.
    m_language.setLanguageTable(QStringLiteral("zh"), Json{{"gui_complete", "完成"}});
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
    m_root.registerInstance<LanguageProvider>(&m_language);
    m_root.registerInstance<CurrentDeviceProvider>(&m_device);
    m_root.registerInstance<CommunicationManager>(&CommunicationManager::instance());
    testsupport::setRoot(&m_root);
    // The way from the manager, which knows no widgets, to the dialog: with this in place show()
    // ends in a CommandProgressDialog on the window.
    testsupport::coreUi().presenter = CommandProgressDialog::presenter();
    // Waits that go through the clock take a hundredth of their time. A case that needs a stage to
    // last longer raises the scale and sets it back.
    clock_source::setTimeScale(0.01);
  }

  void init() {
    m_outcomes.clear();
    m_window = std::make_unique<QWidget>();
    m_window->resize(960, 720);
    auto* layout = new QVBoxLayout(m_window.get());
    m_pageButton = new QPushButton(QStringLiteral("Page action"), m_window.get());
    // Kept in the top left corner, away from the centred box but under the layer, so that
    // scriptedRun() can press at its place.
    layout->addWidget(m_pageButton, 0, Qt::AlignLeft | Qt::AlignTop);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_toasts = std::make_unique<ToastNotificationManager>();
    // The shared test support only borrows the stack. cleanup() takes the pointer out, and the
    // stack itself is replaced at the next init().
    testsupport::coreUi().toastStack = m_toasts.get();
    m_link = std::make_unique<testsupport::SimulatedSerialLink>(QStringLiteral("tests/fixtures/device/runner.json"));
    // The link has to be open and the device chosen before a case calls show(), which starts
    // sending.
    QVERIFY(m_link->open());
    m_device.setCurrentDevice(testsupport::SimulatedSerialLink::runnerDevice());
  }

  void cleanup() {
    // The order matters: the dialog is dismissed while its window exists, then the window goes,
    // and the link is closed only after the runner has stopped, as a run still going would be
    // using it.
    Manager::instance().dismiss();
    m_window.reset();
    QTRY_VERIFY(!Runner::instance().isExecuting());
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
    m_link.reset();
    testsupport::coreUi().toastStack = nullptr;
  }

  // A scripted run on screen: the rows with their marks and lines, no button while it runs, the button once
  // it has ended; presses outside the box reach nothing; the button closes it. SLOW answers 0.7 s late, well inside
  // its 3 s window.
  void scriptedRun() {
    // The five commands cover the ways a row can end: an answer, an error, silence, a late answer,
    // and no answer wanted. The run is held here so that its state can still be read after the
    // dialog has gone.
    const std::shared_ptr<CommandRun> run = Manager::instance().show(
        {item(QStringLiteral("CHECK")), item(QStringLiteral("FAILME")), item(QStringLiteral("SILENT")),
         item(QStringLiteral("SLOW")), item(QStringLiteral("GPSON"), false)},
        m_pageButton, recordOutcome(), QStringLiteral("Sending commands"), {.settings = CommandRunSettings{100, 3, 1}});
    QPointer<CommandProgressDialog> dialog = m_window->findChild<CommandProgressDialog*>();
    QVERIFY(dialog);
    // The dialog as it stood when SLOW began to wait for its reply, looked at on the state's change itself (the
    // dialog has drawn the change by then): a look now and then may come only after the reply.
    QString headerWhileSlowWaits;
    bool buttonWhileSlowWaits = false;
    QObject watcher;
    // The handler captures locals by reference. Its context object is declared after them and so
    // destroyed first, which ends the connection before the captured variables go.
    connect(dialog->state(), &CommandProgressDialogState::changed, &watcher, [&] {
      // Takes one look only: the first time row 3, SLOW, is running. Later changes find the header
      // already noted and leave it alone.
      if (!dialog || !headerWhileSlowWaits.isEmpty() || dialog->row(3).mark != CommandStatus::running) return;
      headerWhileSlowWaits = dialog->headerText();
      buttonWhileSlowWaits = dialog->completeButton() != nullptr;
    });
    // The dialog is a layer as large as the window; the visible box is a part of it, centred.
    // Points of the window and of the dialog are therefore the same.
    QCOMPARE(dialog->geometry(), m_window->rect());
    QCOMPARE(dialog->boxRect().width(), CommandProgressDialog::kBoxWidth);
    QCOMPARE(dialog->boxRect().center().x(), m_window->rect().center().x());
    QCOMPARE(dialog->rowCount(), 5);
    QCOMPARE(dialog->headerText(), QStringLiteral("Sending commands (0/5)"));
    QCOMPARE(dialog->row(0).mark, CommandStatus::pending);
    QVERIFY(!dialog->completeButton());

    // While SLOW waits for its reply: three rows done, one spinning, one waiting.
    QTRY_VERIFY_WITH_TIMEOUT(!headerWhileSlowWaits.isEmpty(), testsupport::kAwaitTimeoutMs);
    // The header counts rows that have ended, not those that succeeded: CHECK succeeded, FAILME
    // failed and SILENT timed out, which makes 3 of 5.
    QCOMPARE(headerWhileSlowWaits, QStringLiteral("Sending commands (3/5)"));
    QVERIFY(!buttonWhileSlowWaits);
    // The reply may have come since the handler looked, so the picture is taken only if the row is
    // still running. The checks above do not depend on it.
    if (dialog->row(3).mark == CommandStatus::running)
      testsupport::saveScreenshot(m_window.get(), QStringLiteral("command_progress_running"));

    QTRY_VERIFY_WITH_TIMEOUT(dialog->completeButton(), testsupport::kAwaitTimeoutMs);
    QCOMPARE(dialog->headerText(), QStringLiteral("Sending commands (5/5)"));
    // In the order of the commands: CHECK, FAILME, SILENT, SLOW, GPSON. The late answer still
    // counts as a success.
    const QList<CommandStatus> marks{CommandStatus::success, CommandStatus::failed, CommandStatus::timeout,
                                     CommandStatus::success, CommandStatus::success};
    // An answer from the device stands behind "R: ", as does the text for a command that wants
    // none. The text for a missing answer stands alone.
    const QStringList lines{"R: CHECK:OK..", "R: FAILME ERROR..", "No reply in time", "R: SLOW OK..", "R: Sent"};
    for (int i = 0; i < 5; ++i) {
      const CommandProgressDialog::RowView row = dialog->row(i);
      QCOMPARE(row.mark, marks[i]);
      QCOMPARE(row.responseText, lines[i]);
      QVERIFY(row.responseVisible);
      // Red only for a failed row; a timed-out one keeps the grey line beside its red mark.
      QCOMPARE(row.responseColor,
               marks[i] == CommandStatus::failed ? kit_palette::failure : kit_palette::secondaryText);
    }
    QCOMPARE(dialog->row(0).name, QStringLiteral("W: CHECK"));
    CommonButton* button = dialog->completeButton();
    QCOMPARE(button->options().text, QStringLiteral("Complete"));
    QCOMPARE(button->height(), 40);
    QCOMPARE(button->width(), CommandProgressDialog::kBoxWidth - 48);
    // The callback has already run once, before any press: the run's end reports false because two
    // of the rows did not succeed. Closing the dialog with the button reports the same result a
    // second time.
    QCOMPARE(m_outcomes, QList<bool>{false});
    verifyLastRowClearOfButton(dialog);
    testsupport::saveScreenshot(m_window.get(), QStringLiteral("command_progress_completed"));

    // The page's own button lies under the layer: a press there reaches the layer and nothing else.
    int pageClicks = 0;
    connect(m_pageButton, &QPushButton::clicked, this, [&pageClicks] { ++pageClicks; });
    const QPoint onPageButton = m_pageButton->geometry().center();
    QVERIFY(!dialog->boxRect().contains(onPageButton));
    // childAt() gives the widget a real press would reach. It is the layer itself, so the click
    // below is sent to the dialog at that same point.
    QCOMPARE(m_window->childAt(onPageButton), dialog.data());
    QTest::mouseClick(dialog, Qt::LeftButton, {}, onPageButton);
    // Neither key may close the dialog or press the page's button, even if that button had the
    // focus before.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Space);
    QCOMPARE(pageClicks, 0);
    QVERIFY(dialog->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_outcomes, (QList<bool>{false, false}));
    // The dialog is deleted later from the event loop, so its pointer is waited for, while the
    // manager must already say that nothing is showing.
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(!Manager::instance().isShowing());
    QTRY_COMPARE(run->state(), CommandRun::State::finished);
  }

  // Many rows: the box stops at 660 and scrolls; with enableAutoClose the label counts down from 5 and the
  // dialog closes itself. Chinese texts use the CJK face.
  void longRunClosesItself() {
    // At 0.2 the countdown of 5 s takes about 1 s, against some 50 ms at the usual 0.01, which
    // leaves time for the checks and pictures before the dialog closes itself.
    clock_source::setTimeScale(0.2);
    m_language.setCurrentLanguageCode(QStringLiteral("zh"));
    QList<CommandItem> items;
    // Alternates CHECK at even and GPSON at odd places. Unlike in scriptedRun(), GPSON waits for
    // an answer here, and the outcome of true below shows that it gets one.
    for (int i = 0; i < 24; ++i) items << item(i % 2 ? QStringLiteral("GPSON") : QStringLiteral("CHECK"));
    Manager::instance().show(items, m_pageButton, recordOutcome(), QStringLiteral("正在发送指令"),
                             {.settings = CommandRunSettings{0, 5, 1}, .enableAutoClose = true});
    QPointer<CommandProgressDialog> dialog = m_window->findChild<CommandProgressDialog*>();
    QVERIFY(dialog);
    // Every label the button shows, in order, whenever the test looks.
    QStringList labels;
    QObject watcher;
    connect(dialog->state(), &CommandProgressDialogState::changed, &watcher, [&labels, &dialog] {
      if (!dialog || !dialog->completeButton()) return;
      const QString text = dialog->completeButton()->options().text;
      // The state may change several times under one label, so a label is added only when it
      // differs from the last. The list then holds each step of the countdown once.
      if (labels.isEmpty() || labels.last() != text) labels << text;
    });
    QTRY_VERIFY_WITH_TIMEOUT(dialog->completeButton(), testsupport::kAwaitTimeoutMs);
    // With 24 rows the content is taller than the box may be, so the box stands at its greatest
    // height, still centred, and the list scrolls.
    QCOMPARE(dialog->boxRect().height(), CommandProgressDialog::kMaxBoxHeight);
    QCOMPARE(dialog->boxRect().center().y(), m_window->rect().center().y());
    QScrollArea* scroll = dialog->findChild<QScrollArea*>();
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    testsupport::saveScreenshot(m_window.get(), QStringLiteral("command_progress_auto_close"));
    // The last row has to be scrolled into view first, since the check below measures it against
    // the visible part of the list.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    verifyLastRowClearOfButton(dialog);
    testsupport::saveScreenshot(m_window.get(), QStringLiteral("command_progress_scrolled_to_end"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), testsupport::kAwaitTimeoutMs);
    // The label goes from 5 down to 1; the dialog closes without ever showing 0.
    QCOMPARE(labels, (QStringList{"完成 (5s)", "完成 (4s)", "完成 (3s)", "完成 (2s)", "完成 (1s)"}));
    // True twice, once for the end of the run and once for the dialog closing itself, just as a
    // press on the button would report it.
    QCOMPARE(m_outcomes, (QList<bool>{true, true}));
    clock_source::setTimeScale(0.01);
  }

  // Dragging anywhere on the box moves it with the pointer, and it stays inside the window; the layer
  // follows the window's size.
  void dragAndResize() {
    // With no commands there is nothing to wait for: the dialog opens with its button already
    // there, and the box can be dragged at leisure.
    Manager::instance().show({}, m_pageButton, recordOutcome(), QStringLiteral("Sending commands"));
    CommandProgressDialog* dialog = m_window->findChild<CommandProgressDialog*>();
    QVERIFY(dialog);
    const QRect start = dialog->boxRect();
    // A point inside the box, 40 right and 30 down from its corner. The press goes to whichever
    // child lies there, so the point is turned into that child's own coordinates.
    QWidget* header = dialog->childAt(start.topLeft() + QPoint(40, 30));
    QVERIFY(header);
    const QPoint grip = header->mapFrom(dialog, start.topLeft() + QPoint(40, 30));
    QTest::mousePress(header, Qt::LeftButton, {}, grip);
    QTest::mouseMove(header, grip + QPoint(60, 25));
    // The header has moved along with the box, so this same local point now lies another (60, 25)
    // further on in the window. The box must still stand at (60, 25) from its start: letting go
    // moves nothing.
    QTest::mouseRelease(header, Qt::LeftButton, {}, grip + QPoint(60, 25));
    QCOMPARE(dialog->boxRect().topLeft(), start.topLeft() + QPoint(60, 25));
    QCOMPARE(dialog->dragOffset(), QPoint(60, 25));

    QTest::mousePress(header, Qt::LeftButton, {}, grip);
    // Far beyond the upper left corner, so the box has to stop at (0, 0) instead of following the
    // pointer out of the window.
    QTest::mouseMove(header, grip + QPoint(-3000, -3000));
    QTest::mouseRelease(header, Qt::LeftButton, {}, grip + QPoint(-3000, -3000));
    QCOMPARE(dialog->boxRect().topLeft(), QPoint(0, 0));

    m_window->resize(1200, 800);
    // The layer takes the new size in answer to the window's resize event, which may arrive later,
    // so it is waited for. The box must lie inside the window after that.
    QTRY_COMPARE(dialog->geometry(), m_window->rect());
    QVERIFY(m_window->rect().contains(dialog->boxRect()));
    QVERIFY(dialog->completeButton());
    QTest::mouseClick(dialog->completeButton(), Qt::LeftButton);
    // One outcome only: an empty run reports nothing by itself, and the press on the button
    // reports true, as no row failed.
    QCOMPARE(m_outcomes, QList<bool>{true});
  }

 private:
  // The last row, reply included, shows whole inside the list, and the list ends a gap above the button.
  static void verifyLastRowClearOfButton(CommandProgressDialog* dialog) {
    // Relies on the list's layout holding one widget for each row, in the order of the rows, so
    // that the last row is the item at rowCount() - 1. The caller has to scroll to the end first
    // if the list is longer than its view.
    QScrollArea* scroll = dialog->findChild<QScrollArea*>();
    QWidget* last = scroll->widget()->layout()->itemAt(dialog->rowCount() - 1)->widget();
    QVERIFY(last);
    // The row in the viewport's coordinates: a top below 0 or a bottom past the viewport's height
    // means that part of it is hidden.
    const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    QVERIFY2(scroll->viewport()->rect().contains(shown), "the last row is cut");
    const int listBottom = scroll->viewport()->mapTo(dialog, QPoint(0, scroll->viewport()->height())).y();
    const int buttonTop = dialog->completeButton()->mapTo(dialog, QPoint(0, 0)).y();
    // Both edges are in the dialog's coordinates. With the list ending at 540, a button at 552
    // leaves 12 and passes; one at 551 leaves 11, and the failure prints that number.
    QVERIFY2(buttonTop - listBottom >= 12, qPrintable(QString::number(buttonTop - listBottom)));
  }

  CommandProgressDialogManager::CompleteCallback recordOutcome() {
    // Notes each call in order, so a case can tell how often the callback ran as well as what it
    // was told. init() empties the list.
    return [this](bool ok) { m_outcomes << ok; };
  }

  // Declared before the language and device providers, whose addresses it is given, so it is
  // destroyed after them.
  AppRoot m_root;
  LanguageProvider m_language{testsupport::services()};
  CurrentDeviceProvider m_device{ConfigManager::instance()};
  std::unique_ptr<QWidget> m_window;
  QPushButton* m_pageButton = nullptr;
  std::unique_ptr<ToastNotificationManager> m_toasts;
  std::unique_ptr<testsupport::SimulatedSerialLink> m_link;
  QList<bool> m_outcomes;
};

KORVANE_TEST_MAIN(TestCommandProgressDialog)
#include "support/service_set.h"
#include "test_command_progress_dialog.moc"
