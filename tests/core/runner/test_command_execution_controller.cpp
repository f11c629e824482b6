#include <QCoro/QCoroTask>
#include <QSerialPort>
#include <QTimer>

#include "core/api/language_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/apply/config_command_plan.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/reply_matcher.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/simulated_serial_link.h"

namespace {
using Controller = CommandExecutionController;

// Every diagnostic line with the moment it was written.
class TimedLog {
 public:
  TimedLog() {
    m_previous = setDiagnosticSink([this](const QString& line) {
      m_lines.append({QDateTime::currentMSecsSinceEpoch(), clock_source::now(), line});
    });
  }
  ~TimedLog() { setDiagnosticSink(m_previous); }
  struct Line {
    qint64 at;
    QDateTime wall;
    QString text;
  };
  std::optional<Line> first(const QString& text) const {
    for (const Line& l : m_lines) {
      if (l.text.contains(text)) return l;
    }
    return std::nullopt;
  }
  bool contains(const QString& text) const { return first(text).has_value(); }
  QList<Line> all(const QString& text) const {
    QList<Line> found;
    for (const Line& l : m_lines) {
      if (l.text.contains(text)) found << l;
    }
    return found;
  }

 private:
  QList<Line> m_lines;
  DiagnosticSink m_previous;
};

struct Report {
  qint64 at;
  QList<CommandItem> items;
  int completed;
  int total;
  bool isCompleted;
};

CommandItem command(const QString& content, bool needResponse = true) {
  CommandItem item;
  item.commandContent = content;
  item.isNeedResponse = needResponse;
  return item;
}

CommandItem withFlag(CommandItem item, const QString& flag) {
  item.executeFlags = QStringList{flag};
  return item;
}

CommandRunSettings settingsWith(int interval, int window, int strictness = ReplyMatcher::standard) {
  return CommandRunSettings{interval, window, strictness};
}

QCoro::Task<CommandRunResult> finished(std::shared_ptr<CommandRun> run) { co_return co_await *run; }

QString withoutLineEndDots(QString text) {
  while (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

// The first report at which item index has the status; its time, -1 when none.
QList<CommandStatus> statuses(const QList<CommandItem>& items) {
  QList<CommandStatus> list;
  for (const CommandItem& item : items) list << item.status;
  return list;
}

qint64 reportedAt(const QList<Report>& reports, int index, CommandStatus status) {
  for (const Report& r : reports) {
    if (index < r.items.size() && r.items[index].status == status) return r.at;
  }
  return -1;
}
}  // namespace

class TestCommandExecutionController : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(testsupport::await(ConfigManager::instance().init()).isEmpty());
    m_language.setLanguageTable(QStringLiteral("en"), Json{{"gui_sendingCommand", "Sending"},
                                                           {"gui_sendComandSuccessAlredy", "Sent"},
                                                           {"gui_sendComandError", "Send error"},
                                                           {"gui_sendComandReciveTimeout", "No reply"},
                                                           {"gui_commandsSentAndExecutedSuccessfully", "All done"},
                                                           {"gui_someCommandsFailedPleaseRetry", "Some failed"}});
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
  }

  void init() {
    closeRun();
    m_reports.clear();
    m_outcomes.clear();
    m_toasts = std::make_unique<ToastNotificationManager>();
    testsupport::coreUi().toastStack = m_toasts.get();
    m_link = std::make_unique<testsupport::SimulatedSerialLink>(QStringLiteral("tests/fixtures/device/runner.json"));
    QVERIFY(m_link->open());
    m_device.setCurrentDevice(testsupport::SimulatedSerialLink::runnerDevice());
  }

  void cleanup() {
    clock_source::setTimeScale(1);
    closeRun();
    m_link.reset();
    testsupport::coreUi().toastStack = nullptr;
  }

  void noReplyCommand() {
    const std::shared_ptr<CommandRun> prepared = prepare({command(QStringLiteral("GPSON"), false)});
    QCOMPARE(prepared->items()[0].responseText, QString());
    std::optional<std::optional<int>> waitingDuringSettle;
    QTimer::singleShot(100, [&] { waitingDuringSettle = prepared->waitingIndex(); });
    const auto result = run();
    QVERIFY(result.started);
    QVERIFY(result.error.isEmpty());
    const qint64 running = reportedAt(m_reports, 0, CommandStatus::running);
    const qint64 success = reportedAt(m_reports, 0, CommandStatus::success);
    QVERIFY(running >= 0 && success >= 0);
    QCOMPARE(firstWith(0, CommandStatus::running).responseText, QStringLiteral("Sending"));
    QVERIFY2(success - running >= 199, qPrintable(QString::number(success - running)));
    QCOMPARE(result.items[0].responseText, QStringLiteral("R: Sent"));
    QVERIFY(waitingDuringSettle.has_value());
    QVERIFY(!waitingDuringSettle->has_value());
    QCOMPARE(m_outcomes, QList<bool>{true});
    QCOMPARE(m_toasts->toasts(), (QList<ToastData>{ToastData(QStringLiteral("All done"), ToastType::success)}));
    QVERIFY(m_reports.last().isCompleted);
    QVERIFY(m_link->sim().waitForReceived(8));
    QCOMPARE(m_link->sim().received(), QByteArray("GPSON#\r\n"));
  }

  // The first command goes out before the run waits for anything: nothing is paused ahead of it.
  void firstCommandNotPaused() {
    prepare({command(QStringLiteral("GPSON"), false)}, false, settingsWith(5000, 5));
    testsupport::DiagCapture log;
    auto task = finished(m_run);
    QVERIFY(log.contains(QStringLiteral("sending string: GPSON")));
    QVERIFY(testsupport::await(std::move(task)).started);
    QCOMPARE(m_outcomes, QList<bool>{true});
  }

