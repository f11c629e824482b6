#include <QElapsedTimer>

#include "config_page_fixture.h"
#include "core/app/diagnostics.h"
#include "core/config/base_config_page_state.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "support/link_probe.h"
#include "support/simulated_links.h"

namespace {

// The page's engine with the reply parser replaced by a record of what it was handed.
class RecordingPageState : public BaseConfigPageState {
 public:
  struct Parse {
    QMap<QString, QString> replies;
    QStringList instructionIds;
    bool fromCache;
  };
  using BaseConfigPageState::BaseConfigPageState;

  QCoro::Task<void> _parseResponseAndUpdateUI(QMap<QString, QString> replies, QList<InstructionDetailVO> instructions,
                                              bool fromCache) override {
    QStringList ids;
    for (const InstructionDetailVO& i : instructions) ids << QString::number(i.id.value_or(0));
    parses << Parse{replies, ids, fromCache};
    co_return;
  }
  QList<Parse> parses;
};

// The queries of the working-mode page (type 5), in server order.
const QByteArray kPageQueries("*QS,GPS?#\r\n*QS,LED?#\r\n*QS,SIGNAL?#\r\n*QS,BUZZER?#\r\n*QS,APN?#\r\n");

// One sent text with the time it went out (ms since the capture began).
struct Sent {
  qint64 atMs;
  QString text;
};

}  // namespace

