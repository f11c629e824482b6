#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>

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
#include "core/runner/command_progress_presenter.h"
#include "core/runner/command_run.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/link_probe.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"
#include "support/simulated_serial_link.h"
#include "support/toast_log.h"

namespace {
using Manager = CommandProgressDialogManager;
using Runner = CommandExecutionController;
using State = CommandProgressDialogState;

// What a dialog showed at one rebuild.
struct Frame {
  QString header;
  QList<CommandStatus> marks;
  QStringList lines;
  bool isCompleted;
  QString button;
};

// Stands in for the UI: keeps every dialog it is asked to show and what each one showed, and lets a dialog
// leave the screen the way the real one does (destroyed once its route has closed).
class RecordingPresenter : public CommandProgressPresenter {
 public:
  bool open(QObject* context, State* state) override {
    if (refuse) return false;
    contexts << context;
    dialogs << state;
    frames.append(QList<Frame>());
    const qsizetype index = frames.size() - 1;
    // The real dialog is a child of the page's window and goes with it.
    state->setParent(ownedByContext && context ? context : &holder);
    record(index, state);
    QObject::connect(state, &State::changed, state, [this, index, state] { record(index, state); });
    QObject::connect(state, &State::routeClosed, state, &QObject::deleteLater);
    return true;
  }
  State* last() const { return dialogs.isEmpty() ? nullptr : dialogs.last().data(); }

  bool refuse = false;
  bool ownedByContext = false;
  QObject holder;
  QList<QObject*> contexts;
  QList<QPointer<State>> dialogs;
  QList<QList<Frame>> frames;

 private:
  void record(qsizetype index, State* state) {
    Frame frame{
        state->headerText(), {}, {}, state->isCompleted(), state->isCompleted() ? state->buttonText() : QString()};
    for (const CommandItem& item : state->commands()) {
      frame.marks << item.status;
      frame.lines << item.responseText;
    }
    frames[index].append(frame);
  }
};

CommandItem item(const QString& content, bool needResponse = true) {
  CommandItem i;
  i.name = QStringLiteral("W: ") + content;
  i.commandContent = content;
  i.isNeedResponse = needResponse;
  return i;
}

// A query command of the simulator's model: "APN?" and "TIMER?" answer "APN:…" and "TIMER:…".
CommandItem query(const QString& content, const QString& key, bool showQueryCmd = true) {
  CommandItem i = item(content);
  i.isQueryCommand = true;
  i.key = key;
  i.showQueryCmd = showQueryCmd;
  if (content.endsWith(QLatin1Char('?'))) i.responseFormat = content.chopped(1) + QStringLiteral(":{value}");
  return i;
}

QCoro::Task<CommandRunResult> runFinished(std::shared_ptr<CommandRun> run) { co_return co_await *run; }

// A page that keeps what the run tells it. Its record is freed with the page, before the dialog on the page's
// window goes: a report that reaches it after that is a use of freed memory.
class RecordingPage : public QObject {
 public:
  std::unique_ptr<QList<bool>> outcomes = std::make_unique<QList<bool>>();
};

// The standard settings with a reply window of one second.
CommandRunSettings oneSecondWindow() {
  CommandRunSettings settings = CommandRunSettings::standard();
  settings.responseTimeWindow = 1;
  return settings;
}
}  // namespace

