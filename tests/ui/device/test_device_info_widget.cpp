#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/util/clock.h"
#include "core/util/pause.h"
#include "support/await_task.h"
#include "support/device_panel_walk.h"
#include "support/harness.h"
#include "support/link_probe.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"
#include "support/service_set.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "ui/device/device_info_widget.h"
#include "ui/kit/common_button.h"

// The status page drawn from the simulator's replies, and its countdown following what of it is on screen.
using testsupport::statusValueLabel;
using testsupport::statusValueShown;

namespace {
// The page in a column of a 960 × 640 window, as the panel holds it, and its ended refreshes; the window not shown
// yet.
struct ShownPage {
  explicit ShownPage(const AppServices& services)
      : page(new DeviceInfoWidget(services, &window)), refreshed(&page->state(), &DeviceInfoWidgetState::refreshed) {
    window.resize(960, 640);
    (new QVBoxLayout(&window))->addWidget(page);
  }
  // Shows the window and waits for the page's first refresh to end.
  bool showAndRead(int timeoutMs) {
    window.show();
    return refreshed.wait(timeoutMs);
  }
  QWidget window;
  DeviceInfoWidget* page;
  QSignalSpy refreshed;
};

// A restart's go-ahead that comes after a few ticks of the page's countdown.
QCoro::Task<bool> restartGoesAheadLater(bool goAhead) {
  co_await clock_source::pause(5 * DeviceInfoWidgetState::kTickMs);
  co_return goAhead;
}
}  // namespace

class TestDeviceInfoWidget : public QObject {
  Q_OBJECT
 private:
  FakeServerProcess m_server;
  AppRoot m_root;
  CommonFlagProvider m_flags;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  LanguageProvider m_language{testsupport::services()};
  std::unique_ptr<testsupport::SimulatedLinks> m_links;