class TestBaseConfigPageState : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_world.setUp());
    connect(&m_toasts, &ToastNotificationManager::toastCreated, this, [this](const QString& identity) {
      for (const ToastNotificationManager::Shown& shown : m_toasts.shown()) {
        if (shown.identity == identity)
          m_toastTexts << toastTypeText(shown.data.toastType()) + ": " + shown.data.message();
      }
    });
    m_previousSink = setDiagnosticSink([this](const QString& line) {
      static const QString sending = QStringLiteral("CommunicationManager: Sending command: ");
      if (line.startsWith(sending)) m_sent << Sent{m_clock.elapsed(), line.mid(sending.size())};
      if (line.startsWith(sending) && m_onSending) m_onSending(line.mid(sending.size()));
      if (m_previousSink) m_previousSink(line);
    });
  }

  void cleanupTestCase() {
    setDiagnosticSink(m_previousSink);
    m_world.tearDown();
  }

  void init() {
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/config_page.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    m_device.setCurrentDevice(ConfigPageFixture::deviceOf(QStringLiteral("Kqs600-Lite")));
    m_flags.resetConfigFlags();
    m_server.reset();
    takeToasts();
    m_sent.clear();
    m_clock.start();
  }

  void cleanup() {
    QTRY_VERIFY(!CommandExecutionController::instance().isExecuting());
    m_links.reset();
    QVERIFY(!m_flags.isQuerying());
  }

  // The first show sends the queries of the instructions shown to the technician, in server order, with no
  // log-enable command; the replies reach the parser under the id, the command and "_lastResponse".
  // In pieces the same replies reach the parser, each read once its value line is whole (its closing OK may still
  // be on its way).
  void firstShowQueriesTheShownInstructions_data() {
    QTest::addColumn<QString>("pieces");  // the simulator's "pieces" control line; empty: whole
    QTest::newRow("whole") << QString();
    QTest::newRow("pieces of 3, 60 ms apart") << QStringLiteral("3 60");
    QTest::newRow("pieces of 7, 300 ms apart") << QStringLiteral("7 300");
  }
  void firstShowQueriesTheShownInstructions() {
    QFETCH(QString, pieces);
    if (!pieces.isEmpty()) QCOMPARE(m_links->sim().control("pieces " + pieces, "ok"), QStringLiteral("ok pieces"));
    // Whole, a reply comes with its closing OK; in pieces it may be read before the OK has come, or after the line
    // end of the reply before it.
    const auto holds = [&pieces](const QString& text, const QString& whole) {
      return pieces.isEmpty() ? text == whole : text.contains(whole.left(whole.size() - 4));
    };
    RecordingPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    // The form (and its Apply) never shows before the device's values came back: it would hold the defaults.
    QStringList formsBeforeRead;
    connect(&page, &BaseConfigPageState::changed, this, [&] {
      if (!page.isLoading() && !page.sections()->isEmpty() && page.parses.isEmpty())
        formsBeforeRead << QStringLiteral("%1 sections, sent so far: %2")
                               .arg(page.sections()->size())
                               .arg(QString::fromLatin1(m_links->sim().received()));
    });
    page.start();
    QVERIFY(page.isLoading());
    QTRY_COMPARE_WITH_TIMEOUT(page.parses.size(), 1, 10000);
    QVERIFY(!page.isLoading());
    QVERIFY2(formsBeforeRead.isEmpty(), qPrintable(formsBeforeRead.join(QStringLiteral("; "))));
    QCOMPARE(page.sections()->size(), 5);
    QCOMPARE(page.paramIds(), QStringList({"cmd_57_301", "cmd_57_302", "cmd_58_303", "cmd_58_304", "cmd_58_305",
                                           "cmd_58_313", "cmd_59_306", "cmd_59_307", "cmd_59_308", "cmd_59_309",
                                           "cmd_60_310", "cmd_60_312", "cmd_61_311"}));
    QCOMPARE(m_links->sim().received(), kPageQueries);
    const RecordingPageState::Parse& parse = page.parses[0];
    QVERIFY(!parse.fromCache);
    QCOMPARE(parse.instructionIds, QStringList({"57", "58", "59", "60", "61"}));
    QVERIFY2(holds(parse.replies.value("57"), "GPS?..GPS:ON,30..OK.."), qPrintable(parse.replies.value("57")));
    QCOMPARE(parse.replies.value("GPS?"), parse.replies.value("57"));
    QVERIFY2(holds(parse.replies.value("59"), "SIGNAL?..SIGNAL:7,45,home,80..OK.."),
             qPrintable(parse.replies.value("59")));
    QVERIFY2(holds(parse.replies.value("_lastResponse"), "APN?..APN:cmnet..OK.."),
             qPrintable(parse.replies.value("_lastResponse")));
    QVERIFY(m_toastTexts.isEmpty());
    // The QS600 family's pacing: 300 ms between the queries.
    QCOMPARE(m_sent.size(), 5);
    QVERIFY2(m_sent[1].atMs - m_sent[0].atMs >= 290, qPrintable(QString::number(m_sent[1].atMs - m_sent[0].atMs)));
    QVERIFY(m_sent[2].atMs - m_sent[1].atMs >= 290);
  }

  // A soft query answers from the page cache exactly when its keys are the page's item ids as a set of texts;
  // otherwise it goes to the device.
  void softQueryReusesAMatchingCache_data() {
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QStringList>("cachedKeys");
    QTest::addColumn<QByteArray>("sent");
    const QStringList all{"cmd_58_313", "cmd_60_312", "cmd_61_311", "cmd_60_310", "cmd_59_309",
                          "cmd_59_308", "cmd_59_307", "cmd_59_306", "cmd_58_305", "cmd_58_304",
                          "cmd_58_303", "cmd_57_302", "cmd_57_301"};
    QTest::newRow("same ids in another order: cache") << qint64(5) << all << QByteArray();
    QTest::newRow("one id missing: device") << qint64(5) << all.mid(1) << kPageQueries;
    QTest::newRow("one id more: device") << qint64(5) << all + QStringList{"cmd_99_999"} << kPageQueries;
    QTest::newRow("two instructions on one parameter id: both items, cache")
        << qint64(6) << QStringList{"cmd_64_320", "cmd_63_320"} << QByteArray();
    QTest::newRow("a bare parameter id is no item: device")
        << qint64(6) << QStringList{"320"} << QByteArray("*QS,SOS?#\r\n*QS,OVERSPEED?#\r\n");
  }
  void softQueryReusesAMatchingCache() {
    QFETCH(qint64, type);
    QFETCH(QStringList, cachedKeys);
    QFETCH(QByteArray, sent);
    Json cached = Json::object();
    for (const QString& key : cachedKeys) cached[key.toStdString()] = "1";
    m_flags.cachedPageValues().insert(int(type), std::make_shared<Json>(cached));
    RecordingPageState page(m_world.services(), QStringLiteral("Page"), type);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(page.parses.size(), 1, 10000);
    QCOMPARE(page.parses[0].fromCache, sent.isEmpty());
    QCOMPARE(m_links->sim().received(), sent);
    QTRY_VERIFY(!page.isLoading());
  }

  // After an apply the soft query answers from the page cache (where the commands the device accepted were
  // recorded), without asking the device.
  void softQueryAfterApplyMergesPendingValues() {
    RecordingPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(page.parses.size(), 1, 10000);
    const QByteArray before = m_links->sim().received();
    page.setConfigApplied(true);
    testsupport::await(page.queryDeviceConfig(false));
    QCOMPARE(page.parses.size(), 2);
    QVERIFY(page.parses[1].fromCache);
    QVERIFY(!page.configApplied());
    QCOMPARE(m_links->sim().received(), before);
    QVERIFY(m_flags.cachedPageValues().contains(5));
  }

  // An apply's values are the values of the device it went to: when another device is on the link by the time the
  // page reads again (plugged in right after the apply), the page reads that device instead of showing them.
  void softQueryAfterApplyToAnotherDeviceReadsTheDevice() {
    RecordingPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(page.parses.size(), 1, 10000);
    page.setConfigApplied(true);
    m_flags.claimPageValues(
        CommonFlagProvider::pageValuesDeviceOf(QStringLiteral("Kqs600-Lite"), QStringLiteral("000000000000001")));
    const qsizetype before = m_links->sim().received().size();
    testsupport::await(page.queryDeviceConfig(false));
    QCOMPARE(page.parses.size(), 2);
    QVERIFY(!page.parses[1].fromCache);
    const QByteArray written = m_links->sim().received().mid(before);
    QVERIFY2(written.contains("GPS?"), written.constData());
  }

  // A forced query on a serial link: the log-enable command wrapped, 300 ms, "GPSON" twice 500 ms apart for a
  // code holding qs600, then the queries 300 ms apart.
  void forcedQueryWakesTheQs600Family() {
    RecordingPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(page.parses.size(), 1, 10000);
    m_flags.setIsSwithcLanguage(true);
    m_sent.clear();
    testsupport::await(page.queryDeviceConfig(true));
    QStringList texts;
    for (const Sent& s : m_sent) texts << s.text;
    QCOMPARE(texts, QStringList({"*QS,LOG,1#", "*QS,GPSON#", "*QS,GPSON#", "*QS,GPS?#", "*QS,LED?#", "*QS,SIGNAL?#",
                                 "*QS,BUZZER?#", "*QS,APN?#"}));
    QVERIFY2(m_sent[1].atMs - m_sent[0].atMs >= 295, qPrintable(QString::number(m_sent[1].atMs - m_sent[0].atMs)));
    QVERIFY(m_sent[2].atMs - m_sent[1].atMs >= 495);
    QVERIFY(m_sent[4].atMs - m_sent[3].atMs >= 295);
    QVERIFY(!m_flags.isSwithcLanguage());
    QCOMPARE(page.parses.size(), 2);
  }

  // The wake-ups before a read are one conversation with the read: another writer that asks for the link at the
  // log-enable command (the device answering each command 400 ms late, in pieces) writes only after the wake-ups'
  // answers came and the read that follows them has ended.
  void wakeUpsHoldTheLinkForTheirRead() {
    RecordingPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(page.parses.size(), 1, 10000);
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    QCOMPARE(sim.control(QStringLiteral("delay 400"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    QCOMPARE(sim.control(QStringLiteral("pieces 3 30"), QStringLiteral("ok")), QStringLiteral("ok pieces"));
    m_flags.setIsSwithcLanguage(true);
    const qsizetype before = sim.timeline().size();
    QCoro::Task<void> query = page.queryDeviceConfig(true);
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(sim, "LOG,1", before).has_value(), 10000);
    testsupport::LinkProbe probe(CommunicationManager::instance(), QStringLiteral("PROBE"));
    testsupport::await(std::move(query), 30000);
    QCOMPARE(page.parses.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(probe.isDone() && testsupport::arrivalOf(sim, "PROBE", before), 10000);
    QStringList order;
    for (const auto& arrival : sim.timeline().mid(before)) order << QString::fromLatin1(arrival.command);
    const std::optional<qint64> wokeUp = testsupport::lastArrivalOf(sim, "GPSON", before);
    const std::optional<qint64> lastQuery = testsupport::lastArrivalOf(sim, "APN?", before);
    const std::optional<qint64> probed = testsupport::arrivalOf(sim, "PROBE", before);
    QVERIFY2(wokeUp && lastQuery && probed, qPrintable(order.join(' ')));
    QVERIFY2(*probed >= *wokeUp + 400 && *probed >= *lastQuery,
             qPrintable(QStringLiteral("the other writer's command came %1 ms after the last GPSON: %2")
                            .arg(*probed - *wokeUp)
                            .arg(order.join(' '))));
  }

  // The page gone while its log-enable command is written, its answer to come 1.5 s late: the wake-ups end there, and
  // the link is handed on only once that answer came, so the next writer's command never takes it.
  void pageGoneDuringTheWakeUpsKeepsTheLinkUntilItsAnswerCame() {
    auto page = std::make_unique<RecordingPageState>(m_world.services(), QStringLiteral("Positioning"), 5);
    page->start();
    QTRY_COMPARE_WITH_TIMEOUT(page->parses.size(), 1, 10000);
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    QCOMPARE(sim.control(QStringLiteral("delay 1500"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    const auto onTime = qScopeGuard([&sim] { sim.control(QStringLiteral("delay 0"), QStringLiteral("ok")); });
    m_flags.setIsSwithcLanguage(true);
    const qsizetype before = sim.timeline().size();
    // Gone while the command is being written, before anything of its answer could come.
    m_onSending = [this, &page](const QString& text) {
      if (text.contains(QLatin1String("LOG,1"))) QTimer::singleShot(0, this, [&page] { page.reset(); });
    };
    const auto unhook = qScopeGuard([this] { m_onSending = nullptr; });
    QCoro::Task<void> query = page->queryDeviceConfig(true);
    QTRY_VERIFY_WITH_TIMEOUT(!page && testsupport::arrivalOf(sim, "LOG,1", before).has_value(), 10000);
    testsupport::LinkProbe probe(CommunicationManager::instance(), QStringLiteral("PROBE"));
    QTRY_VERIFY_WITH_TIMEOUT(probe.isDone() && testsupport::arrivalOf(sim, "PROBE", before), 15000);
    testsupport::await(std::move(query), 30000);
    QStringList order;
    for (const auto& arrival : sim.timeline().mid(before)) order << QString::fromLatin1(arrival.command);
    const std::optional<qint64> asked = testsupport::arrivalOf(sim, "LOG,1", before);
    const std::optional<qint64> probed = testsupport::arrivalOf(sim, "PROBE", before);
    QVERIFY2(asked && probed && *probed >= *asked + 1500 && !order.contains(QStringLiteral("GPSON")),
             qPrintable(QStringLiteral("the next writer's command came %1 ms after LOG,1: %2")
                            .arg(asked && probed ? *probed - *asked : -1)
                            .arg(order.join(' '))));
  }

  void forcedQueryPreSteps_data() {
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<bool>("emptyLogCommand");
    QTest::addColumn<bool>("wrapAll");  // prefixSuffixEnabled 1 whatever the model says
    QTest::addColumn<bool>("bluetooth");
    QTest::addColumn<QStringList>("sends");  // what went out through sendCommand, wrapped
    QTest::addColumn<QByteArray>("serialBytes");
    QTest::addColumn<int>("firstSendAfterMs");
    QTest::newRow("empty log-enable command: nothing sent, still the pause")
        << "GT310" << true << true << false << QStringList{"*GT,GPS?#"} << QByteArray("*GT,GPS?#\r\n") << 300;
    QTest::newRow("prefixSuffixEnabled 0: log-enable wrapped, queries bare")
        << "GT310" << false << false << false << QStringList{"*GT,LOG,1#"} << QByteArray("*GT,LOG,1#\r\nGPS?") << 0;
    QTest::newRow("Bluetooth: no pre-steps, the query alone")
        << "GT310" << false << false << true << QStringList{} << QByteArray() << 0;
  }
  void forcedQueryPreSteps() {
    QFETCH(QString, modelCode);
    QFETCH(bool, emptyLogCommand);
    QFETCH(bool, wrapAll);
    QFETCH(bool, bluetooth);
    QFETCH(QStringList, sends);
    QFETCH(QByteArray, serialBytes);
    QFETCH(int, firstSendAfterMs);
    const DeviceItemPtr device = ConfigPageFixture::deviceOf(modelCode);
    if (emptyLogCommand) device->openLogCmd.clear();
    if (wrapAll) device->prefixSuffixEnabled = 1;
    m_device.setCurrentDevice(device);
    if (bluetooth) QVERIFY(m_links->setUpBluetooth());
    // The page is loaded with its first query answered from a cache, so only the forced query sends.
    m_flags.cachedPageValues().insert(5, std::make_shared<Json>(Json{{"cmd_81_401", "0"}}));
    RecordingPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    QVERIFY(testsupport::await(page._loadData(false)));
    QTRY_COMPARE(page.parses.size(), 1);
    QVERIFY(page.parses[0].fromCache);
    m_sent.clear();
    m_clock.restart();
    const qsizetype before = m_links->sim().received().size();
    QCoro::Task<void> query = page.queryDeviceConfig(true);
    // What goes out is all that counts here: once the device has the query, its wait for a reply is cut short.
    const auto queried = [&] {
      return bluetooth ? !m_links->peripheral().received().isEmpty()
                       : m_links->sim().received().size() - before >= serialBytes.size();
    };
    const auto waiting = [] {
      const std::shared_ptr<CommandRun>& run = CommandExecutionController::instance().executingRun();
      return run && run->waitingIndex().has_value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(query.isReady() || (queried() && waiting()), testsupport::kAwaitTimeoutMs);
    if (const std::shared_ptr<CommandRun> run = CommandExecutionController::instance().executingRun()) run->stop();
    testsupport::await(std::move(query));
    QStringList texts;
    for (const Sent& s : m_sent) texts << s.text;
    QCOMPARE(texts, sends);
    QCOMPARE(m_links->sim().received().mid(before), serialBytes);
    if (!m_sent.isEmpty()) {
      QVERIFY2(m_sent.first().atMs >= firstSendAfterMs, qPrintable(QString::number(m_sent.first().atMs)));
    }
    if (bluetooth) {
      QCOMPARE(m_links->peripheral().received().size(), 1);
      QVERIFY(m_links->peripheral().received().first().contains("GPS?"));
    }
  }

  // No instruction for the type: the ring stays through ten 200 ms looks, then the toast; the soft query
  // that follows says so again.
  void noInstructionFromTheServer() {
    RecordingPageState page(m_world.services(), QStringLiteral("Empty"), 9);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(testsupport::await(page._loadData(false)));
    QVERIFY(elapsed.elapsed() >= 1900);
    QVERIFY(page.sections()->isEmpty());
    QCOMPARE(takeToasts(), QStringList{"ToastType.error: gui_noMatchingInstructionConfigInfo"});
    QTRY_COMPARE(m_toastTexts, QStringList{"ToastType.error: gui_noMatchingInstructionConfigInfo"});
    QVERIFY(page.parses.isEmpty());
    QCOMPARE(m_links->sim().received(), QByteArray());
  }

  void batchOutcomes_data() {
    QTest::addColumn<qint64>("type");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QStringList>("toasts");
    QTest::addColumn<int>("parses");
    QTest::addColumn<QByteArray>("queries");  // what reached the device after the forced pre-steps
    QTest::addColumn<QString>("itemId");      // the type's only item: a cache that lets the load send nothing
    QTest::newRow("no queryable, none shown: empty batch, success when forced")
        << qint64(7) << true << QStringList{"ToastType.success: gui_querySuccessful"} << 1 << QByteArray()
        << "cmd_65_330";
    QTest::newRow("no queryable, none shown, soft: no toast")
        << qint64(7) << false << QStringList{} << 1 << QByteArray() << "cmd_65_330";
    QTest::newRow("queryable but none shown: nothing sent")
        << qint64(8) << false << QStringList{} << 1 << QByteArray() << "cmd_66_331";
    QTest::newRow("none queryable but one shown: no batch")
        << qint64(11) << false << QStringList{"ToastType.error: gui_noQueryInstructionsAvailable"} << 0 << QByteArray()
        << "cmd_68_333";
    QTest::newRow("a silent command: replies parsed, then partial failure")
        << qint64(10) << false << QStringList{"ToastType.error: gui_queryPartialFailed"} << 1
        << QByteArray("*QS,SILENT?#\r\n") << "cmd_67_332";
  }
  void batchOutcomes() {
    QFETCH(qint64, type);
    QFETCH(bool, forced);
    QFETCH(QStringList, toasts);
    QFETCH(int, parses);
    QFETCH(QByteArray, queries);
    QFETCH(QString, itemId);
    m_flags.cachedPageValues().insert(int(type), std::make_shared<Json>(Json{{itemId.toStdString(), "x"}}));
    RecordingPageState page(m_world.services(), QStringLiteral("Page"), type);
    QVERIFY(testsupport::await(page._loadData(false)));
    QTRY_COMPARE(page.parses.size(), 1);
    QVERIFY(page.parses[0].fromCache);
    m_flags.cachedPageValues().clear();
    page.parses.clear();
    takeToasts();
    // Replies of an earlier run must not reach this page when it sends nothing.
    const QByteArray before = m_links->sim().received();
    testsupport::await(page.queryDeviceConfig(forced));
    QCOMPARE(takeToasts(), toasts);
    QCOMPARE(page.parses.size(), parses);
    if (parses && queries.isEmpty()) QVERIFY(page.parses[0].replies.isEmpty());
    QByteArray after = m_links->sim().received().mid(before.size());
    if (forced) after.replace("*QS,LOG,1#\r\n", "").replace("*QS,GPSON#\r\n", "");
    QCOMPARE(after, queries);
    QVERIFY(!page.isLoading());
    QVERIFY(!m_flags.isQuerying());
  }

  // Re-targeting to a type without instructions clears the previous type's sections; a refresh of the same
  // type that comes back empty keeps them.
  void retargetToAnEmptyTypeClearsTheForm() {
    RecordingPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(page.parses.size(), 1, 10000);
    const ConfigSectionList shown = page.sections();
    QCOMPARE(shown->size(), 5);

    m_server.rule(Json{{"path", "/client/instruction/detail/Kqs600-Lite"},
                       {"body", {{"code", 0}, {"data", Json::array()}}},
                       {"times", 1}});
    QVERIFY(testsupport::await(page._loadData(true)));
    QCOMPARE(page.sections(), shown);
    // The forced load also fetched the server's texts, so from here on the toasts are translated.
    QCOMPARE(takeToasts(), QStringList{"ToastType.error: No matching instruction configuration"});

    page.retarget(QStringLiteral("Empty"), 9);
    QCOMPARE(page.title(), QStringLiteral("Empty"));
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), 5000);
    QVERIFY(page.sections() != shown);
    QVERIFY(page.sections()->isEmpty());
    QVERIFY(takeToasts().contains("ToastType.error: No matching instruction configuration"));

    // The same title and type again: nothing happens.
    m_server.reset();
    page.retarget(QStringLiteral("Empty"), 9);
    QTest::qWait(50);
    QVERIFY(m_server.requests().empty());
  }

  // A group left while it loads or reads (the sidebar's Save as moves on at its completion) hands nothing to the
  // group shown next: the next group's read is not refused for the left one's run, the left group's replies are
  // parsed for no group, and the one completion comes after the shown group's own read. A reload while the first
  // read runs leaves the loading state and the completion to that read.
  void leftGroupHandsNothingOn_data() {
    QTest::addColumn<QString>("leftWhile");
    QTest::addColumn<QStringList>("parsedIds");
    QTest::addColumn<QByteArray>("sentLast");
    const QByteArray network("*QS,SOS?#\r\n*QS,OVERSPEED?#\r\n");
    QTest::newRow("left while its instructions load") << "instructions" << QStringList{"63", "64"} << network;
    QTest::newRow("left the moment its form is built") << "form" << QStringList{"63", "64"} << network;
    QTest::newRow("left while its device read runs") << "read" << QStringList{"63", "64"} << network;
    QTest::newRow("reloaded while its device read runs")
        << "reload" << QStringList{"57", "58", "59", "60", "61"} << kPageQueries;
  }
  void leftGroupHandsNothingOn() {
    QFETCH(QString, leftWhile);
    QFETCH(QStringList, parsedIds);
    QFETCH(QByteArray, sentLast);
    if (leftWhile == QLatin1String("instructions")) {
      m_server.rule(Json{{"path", "/client/instruction/detail/Kqs600-Lite"}, {"delayMs", 300}, {"times", 1}});
    }
    RecordingPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    QStringList events;
    bool pulsing = false;
    connect(&m_flags, &CommonFlagProvider::changed, &page, [&] {
      if (m_flags.isConfigItemCompleted() && !pulsing)
        events << QStringLiteral("completion after %1 parses").arg(page.parses.size());
      pulsing = m_flags.isConfigItemCompleted();
    });
    connect(&page, &BaseConfigPageState::changed, &page, [&] {
      if (!page.isLoading() && page.parses.isEmpty()) events << QStringLiteral("loading ended before the read");
      if (leftWhile == QLatin1String("form") && page.id() == 5 && !page.sections()->isEmpty())
        page.retarget(QStringLiteral("Network settings"), 6);
    });
    page.start();
    if (leftWhile == QLatin1String("instructions")) {
      page.retarget(QStringLiteral("Network settings"), 6);
    } else if (leftWhile != QLatin1String("form")) {
      QTRY_VERIFY_WITH_TIMEOUT(m_links->sim().received().startsWith("*QS,GPS?#"), testsupport::kAwaitTimeoutMs);
      if (leftWhile == QLatin1String("read")) {
        page.retarget(QStringLiteral("Network settings"), 6);
      } else {
        QVERIFY(testsupport::await(page._loadData(false)));
      }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty() && !page.isLoading(), 30000);
    QTest::qWait(200);
    QVERIFY2(events == QStringList{"completion after 1 parses"}, qPrintable(events.join(QStringLiteral("; "))));
    QStringList parsed;
    for (const RecordingPageState::Parse& parse : page.parses) parsed << parse.instructionIds.join(QLatin1Char(','));
    QVERIFY2(parsed == QStringList{parsedIds.join(QLatin1Char(','))}, qPrintable(parsed.join(QStringLiteral("; "))));
    QVERIFY(!page.parses[0].fromCache);
    const QByteArray received = m_links->sim().received();
    QVERIFY2(received.endsWith(sentLast), QByteArray(received).replace("\r\n", " ").constData());
    QCOMPARE(takeToasts(), QStringList());
    QVERIFY(!m_flags.isQuerying());
  }

  // A page closed while its load waits for the instructions: the load ends, reports the page gone and shows nothing
  // (under AddressSanitizer any touch of the closed page fails the test).
  void closedWhileItsLoadWaits() {
    m_server.rule(Json{{"path", "/client/instruction/detail/Kqs600-Lite"}, {"delayMs", 300}});
    auto page = std::make_unique<RecordingPageState>(m_world.services(), QStringLiteral("Positioning"), 5);
    QCoro::Task<bool> load = page->_loadData(false);
    QVERIFY(page->isLoading());
    page.reset();
    QVERIFY(!testsupport::await(std::move(load)));
    QVERIFY(takeToasts().isEmpty());
    QVERIFY(m_links->sim().received().isEmpty());
  }

  void pageWithoutCurrentDevice() {
    m_device.setCurrentDevice(nullptr);
    RecordingPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    QVERIFY(!testsupport::await(page._loadData(false)));
    QVERIFY(!page.isLoading());
    QVERIFY(page.sections()->isEmpty());
    QTest::qWait(50);
    QVERIFY(m_server.requests().empty());
    QVERIFY(page.parses.isEmpty());
  }

 private:
  // The toasts shown since the last call; the stack is emptied, so the next toast is a new one.
  QStringList takeToasts() {
    for (const ToastData& toast : QList<ToastData>(m_toasts.toasts())) m_toasts.removeToast(toast);
    return std::exchange(m_toastTexts, {});
  }

  ConfigPageFixture m_world;
  FakeServerProcess& m_server = m_world.server;
  CurrentDeviceProvider& m_device = m_world.device;
  CommonFlagProvider& m_flags = m_world.flags;
  ToastNotificationManager& m_toasts = m_world.toasts;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;
  QStringList m_toastTexts;
  QList<Sent> m_sent;
  // Called as each command is about to be written.
  std::function<void(const QString&)> m_onSending;
  QElapsedTimer m_clock;
  DiagnosticSink m_previousSink;
};

KORVANE_TEST_MAIN(TestBaseConfigPageState)
#include "test_base_config_page_state.moc"