  // The pause comes before every command but the first, after the running status (and sentTime); after a reply it
  // counts from the reply, never less.
  void pacing_data() {
    QTest::addColumn<bool>("needResponse");
    QTest::newRow("without reply") << false;
    QTest::newRow("after a reply") << true;
  }
  void pacing() {
    QFETCH(bool, needResponse);
    TimedLog log;
    prepare({withFlag(command(QStringLiteral("GPSON"), needResponse), QStringLiteral("OK")),
             command(QStringLiteral("CHECK"), false)});
    QVERIFY(run().started);
    const auto reply = log.first(QStringLiteral("Valid response notification: GPSON OK"));
    QCOMPARE(reply.has_value(), needResponse);
    const qint64 firstEnded = needResponse ? reply->at : reportedAt(m_reports, 0, CommandStatus::success);
    const auto firstSent = log.first(QStringLiteral("sending string: GPSON"));
    const auto secondSent = log.first(QStringLiteral("sending string: CHECK"));
    QVERIFY(firstSent && secondSent && firstEnded >= 0);
    const qint64 gap = secondSent->at - firstEnded;
    QVERIFY2(gap >= (needResponse ? 99 : 98), qPrintable(QString::number(gap)));
    // The running status comes after the first command's end, within the pause that counts from it (how long the
    // status shows before the write is the runner benchmark's figure).
    const QDateTime sentTime = *m_run->items()[1].sentTime;
    const QDateTime firstEndedWall = needResponse ? reply->wall : QDateTime::fromMSecsSinceEpoch(firstEnded);
    QVERIFY2(sentTime >= firstEndedWall && sentTime <= secondSent->wall,
             qPrintable(QStringLiteral("first ended %1, running status %2, second written %3")
                            .arg(firstEndedWall.toString(Qt::ISODateWithMs), sentTime.toString(Qt::ISODateWithMs),
                                 secondSent->wall.toString(Qt::ISODateWithMs))));
    QCOMPARE(m_outcomes, QList<bool>{true});
  }