  std::unique_ptr<ShownPage> newPage() { return std::make_unique<ShownPage>(testsupport::servicesWith(&m_root)); }
  // A page shown with its countdown off, once its first refresh has ended; none if it did not end in time.
  std::unique_ptr<ShownPage> pageAfterItsFirstRead(int timeoutMs = 10000) {
    m_flags.setIsNeedRefreshInfo(false);
    std::unique_ptr<ShownPage> opened = newPage();
    return opened->showAndRead(timeoutMs) ? std::move(opened) : nullptr;
  }
  // The page's durations at their full length (a late device answers in real time) until the guard ends; then the
  // device answers at once again and the durations are short, as the other cases expect.
  [[nodiscard]] auto atFullLength() {
    clock_source::setTimeScale(1.0);
    return qScopeGuard([this] {
      m_links->sim().control(QStringLiteral("delay 0"), QStringLiteral("ok"));
      clock_source::setTimeScale(0.1);
    });
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
    clock_source::setTimeScale(0.1);
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    // The runner reaches the link through the root.
    m_root.registerInstance<CommunicationManager>(&CommunicationManager::instance());
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("zh"));
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/st900.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    auto device = std::make_shared<DeviceItem>();
    device->id = QStringLiteral("90");
    device->name = QStringLiteral("ST900 Asset Tracker");
    device->modelCode = QStringLiteral("ST900");
    m_devices.setCurrentDevice(device);
  }
  void cleanupTestCase() {
    m_links.reset();
    testsupport::setRoot(nullptr);
  }
  // A page gone with an answer still due keeps the link until that answer is over: the next case starts on a free
  // link, as a technician's next page would once the device has answered.
  void cleanup() {
    QTRY_VERIFY_WITH_TIMEOUT(!CommunicationManager::instance().conversation().isHeld(), testsupport::kAwaitTimeoutMs);
  }

  void cardsShowTheRepliesValues() {
    m_flags.setIsNeedRefreshInfo(false);
    const std::unique_ptr<ShownPage> opened = newPage();
    DeviceInfoWidget* page = opened->page;
    opened->window.layout()->setContentsMargins(0, 0, 0, 0);
    QVERIFY(opened->showAndRead(10000));
    // Drawn at the next frame.
    QTRY_COMPARE(statusValueShown(page, "battery_level"), QStringLiteral("85"));
    QCOMPARE(page->findChildren<QWidget*>(QStringLiteral("infoCard")).size(), 4);
    QCOMPARE(statusValueShown(page, "connection_status"), QStringLiteral("2,3"));
    QCOMPARE(statusValueShown(page, "imei"), QStringLiteral("865432109876543"));
    QCOMPARE(statusValueShown(page, "sim_status"), QStringLiteral("--"));
    QCOMPARE(statusValueShown(page, "odometer"), QStringLiteral("<none>"));
    testsupport::saveScreenshot(&opened->window, "device_info_widget_values");

    m_language.setCurrentLanguageCode(QStringLiteral("zh"));
    emit m_language.changed();
    QVERIFY(opened->refreshed.wait(10000));
    testsupport::saveScreenshot(&opened->window, "device_info_widget_zh");
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
  }

  // A command run started while the page's command cycle waits for a device that answers 1.5 s late (at the cycle's
  // first command, or at its second, whose answer the cycle has not seen yet when it stops): the cycle holds the link
  // and writes nothing more once the run waits for it, and hands it on only once its answers have come; a refresh
  // asked for during the run is skipped. The device receives the run's commands one after the other, with no status
  // command between them, and the run reads its own answers.
  void statusCommandsNeverGoBetweenARunsCommands_data() {
    QTest::addColumn<QByteArray>("startAt");  // the cycle's command whose arrival starts the run
    QTest::newRow("at the cycle's first command") << QByteArray("CHECK");
    QTest::newRow("at its second") << QByteArray("STATUS");
  }
  void statusCommandsNeverGoBetweenARunsCommands() {
    QFETCH(QByteArray, startAt);
    const auto prompt = atFullLength();
    m_flags.setIsNeedRefreshInfo(false);
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    // The run's commands go out with their line end (in the model's empty prefix and suffix), the page's too.
    const DeviceItemPtr device = m_devices.currentDevice();
    device->prefixSuffixEnabled = 1;
    const auto bare = qScopeGuard([device] { device->prefixSuffixEnabled.reset(); });
    QCOMPARE(sim.control(QStringLiteral("delay 1500"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    const std::unique_ptr<ShownPage> opened = newPage();
    DeviceInfoWidget* page = opened->page;
    const qsizetype before = sim.timeline().size();
    opened->window.show();
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(sim, startAt, before).has_value(), 10000);

    QList<CommandItem> items;
    for (const char* text : {"LOG,1", "GPSON", "LOG,1"}) {
      CommandItem item;
      item.commandContent = QString::fromLatin1(text);
      item.executeFlags = QStringList{QStringLiteral("OK")};
      item.showQueryCmd = true;
      items << item;
    }
    testsupport::DiagCapture diag;
    // A refresh asked for once the run's first command reached the device: the run holds the link for its next two.
    QTimer refreshDuringTheRun;
    refreshDuringTheRun.setInterval(10);
    connect(&refreshDuringTheRun, &QTimer::timeout, page, [&] {
      if (!testsupport::arrivalOf(sim, "LOG,1", before)) return;
      refreshDuringTheRun.stop();
      detachTask(&page->state(), "DeviceInfoWidgetState::refreshData", page->state().refreshData());
    });
    refreshDuringTheRun.start();
    const BackgroundRunResult run =
        testsupport::await(CommandProgressDialogManager::instance().executeCommandsInBackground(items), 30000);
    QStringList rows;
    for (const CommandItem& item : run.run.items) rows << item.responseText;
    QVERIFY2(run.succeeded, qPrintable(rows.join(" | ")));
    const QStringList answers = {"LOG,1 OK#", "GPSON OK#", "LOG,1 OK#"};
    for (int i = 0; i < answers.size(); ++i)
      QVERIFY2(rows.value(i).contains(answers[i]) && !rows.value(i).contains("IMEI"), qPrintable(rows.join(" | ")));
    QVERIFY(diag.contains(QStringLiteral("Device status refresh skipped: the device link is busy with command run")));

    QStringList order;
    QList<qint64> times;
    for (const auto& arrival : sim.timeline().mid(before)) {
      order << QString::fromLatin1(arrival.command);
      times << arrival.atMs;
    }
    const qsizetype first = order.indexOf(QStringLiteral("LOG,1"));
    const qsizetype last = order.lastIndexOf(QStringLiteral("LOG,1"));
    QVERIFY2(first >= 1 && last - first == 2 && order.mid(first, 3) == (QStringList{"LOG,1", "GPSON", "LOG,1"}),
             qPrintable(order.join(' ')));
    // The status command written last before the run was answered 1.5 s after it reached the device, and only then
    // did the run write.
    QVERIFY2(times[first] >= times[first - 1] + 1500,
             qPrintable(QStringLiteral("the run's first command came %1 ms after %2: %3")
                            .arg(times[first] - times[first - 1])
                            .arg(order[first - 1], order.join(' '))));
  }

  // A refresh asks a device that answers 1.5 s late again while the page shows what it knows: IMEI, firmware and
  // battery keep the last answers' values, never "--", until the new answers replace them (here a new firmware).
  void shownValuesStayWhileALateDeviceIsAskedAgain() {
    const auto restore = atFullLength();
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    const auto ownAnswer = qScopeGuard([&sim] { sim.control(QStringLiteral("answer CHECK"), QStringLiteral("ok")); });
    const std::unique_ptr<ShownPage> opened = pageAfterItsFirstRead(20000);
    QVERIFY(opened);
    DeviceInfoWidget* page = opened->page;
    QTRY_COMPARE(statusValueShown(page, "firmware"), QStringLiteral("ST900_V1.0.3"));
    QTRY_COMPARE(statusValueShown(page, "battery_level"), QStringLiteral("85"));
    QCOMPARE(sim.control(QStringLiteral("delay 1500"), "ok"), QStringLiteral("ok delay"));
    QCOMPARE(sim.control(QStringLiteral("answer CHECK|IMEI:865432109876543;VERSION:ST900_V1.0.4#"), "ok"),
             QStringLiteral("ok answer CHECK"));
    // What each value showed whenever the event loop had nothing left to do, in order, each change once.
    QMap<QString, QStringList> shown;
    const QMetaObject::Connection sample =
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, page, [&] {
          for (const QString& code :
               {QStringLiteral("imei"), QStringLiteral("firmware"), QStringLiteral("battery_level")}) {
            QStringList& seen = shown[code];
            const QString now = statusValueShown(page, code);
            if (seen.isEmpty() || seen.last() != now) seen << now;
          }
        });
    page->refreshButton()->click();
    QVERIFY(opened->refreshed.wait(30000));
    QTRY_COMPARE(statusValueShown(page, "firmware"), QStringLiteral("ST900_V1.0.4"));
    disconnect(sample);
    const QMap<QString, QStringList> expected = {
        {"imei", {"865432109876543"}}, {"firmware", {"ST900_V1.0.3", "ST900_V1.0.4"}}, {"battery_level", {"85"}}};
    QStringList seen;
    for (auto value = shown.cbegin(); value != shown.cend(); ++value)
      seen << value.key() + QStringLiteral(" showed ") + value.value().join(QStringLiteral(", "));
    QVERIFY2(shown == expected, qPrintable(seen.join(QStringLiteral("; "))));
  }

  // The page gone (its panel closed) while the device's answer to the page's CHECK is still on its way (1.5 s late):
  // the link is handed on only once that answer came, so the next writer's command reaches the device after it.
  void closedPageKeepsTheLinkUntilItsAnswerCame() {
    const auto restore = atFullLength();
    m_flags.setIsNeedRefreshInfo(false);
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    QCOMPARE(sim.control(QStringLiteral("delay 1500"), "ok"), QStringLiteral("ok delay"));
    std::unique_ptr<ShownPage> opened = newPage();
    const qsizetype before = sim.timeline().size();
    opened->window.show();
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(sim, "CHECK", before).has_value(), 20000);
    opened.reset();
    testsupport::LinkProbe probe(CommunicationManager::instance(), QStringLiteral("PROBE"));
    QTRY_VERIFY_WITH_TIMEOUT(probe.isDone() && testsupport::arrivalOf(sim, "PROBE", before), 20000);
    const std::optional<qint64> asked = testsupport::arrivalOf(sim, "CHECK", before);
    const std::optional<qint64> probed = testsupport::arrivalOf(sim, "PROBE", before);
    // The answer went out 1.5 s after the CHECK came in, by the device's own clock.
    QVERIFY2(probed && *probed >= *asked + 1500,
             qPrintable(QStringLiteral("PROBE came %1 ms after CHECK")
                            .arg(probed ? QString::number(*probed - *asked) : QStringLiteral("-"))));
  }

  // The device pulled out and plugged back while a run has the link's reports paused (as the apply page's run has):
  // the loss is held and handed on when the reports resume, the link's retry cycle opens the port again, and the
  // page's next poll reads the device. A loss forgotten would leave the link "up" on a closed port: every status
  // command refused, and the page showing nothing.
  void lossWhileReportsArePausedReachesThePage() {
    testsupport::RecordingLinkRecovery recovery;
    testsupport::coreUi().recovery = &recovery;
    m_flags.setIsNeedRefreshInfo(false);
    CommunicationManager& link = CommunicationManager::instance();
    const auto restore = qScopeGuard([&link] {
      link.resumeConnectionListeners();
      testsupport::coreUi().recovery = nullptr;
    });
    const std::unique_ptr<ShownPage> opened = pageAfterItsFirstRead();
    QVERIFY(opened);
    DeviceInfoWidget* page = opened->page;
    QTRY_COMPARE(statusValueShown(page, "imei"), QStringLiteral("865432109876543"));

    testsupport::DiagCapture diag;
    link.pauseConnectionListeners();
    QVERIFY(m_links->sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(QStringLiteral("Connection state monitoring paused")),
                             testsupport::kAwaitTimeoutMs);
    QVERIFY(m_links->sim().plug());
    link.resumeConnectionListeners();
    QTRY_VERIFY2_WITH_TIMEOUT(recovery.calls.contains(QStringLiteral("showReconnectDialog")) && link.isConnected(),
                              qPrintable(recovery.calls.join(", ") + " / " + linkStateText(link.state())),
                              testsupport::kAwaitTimeoutMs);
    page->refreshButton()->click();
    QVERIFY(opened->refreshed.wait(10000));
    const QString polls = diag.lines().filter(QStringLiteral("Command ")).join(QLatin1Char('\n'));
    QVERIFY2(diag.contains(QStringLiteral("Command CHECK response received")), qPrintable(polls));
    QTRY_COMPARE(statusValueShown(page, "imei"), QStringLiteral("865432109876543"));
  }

  // A value that changes is set in its place: the cards and the other values stay the widgets they were. A
  // refresh, which builds the same cards again, keeps them too.
  void aValueChangeRedrawsOnlyThatValue() {
    const std::unique_ptr<ShownPage> opened = pageAfterItsFirstRead();
    QVERIFY(opened);
    DeviceInfoWidget* page = opened->page;
    QTRY_COMPARE(statusValueShown(page, "battery_level"), QStringLiteral("85"));
    QList<QPointer<QWidget>> cards;
    for (QWidget* card : page->findChildren<QWidget*>(QStringLiteral("infoCard"))) cards << card;
    QCOMPARE(cards.size(), 4);
    const QPointer<QLabel> battery = statusValueLabel(page, "battery_level");
    const QPointer<QLabel> imei = statusValueLabel(page, "imei");
    QVERIFY(battery && imei);

    QCOMPARE(m_links->sim().control(QStringLiteral("send Battery:42%;GPS:1"), "ok"), QStringLiteral("ok send"));
    QTRY_COMPARE(statusValueShown(page, "battery_level"), QStringLiteral("42"));
    QCOMPARE(statusValueLabel(page, "battery_level"), battery.data());
    QCOMPARE(statusValueLabel(page, "imei"), imei.data());
    QCOMPARE(imei->text(), QStringLiteral("865432109876543"));
    for (const QPointer<QWidget>& card : cards) QVERIFY2(card, "a card was made again");
    QCOMPARE(page->findChildren<QWidget*>(QStringLiteral("infoCard")).size(), 4);

    page->refreshButton()->click();
    QVERIFY(opened->refreshed.wait(10000));
    QTRY_COMPARE(statusValueShown(page, "battery_level"), QStringLiteral("85"));
    for (const QPointer<QWidget>& card : cards) QVERIFY2(card, "a card was made again by the refresh");
    QCOMPARE(statusValueLabel(page, "battery_level"), battery.data());
  }

  // A device that talks without a pause while the panel is open: the page keeps up, so the status poll's CHECK is
  // answered within its window and the link is not given up for one that was never lost.
  void talkativeDeviceIsStillAnswered() {
    // The poll's real window (5 s): only a page that falls behind the device misses it.
    const auto restore = atFullLength();
    const std::unique_ptr<ShownPage> opened = pageAfterItsFirstRead(20000);
    QVERIFY(opened);
    DeviceInfoWidget* page = opened->page;
    DeviceInfoWidgetState::setFailureCount(0);

    testsupport::DiagCapture diag;
    // Lines the link has handed on since the talk began.
    qsizetype heard = 0;
    const DataCallback counter(this, "talkativeDeviceIsStillAnswered",
                               [&heard](const QByteArray& bytes) { heard += bytes.count('\n'); });
    CommunicationManager::instance().addDataListener(counter, QStringLiteral("test line count"));
    const auto stopCounting = qScopeGuard([&counter] { CommunicationManager::instance().removeDataListener(counter); });
    // About as many lines a second as a 921,600-baud device sends, for 4 s; the poll's CHECK goes out once 10,000 of
    // them were read. The device's reply waits behind what its line holds (the simulator adds no talk while the
    // line is full, as a serial line paces a device): some thousands of lines, which a page that reads line by line
    // at its own pace clears within the window, a page that falls far behind (a redraw a line) does not.
    QCOMPARE(m_links->sim().control(QStringLiteral("talk 40000 10000 LOG,"), "talking"),
             QStringLiteral("talking 40000"));
    QTRY_VERIFY_WITH_TIMEOUT(heard >= 10000, 60000);
    page->refreshButton()->click();
    QVERIFY(opened->refreshed.wait(60000));
    QVERIFY2(diag.contains(QStringLiteral("Command CHECK response received")),
             qPrintable(diag.lines().filter(QStringLiteral("Command ")).join(QLatin1Char('\n'))));
    QVERIFY(!diag.contains(QStringLiteral("response timeout")));
    QVERIFY(!diag.contains(QStringLiteral("No device response")));
    QVERIFY(CommunicationManager::instance().isConnected());
    QCOMPARE(DeviceInfoWidgetState::failureCount(), 0);
    m_links->sim().waitForLine(QStringLiteral("ok talk"));
    QTRY_COMPARE(statusValueShown(page, "imei"), QStringLiteral("865432109876543"));
  }

  // A device that talks while it answers: one CHECK's VERSION comes garbled by its chatter. The page asks again
  // before it ends anything; the device names its model and keeps its link, and the log says what happened.
  void garbledVersionIsAskedAgain() {
    const std::unique_ptr<ShownPage> opened = pageAfterItsFirstRead();
    QVERIFY(opened);
    DeviceInfoWidget* page = opened->page;
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    QCOMPARE(sim.control(QStringLiteral("answer once CHECK|IMEI:865432109876543;VERSION:ST9LOG,17 gps fix#"), "ok"),
             QStringLiteral("ok answer CHECK"));
    QCOMPARE(sim.control(QStringLiteral("talk 200 400 LOG,"), "talking"), QStringLiteral("talking 200"));
    testsupport::DiagCapture diag;
    const qsizetype before = sim.timeline().size();
    page->refreshButton()->click();
    QVERIFY(opened->refreshed.wait(30000));
    QStringList written;
    for (const auto& arrival : sim.timeline().mid(before)) written << QString::fromLatin1(arrival.command);
    QCOMPARE(written.count(QStringLiteral("CHECK")), 2);
    const QString seen = diag.lines().filter(QStringLiteral("VERSION")).join(QLatin1Char('\n'));
    QVERIFY2(diag.contains(QStringLiteral("The earlier VERSION ST9LOG,17 gps fix# was not the device's own answer")),
             qPrintable(seen));
    QVERIFY2(!diag.contains(QStringLiteral("Device status ends the link")), qPrintable(seen));
    QVERIFY(CommunicationManager::instance().isConnected());
    QTRY_COMPARE(statusValueShown(page, "firmware"), QStringLiteral("ST900_V1.0.3"));
    sim.waitForLine(QStringLiteral("ok talk"));
  }

  // A restart, confirmed or not, holds the page's countdown while it runs; once it is over the countdown shows again
  // and the device is asked again without a click.
  void pollingComesBackAfterARestart_data() {
    QTest::addColumn<bool>("restarts");
    QTest::newRow("restart confirmed") << true;
    QTest::newRow("restart not started") << false;
  }
  void pollingComesBackAfterARestart() {
    QFETCH(bool, restarts);
    testsupport::RecordingLinkRecovery recovery;
    testsupport::coreUi().recovery = &recovery;
    m_flags.setIsNeedRefreshInfo(true);
    const auto restore = qScopeGuard([this] {
      m_flags.setIsNeedRefreshInfo(false);
      testsupport::coreUi().recovery = nullptr;
    });
    const std::unique_ptr<ShownPage> opened = newPage();
    DeviceInfoWidget* page = opened->page;
    QVERIFY(opened->showAndRead(10000));
    QTRY_VERIFY(page->refreshButton()->options().text.endsWith(QStringLiteral("s)")));
    bool ended = false;
    detachTask(&opened->window, "showRestartDialog",
               CommunicationManager::instance().showRestartDialog(
                   &opened->window, [restarts] { return restartGoesAheadLater(restarts); }),
               [&ended] { ended = true; });
    QTRY_VERIFY(!page->refreshButton()->options().text.contains(QLatin1Char('(')));
    QVERIFY(QTest::qWaitFor([&ended] { return ended; }, 20000));
    const qsizetype before = m_links->sim().timeline().size();
    QTRY_VERIFY2_WITH_TIMEOUT(page->refreshButton()->options().text.endsWith(QStringLiteral("s)")),
                              qPrintable(page->refreshButton()->options().text), 5000);
    QStringList written;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                   written.clear();
                   for (const auto& arrival : m_links->sim().timeline().mid(before))
                     written << QString::fromLatin1(arrival.command);
                   return written.contains(QStringLiteral("CHECK"));
                 },
                 10000),
             qPrintable(written.join(QLatin1Char(' ')) + " / " + recovery.calls.join(", ")));
    QVERIFY(CommunicationManager::instance().isConnected());
  }

  // The cards are drawn at most once a frame, not once a line: while the link hands the page a hundred battery lines
  // at once, each changing the value, the label is not set once; the last value shows after.
  void changingLinesAreDrawnOnceAFrame() {
    const std::unique_ptr<ShownPage> opened = pageAfterItsFirstRead();
    QVERIFY(opened);
    DeviceInfoWidget* page = opened->page;
    QTRY_COMPARE(statusValueShown(page, "battery_level"), QStringLiteral("85"));
    const QPointer<QLabel> battery = statusValueLabel(page, "battery_level");
    QVERIFY(battery);
    // At each change the state reports (after the page heard it): whether the label shows something new.
    int changes = 0;
    QStringList labelSets;
    QString shown = battery->text();
    const QMetaObject::Connection watch = connect(&page->state(), &DeviceInfoWidgetState::changed, this, [&] {
      ++changes;
      if (battery && battery->text() != shown) labelSets << (shown = battery->text());
    });
    QByteArray lines;
    for (int level = 1; level <= 100; ++level) lines += QStringLiteral("Battery:%1%;GPS:1\r\n").arg(level).toLatin1();
    CommunicationManager::instance().notifyDataReceived(lines);
    disconnect(watch);
    QVERIFY2(changes >= 100, qPrintable(QString::number(changes)));
    QVERIFY2(labelSets.isEmpty(), qPrintable(QStringLiteral("set %1 times while the lines were read: %2")
                                                 .arg(labelSets.size())
                                                 .arg(labelSets.mid(0, 5).join(QLatin1Char(' ')))));
    QTRY_COMPARE(statusValueShown(page, "battery_level"), QStringLiteral("100"));
    QCOMPARE(statusValueLabel(page, "battery_level"), battery.data());
  }

  // Scrolled out of view the countdown stops and the parenthesis goes; back in view it starts again at 10.
  void countdownFollowsWhatIsOnScreen() {
    m_flags.setIsNeedRefreshInfo(true);
    QScrollArea window;
    window.resize(960, 500);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* spacer = new QWidget(content);
    spacer->setFixedHeight(1500);
    column->addWidget(spacer);
    auto* page = new DeviceInfoWidget(testsupport::servicesWith(&m_root), content);
    page->setFixedHeight(500);
    column->addWidget(page);
    window.setWidget(content);
    window.setWidgetResizable(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DeviceInfoWidgetState& state = page->state();
    QVERIFY(QTest::qWaitFor([&] { return !state.isVisible(); }, 2000));
    QVERIFY(!state.isCountingDown());
    // The button is drawn at the next frame.
    QTRY_COMPARE(page->refreshButton()->options().text, m_language.translate(QStringLiteral("gui_refresh")));

    window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum());
    QVERIFY(QTest::qWaitFor([&] { return state.isVisible(); }, 2000));
    QVERIFY(state.isCountingDown());
    QVERIFY(state.refreshButtonLabel().endsWith(QStringLiteral("(10s)")));
    QTRY_VERIFY(page->refreshButton()->options().text.endsWith(QStringLiteral("s)")));
    QTest::qWait(50);  // the button takes its new width at the next layout pass
    testsupport::saveScreenshot(page, "device_info_widget_countdown");

    window.verticalScrollBar()->setValue(0);
    QVERIFY(QTest::qWaitFor([&] { return !state.isVisible(); }, 2000));
    QTRY_VERIFY(!page->refreshButton()->options().text.contains(QLatin1Char('(')));
    m_flags.setIsNeedRefreshInfo(false);
  }
};

KORVANE_TEST_MAIN(TestDeviceInfoWidget)
#include "test_device_info_widget.moc"