class TestCommandProgressDialogManager : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(testsupport::await(ConfigManager::instance().init()).isEmpty());
    m_language.setLanguageTable(QStringLiteral("en"), Json{{"gui_sendingCommand", "Sending"},
                                                           {"gui_sendComandSuccessAlredy", "Sent"},
                                                           {"gui_sendComandError", "Send error"},
                                                           {"gui_sendComandReciveTimeout", "No reply"},
                                                           {"gui_commandsSentAndExecutedSuccessfully", "All done"},
                                                           {"gui_someCommandsFailedPleaseRetry", "Some failed"},
                                                           {"gui_commandRunNotStarted", "Not sent"},
                                                           {"gui_complete", "Complete"}});
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
    m_root.registerInstance<LanguageProvider>(&m_language);
    m_root.registerInstance<CurrentDeviceProvider>(&m_device);
    m_root.registerInstance<CommunicationManager>(&CommunicationManager::instance());
    testsupport::setRoot(&m_root);
    m_rootWithoutLink.registerInstance<LanguageProvider>(&m_language);
    m_rootWithoutLink.registerInstance<CurrentDeviceProvider>(&m_device);
    // One countdown second is 10 ms.
    clock_source::setTimeScale(0.01);
  }

  void init() {
    m_presenter = std::make_unique<RecordingPresenter>();
    testsupport::coreUi().presenter = m_presenter.get();
    m_outcomes.clear();
    m_toasts = std::make_unique<ToastNotificationManager>();
    m_toastLog = std::make_unique<testsupport::ToastLog>(*m_toasts);
    testsupport::coreUi().toastStack = m_toasts.get();
    m_link = std::make_unique<testsupport::SimulatedSerialLink>(QStringLiteral("tests/fixtures/device/runner.json"));
    QVERIFY(m_link->open());
    m_device.setCurrentDevice(testsupport::SimulatedSerialLink::runnerDevice());
  }

  void cleanup() {
    Manager::instance().dismiss();
    // The dialogs go (and reset the runner) before the next test starts.
    m_presenter.reset();
    testsupport::coreUi().presenter = nullptr;
    QTRY_VERIFY(!Runner::instance().isExecuting());
    m_link.reset();
    testsupport::coreUi().toastStack = nullptr;
  }

  // A scripted run: every report reaches the dialog; the header counts, the marks and lines follow the
  // runner; the run's end reports once (with the toast), the close by the button once more.
  void dialogRunShowsProgress() {
    Manager& m = Manager::instance();
    QObject page;
    const std::shared_ptr<CommandRun> run =
        m.show({item(QStringLiteral("CHECK")), item(QStringLiteral("FAILME")), item(QStringLiteral("SILENT")),
                item(QStringLiteral("GPSON"), false)},
               &page, recordOutcome(), QStringLiteral("Sending"), {.settings = oneSecondWindow()});
    // A caller awaiting the run does not start it before its dialog is on screen.
    QCoro::Task<CommandRunResult> outcome = runFinished(run);
    QVERIFY(m.isShowing());
    State* state = m_presenter->last();
    QVERIFY(state);
    QCOMPARE(m.dialogState(), state);
    QCOMPARE(m_presenter->contexts, QList<QObject*>{&page});
    // Open, not yet started: all pending, no button.
    const Frame first = m_presenter->frames[0].first();
    QCOMPARE(first.header, QStringLiteral("Sending (0/4)"));
    QCOMPARE(first.marks, QList<CommandStatus>(4, CommandStatus::pending));
    QVERIFY(!first.isCompleted);
    QVERIFY(!Runner::instance().isExecuting());

    QTRY_VERIFY_WITH_TIMEOUT(state->isCompleted(), testsupport::kAwaitTimeoutMs);
    QCOMPARE(m_outcomes, QList<bool>{false});
    // The run's one toast, however short its (scaled) life on screen.
    QTRY_COMPARE_WITH_TIMEOUT(m_toastLog->texts, QStringList{"Some failed"}, testsupport::kAwaitTimeoutMs);
    const QList<Frame>& frames = m_presenter->frames[0];
    QStringList headers;
    for (const Frame& f : frames) {
      if (headers.isEmpty() || headers.last() != f.header) headers << f.header;
      QCOMPARE(f.isCompleted, f.header == QLatin1String("Sending (4/4)"));
    }
    QCOMPARE(headers,
             (QStringList{"Sending (0/4)", "Sending (1/4)", "Sending (2/4)", "Sending (3/4)", "Sending (4/4)"}));
    bool sawRunning = false;
    for (const Frame& f : frames) sawRunning = sawRunning || f.marks.contains(CommandStatus::running);
    QVERIFY(sawRunning);
    const Frame end = frames.last();
    QCOMPARE(end.marks, (QList<CommandStatus>{CommandStatus::success, CommandStatus::failed, CommandStatus::timeout,
                                              CommandStatus::success}));
    QCOMPARE(end.lines, (QStringList{"R: CHECK:OK..", "R: FAILME ERROR..", "No reply", "R: Sent"}));
    const CommandRunResult result = testsupport::await(std::move(outcome));
    QStringList lines;
    for (const CommandItem& row : result.items) lines << row.responseText;
    QCOMPARE(lines, end.lines);
    QCOMPARE(result.settings, oneSecondWindow());
    QVERIFY(result.started && !result.succeeded());
    // Without enableAutoClose there is no countdown: the dialog waits for its button.
    QCOMPARE(end.button, QStringLiteral("Complete"));
    QVERIFY(state && state->isMounted());
    QVERIFY(!state->isCountingDown());
    QVERIFY(result.responseData.contains(QStringLiteral("CHECK")));

    state->manualClose();
    QCOMPARE(m_outcomes, (QList<bool>{false, false}));
    QVERIFY(!m.isShowing());
    QTRY_VERIFY(m_presenter->dialogs[0].isNull());
    // The dialog has gone: its run is over and the runner is free.
    QCOMPARE(run->state(), CommandRun::State::finished);
    QVERIFY(!Runner::instance().isExecuting());
    QCOMPARE(m.dialogState(), nullptr);
  }

  // With enableAutoClose the label counts 5 … 1 after the last command, then the dialog closes itself.
  void autoCloseAfterFiveSeconds() {
    Manager& m = Manager::instance();
    const std::shared_ptr<CommandRun> run =
        m.show({item(QStringLiteral("CHECK"))}, nullptr, recordOutcome(), QStringLiteral("T"),
               {.settings = CommandRunSettings::standard(), .enableAutoClose = true});
    QPointer<State> state = m_presenter->last();
    QTRY_COMPARE_WITH_TIMEOUT(m_outcomes, (QList<bool>{true, true}), testsupport::kAwaitTimeoutMs);
    QVERIFY(!m.isShowing());
    QStringList labels;
    for (const Frame& f : m_presenter->frames[0]) {
      if (f.isCompleted && (labels.isEmpty() || labels.last() != f.button)) labels << f.button;
    }
    QCOMPARE(labels,
             (QStringList{"Complete (5s)", "Complete (4s)", "Complete (3s)", "Complete (2s)", "Complete (1s)"}));
    QTRY_VERIFY(state.isNull());
    QCOMPARE(run->state(), CommandRun::State::finished);
    QVERIFY(!Runner::instance().isExecuting());
  }

  // The countdown: 5 s after completion, not sooner; a close before that stops it.
  void countdownTiming() {
    clock_source::setTimeScale(0.1);
    int closes = 0;
    auto* state = new State({QStringLiteral("T"), 1, 1, {}, true, true}, [&closes] { ++closes; });
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(closes, 1, testsupport::kAwaitTimeoutMs);
    // Five ticks of 100 ms; a coarse timer may fire up to 5 % early, so five of them end no sooner than 475 ms.
    QVERIFY2(clock.elapsed() >= 475, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!state->isMounted());
    delete state;

    auto* manual = new State({QStringLiteral("T"), 1, 1, {}, true, true}, [&closes] { ++closes; });
    manual->manualClose();
    QCOMPARE(closes, 2);
    QVERIFY(!manual->isCountingDown());
    // A countdown begun after the close ends after the stopped one would have: had that one gone on, it would have
    // closed its dialog a second time by then.
    int laterCloses = 0;
    auto* later = new State({QStringLiteral("T"), 1, 1, {}, true, true}, [&laterCloses] { ++laterCloses; });
    QTRY_COMPARE_WITH_TIMEOUT(laterCloses, 1, testsupport::kAwaitTimeoutMs);
    QCOMPARE(closes, 2);
    delete later;
    delete manual;
    clock_source::setTimeScale(0.01);
  }

  // A second show closes the open dialog and stops its run before its own run starts; the old run writes
  // nothing into the new one.
  void showWhileOpenReplaces() {
    Manager& m = Manager::instance();
    // What the device sent, as the link hands it on.
    QByteArray heard;
    const DataCallback listener(this, "showWhileOpenReplaces", [&heard](const QByteArray& bytes) { heard += bytes; });
    CommunicationManager::instance().addDataListener(listener, QStringLiteral("test listener"));
    const auto stopListening =
        qScopeGuard([&listener] { CommunicationManager::instance().removeDataListener(listener); });
    QList<bool> firstOutcomes;
    const std::shared_ptr<CommandRun> firstRun = m.show(
        {item(QStringLiteral("SLOW")), item(QStringLiteral("GPSON"), false)}, nullptr,
        [&firstOutcomes](bool ok) { firstOutcomes << ok; }, QStringLiteral("First"));
    QPointer<State> first = m_presenter->last();
    QTRY_VERIFY_WITH_TIMEOUT(m_link->sim().received().contains("SLOW"), testsupport::kAwaitTimeoutMs);

    const std::shared_ptr<CommandRun> secondRun =
        m.show({item(QStringLiteral("CHECK"))}, nullptr, recordOutcome(), QStringLiteral("Second"));
    QPointer<State> second = m_presenter->last();
    QVERIFY(first != second);
    QVERIFY(!first || !first->isMounted());
    QVERIFY(m.isShowing());
    QCOMPARE(m.dialogState(), second.data());
    QTRY_VERIFY(first.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(second->isCompleted(), testsupport::kAwaitTimeoutMs);
    QCOMPARE(second->headerText(), QStringLiteral("Second (1/1)"));
    QCOMPARE(second->commands()[0].status, CommandStatus::success);
    QCOMPARE(m_outcomes, QList<bool>{true});
    QVERIFY(firstOutcomes.isEmpty());
    // SLOW's late reply has come, and the first run has ended: nothing of it can reach the device any more.
    QTRY_VERIFY_WITH_TIMEOUT(heard.contains("SLOW OK"), testsupport::kAwaitTimeoutMs);
    const CommandRunResult firstResult = testsupport::await(runFinished(firstRun));
    QVERIFY(firstResult.stopped || !firstResult.started);
    QVERIFY(!m_link->sim().received().contains("GPSON"));
    QVERIFY(!secondRun->responseData().contains(QStringLiteral("SLOW")));
    QCOMPARE(second->commands().size(), 1);
  }

  void emptyLists_data() {
    QTest::addColumn<bool>("autoClose");
    QTest::newRow("stays") << false;
    QTest::newRow("closes itself") << true;
  }
  // An empty list is completed at once: (0/0), the button, the countdown when enabled; no toast; true.
  void emptyLists() {
    QFETCH(bool, autoClose);
    Manager& m = Manager::instance();
    m.show({}, nullptr, recordOutcome(), QStringLiteral("Empty"),
           {.settings = CommandRunSettings::standard(), .enableAutoClose = autoClose});
    QPointer<State> state = m_presenter->last();
    QCOMPARE(state->headerText(), QStringLiteral("Empty (0/0)"));
    QVERIFY(state->isCompleted());
    QCOMPARE(state->isCountingDown(), autoClose);
    if (autoClose) {
      QTRY_COMPARE(m_outcomes, QList<bool>{true});
    } else {
      // Nothing counts down to a close: the dialog waits for its button.
      QVERIFY(!state->isCountingDown());
      QVERIFY(m_outcomes.isEmpty());
      state->manualClose();
      QCOMPARE(m_outcomes, QList<bool>{true});
    }
    QVERIFY(m_toastLog->texts.isEmpty());
    QTRY_VERIFY(state.isNull());

    // The custom commands' form with nothing to run shows nothing.
    showCommandProgressDialog(CommandProgressDialogManager::instance(), {}, nullptr, recordOutcome(),
                              QStringLiteral("Custom"));
    QCOMPARE(m_outcomes, (QList<bool>{true, true}));
    QCOMPARE(m_presenter->dialogs.size(), 1);
    QVERIFY(!m.isShowing());
  }

  // The custom commands' form: each row titled "W: " and its command whatever name it was handed with, the
  // reply format and the wait as given, none of them a background query.
  void customCommandsBecomeRows() {
    Manager& m = Manager::instance();
    CommandItem named = item(QStringLiteral("CHECK"));
    named.name = QStringLiteral("Check");
    named.responseFormat = QStringLiteral("CHECK:{v}");
    named.showQueryCmd = true;
    CommandItem plain = item(QStringLiteral("GPSON"), false);
    plain.name.clear();
    plain.responseFormat = QStringLiteral("GPSON {v}");
    showCommandProgressDialog(CommandProgressDialogManager::instance(), {named, plain}, nullptr, recordOutcome(),
                              QStringLiteral("Custom"));
    State* state = m_presenter->last();
    QVERIFY(state);
    const QList<CommandItem> rows = state->commands();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].name, QStringLiteral("W: CHECK"));
    QCOMPARE(rows[1].name, QStringLiteral("W: GPSON"));
    QCOMPARE(state->commands()[0].name, QStringLiteral("W: CHECK"));
    QCOMPARE(rows[0].responseFormat, std::optional<QString>(QStringLiteral("CHECK:{v}")));
    QCOMPARE(rows[1].responseFormat, std::optional<QString>(QStringLiteral("GPSON {v}")));
    QCOMPARE(rows[0].showQueryCmd, false);
    QCOMPARE(rows[1].isNeedResponse, false);
    m.dismiss();
  }

  // A run that cannot start still ends completed and closable, every row failed with the reason, and
  // reports false (once at its end with the toast, once at the close).
  void runThatCannotStartEndsClosable() {
    testsupport::setRoot(&m_rootWithoutLink);
    Manager& m = Manager::instance();
    m.show({item(QStringLiteral("CHECK")), item(QStringLiteral("GPSON"))}, nullptr, recordOutcome(),
           QStringLiteral("T"));
    State* state = m_presenter->last();
    QTRY_VERIFY(state->isCompleted());
    testsupport::setRoot(&m_root);
    QCOMPARE(state->headerText(), QStringLiteral("T (0/2)"));
    for (const CommandItem& row : state->commands()) {
      QCOMPARE(row.status, CommandStatus::failed);
      QCOMPARE(row.responseText, QStringLiteral("Not sent"));
    }
    QCOMPARE(m_outcomes, QList<bool>{false});
    QCOMPARE(m_toastLog->texts, QStringList{"Some failed"});
    state->manualClose();
    QCOMPARE(m_outcomes, (QList<bool>{false, false}));
    QVERIFY(m_link->sim().received().isEmpty());
  }

  // No window to show the dialog in: nothing runs and the caller hears false at once.
  void noWindowReportsFalse() {
    m_presenter->refuse = true;
    const std::shared_ptr<CommandRun> run =
        Manager::instance().show({item(QStringLiteral("CHECK"))}, nullptr, recordOutcome(), QStringLiteral("T"));
    QCOMPARE(m_outcomes, QList<bool>{false});
    QVERIFY(!Manager::instance().isShowing());
    // Another writer's command reaches the device first: the run wrote nothing before it.
    testsupport::LinkProbe probe(CommunicationManager::instance(), QStringLiteral("PROBE"));
    QTRY_VERIFY_WITH_TIMEOUT(probe.isDone() && m_link->sim().received().contains("PROBE"),
                             testsupport::kAwaitTimeoutMs);
    QCOMPARE(m_link->sim().received(), QByteArray("PROBE\r\n"));
    QCOMPARE(run->state(), CommandRun::State::finished);
    QVERIFY(!run->result().started);
  }

  // A dialog whose window goes while its run is going: the run stops and the runner is free.
  void dialogGoneWhileRunning() {
    Manager& m = Manager::instance();
    const std::shared_ptr<CommandRun> run = m.show({item(QStringLiteral("SILENT")), item(QStringLiteral("CHECK"))},
                                                   nullptr, recordOutcome(), QStringLiteral("T"));
    QTRY_VERIFY_WITH_TIMEOUT(run->waitingIndex() == std::optional<int>(0), testsupport::kAwaitTimeoutMs);
    delete m_presenter->last();
    QVERIFY(!m.isShowing());
    QVERIFY(!Runner::instance().isExecuting());
    QCOMPARE(run->state(), CommandRun::State::stopping);
    QVERIFY(testsupport::await(runFinished(run)).stopped);
    QTest::qWait(200);
    QVERIFY(!m_link->sim().received().contains("CHECK"));
    QVERIFY(m_outcomes.isEmpty());
  }

  // The page that opened the dialog goes, and its window's dialog with it, before the run has started or while
  // it waits for a reply (30 s: only the page's going ends it): the run ends without a word to the page, nothing
  // more is sent, and nothing that went with the page is touched again (the sanitizer build checks that).
  void pageGoneWhileTheRunWaits_data() {
    QTest::addColumn<bool>("started");
    QTest::newRow("before the first frame") << false;
    QTest::newRow("while waiting for a reply") << true;
  }
  void pageGoneWhileTheRunWaits() {
    QFETCH(bool, started);
    m_presenter->ownedByContext = true;
    Manager& m = Manager::instance();
    auto* page = new RecordingPage;
    const std::shared_ptr<CommandRun> run =
        m.show({item(QStringLiteral("SILENT")), item(QStringLiteral("CHECK"))}, page,
               [outcomes = page->outcomes.get()](bool ok) { *outcomes << ok; }, QStringLiteral("T"),
               {.settings = CommandRunSettings{100, 30, 1}});
    QPointer<State> state = m_presenter->last();
    QVERIFY(state);
    if (started) {
      QTRY_VERIFY_WITH_TIMEOUT(run->waitingIndex() == std::optional<int>(0), testsupport::kAwaitTimeoutMs);
    }
    delete page;
    QVERIFY(state.isNull());
    QVERIFY(!m.isShowing());
    QVERIFY(!Runner::instance().isExecuting());
    const CommandRunResult result = testsupport::await(runFinished(run));
    QCOMPARE(result.started, started);
    QCOMPARE(result.stopped, started);
    QVERIFY(!result.succeeded());
    QTest::qWait(200);
    QCOMPARE(m_link->sim().received().contains("SILENT"), started);
    QVERIFY(!m_link->sim().received().contains("CHECK"));
    QVERIFY(m_toastLog->texts.isEmpty());
    QCOMPARE(run->state(), CommandRun::State::finished);
  }

  // The runner stopped or reset behind the dialog's back: the dialog still ends closable and reports false.
  void runnerStoppedFromElsewhere_data() {
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("stopped") << false << QStringList{"Response error: Execution stopped", ""};
    const QString stopped = QStringLiteral("Response error: Execution stopped");
    QTest::newRow("closed without a report") << true << QStringList{stopped, stopped};
  }
  void runnerStoppedFromElsewhere() {
    QFETCH(bool, reset);
    QFETCH(QStringList, lines);
    Manager& m = Manager::instance();
    const std::shared_ptr<CommandRun> run = m.show({item(QStringLiteral("SILENT")), item(QStringLiteral("CHECK"))},
                                                   nullptr, recordOutcome(), QStringLiteral("T"));
    QPointer<State> state = m_presenter->last();
    QTRY_VERIFY_WITH_TIMEOUT(run->waitingIndex() == std::optional<int>(0), testsupport::kAwaitTimeoutMs);
    if (reset) {
      run->setOnComplete(nullptr);
      run->stop();
      run->retire();
    } else {
      run->stop();
    }
    QTRY_VERIFY(state->isCompleted());
    QCOMPARE(state->commands()[0].status, CommandStatus::failed);
    QCOMPARE(state->commands()[1].status, reset ? CommandStatus::failed : CommandStatus::pending);
    QStringList shown;
    for (const CommandItem& row : state->commands()) shown << row.responseText;
    QCOMPARE(shown, lines);
    QCOMPARE(m_outcomes, QList<bool>{false});
    QCOMPARE(m_toastLog->texts, QStringList{"Some failed"});
    state->manualClose();
    QCOMPARE(m_outcomes, (QList<bool>{false, false}));
    QVERIFY(!m_link->sim().received().contains("CHECK"));
  }

  // dismiss stops the run and takes the dialog away without its close report.
  // A stopped run reports failure, whether the stop finds the command's bytes still being written (the row
  // still running) or the runner already waiting for the reply. Each moment is reached exactly: the link's
  // change notification after a write comes before the runner has resumed from its send.
  void dismissStopsTheRun_data() {
    QTest::addColumn<bool>("whileSending");
    QTest::newRow("while sending") << true;
    QTest::newRow("while waiting") << false;
  }
  void dismissStopsTheRun() {
    QFETCH(bool, whileSending);
    Manager& m = Manager::instance();
    const std::shared_ptr<CommandRun> run = m.show({item(QStringLiteral("SILENT")), item(QStringLiteral("CHECK"))},
                                                   nullptr, recordOutcome(), QStringLiteral("T"));
    QPointer<State> state = m_presenter->last();
    QObject stopper;
    if (whileSending) {
      QObject::connect(&CommunicationManager::instance(), &CommunicationManager::changed, &stopper,
                       [&m, &stopper, &run] {
                         if (run->waitingIndex() != std::optional<int>(0) || !m.isShowing()) return;
                         QCOMPARE(run->items()[0].status, CommandStatus::running);
                         m.dismiss();
                         stopper.disconnect();
                       });
    } else {
      QVERIFY(m_link->sim().waitForReceived(QByteArrayLiteral("SILENT\r\n").size()));
      QTRY_COMPARE(run->waitingIndex(), std::optional<int>(0));
      m.dismiss();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m.isShowing(), testsupport::kAwaitTimeoutMs);
    QVERIFY(state.isNull() || !state->isMounted());
    QTRY_COMPARE(m_outcomes, QList<bool>{false});  // the stopped run's own report
    QTRY_VERIFY(state.isNull());
    QTest::qWait(200);
    QCOMPARE(m_outcomes, QList<bool>{false});
    QVERIFY(!Runner::instance().isExecuting());
    QVERIFY(!m_link->sim().received().contains("CHECK"));
  }

  // Query maps run without a dialog; the outcome comes back and the replies are there by key and command.
  void backgroundRun() {
    Manager& m = Manager::instance();
    const CommandItem plain = item(QStringLiteral("CHECK"));
    QVERIFY(testsupport::await(m.executeCommandsInBackground({plain, query("APN?", "A", false)})).succeeded);
    QVERIFY(m_link->sim().received().isEmpty());

    const BackgroundRunResult ok = testsupport::await(
        m.executeCommandsInBackground({query("APN?", "A"), plain, query("TIMER?", "B")}, oneSecondWindow()));
    QVERIFY(ok.succeeded);
    QVERIFY(!m_link->sim().received().contains("CHECK"));
    const QMap<QString, QString> replies = ok.run.responseData;
    QCOMPARE(replies.value(QStringLiteral("A")), QStringLiteral("APN:cmnet.."));
    QCOMPARE(replies.value(QStringLiteral("APN?")), QStringLiteral("APN:cmnet.."));
    QCOMPARE(replies.value(QStringLiteral("B")), QStringLiteral("TIMER:60.."));
    QCOMPARE(replies.value(QStringLiteral("TIMER?")), QStringLiteral("TIMER:60.."));
    QCOMPARE(replies.value(QStringLiteral("_lastResponse")), QStringLiteral("TIMER:60.."));
    QVERIFY(m_toastLog->texts.isEmpty());
    QVERIFY(m_presenter->dialogs.isEmpty());

    // A silent query times out: false.
    const BackgroundRunResult silent = testsupport::await(
        m.executeCommandsInBackground({query("SILENT", "S"), query("APN?", "A")}, oneSecondWindow()));
    QVERIFY(!silent.succeeded);
    QCOMPARE(silent.run.responseData.value(QStringLiteral("A")), QStringLiteral("APN:cmnet.."));
    QVERIFY(!silent.run.responseData.contains(QStringLiteral("S")));

    // Without a device link the runner refuses: false, not a wait.
    testsupport::setRoot(&m_rootWithoutLink);
    const BackgroundRunResult withoutLink =
        testsupport::await(m.executeCommandsInBackground({query("APN?", "A")}, oneSecondWindow()));
    testsupport::setRoot(&m_root);
    QVERIFY(!withoutLink.succeeded);
    QVERIFY(withoutLink.run.responseData.isEmpty());
  }

  // A background request while a run is going completes at once with false and leaves that run alone.
  void backgroundDuringRunRefused_data() {
    QTest::addColumn<bool>("duringDialog");
    QTest::newRow("dialog run") << true;
    QTest::newRow("background run") << false;
  }
  void backgroundDuringRunRefused() {
    QFETCH(bool, duringDialog);
    Manager& m = Manager::instance();
    std::optional<QCoro::Task<BackgroundRunResult>> first;
    if (duringDialog) {
      m.show({item(QStringLiteral("SLOW"))}, nullptr, recordOutcome(), QStringLiteral("T"));
    } else {
      first.emplace(m.executeCommandsInBackground({query("SLOW", "S")}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_link->sim().received().contains("SLOW"), testsupport::kAwaitTimeoutMs);

    QCoro::Task<BackgroundRunResult> second = m.executeCommandsInBackground({query("APN?", "A")});
    QVERIFY(second.isReady());  // refused at once, before any wait
    const BackgroundRunResult refused = testsupport::await(std::move(second));
    QVERIFY(!refused.succeeded);
    QVERIFY(refused.refused);
    // The run in progress is not this request's: none of its replies come back with the refusal.
    QVERIFY(refused.run.responseData.isEmpty());

    if (duringDialog) {
      State* state = m_presenter->last();
      QTRY_VERIFY_WITH_TIMEOUT(state->isCompleted(), testsupport::kAwaitTimeoutMs);
      QCOMPARE(state->commands()[0].status, CommandStatus::success);
      QCOMPARE(m_outcomes, QList<bool>{true});
    } else {
      const BackgroundRunResult firstResult = testsupport::await(std::move(*first));
      QVERIFY(firstResult.succeeded);
      QCOMPARE(firstResult.run.responseData.value(QStringLiteral("S")), QStringLiteral("SLOW OK.."));
    }
    QVERIFY(!m_link->sim().received().contains("APN?"));
  }

  // A dialog holds the runner until its run has ended, not until it is closed: a request refused during the run
  // waits for it (runsEnded) and then runs beside the completed dialog, whose rows stay as they were.
  void backgroundAfterTheDialogsRunEnded() {
    Manager& m = Manager::instance();
    m.show({item(QStringLiteral("SLOW"))}, nullptr, recordOutcome(), QStringLiteral("T"));
    QVERIFY(m.runInProgress());
    const BackgroundRunResult refused = testsupport::await(m.executeCommandsInBackground({query("APN?", "A")}));
    QVERIFY(refused.refused && !refused.succeeded);
    testsupport::await(m.runsEnded());
    State* state = m_presenter->last();
    QVERIFY2(state->isCompleted() && m.isShowing() && !m.runInProgress(),
             qPrintable(QStringLiteral("completed %1, showing %2").arg(state->isCompleted()).arg(m.isShowing())));

    const BackgroundRunResult read = testsupport::await(m.executeCommandsInBackground({query("APN?", "A")}));
    QVERIFY2(read.succeeded && !read.refused, qPrintable(read.run.error));
    QCOMPARE(read.run.responseData.value(QStringLiteral("A")), QStringLiteral("APN:cmnet.."));
    QCOMPARE(state->commands()[0].status, CommandStatus::success);
    state->manualClose();
    QCOMPARE(m_outcomes, (QList<bool>{true, true}));
  }

  // A dialog run during a background run is refused and closable; the background run finishes untouched.
  void dialogDuringBackgroundRefused() {
    Manager& m = Manager::instance();
    QCoro::Task<BackgroundRunResult> background =
        m.executeCommandsInBackground({query("SLOW", "S"), query("APN?", "A")});
    QTRY_VERIFY_WITH_TIMEOUT(m_link->sim().received().contains("SLOW"), testsupport::kAwaitTimeoutMs);
    m.show({item(QStringLiteral("CHECK"))}, nullptr, recordOutcome(), QStringLiteral("T"));
    State* state = m_presenter->last();
    QTRY_VERIFY(state->isCompleted());
    QCOMPARE(state->commands()[0].status, CommandStatus::failed);
    QCOMPARE(state->commands()[0].responseText, QStringLiteral("Not sent"));
    QCOMPARE(m_outcomes, QList<bool>{false});
    state->manualClose();
    QCOMPARE(m_outcomes, (QList<bool>{false, false}));
    QTRY_VERIFY(m_presenter->dialogs.last().isNull());

    const BackgroundRunResult result = testsupport::await(std::move(background));
    QVERIFY(result.succeeded);
    const QMap<QString, QString> replies = result.run.responseData;
    QCOMPARE(replies.value(QStringLiteral("S")), QStringLiteral("SLOW OK.."));
    QCOMPARE(replies.value(QStringLiteral("A")), QStringLiteral("APN:cmnet.."));
    QVERIFY(!m_link->sim().received().contains("CHECK"));
  }

  // The cable goes during a run; once the lost link's failed dialog takes the technician back to the connection
  // page, the run ends and its dialog closes: it must not stay over the page that follows. While the failed dialog
  // shows, the progress dialog stays with what the run reached.
  void leavingThePanelAfterALostLinkClosesTheDialog() {
    testsupport::RecordingLinkRecovery recovery;
    QObject panel;
    testsupport::coreUi().recovery = &recovery;
    testsupport::coreUi().navigatorSource = [&panel]() -> QObject* { return &panel; };
    Manager& m = Manager::instance();
    m.show({item(QStringLiteral("SLOW")), item(QStringLiteral("CHECK")), item(QStringLiteral("CHECK"))}, &panel,
           recordOutcome(), QStringLiteral("Sending"));
    QPointer<State> state = m_presenter->last();
    QTRY_VERIFY_WITH_TIMEOUT(m_link->sim().received().contains("SLOW"), testsupport::kAwaitTimeoutMs);
    QVERIFY(m_link->sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(recovery.onReturn != nullptr, testsupport::kAwaitTimeoutMs);
    QVERIFY(state && state->isMounted());
    QVERIFY(m.isShowing());

    recovery.onReturn();
    QVERIFY(recovery.calls.contains(QStringLiteral("returnToConnectionPage")));
    QVERIFY(!m.isShowing());
    QVERIFY(!state || !state->isMounted());
    QTRY_VERIFY(state.isNull());
    QVERIFY(!Runner::instance().isExecuting());
    QCOMPARE(m.dialogState(), nullptr);
    testsupport::coreUi().navigatorSource = nullptr;
    testsupport::coreUi().recovery = nullptr;
    QVERIFY(m_link->sim().plug());
  }

  // A background run started from the close report of a dialog keeps its replies when that dialog goes.
  void backgroundFromCloseReportKeepsReplies() {
    Manager& m = Manager::instance();
    std::optional<QCoro::Task<BackgroundRunResult>> background;
    int reports = 0;
    m.show(
        {item(QStringLiteral("CHECK"))}, nullptr,
        [&](bool) {
          if (++reports == 2) background.emplace(m.executeCommandsInBackground({query("APN?", "A")}));
        },
        QStringLiteral("T"));
    QPointer<State> state = m_presenter->last();
    QTRY_VERIFY_WITH_TIMEOUT(state->isCompleted(), testsupport::kAwaitTimeoutMs);
    state->manualClose();
    QVERIFY(background.has_value());
    QTRY_VERIFY(state.isNull());
    const BackgroundRunResult result = testsupport::await(std::move(*background));
    QVERIFY(result.succeeded);
    QCOMPARE(result.run.responseData.value(QStringLiteral("A")), QStringLiteral("APN:cmnet.."));
  }

 private:
  CommandProgressDialogManager::CompleteCallback recordOutcome() {
    return [this](bool ok) { m_outcomes << ok; };
  }

  AppRoot m_root;
  // The root of a window without a device link.
  AppRoot m_rootWithoutLink;
  LanguageProvider m_language{testsupport::services()};
  CurrentDeviceProvider m_device{ConfigManager::instance()};
  std::unique_ptr<RecordingPresenter> m_presenter;
  std::unique_ptr<ToastNotificationManager> m_toasts;
  std::unique_ptr<testsupport::ToastLog> m_toastLog;
  std::unique_ptr<testsupport::SimulatedSerialLink> m_link;
  QList<bool> m_outcomes;
};

KORVANE_TEST_MAIN(TestCommandProgressDialogManager)
#include "support/service_set.h"
#include "test_command_progress_dialog_manager.moc"