  void settingsBounds_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("taken");
    QTest::newRow("interval 5001") << "commandSendInterval" << 5001 << false;
    QTest::newRow("interval -1") << "commandSendInterval" << -1 << false;
    QTest::newRow("interval 0") << "commandSendInterval" << 0 << true;
    QTest::newRow("interval 5000") << "commandSendInterval" << 5000 << true;
    QTest::newRow("window 0") << "responseTimeWindow" << 0 << false;
    QTest::newRow("window 31") << "responseTimeWindow" << 31 << false;
    QTest::newRow("window 1") << "responseTimeWindow" << 1 << true;
    QTest::newRow("window 30") << "responseTimeWindow" << 30 << true;
    QTest::newRow("strictness 3") << "responseMatchingStrictness" << 3 << false;
    QTest::newRow("strictness -1") << "responseMatchingStrictness" << -1 << false;
    QTest::newRow("strictness 0") << "responseMatchingStrictness" << 0 << true;
    QTest::newRow("strictness 2") << "responseMatchingStrictness" << 2 << true;
  }
  void settingsBounds() {
    QFETCH(QString, setting);
    QFETCH(int, value);
    QFETCH(bool, taken);
    CommandRunSettings settings = CommandRunSettings::standard();
    const Json before = settings.toJson();
    if (setting == QLatin1String("commandSendInterval")) settings.setCommandSendInterval(value);
    if (setting == QLatin1String("responseTimeWindow")) settings.setResponseTimeWindow(value);
    if (setting == QLatin1String("responseMatchingStrictness")) settings.setResponseMatchingStrictness(value);
    Json expected = before;
    if (taken) expected[setting.toStdString()] = value;
    QCOMPARE(json::dump(settings.toJson()), json::dump(expected));
    // A run holds the settings it was made with, and out-of-bounds values come back as the standard ones.
    CommandRunSettings raw = CommandRunSettings::standard();
    if (setting == QLatin1String("commandSendInterval")) raw.commandSendInterval = value;
    if (setting == QLatin1String("responseTimeWindow")) raw.responseTimeWindow = value;
    if (setting == QLatin1String("responseMatchingStrictness")) raw.responseMatchingStrictness = value;
    QCOMPARE(json::dump(prepare({}, false, raw)->settings().toJson()), json::dump(expected));
  }

  void presets() {
    CommandRunSettings settings = CommandRunSettings::strict();
    QCOMPARE(json::dump(settings.toJson()),
             QStringLiteral("{\"responseMatchingStrictness\":2,\"responseTimeWindow\":3,\"commandSendInterval\":300}"));
    QVERIFY(settings.configure(std::nullopt, std::nullopt, 7));
    QCOMPARE(settings.responseTimeWindow, 7);
    QCOMPARE(settings.commandSendInterval, 300);
    QCOMPARE(json::dump(CommandRunSettings::standard().toJson()),
             QStringLiteral("{\"responseMatchingStrictness\":1,\"responseTimeWindow\":5,\"commandSendInterval\":100}"));
    QCOMPARE(prepare({command(QStringLiteral("CHECK"))})->recentResponses().size(), 0);
  }

  // Strict preset: a silent device times out after 3 s, the next command follows 300 ms later.
  void strictPresetTimes() {
    TimedLog log;
    prepare({command(QStringLiteral("SILENT")), withFlag(command(QStringLiteral("CHECK")), QStringLiteral("OK"))},
            false, CommandRunSettings::strict());
    const CommandRunResult result = run();
    QVERIFY(result.started);
    const auto silentSent = log.first(QStringLiteral("sending string: SILENT"));
    const auto timedOut = log.first(QStringLiteral("Command[0] response timeout"));
    const auto checkSent = log.first(QStringLiteral("sending string: CHECK"));
    QVERIFY(silentSent && timedOut && checkSent);
    const qint64 window = timedOut->at - silentSent->at;
    QVERIFY2(window >= 2995, qPrintable(QString::number(window)));
    const qint64 gap = checkSent->at - timedOut->at;
    QVERIFY2(gap >= 298, qPrintable(QString::number(gap)));
    const QList<CommandItem> items = result.items;
    QCOMPARE(items[0].status, CommandStatus::timeout);
    QCOMPARE(items[0].responseText, QStringLiteral("No reply"));
    QCOMPARE(items[1].status, CommandStatus::success);
  }

  // Accepted and judged success, judged failure, empty command, no reply: the run goes on after each.
  // The same replies whole and in pieces: each is judged as the device sent it, whole.
  void repliesJudged_data() {
    QTest::addColumn<QString>("pieces");  // the simulator's "pieces" control line; empty: whole
    QTest::newRow("whole") << QString();
    QTest::newRow("pieces of 3, 60 ms apart") << QStringLiteral("3 60");
    QTest::newRow("pieces of 7, 300 ms apart") << QStringLiteral("7 300");
  }
  void repliesJudged() {
    QFETCH(QString, pieces);
    if (!pieces.isEmpty()) QCOMPARE(m_link->sim().control("pieces " + pieces, "ok"), QStringLiteral("ok pieces"));
    CommandItem empty;
    empty.isNeedResponse = false;
    prepare({command(QStringLiteral("CHECK")), command(QStringLiteral("FAILME")), empty,
             command(QStringLiteral("SILENT")), withFlag(command(QStringLiteral("PING")), QStringLiteral("OK"))},
            false, settingsWith(100, 1));
    const CommandRunResult result = run();
    QVERIFY(result.started);
    // A reply is whole once its CR has come: in pieces, the LF after it may come apart and is no part of it.
    const auto sent = [&pieces](QString text) {
      if (!pieces.isEmpty() && text.endsWith(QStringLiteral(".."))) text.chop(1);
      return text;
    };
    const QList<CommandItem> items = result.items;
    QCOMPARE(items.size(), 5);
    QCOMPARE(items[0].status, CommandStatus::success);
    QCOMPARE(sent(items[0].responseText), sent(QStringLiteral("R: CHECK:OK..")));
    QCOMPARE(items[1].status, CommandStatus::failed);
    QCOMPARE(sent(items[1].responseText), sent(QStringLiteral("R: FAILME ERROR..")));
    QCOMPARE(items[2].status, CommandStatus::failed);
    QCOMPARE(items[2].responseText, QStringLiteral("Command content is empty"));
    QVERIFY(!items[2].sentTime.has_value());
    QCOMPARE(items[3].status, CommandStatus::timeout);
    QCOMPARE(items[3].responseText, QStringLiteral("No reply"));
    // CR LF OK CR LF arrives as one chunk: six characters, the line ends masked.
    QCOMPARE(items[4].status, CommandStatus::success);
    QCOMPARE(sent(items[4].responseText), sent(QStringLiteral("R: ..OK..")));
    QCOMPARE(items[0].name, QStringLiteral("W: CHECK"));
    QCOMPARE(items[2].name, QStringLiteral("W: "));
    QCOMPARE(m_outcomes, QList<bool>{false});
    QCOMPARE(m_toasts->toasts(), (QList<ToastData>{ToastData(QStringLiteral("Some failed"), ToastType::error)}));
    const QMap<QString, QString> replies = result.responseData;
    QCOMPARE(sent(replies.value(QStringLiteral("CHECK"))), sent(QStringLiteral("CHECK:OK..")));
    QCOMPARE(sent(replies.value(QStringLiteral("_lastResponse"))), sent(QStringLiteral("..OK..")));
    QVERIFY(!replies.contains(QStringLiteral("SILENT")));
    QCOMPARE(m_run->currentIndex(), 5);
    QVERIFY(!Controller::instance().isExecuting());
  }

  // A bare refusal ends the waiting command at once as failed with the device's text, whatever the command and
  // however strictly replies are matched, and the run goes on; a refusal holds no value, so a query's key stays
  // without a reply. The 30 s reply window leaves only the refusal to end the run within the suite's time-out. A
  // command that awaits no reply fails too when the refusal comes within its reply window, while it settles or
  // 1.5 s late; the command after it is judged on its own reply.
  void refusalEndsTheCommand_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("query");
    QTest::addColumn<int>("strictness");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("needsReply");
    QTest::addColumn<QString>("control");  // the simulator's control lines, "|" apart (pieces, late); empty: none
    QTest::newRow("ERROR, standard") << "REFUSE" << false << int(ReplyMatcher::standard) << "R: ERROR.." << true
                                     << QString();
    QTest::newRow("ERROR, strict") << "REFUSE" << false << int(ReplyMatcher::strict) << "R: ERROR.." << true
                                   << QString();
    QTest::newRow("ERROR, lenient") << "REFUSE" << false << int(ReplyMatcher::lenient) << "R: ERROR.." << true
                                    << QString();
    QTest::newRow("FAIL") << "NOPE" << false << int(ReplyMatcher::standard) << "R: FAIL.." << true << QString();
    QTest::newRow("a query refused") << "REFUSE" << true << int(ReplyMatcher::standard) << "R: ERROR.." << true
                                     << QString();
    // No reply is awaited, yet the refusal comes while the command settles: it is no success.
    QTest::newRow("ERROR, no reply awaited")
        << "REFUSE" << false << int(ReplyMatcher::standard) << "R: ERROR.." << false << QString();
    QTest::newRow("FAIL, no reply awaited")
        << "NOPE" << false << int(ReplyMatcher::standard) << "R: FAIL.." << false << QString();
    // In pieces: "ERR", "OR\r", "\n" is one refusal, whole once its CR has come (the LF after it is no part of
    // it); the last row's refusal is whole only after the 200 ms settle.
    QTest::newRow("ERROR in pieces of 3")
        << "REFUSE" << false << int(ReplyMatcher::standard) << "R: ERROR." << true << "pieces 3 60";
    QTest::newRow("ERROR in pieces of 3, no reply awaited")
        << "REFUSE" << false << int(ReplyMatcher::standard) << "R: ERROR." << false << "pieces 3 60";
    QTest::newRow("ERROR in pieces of 2, 150 ms apart, no reply awaited")
        << "REFUSE" << false << int(ReplyMatcher::standard) << "R: ERROR." << false << "pieces 2 150";
    QTest::newRow("ERROR 1.5 s late") << "REFUSE" << false << int(ReplyMatcher::standard) << "R: ERROR.." << true
                                      << "delay 1500";
    QTest::newRow("ERROR 1.5 s late, no reply awaited")
        << "REFUSE" << false << int(ReplyMatcher::standard) << "R: ERROR.." << false << "delay 1500";
    QTest::newRow("FAIL 1.5 s late in pieces of 2, no reply awaited, strict")
        << "NOPE" << false << int(ReplyMatcher::strict) << "R: FAIL." << false << "pieces 2 150|delay 1500";
  }
  void refusalEndsTheCommand() {
    QFETCH(QString, content);
    QFETCH(bool, query);
    QFETCH(int, strictness);
    QFETCH(QString, text);
    QFETCH(bool, needsReply);
    QFETCH(QString, control);
    for (const QString& line : control.split(QLatin1Char('|'), Qt::SkipEmptyParts))
      QVERIFY(m_link->sim().control(line, "ok").startsWith(QStringLiteral("ok")));
    CommandItem refused = withFlag(command(content, needsReply), QStringLiteral("OK"));
    refused.isQueryCommand = query;
    if (query) refused.key = QStringLiteral("sos");
    testsupport::DiagCapture diag;
    prepare({refused, withFlag(command(QStringLiteral("CHECK")), QStringLiteral("OK"))}, false,
            settingsWith(100, 30, strictness));
    const CommandRunResult result = run();
    QVERIFY(result.started);
    const QString seen = QStringLiteral("%1 \"%2\", then %3 \"%4\"")
                             .arg(commandStatusText(result.items.value(0).status), result.items.value(0).responseText,
                                  commandStatusText(result.items.value(1).status), result.items.value(1).responseText);
    QVERIFY2(statuses(result.items) == (QList<CommandStatus>{CommandStatus::failed, CommandStatus::success}),
             qPrintable(seen));
    // The LF of the CR LF after a refusal may come with it or in a piece of its own.
    QVERIFY2(withoutLineEndDots(result.items[0].responseText) == withoutLineEndDots(text), qPrintable(seen));
    QVERIFY(!diag.contains(QStringLiteral("Ignoring irrelevant data")));
    QVERIFY(!result.responseData.contains(QStringLiteral("sos")));
    QVERIFY(!result.responseData.contains(content));
    QCOMPARE(m_outcomes, QList<bool>{false});
  }

  // A query's value is read only from its whole reply: the device's echo alone is no reply, and a reply still cut
  // when the window closes stores nothing, however the reply is cut into pieces.
  void queryRepliesInPieces_data() {
    QTest::addColumn<QString>("pieces");  // the simulator's "pieces" control line; empty: whole
    QTest::newRow("whole") << QString();
    QTest::newRow("pieces of 3, 60 ms apart") << QStringLiteral("3 60");
    QTest::newRow("pieces of 7, 300 ms apart") << QStringLiteral("7 300");
  }
  void queryRepliesInPieces() {
    QFETCH(QString, pieces);
    if (!pieces.isEmpty()) QCOMPARE(m_link->sim().control("pieces " + pieces, "ok"), QStringLiteral("ok pieces"));
    CommandItem echoed = command(QStringLiteral("ECHO?"));
    echoed.isQueryCommand = true;
    echoed.key = QStringLiteral("echo");
    CommandItem cut = command(QStringLiteral("CUT?"));
    cut.isQueryCommand = true;
    cut.key = QStringLiteral("cut");
    prepare({echoed, cut}, false, settingsWith(100, 2));
    const CommandRunResult result = run();
    QVERIFY(result.started);
    QCOMPARE(statuses(result.items), (QList<CommandStatus>{CommandStatus::success, CommandStatus::timeout}));
    const QString value = result.responseData.value(QStringLiteral("echo"));
    // Read once the value line is whole: its CR has come (its LF may come in a piece of its own).
    QVERIFY2(value.startsWith(QStringLiteral("ECHO?..ECHO:ON,30.")), qPrintable(value));
    QVERIFY2(!result.responseData.contains(QStringLiteral("cut")), qPrintable(result.responseData.value("cut")));
    QVERIFY(!result.responseData.contains(QStringLiteral("CUT?")));
  }

  // A reply after its command's window is no longer that command's, nor the answer of a later command: it comes
  // before the next write (dropped), or while the next command waits and names its own command (left even by lenient
  // matching, which takes any text).
  void lateReplyMeetsTheNextCommand() {
    testsupport::DiagCapture diag;
    prepare({command(QStringLiteral("LATE")), command(QStringLiteral("SILENT"))}, false,
            settingsWith(100, 1, ReplyMatcher::lenient));
    const CommandRunResult result = run();
    QVERIFY(result.started);
    const QList<CommandItem> items = result.items;
    QCOMPARE(items[0].status, CommandStatus::timeout);
    QCOMPARE(items[1].status, CommandStatus::timeout);
    QVERIFY2(diag.contains(QStringLiteral("The previous command's late answer was not taken")) ||
                 diag.contains(QStringLiteral("Ignoring another command's reply (LATE OK): LATE OK..")),
             qPrintable(items[1].responseText));
  }

  // A page's command answered just before a run starts: the answer has reached the port (gathered, not yet handed
  // on) when the run writes its first command. Its text would pass for that command's reply (an OK with the
  // command's flag), but it came in before the command was written; the command takes its own reply.
  void answerOnItsWayIsNotTheReply() {
    testsupport::DiagCapture diag;
    prepare({withFlag(command(QStringLiteral("CHECK")), QStringLiteral("OK"))});
    auto* port = m_link->provider().findChild<QSerialPort*>();
    QVERIFY(port);
    std::optional<QCoro::Task<CommandRunResult>> task;
    // Connected after the provider's own reader: the bytes are in and being gathered when the run starts.
    const QMetaObject::Connection started = connect(port, &QSerialPort::readyRead, this, [this, &task] {
      if (!task) task.emplace(finished(m_run));
    });
    QCOMPARE(m_link->sim().control(QStringLiteral("send GPSON OK"), QStringLiteral("ok send")),
             QStringLiteral("ok send"));
    QTRY_VERIFY_WITH_TIMEOUT(task.has_value(), testsupport::kAwaitTimeoutMs);
    disconnect(started);
    const CommandRunResult result = testsupport::await(std::move(*task));
    QVERIFY(result.started);
    const CommandItem item = result.items[0];
    QCOMPARE(item.status, CommandStatus::success);
    QCOMPARE(item.responseText, QStringLiteral("R: CHECK:OK.."));
    QVERIFY(diag.contains(QStringLiteral("Ignoring data that came in before the command was written: GPSON OK..")));
    QCOMPARE(m_outcomes, QList<bool>{true});
  }

  // The stop ends the wait for the reply: with a 30 s reply window, only the stop can end the run within the
  // suite's time-out.
  void stopWhileWaiting() {
    prepare({command(QStringLiteral("SILENT")), command(QStringLiteral("CHECK"))}, false, settingsWith(100, 30));
    const quint32 sentBefore = CommunicationManager::instance().sendCount();
    auto task = finished(m_run);
    // Sent (the link counted it), so the runner now waits for the reply.
    QTRY_VERIFY_WITH_TIMEOUT(CommunicationManager::instance().sendCount() == sentBefore + 1,
                             testsupport::kAwaitTimeoutMs);
    QCOMPARE(m_run->waitingIndex(), std::optional<int>(0));
    m_run->stop();
    const CommandRunResult result = testsupport::await(std::move(task));
    QVERIFY(result.started);
    QVERIFY(result.stopped);
    QVERIFY(result.responseData.isEmpty());
    const QList<CommandItem> items = result.items;
    QCOMPARE(items[0].status, CommandStatus::failed);
    QCOMPARE(items[0].responseText, QStringLiteral("Response error: Execution stopped"));
    QCOMPARE(items[1].status, CommandStatus::pending);
    QVERIFY(!m_link->sim().received().contains("CHECK"));
    QCOMPARE(m_outcomes, QList<bool>{false});
    for (const Datalistener& l : CommunicationManager::instance().dataListeners()) {
      QVERIFY(l.label != QLatin1String("CommandExecution"));
    }
  }

  // The cable goes 100 ms into a command whose bytes are still being written (the device has stopped reading):
  // the write ends as a failure (not at its limit, which would count it written), the row fails, the run ends,
  // and the next run is accepted. The write's limit is stretched so that only the loss can end it.
  void cablePulledMidWrite() {
    clock_source::setTimeScale(20);
    QVERIFY(m_link->sim().stall());
    prepare({command(QString(1 << 20, QLatin1Char('X'))), command(QStringLiteral("CHECK"))});
    auto task = finished(m_run);
    QTimer::singleShot(100, [this] { QVERIFY(m_link->sim().unplug()); });
    const CommandRunResult result = testsupport::await(std::move(task));
    QVERIFY(result.started);
    const QList<CommandItem> items = result.items;
    QCOMPARE(items[0].status, CommandStatus::failed);
    QCOMPARE(items[1].status, CommandStatus::failed);
    QCOMPARE(m_outcomes, QList<bool>{false});
    QVERIFY(!Controller::instance().isExecuting());
    prepare({command(QStringLiteral("CHECK"))});
    QVERIFY(testsupport::await(finished(m_run), 5000).started);
  }

  // Without prefix and suffix the device gets the command's bytes and nothing else, one byte per character.
  void bareBytes_data() {
    QTest::addColumn<int>("prefixSuffixEnabled");  // -1: absent
    QTest::newRow("absent") << -1;
    QTest::newRow("0") << 0;
    QTest::newRow("2") << 2;
  }
  void bareBytes() {
    QFETCH(int, prefixSuffixEnabled);
    DeviceItemPtr device = m_device.currentDevice();
    device->prefixSuffixEnabled = prefixSuffixEnabled < 0 ? std::nullopt : std::optional<int>(prefixSuffixEnabled);
    device->commandPrefix = QStringLiteral("*");
    prepare({command(QStringLiteral("AB") + QChar(0x4E2D) + QStringLiteral("#"), false)});
    QVERIFY(run().started);
    QVERIFY(m_link->sim().waitForReceived(4));
    QTest::qWait(100);
    QCOMPARE(m_link->sim().received(), QByteArray("AB\x2D#"));
    QCOMPARE(m_outcomes, QList<bool>{true});
  }

  void recentRepliesCapped() {
    QList<int> counts;
    const std::shared_ptr<CommandRun> prepared =
        prepare(QList<CommandItem>(12, command(QStringLiteral("CHECK"))), false, settingsWith(0, 5));
    prepared->setOnStateChanged([&](const QList<CommandItem>&, int, int, bool) {
      counts << static_cast<int>(prepared->recentResponses().size());
    });
    QVERIFY(run().started);
    QCOMPARE(*std::max_element(counts.cbegin(), counts.cend()), 10);
    QVERIFY(counts.contains(9));
    QCOMPARE(prepared->recentResponses().size(), 0);
    QCOMPARE(m_outcomes, QList<bool>{true});
  }

  void refusedStarts() {
    Controller& c = Controller::instance();
    const std::shared_ptr<CommandRun> first = prepare({command(QStringLiteral("SILENT"))}, false, settingsWith(100, 1));
    auto task = finished(first);
    QVERIFY(c.isExecuting());
    QCOMPARE(c.executingRun(), first);
    const QList<CommandItem> during = first->items();
    const std::shared_ptr<CommandRun> intruder =
        CommandRun::create({command(QStringLiteral("CHECK"))}, CommandRunSettings::standard(),
                           services(&CommunicationManager::instance()));
    QVERIFY(!testsupport::await(finished(intruder)).started);
    QCOMPARE(first->items()[0].status, during[0].status);
    QVERIFY(testsupport::await(std::move(task)).started);

    m_run = c.prepare({}, services(&CommunicationManager::instance()), [this](bool ok) { m_outcomes << ok; });
    m_outcomes.clear();
    m_toasts = std::make_unique<ToastNotificationManager>();
    testsupport::coreUi().toastStack = m_toasts.get();
    QVERIFY(!testsupport::await(finished(m_run)).started);
    m_run = c.prepare({command(QStringLiteral("CHECK"))}, services(nullptr), nullptr);
    QVERIFY(!testsupport::await(finished(m_run)).started);
    // Made without the runner: nothing lets it go.
    const std::shared_ptr<CommandRun> ungated =
        CommandRun::create({command(QStringLiteral("CHECK"))}, CommandRunSettings::standard(),
                           {&CommunicationManager::instance(), &m_device, &m_language});
    QVERIFY(!testsupport::await(finished(ungated)).started);
    QVERIFY(m_outcomes.isEmpty());
    QVERIFY(m_toasts->toasts().isEmpty());
  }

  // A run replaced by init while it waits writes nothing into the next run: no status, no reply, no report,
  // no further command, and the next run's listener stays registered.
  void overlappingRuns() {
    testsupport::DiagCapture diag;
    Controller& c = Controller::instance();
    QList<bool> firstOutcomes;
    const std::shared_ptr<CommandRun> replaced =
        c.prepare({command(QStringLiteral("SLOW")), command(QStringLiteral("GPSON"))},
                  services(&CommunicationManager::instance()), [&firstOutcomes](bool ok) { firstOutcomes << ok; });
    auto first = finished(replaced);
    QTRY_VERIFY_WITH_TIMEOUT(m_link->sim().received().contains("SLOW"), testsupport::kAwaitTimeoutMs);

    prepare({command(QStringLiteral("SILENT")), command(QStringLiteral("CHECK"))}, false, settingsWith(100, 1));
    auto second = finished(m_run);
    const CommandRunResult result = testsupport::await(std::move(second));
    QVERIFY(result.started);
    const CommandRunResult replacedResult = testsupport::await(std::move(first));
    QVERIFY(replacedResult.started && replacedResult.stopped);

    QVERIFY(firstOutcomes.isEmpty());
    QCOMPARE(m_outcomes, QList<bool>{false});
    const QList<CommandItem> items = result.items;
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].status, CommandStatus::timeout);
    QCOMPARE(items[1].status, CommandStatus::success);
    QCOMPARE(items[1].responseText, QStringLiteral("R: CHECK:OK.."));
    QVERIFY(diag.contains(QStringLiteral("Ignoring another command's reply (SLOW OK): SLOW OK..")));
    QVERIFY(!result.responseData.contains(QStringLiteral("SLOW")));
    QVERIFY(!m_link->sim().received().contains("GPSON"));
    for (const Report& r : m_reports) QCOMPARE(r.total, 2);
  }

  // Runs back to back, as an apply page makes them: a strict run with a 300 ms pause (and a 1 s reply window), then
  // one given no settings. Each keeps the settings it was given and its own rows, replies and outcome; the second
  // takes nothing over from the first. "GPSON OK" holds the command's name and an OK but not its flag "Done":
  // standard matching takes it, strict matching wants the flag. A run that starts while another is in progress is
  // refused and leaves it alone.
  void backToBackRunsKeepTheirOwnSettings() {
    TimedLog log;
    Controller& c = Controller::instance();
    const QList<CommandItem> items{withFlag(command(QStringLiteral("CHECK")), QStringLiteral("OK")),
                                   withFlag(command(QStringLiteral("GPSON")), QStringLiteral("Done"))};
    CommandRunSettings strict = CommandRunSettings::strict();
    strict.responseTimeWindow = 1;
    QList<bool> firstOutcomes;
    QList<bool> secondOutcomes;
    const std::shared_ptr<CommandRun> first = c.prepare(
        items, services(&CommunicationManager::instance()), [&firstOutcomes](bool ok) { firstOutcomes << ok; }, false,
        strict);
    auto firstTask = finished(first);
    QVERIFY(first->isExecuting());
    const std::shared_ptr<CommandRun> intruder = CommandRun::create(
        {command(QStringLiteral("SAVE"))}, CommandRunSettings::standard(), services(&CommunicationManager::instance()));
    const CommandRunResult refused = testsupport::await(finished(intruder));
    QVERIFY(!refused.started);
    QVERIFY(first->isExecuting());
    QCOMPARE(c.executingRun(), first);
    const CommandRunResult one = testsupport::await(std::move(firstTask));

    const std::shared_ptr<CommandRun> second = c.prepare(items, services(&CommunicationManager::instance()),
                                                         [&secondOutcomes](bool ok) { secondOutcomes << ok; });
    const CommandRunResult two = testsupport::await(finished(second));

    QCOMPARE(one.settings, strict);
    QVERIFY(one.started && !one.stopped);
    QCOMPARE(statuses(one.items), (QList<CommandStatus>{CommandStatus::success, CommandStatus::timeout}));
    QCOMPARE(firstOutcomes, QList<bool>{false});
    QVERIFY(!one.succeeded());
    QVERIFY(!one.responseData.contains(QStringLiteral("GPSON")));

    QCOMPARE(two.settings, CommandRunSettings::standard());
    QVERIFY(two.started && !two.stopped);
    QCOMPARE(statuses(two.items), (QList<CommandStatus>{CommandStatus::success, CommandStatus::success}));
    QCOMPARE(two.items[1].responseText, QStringLiteral("R: GPSON OK.."));
    QCOMPARE(two.responseData.value(QStringLiteral("GPSON")), QStringLiteral("GPSON OK.."));
    QCOMPARE(secondOutcomes, QList<bool>{true});
    QVERIFY(two.succeeded());

    // Each run's pause before its second command, and the first run's reply window.
    const QList<TimedLog::Line> gpsonSent = log.all(QStringLiteral("sending string: GPSON"));
    QCOMPARE(gpsonSent.size(), 2);
    const qint64 firstPause = one.items[1].sentTime->msecsTo(gpsonSent[0].wall);
    QVERIFY2(firstPause >= 298, qPrintable(QString::number(firstPause)));
    const qint64 secondPause = two.items[1].sentTime->msecsTo(gpsonSent[1].wall);
    QVERIFY2(secondPause >= 98, qPrintable(QString::number(secondPause)));
    const auto timedOut = log.first(QStringLiteral("Command[1] response timeout"));
    QVERIFY(timedOut);
    QVERIFY2(timedOut->at - gpsonSent[0].at >= 995, qPrintable(QString::number(timedOut->at - gpsonSent[0].at)));

    // The first run still holds what it came to, and awaiting it again gives the same.
    QCOMPARE(first->settings(), strict);
    QCOMPARE(statuses(testsupport::await(finished(first)).items), statuses(one.items));
    QCOMPARE(second->state(), CommandRun::State::finished);
    QVERIFY(!c.isExecuting());
  }

  // The cloud file "Fleet A" (no execute flags) as the apply page runs it, with strict matching, 300 ms between
  // commands and a 5 s window, against a QS600 that takes it: the device names the command and says OK, and every
  // row succeeds.
  void fileWithoutFlagsAppliedStrictly() {
    m_link = std::make_unique<testsupport::SimulatedSerialLink>(
        QStringLiteral("tests/fixtures/device/apply_qs600_server.json"));
    QVERIFY(m_link->open());
    auto device = std::make_shared<DeviceItem>();
    device->modelCode = QStringLiteral("QS600");
    device->prefixSuffixEnabled = 1;
    device->commandPrefix = QStringLiteral("*QS,");
    device->commandSuffix = QStringLiteral("#");
    m_device.setCurrentDevice(device);
    QString error;
    const Json file =
        json::readFile(testsupport::sourcePath(QStringLiteral("tests/fixtures/server/files/cloud/fleet_a.json")));
    const auto plan = config_command_plan::fromDocument(file, config_command_plan::Variant::serial, &error);
    QVERIFY2(plan, qPrintable(error));
    prepare(plan->items, false, settingsWith(300, 5, ReplyMatcher::strict));
    const CommandRunResult result = run();
    QVERIFY(result.started);
    const QList<CommandItem> items = result.items;
    QCOMPARE(statuses(items), (QList<CommandStatus>{CommandStatus::success, CommandStatus::success}));
    QCOMPARE(items[0].responseText, QStringLiteral("R: TIMER:30,3600..OK.."));
    QCOMPARE(m_outcomes, QList<bool>{true});
    QVERIFY(m_link->sim().waitForReceived(31));
    QCOMPARE(m_link->sim().received(), QByteArray("*QS,TIMER,30,3600#\r\n*QS,WHERE#\r\n"));
  }

  // Two query commands in the background: replies by key and by command text, the last one last.
  void repliesAfterBackgroundRun() {
    CommandItem apn = command(QStringLiteral("APN?"));
    apn.isQueryCommand = true;
    apn.key = QStringLiteral("A");
    apn.responseFormat = QStringLiteral("APN:{value}");
    CommandItem timer = command(QStringLiteral("TIMER?"));
    timer.isQueryCommand = true;
    timer.key = QStringLiteral("B");
    timer.responseFormat = QStringLiteral("TIMER:{value}");
    prepare({apn, timer}, true);
    const CommandRunResult result = run();
    QVERIFY(result.started);
    QVERIFY(m_reports.isEmpty());
    QVERIFY(m_toasts->toasts().isEmpty());
    QCOMPARE(m_outcomes, QList<bool>{true});
    const QMap<QString, QString> expected{{QStringLiteral("A"), QStringLiteral("APN:cmnet..")},
                                          {QStringLiteral("APN?"), QStringLiteral("APN:cmnet..")},
                                          {QStringLiteral("B"), QStringLiteral("TIMER:60..")},
                                          {QStringLiteral("TIMER?"), QStringLiteral("TIMER:60..")},
                                          {QStringLiteral("_lastResponse"), QStringLiteral("TIMER:60..")}};
    QCOMPARE(result.responseData, expected);
    QCOMPARE(m_run->responseData(), expected);
  }

  // The run's life as its log tells it: each way a run can go, and what its result says of it.
  void lifecycle_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("runs to its end") << "run" << QStringList{"idle → running", "running → finished"} << true << false;
    QTest::newRow("stopped while it waits")
        << "stop" << QStringList{"idle → running", "running → stopping", "stopping → finished"} << true << true;
    QTest::newRow("replaced by a newer run while it waits")
        << "replace" << QStringList{"idle → running", "running → stopping", "stopping → finished"} << true << true;
    QTest::newRow("retired before it started") << "retire" << QStringList{"idle → finished"} << false << false;
    QTest::newRow("refused: no device link") << "no link" << QStringList{"idle → finished"} << false << false;
  }
  void lifecycle() {
    QFETCH(QString, how);
    QFETCH(QStringList, moves);
    QFETCH(bool, started);
    QFETCH(bool, stopped);
    testsupport::DiagCapture log;
    const std::shared_ptr<CommandRun> run =
        how == QLatin1String("no link")
            ? Controller::instance().prepare({command(QStringLiteral("CHECK"))}, services(nullptr), nullptr)
            : prepare({command(how == QLatin1String("run") ? QStringLiteral("CHECK") : QStringLiteral("SILENT"))},
                      false, settingsWith(100, 30));
    QCOMPARE(run->state(), CommandRun::State::idle);
    if (how == QLatin1String("retire")) run->retire();
    auto task = finished(run);
    if (how == QLatin1String("stop") || how == QLatin1String("replace")) {
      QCOMPARE(run->state(), CommandRun::State::running);
      QTRY_VERIFY_WITH_TIMEOUT(run->waitingIndex().has_value() && m_link->sim().received().contains("SILENT"),
                               testsupport::kAwaitTimeoutMs);
      if (how == QLatin1String("stop")) run->stop();
      if (how == QLatin1String("replace")) prepare({command(QStringLiteral("CHECK"))});
      QCOMPARE(run->state(), CommandRun::State::stopping);
      QVERIFY(!Controller::instance().isExecuting());
    }
    const CommandRunResult result = testsupport::await(std::move(task));
    QCOMPARE(run->state(), CommandRun::State::finished);
    QCOMPARE(result.started, started);
    QCOMPARE(result.stopped, stopped);
    QStringList logged;
    for (const QString& line : log.lines()) {
      if (line.startsWith(QStringLiteral("Command run ")) && line.contains(QStringLiteral(" → ")))
        logged << line.mid(QStringLiteral("Command run ").size());
    }
    QCOMPARE(logged, moves);
  }

 private:
  // A run of items with its own settings, made by the runner (the run before it is retired); its reports and outcome
  // are recorded.
  std::shared_ptr<CommandRun> prepare(const QList<CommandItem>& items, bool background = false,
                                      CommandRunSettings settings = CommandRunSettings::standard()) {
    m_reports.clear();
    m_outcomes.clear();
    m_run = Controller::instance().prepare(
        items, services(&CommunicationManager::instance()), [this](bool ok) { m_outcomes << ok; }, background,
        settings);
    m_run->setOnStateChanged([this](const QList<CommandItem>& items, int completed, int total, bool isCompleted) {
      m_reports.append({QDateTime::currentMSecsSinceEpoch(), items, completed, total, isCompleted});
    });
    return m_run;
  }
  CommandRun::Services services(CommunicationManager* link) {
    return {link, &m_device, &m_language, &Controller::instance(), testsupport::services().ui};
  }
  CommandRunResult run() { return testsupport::await(finished(m_run)); }
  // The last run made here goes without a report, as a closed dialog's does.
  void closeRun() {
    if (!m_run) return;
    m_run->setOnComplete(nullptr);
    m_run->stop();
    m_run->retire();
    m_run.reset();
  }
  CommandItem firstWith(int index, CommandStatus status) const {
    for (const Report& r : m_reports) {
      if (r.items[index].status == status) return r.items[index];
    }
    return {};
  }

  LanguageProvider m_language{testsupport::services()};
  CurrentDeviceProvider m_device{ConfigManager::instance()};
  std::unique_ptr<ToastNotificationManager> m_toasts;
  std::unique_ptr<testsupport::SimulatedSerialLink> m_link;
  std::shared_ptr<CommandRun> m_run;
  QList<Report> m_reports;
  QList<bool> m_outcomes;
};

KORVANE_TEST_MAIN(TestCommandExecutionController)
#include "test_command_execution_controller.moc"
