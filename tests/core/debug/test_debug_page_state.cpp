#include <QCoro/QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <limits>
#include <stdexcept>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/debug/debug_page_state.h"
#include "core/debug/log_history_service.h"
#include "core/debug/timeout_panel_state.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/console_capture.h"
#include "support/harness.h"
#include "support/link_probe.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "support/toast_log.h"

// The debug console without a window, against the device simulator (serial), the simulated Bluetooth LE
// peripheral (iotV2), the fake configuration server and real files in the test's working directory.
namespace {
const QString kDebugModel = QStringLiteral("TX418N");
const QString kDebugImei = QStringLiteral("861234567890123");
enum class Link { serial, bluetooth, none };

CommunicationManager& manager() { return CommunicationManager::instance(); }
ConfigManager& debugStore() { return ConfigManager::instance(); }

DeviceItemPtr makeDevice(const QString& modelCode = kDebugModel) {
  auto device = std::make_shared<DeviceItem>();
  device->id = QStringLiteral("7");
  device->name = QStringLiteral("TX418N tracker");
  device->modelCode = modelCode;
  device->imei = kDebugImei;
  device->openLogCmd = QStringLiteral("LOG,1");
  device->commandPrefix = QStringLiteral("*ST,");
  device->commandSuffix = QStringLiteral("#");
  return device;
}

// A notification as an iotV2 device frames it (the link takes the frame off again).
QByteArray framed(const QByteArray& text) {
  const int length = static_cast<int>(text.size()) + 1;
  QByteArray frame;
  frame.append(char(0x79)).append(char(length >> 8)).append(char(length & 0xff)).append(char(0x43));
  return frame + text + char(0x03);
}

QStringList texts(const DebugPageState& state, qsizetype from = 0) {
  QStringList lines;
  for (qsizetype i = from; i < state.log().size(); ++i) lines << state.log().text(i);
  return lines;
}

QStringList labels() {
  QStringList out;
  for (const Datalistener& l : manager().dataListeners()) out << l.label;
  return out;
}

QDateTime at(const QString& time, const QString& day = QStringLiteral("2026-12-14")) {
  return QDateTime::fromString(day + QLatin1Char(' ') + time, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

int msecsOf(const QString& stamp) {
  return QTime::fromString(stamp, QStringLiteral("HH:mm:ss.zzz")).msecsSinceStartOfDay();
}

// A send path that takes `delayMs` and records what it sent and how many sends began.
struct SendLog {
  QStringList sent;
  int began = 0;
};

QCoro::Task<void> sleepMs(int ms) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  timer.start(ms);
  co_await timer;
}

QCoro::Task<bool> slowSend(SendLog* log, QString command, int delayMs) {
  ++log->began;
  if (delayMs > 0) co_await sleepMs(delayMs);
  log->sent << command;
  co_return true;
}

QCoro::Task<bool> failingSend(CycleCommandItem) {
  throw std::runtime_error("link gone");
  co_return false;
}

CycleCommandItem entry(qint64 id, const QString& command, int intervalMs) {
  return CycleCommandItem{id, command, command, intervalMs};
}

// The simulator's arrival times of `command`, in ms after `since`.
QList<qint64> arrivalsOf(const testsupport::DeviceSimulatorProcess& sim, const QByteArray& command, qint64 since) {
  QList<qint64> out;
  for (const auto& arrival : sim.timeline()) {
    if (arrival.command == command) out << arrival.atMs - since;
  }
  return out;
}

// Each arrival in order and never before its planned time, give or take the 30 ms that the two processes' clocks
// and the timers' rounding allow. A busy machine only makes arrivals late, so lateness is not judged.
void verifyNotEarly(const QList<qint64>& actual, const QList<qint64>& expected) {
  constexpr qint64 kEarlyMs = 30;
  QCOMPARE(actual.size(), expected.size());
  for (qsizetype i = 0; i < actual.size(); ++i) {
    QVERIFY2(actual[i] >= expected[i] - kEarlyMs && (i == 0 || actual[i] >= actual[i - 1]),
             qPrintable(QStringLiteral("#%1 at %2 ms, planned %3").arg(i).arg(actual[i]).arg(expected[i])));
  }
}

// The sent rows of `text` in the log: how many, and how many of them are marked as never sent.
std::pair<int, int> sentRows(const DebugPageState& state, const QString& text) {
  int all = 0;
  int failed = 0;
  for (qsizetype i = 0; i < state.log().size(); ++i) {
    if (!state.log().isSend(i) || state.log().text(i) != QStringLiteral("[SEND] ") + text) continue;
    ++all;
    failed += state.log().sendFailed(i) ? 1 : 0;
  }
  return {all, failed};
}

QStringList savedLogs() {
  QStringList paths;
  QDirIterator it(QStringLiteral("DeviceLogs"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) paths << it.next();
  paths.sort();
  return paths;
}

QCoro::Task<bool> savedAsQuick(DebugPageState* state, QString name, QString content,
                               std::optional<QString> description) {
  co_return co_await state->saveAsQuickCommand(name, content, description);
}
}  // namespace

Q_DECLARE_METATYPE(Link)

class TestDebugPageState : public QObject {
  Q_OBJECT
 private:
  FakeServerProcess m_server;
  AppRoot m_root;
  CommonFlagProvider m_flags;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  LanguageProvider m_language{testsupport::services()};
  ToastNotificationManager m_toasts;
  std::unique_ptr<testsupport::ToastLog> m_toastLog;
  testsupport::RecordingLinkRecovery m_recovery;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;

  bool useLink(Link kind) {
    m_links.reset();
    if (kind == Link::none) return true;
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/st900.json"));
    if (!m_links->start()) return false;
    return kind == Link::bluetooth ? m_links->setUpBluetooth() : m_links->setUpSerial();
  }
  QByteArray serialReceived() const { return m_links->sim().received(); }
  void offline(bool on) { ApiConfig::instance().setOfflineMode(on); }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
    QCOMPARE(testsupport::await(debugStore().init()), QString());
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    testsupport::coreUi().toastStack = &m_toasts;
    testsupport::coreUi().recovery = &m_recovery;
    m_toastLog = std::make_unique<testsupport::ToastLog>(m_toasts);
  }
  void cleanupTestCase() {
    testsupport::coreUi().toastStack = nullptr;
    testsupport::coreUi().recovery = nullptr;
    testsupport::setRoot(nullptr);
  }
  void init() {
    offline(true);
    m_server.reset();
    m_toastLog->clear();
    m_flags.setCurrentPageId(PageId::devicePanel);
    m_devices.setCurrentDevice(makeDevice());
    manager().removeAllDataListeners();
  }
  void cleanup() {
    clock_source::setNowFunction({});
    m_links.reset();
    m_devices.setCurrentDevice(nullptr);
    QDir(QStringLiteral("DeviceLogs")).removeRecursively();
    offline(true);
  }

  // Opening over serial: the lines in order, the log-enable command once and unlogged, then typed commands reach
  // the device framed with prefix, suffix and CR LF, untrimmed, and an empty input sends nothing.
  void serialOpeningAndSending() {
    QVERIFY(useLink(Link::serial));
    manager().deviceIdentified();
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    QCOMPARE(texts(state), (QStringList{"Current Connection Type: ConnectionType.serial",
                                        "Current Device IMEI: " + kDebugImei, "Current Device Model: TX418N"}));
    QCOMPARE(state.deviceName(), QStringLiteral("TX418N tracker"));
    testsupport::await(state.firstFrame());
    QVERIFY(m_links->sim().waitForReceived(12));
    QCOMPARE(serialReceived(), QByteArray("*ST,LOG,1#\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(texts(state).join('\n').contains("[RECV] Length: 11 Data: LOG,1 OK#"),
                             testsupport::kAwaitTimeoutMs);
    QVERIFY(!texts(state).join('\n').contains("[SEND]"));

    const qsizetype before = state.log().size();
    QVERIFY(state._sendCommand(QStringLiteral("VERSION")));
    QVERIFY(state._sendCommand(QStringLiteral("STATUS#")));
    QVERIFY(!state._sendCommand(QString()));
    QVERIFY(state._sendCommand(QStringLiteral("   ")));
    QCOMPARE(texts(state, before), (QStringList{"[SEND] VERSION", "[SEND] STATUS#", "[SEND]    "}));
    QVERIFY(state.log().isSend(before));
    const QByteArray expected = "*ST,LOG,1#\r\n*ST,VERSION#\r\n*ST,STATUS#\r\n*ST,   #\r\n";
    QVERIFY(m_links->sim().waitForReceived(expected.size()));
    QCOMPARE(serialReceived(), expected);
    state._sendCommand(QStringLiteral("CHECK"));
    QVERIFY(m_links->sim().waitForReceived(expected.size() + 12));
    // The serial link hands on what arrived within its gather window as one chunk: one or two lines.
    QTRY_VERIFY_WITH_TIMEOUT(texts(state).join('\n').contains("IMEI:865432109876543;VERSION:ST900_V1.0.3#\r\n"),
                             testsupport::kAwaitTimeoutMs);
  }

  // Without a current device: the fallback header and texts; sends are logged, not sent, and marked failed.
  void noCurrentDevice() {
    QVERIFY(useLink(Link::serial));
    m_devices.setCurrentDevice(nullptr);
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    QCOMPARE(state.deviceName(), QStringLiteral("testMock"));
    QCOMPARE(texts(state),
             (QStringList{"Current Connection Type: ConnectionType.serial", "Current Device IMEI: Unknown IMEI",
                          "Current Device Model: Unknown Device Model"}));
    testsupport::await(state.firstFrame());
    state._sendCommand(QStringLiteral("VERSION"));
    state._sendCommandL(QStringLiteral("CHECK"));
    QCOMPARE(texts(state, 3), (QStringList{"[SEND] VERSION", "[SEND] CHECK"}));
    // Nothing went out, and the rows say so.
    QTRY_VERIFY_WITH_TIMEOUT(state.log().sendFailed(3) && state.log().sendFailed(4), testsupport::kAwaitTimeoutMs);
    QTest::qWait(300);
    QCOMPARE(serialReceived(), QByteArray());
    QVERIFY(state.quickCommands().isEmpty());
  }

  void receiving_data() {
    QTest::addColumn<Link>("link");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("lines");  // after the opening lines
    QTest::addColumn<QString>("pending");

    QTest::newRow("serial: one line per chunk")
        << Link::serial << kDebugModel << QList<QByteArray>{"AB", "CD"}
        << QStringList{"[RECV] Length: 2 Data: AB", "[RECV] Length: 2 Data: CD"} << QString();
    QTest::newRow("bluetooth: joined up to #") << Link::bluetooth << kDebugModel << QList<QByteArray>{"IMEI:1", "23#"}
                                               << QStringList{"[RECV] Length: 9 Data: IMEI:123#"} << QString();
    QTest::newRow("bluetooth: text after # not kept") << Link::bluetooth << kDebugModel << QList<QByteArray>{"OK#END"}
                                                      << QStringList{"[RECV] Length: 6 Data: OK#END"} << QString();
    QTest::newRow("bluetooth: no # yet") << Link::bluetooth << kDebugModel << QList<QByteArray>{"ab", "cd"}
                                         << QStringList{} << QStringLiteral("abcd");
    QTest::newRow("every byte kept") << Link::serial << kDebugModel << QList<QByteArray>{QByteArray("\xb0\x00z", 3)}
                                     << QStringList{QStringLiteral("[RECV] Length: 3 Data: ") + QChar(0xb0) + QChar(0) +
                                                    QLatin1Char('z')}
                                     << QString();
    QTest::newRow("connection type none as serial")
        << Link::none << kDebugModel << QList<QByteArray>{"AB", "CD"}
        << QStringList{"[RECV] Length: 2 Data: AB", "[RECV] Length: 2 Data: CD"} << QString();
    QTest::newRow("QS600 tip") << Link::none << "qs600b" << QList<QByteArray>{} << QStringList{} << QString();
    QTest::newRow("no tip for QS60") << Link::none << "QS60" << QList<QByteArray>{} << QStringList{} << QString();
    // 70 KiB without "#" in 7 KiB notifications: one line at the cap, the rest pending.
    QList<QByteArray> big;
    for (int i = 0; i < 10; ++i) big << QByteArray(7 * 1024, char('a' + i));
    QTest::newRow("pending text capped") << Link::bluetooth << kDebugModel << big
                                         << QStringList{"[RECV] Length: 65536 Data: " +
                                                        QString::fromLatin1(big.join().left(65536))}
                                         << QString::fromLatin1(big.join().mid(65536));
  }
  void receiving() {
    QFETCH(Link, link);
    QFETCH(QString, model);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, lines);
    QFETCH(QString, pending);
    QVERIFY(useLink(link));
    m_devices.setCurrentDevice(makeDevice(model));
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    const QStringList opening = texts(state);
    QCOMPARE(opening.last().startsWith("Tips: If the QS600"), model.toUpper().contains("QS600"));
    if (link == Link::bluetooth)
      QVERIFY(opening.contains("Current Bluetooth Protocol Version: BluetoothProtocol.iotV2"));
    const qsizetype first = state.log().size();
    testsupport::DiagCapture diag;
    for (const QByteArray& chunk : chunks) {
      if (link == Link::serial) {
        const qsizetype had = state.log().size();
        m_links->sim().control("raw " + QString::fromLatin1(chunk.toHex()), "ok raw");
        QTRY_VERIFY_WITH_TIMEOUT(state.log().size() > had, testsupport::kAwaitTimeoutMs);
      } else if (link == Link::bluetooth) {
        m_links->peripheral().pushNotification(framed(chunk));
      } else {
        manager().notifyDataReceived(chunk);
      }
    }
    QCOMPARE(texts(state, first), lines);
    QCOMPARE(state.pendingBluetoothText().value_or(QString()), pending);
    if (link == Link::bluetooth && lines.size() == 1 && lines.first().contains("IMEI:123#")) {
      QVERIFY(diag.contains(QStringLiteral("存储其他响应数据: IMEI:123#")));
    }
  }

  // The split groups the bytes received within its timeout after the first of a group; 0 ends a group with the
  // event-loop turn; Bluetooth text pending from before the split comes in front of the next "#" line after it.
  void timeStampSplit() {
    QVERIFY(useLink(Link::bluetooth));
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    QVERIFY(!state.splitController().enabled());
    testsupport::DiagCapture diag;
    state.splitController().update(true, 100);
    QVERIFY(diag.contains("TimeStampSplitController changed: enabled=true, timeoutMs=100"));
    qsizetype first = state.log().size();
    m_links->peripheral().pushNotifications({{0, framed("A1")}, {60, framed("B2#")}, {130, framed("C3")}});
    QTRY_COMPARE_WITH_TIMEOUT(state.log().size(), first + 2, testsupport::kAwaitTimeoutMs);
    QCOMPARE(texts(state, first), (QStringList{"[RECV] Length: 5 ASCII: A1B2#", "[RECV] Length: 2 ASCII: C3"}));
    const DebugLogItem one = state.log().item(first);
    const DebugLogItem two = state.log().item(first + 1);
    QVERIFY(msecsOf(two.time) - msecsOf(one.time) >= 100);

    state.splitController().update(true, 0);
    first = state.log().size();
    state._handleDebugReceivedData("x");
    state._handleDebugReceivedData("y");  // the same turn: one group
    QTRY_COMPARE_WITH_TIMEOUT(state.log().size(), first + 1, testsupport::kAwaitTimeoutMs);
    state._handleDebugReceivedData("z");
    QTRY_COMPARE_WITH_TIMEOUT(state.log().size(), first + 2, testsupport::kAwaitTimeoutMs);
    QCOMPARE(texts(state, first), (QStringList{"[RECV] Length: 2 ASCII: xy", "[RECV] Length: 1 ASCII: z"}));

    state.splitController().update(false, 0);
    state._handleDebugReceivedData("AB");
    state.splitController().update(true, 0);
    state._handleDebugReceivedData("XY");
    QTRY_VERIFY_WITH_TIMEOUT(texts(state).last() == "[RECV] Length: 2 ASCII: XY", testsupport::kAwaitTimeoutMs);
    state.splitController().setEnabled(false);
    state._handleDebugReceivedData("CD#");
    QCOMPARE(texts(state).last(), QStringLiteral("[RECV] Length: 5 Data: ABCD#"));

    // A group still pending when the page goes is dropped unlogged.
    state.splitController().update(true, 50);
    state._handleDebugReceivedData("late");
    first = state.log().size();
    state.leave();
    QTest::qWait(120);
    QCOMPARE(state.log().size(), first);
  }

  // With the split on, a group holds at most kMaxSplitBytes, whatever the device sends before the timeout: at the
  // cap what is held is shown as a line at once (and the log says so), the rest waits for the timeout; every byte
  // is shown once and in order, and what a group held is given back when it is shown.
  void splitGroupsAreCapped_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("chunk");
    QTest::addColumn<QList<qsizetype>>("lines");  // each received line's length
    const qsizetype cap = DebugPageState::kMaxSplitBytes;
    const qsizetype mib = 1024 * 1024;
    QTest::newRow("a few bytes") << qsizetype(10) << qsizetype(4) << QList<qsizetype>{10};
    QTest::newRow("one byte below the cap") << cap - 1 << qsizetype(1024) << QList<qsizetype>{cap - 1};
    QTest::newRow("the cap in serial gathers") << cap << qsizetype(1024) << QList<qsizetype>{cap};
    QTest::newRow("one byte beyond it") << cap + 1 << qsizetype(1000) << QList<qsizetype>{cap, 1};
    QTest::newRow("pieces across the cap") << 3 * cap + 5 << qsizetype(4099) << QList<qsizetype>{cap, cap, cap, 5};
    QTest::newRow("2 MiB in serial gathers") << 2 * mib << qsizetype(1024) << QList<qsizetype>(2 * mib / cap, cap);
    QTest::newRow("2 MiB in one piece") << 2 * mib << 2 * mib << QList<qsizetype>(2 * mib / cap, cap);
  }
  void splitGroupsAreCapped() {
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, chunk);
    QFETCH(QList<qsizetype>, lines);
    QVERIFY(useLink(Link::none));
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    state.splitController().update(true, 200);
    const qsizetype first = state.log().size();
    QByteArray sent(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) sent[i] = char(i % 251 + 3);  // high bytes too
    testsupport::DiagCapture diag;
    for (qsizetype at = 0; at < size; at += chunk) {
      manager().notifyDataReceived(sent.mid(at, chunk));
      QVERIFY2(state.splitPool().size() < DebugPageState::kMaxSplitBytes,
               qPrintable(QStringLiteral("%1 bytes held after %2").arg(state.splitPool().size()).arg(at + chunk)));
    }
    // The full groups are shown before the timeout.
    const qsizetype full = size / DebugPageState::kMaxSplitBytes;
    QCOMPARE(state.log().size() - first, full);
    QCOMPARE(diag.contains(QStringLiteral("Time-stamp split: 65536 bytes received before the timeout")), full > 0);
    QTRY_COMPARE_WITH_TIMEOUT(state.log().size() - first, lines.size(), testsupport::kAwaitTimeoutMs);
    QString shown;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const QString prefix = QStringLiteral("[RECV] Length: %1 ASCII: ").arg(lines[i]);
      const QString text = state.log().text(first + i);
      QVERIFY2(text.startsWith(prefix), qPrintable(QStringLiteral("line %1: %2").arg(i).arg(text.left(40))));
      QCOMPARE(text.size() - prefix.size(), lines[i]);
      shown += QStringView(text).sliced(prefix.size());
    }
    QVERIFY2(shown == QString::fromLatin1(sent), "the bytes shown are not the bytes sent, in order");
    QVERIFY(state.splitPool().isEmpty());
    QCOMPARE(state.splitPool().capacity(), 0);
  }
  // What the console holds back (the split's group, Bluetooth text waiting for its "#") is shown as it came when
  // the port was lost and the next device's bytes arrive: they never finish the previous device's text.
  void heldTextIsNotFinishedByTheNextDevice_data() {
    QTest::addColumn<Link>("link");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("serial, the split's group") << Link::serial << QStringList{"[RECV] Length: 9 ASCII: IMEI:8640"};
    QTest::newRow("bluetooth, text waiting for #")
        << Link::bluetooth << QStringList{"[RECV] Length: 9 Data: IMEI:8640", "[RECV] Length: 6 Data: 00777#"};
  }
  void heldTextIsNotFinishedByTheNextDevice() {
    QFETCH(Link, link);
    QFETCH(QStringList, lines);
    const double scale = clock_source::timeScale();
    clock_source::setTimeScale(0.1);  // the link's retry cycle brings the device back within the case
    const auto restore = qScopeGuard([scale] { clock_source::setTimeScale(scale); });
    QVERIFY(useLink(link));
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    // A group that would still be open when the next device speaks.
    if (link == Link::serial) state.splitController().update(true, 20000);
    const qsizetype first = state.log().size();
    if (link == Link::serial) {
      QCOMPARE(m_links->sim().control(QStringLiteral("raw ") + QByteArray("IMEI:8640").toHex(), "ok"),
               QStringLiteral("ok raw"));
      QTest::qWait(200);
      QVERIFY(m_links->sim().unplug());
      QTRY_VERIFY_WITH_TIMEOUT(!manager().isConnected(), testsupport::kAwaitTimeoutMs);
      QVERIFY(m_links->sim().plugAsImei(QStringLiteral("864000000000410")));
      QTRY_VERIFY_WITH_TIMEOUT(manager().isConnected(), testsupport::kAwaitTimeoutMs);
      QCOMPARE(m_links->sim().control(QStringLiteral("raw ") + QByteArray("00777#").toHex(), "ok"),
               QStringLiteral("ok raw"));
    } else {
      m_links->peripheral().pushNotification(framed("IMEI:8640"));
      QCOMPARE(state.pendingBluetoothText().value_or(QString()), QStringLiteral("IMEI:8640"));
      m_links->peripheral().dropLink();
      QTRY_VERIFY_WITH_TIMEOUT(!manager().isConnected(), testsupport::kAwaitTimeoutMs);
      QTRY_VERIFY_WITH_TIMEOUT(manager().isConnected(), testsupport::kAwaitTimeoutMs);
      m_links->peripheral().pushNotification(framed("00777#"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(texts(state, first), lines, 5000);
    QVERIFY(!state.pendingBluetoothText());
    state.leave();
  }

  // The page adds one listener of its own, once however often it binds, and takes no other owner's off the link:
  // a run or a status poll under way keeps hearing its answers. Leaving removes only the page's.
  void listeners() {
    QVERIFY(useLink(Link::serial));
    int others = 0;
    QObject owner;
    manager().addDataListener(DataCallback(&owner, "runner", [&](const QByteArray&) { ++others; }),
                              QStringLiteral("CommandExecution"));
    manager().addDataListener(DataCallback(&owner, "status", [&](const QByteArray&) { ++others; }),
                              QStringLiteral("设备状态信息下发"));
    const QStringList withPage{"CommandExecution", "设备状态信息下发", "调试下发"};
    {
      DebugPageState state(testsupport::servicesWith(&m_root));
      state.open();
      QCOMPARE(labels(), withPage);
      testsupport::await(debugStore().setCurrentDeviceModel(kDebugModel));  // notifies: binds again
      QCOMPARE(labels(), withPage);
      m_devices.notifyListenersCon();
      QCOMPARE(labels(), withPage);
      manager().notifyDataReceived("hi");
      QCOMPARE(others, 2);
      state.leave();
      QCOMPARE(labels(), (QStringList{"CommandExecution", "设备状态信息下发"}));
      QCOMPARE(m_flags.currentPageId(), PageId::devicePanel);
    }
    QCOMPARE(labels(), (QStringList{"CommandExecution", "设备状态信息下发"}));
  }

  // Online, the page id becomes debug only once the store's server sync has returned.
  void pageIdAfterSync() {
    offline(false);
    testsupport::await(debugStore().setCurrentDeviceModel(kDebugModel));
    m_server.rule(Json{{"path", "/client/shortcuts/list"}, {"hold", true}, {"times", -1}});
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    bool done = false;
    [](DebugPageState* s, bool* d) -> QCoro::Task<void> {
      co_await s->firstFrame();
      *d = true;
    }(&state, &done);
    const auto asked = [this] {
      for (const Json& r : m_server.requests()) {
        if (r.value("path", "") == "/client/shortcuts/list") return true;
      }
      return false;
    };
    // The server holds the list's reply: the sync is under way and the page id has not moved.
    QTRY_VERIFY_WITH_TIMEOUT(asked(), testsupport::kAwaitTimeoutMs);
    QVERIFY(!done);
    QCOMPARE(m_flags.currentPageId(), PageId::devicePanel);
    QVERIFY(m_server.release() >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(done, testsupport::kAwaitTimeoutMs);
    QCOMPARE(m_flags.currentPageId(), PageId::debug);
  }

  // The quick-command list follows the store, in its order; the page points the store at the device's model.
  void quickCommandList() {
    testsupport::await(debugStore().setCurrentDeviceModel(QStringLiteral("OTHER")));
    DebugPageState state(testsupport::servicesWith(&m_root));
    QSignalSpy changed(&state, &DebugPageState::quickCommandsChanged);
    state.open();
    QTRY_COMPARE_WITH_TIMEOUT(debugStore().currentDeviceModelCode().value_or(QString()), kDebugModel,
                              testsupport::kAwaitTimeoutMs);
    while (!debugStore().currentQuickCommands()->isEmpty()) testsupport::await(debugStore().removeQuickCommand(0));
    CommandConfig c;
    c.name = QStringLiteral("Where");
    c.command = QStringLiteral("WHERE#");
    QCOMPARE(testsupport::await(debugStore().addQuickCommand(c)), QString());
    QCOMPARE(state.quickCommands().size(), 1);
    QCOMPARE(state.quickCommands().first().command, QStringLiteral("WHERE#"));
  }

  void logView_data() {
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("linesHeight");
    QTest::addColumn<int>("fillers");
    QTest::newRow("480, 5 lines") << 480 << 5 << 5 * 24 << 15;
    QTest::newRow("481, 5 lines: the last row cut") << 481 << 5 << 5 * 24 << 16;
    QTest::newRow("no area") << 0 << 0 << 0 << 0;
    QTest::newRow("more lines than rows") << 480 << 30 << 30 * 24 << 0;
    QTest::newRow("a line wrapped over three rows") << 480 << 5 << 7 * 24 << 13;
    QTest::newRow("wrapped lines fill the area") << 480 << 2 << 500 << 0;
  }
  // Filler rows fill what the lines leave of the log area: max(0, ceil((area - lines' height) / 24)); each append
  // takes one until the next count; clear brings them all back.
  void logView() {
    QFETCH(int, area);
    QFETCH(int, lines);
    QFETCH(int, linesHeight);
    QFETCH(int, fillers);
    DebugPageState state(testsupport::servicesWith(&m_root));
    state._updatePlaceholderCount(area, 0);
    const int total = state.placeholderCount();
    QCOMPARE(total, (area + 23) / 24);
    for (int i = 0; i < lines; ++i) state._addLog(QString::number(i));
    QCOMPARE(state.placeholderCount(), std::max(0, total - lines));
    state._updatePlaceholderCount(area, linesHeight);
    QCOMPARE(state.placeholderCount(), fillers);
    state.clear();
    QCOMPARE(state.log().size(), 0);
    QCOMPARE(state.placeholderCount(), total);
  }

  // A link set up, or lost and back, holds a device that has not said who it is: the record's IMEI, the one before's,
  // is neither shown nor given to a saved log until it has.
  void unconfirmedDeviceIsNotNamed() {
    QVERIFY(useLink(Link::serial));
    manager().deviceIdentified();
    QVERIFY(m_links->sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!manager().isConnected(), testsupport::kAwaitTimeoutMs);
    QVERIFY(m_links->sim().plugAsImei(QStringLiteral("864000000000410")));
    QTRY_VERIFY_WITH_TIMEOUT(manager().isConnected(), testsupport::kAwaitTimeoutMs);
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    QCOMPARE(texts(state).value(1), QStringLiteral("Current Device IMEI: Unknown IMEI"));
    clock_source::setNowFunction([] { return at("09:15:00.000"); });
    state._saveCurrentLogs();
    QCOMPARE(savedLogs(), QStringList{"DeviceLogs/2026-12-14/20261214091500.js"});
    manager().deviceIdentified();
    state._saveCurrentLogs();
    QCOMPARE(savedLogs(), (QStringList{"DeviceLogs/2026-12-14/20261214091500.js",
                                       "DeviceLogs/2026-12-14/" + kDebugImei + "_20261214091500.js"}));
  }

  // Saving with an injected clock: the exact text, the name, the folder of the day, the replaced file.
  void saving() {
    DebugPageState state(testsupport::servicesWith(&m_root));
    clock_source::setNowFunction([] { return at("14:30:15.123"); });
    state._addLog(QStringLiteral("[SEND] VERSION"), true);
    clock_source::setNowFunction([] { return at("14:30:16.001"); });
    state._addLog(QStringLiteral("[RECV] Length: 6 Data: SendOK"));
    state._saveCurrentLogs();
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_logSavedSuccess")});
    const QString path = "DeviceLogs/2026-12-14/" + kDebugImei + "_20261214143016.js";
    QCOMPARE(savedLogs(), QStringList{path});
    QCOMPARE(testsupport::readFile(path),
             QByteArray("[14:30:15.123]   [SEND] VERSION\n[14:30:16.001]   [RECV] Length: 6 Data: SendOK"));

    // A second save in the same second keeps the first: it takes the next number.
    state._addLog(QStringLiteral("more"));
    state._saveCurrentLogs();
    const QString second = "DeviceLogs/2026-12-14/" + kDebugImei + "_20261214143016(1).js";
    QCOMPARE(savedLogs(), (QStringList{second, path}));  // in name order
    QVERIFY(!testsupport::readFile(path).endsWith("]   more"));
    QVERIFY(testsupport::readFile(second).endsWith("]   more"));

    // 23:59:59.999: the day's folder and stamp, from one reading of the clock.
    int readings = 0;
    clock_source::setNowFunction([&readings] {
      ++readings;
      return readings == 1 ? at("23:59:59.999") : at("00:00:00.000", "2026-12-15");
    });
    QVERIFY(LogHistoryService::saveLogToFile("x", ""));
    QVERIFY(savedLogs().contains("DeviceLogs/2026-12-14/20261214235959.js"));
  }

  // What the page holds back for a line of its own is in a save made meanwhile, stamped with the time its first
  // byte came, and shows later with that time: the split's group, and Bluetooth text waiting for its "#". A log
  // holding nothing else is saved too.
  void aSaveKeepsWhatIsHeld_data() {
    QTest::addColumn<Link>("link");
    QTest::addColumn<QByteArray>("piece");  // held until the end is sent
    QTest::addColumn<QByteArray>("end");    // "": the split shows the group after its timeout
    QTest::addColumn<QString>("held");      // the line as saved while held
    QTest::addColumn<QString>("shown");     // the line as shown at last
    QTest::newRow("split group") << Link::none << QByteArray("HELLO-PENDING") << QByteArray()
                                 << "[RECV] Length: 13 ASCII: HELLO-PENDING"
                                 << "[RECV] Length: 13 ASCII: HELLO-PENDING";
    QTest::newRow("Bluetooth text before its #")
        << Link::bluetooth << QByteArray("HELLO") << QByteArray("-DONE#") << "[RECV] Length: 5 Data: HELLO"
        << "[RECV] Length: 11 Data: HELLO-DONE#";
  }
  void aSaveKeepsWhatIsHeld() {
    QFETCH(Link, link);
    QFETCH(QByteArray, piece);
    QFETCH(QByteArray, end);
    QFETCH(QString, held);
    QFETCH(QString, shown);
    QVERIFY(useLink(link));
    manager().deviceIdentified();
    DebugPageState state(testsupport::servicesWith(&m_root));
    const bool split = end.isEmpty();
    state.splitController().update(split, 10000);
    clock_source::setNowFunction([] { return at("22:47:16.012"); });
    state._handleDebugReceivedData(piece);
    clock_source::setNowFunction([] { return at("22:47:17.020"); });
    QCOMPARE(state.log().size(), 0);
    state._saveCurrentLogs();
    const QString path = "DeviceLogs/2026-12-14/" + kDebugImei + "_20261214224717.js";
    QCOMPARE(savedLogs(), QStringList{path});
    QCOMPARE(QString::fromUtf8(testsupport::readFile(path)), "[22:47:16.012]   " + held);
    QCOMPARE(state.log().size(), 0);

    // Shown at last with the time of its first byte, not the time it was shown (a short timeout here).
    DebugPageState quick(testsupport::servicesWith(&m_root));
    DebugPageState& showing = split ? quick : state;
    if (split) {
      quick.splitController().update(true, 50);
      clock_source::setNowFunction([] { return at("22:47:16.012"); });
      quick._handleDebugReceivedData(piece);
      clock_source::setNowFunction([] { return at("22:47:26.264"); });
    } else {
      clock_source::setNowFunction([] { return at("22:47:26.264"); });
      state._handleDebugReceivedData(end);
    }
    QTRY_COMPARE_WITH_TIMEOUT(showing.log().size(), qsizetype(1), testsupport::kAwaitTimeoutMs);
    QCOMPARE(showing.log().text(0), shown);
    QCOMPARE(showing.log().item(0).time, QStringLiteral("22:47:16.012"));
  }

  void savingFailures() {
    DebugPageState state(testsupport::servicesWith(&m_root));
    state._saveCurrentLogs();
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_noLogsToSave")});
    QVERIFY(!QDir(QStringLiteral("DeviceLogs")).exists() || savedLogs().isEmpty());

    m_toastLog->clear();
    state._addLog(QStringLiteral("line"));
    m_devices.setCurrentDevice(nullptr);
    testsupport::DiagCapture diag;
    testsupport::ConsoleCapture console;
    state._saveCurrentLogs();
    QCOMPARE(console.linesContaining("Failed to save log: "), QStringList{"Failed to save log: no current device"});
    QVERIFY(!diag.contains("Failed to save log"));
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_logSavedFailed")});

    // A device without IMEI: the stamp alone.
    auto device = makeDevice();
    device->imei.reset();
    m_devices.setCurrentDevice(device);
    clock_source::setNowFunction([] { return at("09:05:07.042"); });
    state._saveCurrentLogs();
    QCOMPARE(savedLogs(), QStringList{"DeviceLogs/2026-12-14/20261214090507.js"});
  }

  // IMEIs from the device never shape a path; each device's history lists its own logs.
  void hostileImeis() {
    DebugPageState state(testsupport::servicesWith(&m_root));
    state._addLog(QStringLiteral("line"));
    const QStringList imeis{"../x", "86_12", "86"};
    int second = 0;
    for (const QString& imei : imeis) {
      clock_source::setNowFunction([s = second++] { return at(QStringLiteral("10:00:0%1.000").arg(s)); });
      auto device = makeDevice();
      device->imei = imei;
      m_devices.setCurrentDevice(device);
      state._saveCurrentLogs();
    }
    const QString root = QDir::current().absoluteFilePath("DeviceLogs/2026-12-14/");
    const QStringList saved = savedLogs();
    QCOMPARE(saved.size(), 3);
    for (const QString& path : saved) {
      QVERIFY2(QFileInfo(path).absoluteFilePath().startsWith(root), qPrintable(path));
      QCOMPARE(QFileInfo(path).fileName().count('_'), 1);
    }
    for (const QString& imei : imeis) {
      const QList<LogHistoryFile> files = LogHistoryService::getLogFilesByImei(imei);
      QCOMPARE(files.size(), 1);
      QVERIFY(files.first().baseName().startsWith(LogHistoryService::imeiPart(imei) + "_"));
    }
    m_toastLog->clear();
    QVERIFY(state.canOpenHistory());
    m_devices.setCurrentDevice(nullptr);
    QVERIFY(state.canOpenHistory());
    auto other = makeDevice();
    other->imei = QStringLiteral("999");
    m_devices.setCurrentDevice(other);
    QVERIFY(!state.canOpenHistory());
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_noLogFiles")});
  }

  void saveAsQuickCommand_data() {
    QTest::addColumn<bool>("online");
    QTest::newRow("offline") << false;
    QTest::newRow("online") << true;
  }
  // Empty fields do nothing; a taken name gets the next numbered variant; a refused store keeps the dialog.
  void saveAsQuickCommand() {
    QFETCH(bool, online);
    offline(!online);
    testsupport::await(debugStore().setCurrentDeviceModel(kDebugModel));
    if (!online) {
      while (!debugStore().currentQuickCommands()->isEmpty()) testsupport::await(debugStore().removeQuickCommand(0));
      CommandConfig where;
      where.name = QStringLiteral("Where");
      where.command = QStringLiteral("WHERE#");
      QCOMPARE(testsupport::await(debugStore().addQuickCommand(where)), QString());
    } else {
      offline(true);
      while (!debugStore().currentQuickCommands()->isEmpty()) testsupport::await(debugStore().removeQuickCommand(0));
      offline(false);
      QCOMPARE(testsupport::await(debugStore().syncWithServer()), QString());
    }
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    m_toastLog->clear();
    QVERIFY(!testsupport::await(savedAsQuick(&state, "", "VERSION", std::nullopt)));
    QVERIFY(!testsupport::await(savedAsQuick(&state, "Version", "", std::nullopt)));
    QVERIFY(m_toastLog->texts.isEmpty());

    QVERIFY(testsupport::await(savedAsQuick(&state, "Where", "VERSION", QString())));
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_quickCommandSaved")});
    if (online) {
      QString body;
      for (const Json& r : m_server.requests()) {
        if (r.value("path", "") == "/client/shortcuts/addOrUpdate") body = QString::fromStdString(r.value("body", ""));
      }
      QVERIFY2(body.contains("\"Where(1)\""), qPrintable(body));
    } else {
      const CommandConfig saved = debugStore().currentQuickCommands()->last();
      QCOMPARE(saved.name, QStringLiteral("Where(1)"));
      QCOMPARE(saved.command, QStringLiteral("VERSION"));
      QCOMPARE(saved.description, std::optional<QString>(QString()));
      QVERIFY(saved.isNeedResponse);
      QCOMPARE(state.quickCommands().last().name, QStringLiteral("Where(1)"));
    }

    if (online) {
      m_server.rule(Json{{"path", "/client/shortcuts/addOrUpdate"},
                         {"status", 200},
                         {"body", {{"code", 500}, {"msg", "gui_deleteFailed"}}}});
      m_toastLog->clear();
      QVERIFY(!testsupport::await(savedAsQuick(&state, "Other", "X", std::nullopt)));
      QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_deleteFailed")});
    }
  }

  // ---- sends the link does not take ----

  // Every sender of the console, with the simulator's cable pulled in the middle of its run and put back: a send
  // the link refuses is marked failed in the log (and in the saved log), the timer and the cycle count it apart
  // from their executed sends, and what they count as sent is exactly what the device received.
  void refusedSendsAreNotSent_data() {
    QTest::addColumn<QString>("sender");
    QTest::newRow("typed") << "typed";
    QTest::newRow("quick command") << "quick";
    QTest::newRow("timer send") << "timer";
    QTest::newRow("cycle send") << "cycle";
  }
  void refusedSendsAreNotSent() {
    QFETCH(QString, sender);
    const double scale = clock_source::timeScale();
    clock_source::setTimeScale(0.1);  // the link's retry cycle brings the device back within the case
    const auto restore = qScopeGuard([scale] { clock_source::setTimeScale(scale); });
    QVERIFY(useLink(Link::serial));
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    const QString command = QStringLiteral("FOO");
    const QByteArray received = "*ST,FOO#";
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    const auto arrivals = [&] { return arrivalsOf(m_links->sim(), received, started).size(); };

    // The run's own counts: for a typed or quick command, the sends made and those the link refused.
    int sent = 0;
    int failed = 0;
    const auto sendOnce = [&] {
      if (sender == "typed") {
        state._sendCommand(command);
      } else {
        state._executeQuickCommand(command);
      }
    };
    const auto counts = [&]() -> std::pair<int, int> {
      if (sender == "timer") return {state.timerSend().sentCount(), state.timerSend().failedCount()};
      if (sender == "cycle") return {state.cycleSend().sentCount(), state.cycleSend().failedCount()};
      return {sent, failed};
    };
    QObject context;
    bool cycleEnded = false;
    if (sender == "timer") {
      state.timerSend().setCommand(command);
      state.timerSend().setIntervalMs(150);
      state.timerSend().start();
    } else if (sender == "cycle") {
      state.cycleSend().setCommandItems({entry(1, command, 150)});
      state.cycleSend().setCycleCount(100000);
      detachTask(&context, "cycle", state.cycleSend().start(), [&cycleEnded] { cycleEnded = true; });
    }
    const auto advance = [&](bool plugged) {
      if (sender == "timer" || sender == "cycle") return;
      sendOnce();
      const qsizetype line = state.log().size() - 1;
      if (plugged) {
        ++sent;
        QTRY_COMPARE_WITH_TIMEOUT(qsizetype(arrivals()), qsizetype(sent), testsupport::kAwaitTimeoutMs);
        QVERIFY(!state.log().sendFailed(line));
      } else {
        ++failed;
        QTRY_VERIFY_WITH_TIMEOUT(state.log().sendFailed(line), testsupport::kAwaitTimeoutMs);
      }
    };

    advance(true);
    QTRY_VERIFY_WITH_TIMEOUT(counts().first >= 1, testsupport::kAwaitTimeoutMs);
    QVERIFY(m_links->sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!manager().isConnected(), testsupport::kAwaitTimeoutMs);
    const int sentBeforeUnplug = counts().first;
    advance(false);
    advance(false);
    QTRY_VERIFY_WITH_TIMEOUT(counts().second >= 2, testsupport::kAwaitTimeoutMs);
    QVERIFY(m_links->sim().plug());
    QTRY_VERIFY_WITH_TIMEOUT(manager().isConnected(), 20000);
    advance(true);
    QTRY_VERIFY_WITH_TIMEOUT(counts().first >= sentBeforeUnplug + 1, testsupport::kAwaitTimeoutMs);
    state.timerSend().stop();
    state.cycleSend().stop();
    if (sender == "cycle") QTRY_VERIFY_WITH_TIMEOUT(cycleEnded, testsupport::kAwaitTimeoutMs);
    // A timer send under way completes and is counted.
    QTRY_COMPARE_WITH_TIMEOUT(sentRows(state, command).first, counts().first + counts().second,
                              testsupport::kAwaitTimeoutMs);

    const auto [sentCount, failedCount] = counts();
    QTRY_COMPARE_WITH_TIMEOUT(qsizetype(arrivals()), qsizetype(sentCount), testsupport::kAwaitTimeoutMs);
    QTest::qWait(200);
    const auto [rows, failedRows] = sentRows(state, command);
    QVERIFY2(
        failedCount >= 2 && failedRows == failedCount && rows == sentCount + failedCount && arrivals() == sentCount,
        qPrintable(QStringLiteral("counted %1 sent, %2 failed; log %3 rows, %4 failed; device received %5")
                       .arg(sentCount)
                       .arg(failedCount)
                       .arg(rows)
                       .arg(failedRows)
                       .arg(arrivals())));
    const QStringList saved = state.logText().split(QLatin1Char('\n'));
    QCOMPARE(saved.filter(QStringLiteral("]   [SEND FAILED] FOO")).size(), failedCount);
    QCOMPARE(saved.filter(QStringLiteral("]   [SEND] FOO")).size(), sentCount);
  }

  // While another conversation holds the device link (a command run), a typed or quick send is refused at once with
  // the busy toast and a timer send counts it failed; nothing reaches the device. The console's own sends follow one
  // another, and it lets go of the link once the device's answer to its last send is over.
  void sendsWhileTheLinkIsHeldAreRefused() {
    QVERIFY(useLink(Link::serial));
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    LinkLease::HoldPtr run = manager().conversation().tryTake(QStringLiteral("command run"));
    QVERIFY(run);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    state._sendCommand(QStringLiteral("FOO"));
    QTRY_COMPARE_WITH_TIMEOUT(sentRows(state, QStringLiteral("FOO")), (std::pair<int, int>{1, 1}),
                              testsupport::kAwaitTimeoutMs);
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_linkBusyNotSent")});
    state._executeQuickCommand(QStringLiteral("FOO"));
    QTRY_COMPARE_WITH_TIMEOUT(sentRows(state, QStringLiteral("FOO")), (std::pair<int, int>{2, 2}),
                              testsupport::kAwaitTimeoutMs);
    QVERIFY(!testsupport::await(state.sendForSenders(QStringLiteral("FOO"))));
    // The typed and the quick send said so (the same toast again only refreshes one still shown); the timer did not.
    const QString busy = rootText(&m_root, "gui_linkBusyNotSent");
    QVERIFY2(!m_toastLog->texts.isEmpty() && m_toastLog->texts.size() <= 2 &&
                 m_toastLog->texts.count(busy) == m_toastLog->texts.size(),
             qPrintable(m_toastLog->texts.join(" | ")));

    run.reset();
    QVERIFY(testsupport::await(state.sendForSenders(QStringLiteral("FOO"))));
    QVERIFY(testsupport::await(state.sendForSenders(QStringLiteral("FOO"))));
    QCOMPARE(manager().conversation().holder(), QStringLiteral("debug console"));
    QTRY_VERIFY_WITH_TIMEOUT(!manager().conversation().isHeld(), testsupport::kAwaitTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(m_links->sim(), "*ST,FOO#", started).size(), qsizetype(2),
                              testsupport::kAwaitTimeoutMs);
    QCOMPARE(sentRows(state, QStringLiteral("FOO")), (std::pair<int, int>{5, 3}));
  }

  // A timer's sends keep the link from one to the next while the device's answers are due (here 2 s late, so one is
  // always due), but the console gives it up to a conversation that waits for it (a run, a status poll): that one
  // gets the link at the timer's next turn, not once the timer stops.
  void timerGivesWayToAWaitingConversation() {
    QVERIFY(useLink(Link::serial));
    QCOMPARE(m_links->sim().control(QStringLiteral("delay 2000"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    TimerSendController& timer = state.timerSend();
    timer.setCommand(QStringLiteral("BMT"));
    timer.setIntervalMs(300);
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(timer.sentCount() >= 2, testsupport::kAwaitTimeoutMs);
    QCOMPARE(manager().conversation().holder(), QStringLiteral("debug console"));
    testsupport::LinkProbe probe(manager(), QStringLiteral("PROBE"));
    // Written while the timer still runs: a console that kept the link would make it wait until the timer stops.
    QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), testsupport::kAwaitTimeoutMs);
    QVERIFY(timer.isRunning());
    timer.stop();
    QVERIFY(probe.wrote());
    QTRY_VERIFY_WITH_TIMEOUT(!arrivalsOf(m_links->sim(), "PROBE", 0).isEmpty(), testsupport::kAwaitTimeoutMs);
    state.leave();
  }

  // The console left or gone while the device's answer to its last command is still on its way (1.5 s late): the
  // link is handed on only once that answer came, so the next conversation's command never takes it.
  void leftConsoleKeepsTheLinkUntilItsAnswerCame_data() {
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("console left") << false;
    QTest::newRow("console gone") << true;
  }
  void leftConsoleKeepsTheLinkUntilItsAnswerCame() {
    QFETCH(bool, destroyed);
    QVERIFY(useLink(Link::serial));
    QCOMPARE(m_links->sim().control(QStringLiteral("delay 1500"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    auto state = std::make_unique<DebugPageState>(testsupport::servicesWith(&m_root));
    state->open();
    QVERIFY(testsupport::await(state->sendForSenders(QStringLiteral("CHECK"))));
    if (destroyed) {
      state.reset();
    } else {
      state->leave();
    }
    testsupport::LinkProbe probe(manager(), QStringLiteral("PROBE"));
    QTRY_VERIFY_WITH_TIMEOUT(probe.isDone() && testsupport::arrivalOf(m_links->sim(), "PROBE"), 15000);
    const std::optional<qint64> asked = testsupport::lastArrivalOf(m_links->sim(), "CHECK");
    const std::optional<qint64> probed = testsupport::arrivalOf(m_links->sim(), "PROBE");
    QVERIFY2(asked && probed && *probed >= *asked + 1500,
             qPrintable(QStringLiteral("PROBE %1 ms after CHECK")
                            .arg(asked && probed ? QString::number(*probed - *asked) : QStringLiteral("-"))));
  }

  // ---- timer send ----

  // Every refusal leaves the timer idle and sends nothing; only the exclusion check speaks.
  void timerRefusals_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("withSendPath");
    QTest::addColumn<bool>("cycleRuns");
    QTest::addColumn<QStringList>("toasts");
    QTest::newRow("empty command") << QString() << 100 << true << false << QStringList();
    QTest::newRow("interval 0") << "CHECK" << 0 << true << false << QStringList();
    QTest::newRow("negative interval") << "CHECK" << -5 << true << false << QStringList();
    QTest::newRow("no send path") << "CHECK" << 100 << false << false << QStringList();
    QTest::newRow("cycle running") << "CHECK" << 100 << true << true
                                   << QStringList{rootText(&m_root, "gui_cannotExecuteWithCyclesend")};
  }
  void timerRefusals() {
    QFETCH(QString, command);
    QFETCH(int, interval);
    QFETCH(bool, withSendPath);
    QFETCH(bool, cycleRuns);
    QFETCH(QStringList, toasts);
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    TimerSendController& timer = state.timerSend();
    if (!withSendPath) timer.setOnSend({});
    if (cycleRuns) {
      state.cycleSend().setCommandItems({entry(1, "STATUS", 5000)});
      detachTask(&state, "cycle", state.cycleSend().start());
      QVERIFY(state.cycleSend().isRunning());
    }
    timer.setCommand(command);
    timer.setIntervalMs(interval);
    QSignalSpy changes(&timer, &TimerSendController::changed);
    timer.start();
    QVERIFY(!timer.isRunning());
    QCOMPARE(changes.count(), 0);
    QCOMPARE(m_toastLog->texts, toasts);
    state.cycleSend().stop();
  }

  // Interval 500: nothing at the start, then the device receives the command at about 500, 1000 and 1500 ms,
  // counted 1, 2, 3 and logged as sent; a stopped run sends no more, a new one counts from 0.
  void timerSendsOnItsPeriod() {
    QVERIFY(useLink(Link::serial));
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    TimerSendController& timer = state.timerSend();
    timer.setCommand(QStringLiteral("BMT"));
    timer.setIntervalMs(500);
    QList<int> counts;
    connect(&timer, &TimerSendController::changed, &state, [&] { counts << timer.sentCount(); });
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    timer.start();
    QVERIFY(timer.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(timer.sentCount(), 3, testsupport::kAwaitTimeoutMs);
    timer.stop();
    QVERIFY(!timer.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(m_links->sim(), "*ST,BMT#", started).size(), 3, testsupport::kAwaitTimeoutMs);
    verifyNotEarly(arrivalsOf(m_links->sim(), "*ST,BMT#", started), {500, 1000, 1500});
    QCOMPARE(counts, (QList<int>{0, 1, 2, 3, 3}));
    QCOMPARE(texts(state).filter("[SEND] BMT").size(), 3);
    QTest::qWait(600);
    QCOMPARE(arrivalsOf(m_links->sim(), "*ST,BMT#", started).size(), 3);

    timer.start();
    QCOMPARE(timer.sentCount(), 0);
    state.leave();  // leaving stops it
    QVERIFY(!timer.isRunning());
  }

  // A stop during a slow send counts that send and nothing after it; a send of the old run that ends after a new
  // run began is not counted in the new one; a failing exclusion check stops the run before it sends.
  void timerStopsAndOverlaps() {
    // A busy machine may let a further period start before stop(): the counts are taken when the timer stops.
    SendLog log;
    TimerSendController timer;
    timer.setOnSend([&log](QString command) { return slowSend(&log, std::move(command), 150); });
    timer.setCommand(QStringLiteral("A"));
    timer.setIntervalMs(40);
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(log.began >= 1, testsupport::kAwaitTimeoutMs);
    timer.stop();
    const int first = log.began;
    QTRY_COMPARE_WITH_TIMEOUT(log.sent.size(), first, testsupport::kAwaitTimeoutMs);
    QCOMPARE(timer.sentCount(), first);
    QTest::qWait(200);
    QCOMPARE(log.began, first);

    // Overlapping sends: periods of 40 ms with sends of 150 ms, each completed send counted once.
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(log.began >= first + 3, testsupport::kAwaitTimeoutMs);
    timer.stop();
    const int began = log.began;
    QTRY_COMPARE_WITH_TIMEOUT(log.sent.size(), began, testsupport::kAwaitTimeoutMs);
    QCOMPARE(timer.sentCount(), began - first);

    // The old run's sends end inside the new run.
    timer.setIntervalMs(1000);
    timer.stop();
    timer.setIntervalMs(40);
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(log.began >= began + 1, testsupport::kAwaitTimeoutMs);
    timer.stop();
    const int third = log.began;
    timer.setIntervalMs(5000);
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(log.sent.size(), third, testsupport::kAwaitTimeoutMs);
    QCOMPARE(timer.sentCount(), 0);
    timer.stop();

    int checks = 0;
    timer.setCanStart([&checks] { return ++checks == 1; });
    timer.setIntervalMs(30);
    timer.start();
    QVERIFY(timer.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!timer.isRunning(), testsupport::kAwaitTimeoutMs);
    QCOMPARE(log.began, third);
  }

  // The interval field: a whole number as typed, anything else 1000; a panel opened on an interval below 1 shows
  // its default and hands it to the controller.
  void timerIntervalText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval");
    QTest::newRow("number") << "250" << 250;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("letters") << "abc" << 1000;
    QTest::newRow("empty") << "" << 1000;
    QTest::newRow("decimal point") << "1.5" << 1000;
    QTest::newRow("too large") << "99999999999" << 1000;
  }
  void timerIntervalText() {
    QFETCH(QString, text);
    QFETCH(int, interval);
    QCOMPARE(TimerSendController::intervalFromText(text), interval);
    TimerSendController timer;
    timer.setIntervalMs(interval);
    const QString shown = timer.adoptPanelInterval(30);
    QCOMPARE(shown, interval < 1 ? QStringLiteral("30") : QString::number(interval));
    QCOMPARE(timer.intervalMs(), interval < 1 ? 30 : interval);
  }

  // ---- cycle send ----

  // Delays 500 and 1000, twice: the device receives at about 0, 500, 1500 and 2000 ms and the run ends at about
  // 3000; listeners hear the start, each cycle and the end only.
  void cycleRunsItsList() {
    QVERIFY(useLink(Link::serial));
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    CycleTaskController& cycle = state.cycleSend();
    cycle.setCommandItems({entry(1, "BMT", 500), entry(2, "SIM", 1000)});
    cycle.setCycleCount(2);
    QList<std::pair<bool, int>> heard;
    QList<double> progress;
    connect(&cycle, &CycleTaskController::changed, &state, [&] {
      heard << std::make_pair(cycle.isRunning(), cycle.currentCycle());
      progress << cycle.progress();
    });
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    testsupport::await(cycle.start());
    QVERIFY(QDateTime::currentMSecsSinceEpoch() - started >= 3000 - 30);
    QCOMPARE(heard, (QList<std::pair<bool, int>>{{true, 0}, {true, 1}, {true, 2}, {false, 2}}));
    QCOMPARE(progress, (QList<double>{0.0, 0.5, 1.0, 1.0}));
    QTRY_COMPARE_WITH_TIMEOUT(m_links->sim().timeline().size(), 4, testsupport::kAwaitTimeoutMs);
    QList<qint64> all;
    for (const auto& arrival : m_links->sim().timeline()) all << arrival.atMs - started;
    verifyNotEarly(all, {0, 500, 1500, 2000});
    QCOMPARE(texts(state).filter("[SEND]"), (QStringList{"[SEND] BMT", "[SEND] SIM", "[SEND] BMT", "[SEND] SIM"}));
    QCOMPARE(cycle.sentCount(), 4);

    // A delay of 0: the next entry at once.
    cycle.setCommandItems({entry(1, "GPSON", 0), entry(2, "RESET", 0)});
    cycle.setCycleCount(1);
    const qint64 again = QDateTime::currentMSecsSinceEpoch();
    testsupport::await(cycle.start());
    QTRY_COMPARE_WITH_TIMEOUT(arrivalsOf(m_links->sim(), "*ST,RESET#", again).size(), 1, testsupport::kAwaitTimeoutMs);
    verifyNotEarly(arrivalsOf(m_links->sim(), "*ST,GPSON#", again) + arrivalsOf(m_links->sim(), "*ST,RESET#", again),
                   {0, 0});
  }

  // End during a long delay: idle at once, nothing more sent. Execute again within the old run's delay: only the
  // new run sends, and the old run's end does not end the new one. An empty list or a run on refuses.
  void cycleStopAndRestart() {
    SendLog log;
    CycleTaskController cycle;
    cycle.setOnSend([&log](CycleCommandItem item) { return slowSend(&log, item.command, 0); });
    QObject context;
    testsupport::await(cycle.start());  // empty list
    QCOMPARE(log.began, 0);

    cycle.setCommandItems({entry(1, "A", 300)});
    cycle.setCycleCount(3);
    // Seen when the first run's delay has ended: its pause is due before any of the second run's.
    bool firstEnded = false;
    bool runningWhenFirstEnded = false;
    QStringList sentWhenFirstEnded;
    detachTask(&context, "first run", cycle.start(), [&] {
      firstEnded = true;
      runningWhenFirstEnded = cycle.isRunning();
      sentWhenFirstEnded = log.sent;
    });
    QCOMPARE(log.sent, QStringList{"A"});
    QSignalSpy changes(&cycle, &CycleTaskController::changed);
    detachTask(&context, "refused", cycle.start());
    QCOMPARE(changes.count(), 0);
    cycle.stop();
    QVERIFY(!cycle.isRunning());
    QCOMPARE(changes.count(), 1);

    cycle.setCommandItems({entry(1, "B", 500)});
    cycle.setCycleCount(1);
    bool secondEnded = false;
    detachTask(&context, "second run", cycle.start(), [&secondEnded] { secondEnded = true; });
    QCOMPARE(log.sent, (QStringList{"A", "B"}));
    QTRY_VERIFY_WITH_TIMEOUT(firstEnded, testsupport::kAwaitTimeoutMs);
    QVERIFY(runningWhenFirstEnded);
    QCOMPARE(sentWhenFirstEnded, (QStringList{"A", "B"}));
    QTRY_VERIFY_WITH_TIMEOUT(secondEnded, testsupport::kAwaitTimeoutMs);
    QVERIFY(!cycle.isRunning());
    QCOMPARE(log.sent, (QStringList{"A", "B"}));
  }

  // Edits during a run are seen at the next entry: a deleted entry shifts the next one into its place, and a list
  // cut short is never read past its end. A failing send leaves the run going.
  void cycleEditsDuringRun() {
    SendLog log;
    CycleTaskController cycle;
    cycle.setOnSend([&log](CycleCommandItem item) -> QCoro::Task<bool> { return slowSend(&log, item.command, 0); });
    cycle.setCommandItems({entry(1, "A", 100), entry(2, "B", 100), entry(3, "C", 100)});
    cycle.setCycleCount(2);
    QObject context;
    bool ended = false;
    detachTask(&context, "run", cycle.start(), [&ended] { ended = true; });
    QCOMPARE(log.sent, QStringList{"A"});
    cycle.setCommandItems({entry(2, "B", 100), entry(3, "C", 100)});
    QTRY_VERIFY_WITH_TIMEOUT(ended, testsupport::kAwaitTimeoutMs);
    QCOMPARE(log.sent, (QStringList{"A", "C", "B", "C"}));

    log.sent.clear();
    ended = false;
    cycle.setCommandItems({entry(1, "A", 50), entry(2, "B", 50)});
    detachTask(&context, "run", cycle.start(), [&ended] { ended = true; });
    cycle.setCommandItems({});
    QTRY_VERIFY_WITH_TIMEOUT(ended, testsupport::kAwaitTimeoutMs);
    QCOMPARE(log.sent, QStringList{"A"});

    cycle.setOnSend(&failingSend);
    cycle.setCommandItems({entry(1, "A", 0), entry(2, "B", 0)});
    testsupport::await(cycle.start());
    QCOMPARE(cycle.sentCount(), 0);
    QCOMPARE(cycle.failedCount(), 4);
  }

  // The page's exclusion: a cycle run may not start while the timer runs, with the toast.
  void cycleRefusedWhileTimerRuns() {
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    state.timerSend().setCommand(QStringLiteral("STATUS"));
    state.timerSend().setIntervalMs(5000);
    QVERIFY(state.cycleSend().canStart()());
    state.timerSend().start();
    QVERIFY(state.timerSend().isRunning());
    QVERIFY(!state.cycleSend().canStart()());
    QCOMPARE(m_toastLog->texts, QStringList{rootText(&m_root, "gui_cannotExecuteWithTimersend")});
  }

  // The count field and the delay box: digits only, at most 7 of them, at most 9999999; empty is accepted.
  void cycleNumberFields_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("digits") << "250" << true;
    QTest::newRow("leading zero") << "0250" << true;
    QTest::newRow("seven nines") << "9999999" << true;
    QTest::newRow("eighth digit") << "10000000" << false;
    QTest::newRow("letter") << "12a" << false;
    QTest::newRow("sign") << "-1" << false;
    QTest::newRow("blank") << " 1" << false;
    QTest::newRow("full-width digit") << QString::fromUtf8("１") << false;
  }
  void cycleNumberFields() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(cycle_list::acceptsNumberText(text), accepted);
  }

  // Reordering the cycle list: the add row or a drop below it changes nothing; a < b drops before b.
  void cycleReorder_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("order");
    QTest::newRow("first to the end") << 0 << 3 << true << "BCA";
    QTest::newRow("first before the third") << 0 << 2 << true << "BAC";
    QTest::newRow("third to the top") << 2 << 0 << true << "CAB";
    QTest::newRow("onto itself") << 1 << 1 << true << "ABC";
    QTest::newRow("add row dragged") << 3 << 0 << false << "ABC";
    QTest::newRow("below the add row") << 0 << 4 << false << "ABC";
  }
  void cycleReorder() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, applied);
    QFETCH(QString, order);
    QList<CycleCommandItem> items{entry(1, "A", 1), entry(2, "B", 2), entry(3, "C", 3)};
    QCOMPARE(cycle_list::reorder(items, from, to), applied);
    QString names;
    for (const CycleCommandItem& item : items) names += item.name;
    QCOMPARE(names, order);
  }

  // Ids stay unique: the wanted time unless taken, then the next free number; an edit keeps id and delay.
  void cycleEntryIds() {
    QList<CycleCommandItem> items;
    const qint64 now = 1765700000000;
    items << entry(cycle_list::freeId(items, now), "A", 1000);
    items << entry(cycle_list::freeId(items, now), "B", 1000);
    items << entry(cycle_list::freeId(items, now), "C", 1000);
    QCOMPARE(items[0].id, now);
    QCOMPARE(items[1].id, now + 1);
    QCOMPARE(items[2].id, now + 2);
    const CycleCommandItem edited = items[1].copyWith(QStringLiteral("X"), QStringLiteral("Y"), items[1].intervalMs);
    QCOMPARE(edited.id, now + 1);
    QCOMPARE(edited.intervalMs, 1000);
    QCOMPARE(edited.command, QStringLiteral("X"));
  }

  // ---- function bar ----

  // The side panel, from a fresh visit, after a sequence of taps (q quick, c cycle, t collapse tab).
  void sidePanels_data() {
    QTest::addColumn<QString>("taps");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("quickLook");
    QTest::addColumn<int>("cycleLook");
    using P = FunctionBarState::Panel;
    using L = FunctionBarState::Look;
    QTest::newRow("opening") << "" << int(P::quick) << int(L::selected) << int(L::idle);
    QTest::newRow("quick once") << "q" << int(P::none) << int(L::idle) << int(L::idle);
    QTest::newRow("quick twice") << "qq" << int(P::quick) << int(L::selected) << int(L::idle);
    QTest::newRow("cycle once") << "c" << int(P::cycle) << int(L::idle) << int(L::selected);
    QTest::newRow("cycle twice") << "cc" << int(P::none) << int(L::idle) << int(L::idle);
    QTest::newRow("cycle then quick") << "cq" << int(P::quick) << int(L::selected) << int(L::idle);
    QTest::newRow("collapse cycle") << "ct" << int(P::none) << int(L::idle) << int(L::idle);
    QTest::newRow("collapse remembers cycle") << "ctt" << int(P::cycle) << int(L::idle) << int(L::selected);
    QTest::newRow("nothing remembered") << "qt" << int(P::quick) << int(L::selected) << int(L::idle);
  }
  void sidePanels() {
    QFETCH(QString, taps);
    QFETCH(int, shown);
    QFETCH(int, quickLook);
    QFETCH(int, cycleLook);
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    FunctionBarState& bar = state.functionBar();
    for (const QChar tap : taps) {
      if (tap == 'q') bar.onQuickCommand();
      if (tap == 'c') bar.onCycleSend();
      if (tap == 't') bar.onCollapse();
    }
    QCOMPARE(int(bar.shownPanel()), shown);
    QCOMPARE(int(bar.quickLook()), quickLook);
    QCOMPARE(int(bar.cycleLook()), cycleLook);
    QCOMPARE(bar.timerLook(), FunctionBarState::Look::idle);
    QCOMPARE(bar.splitLook(), FunctionBarState::Look::idle);
  }

  // Running looks: a cycle run stays running across panel switches and ends selected or idle by the panel shown;
  // the timer popover opened and closed during a run keeps the running look.
  void runningLooks() {
    using L = FunctionBarState::Look;
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    FunctionBarState& bar = state.functionBar();
    CycleTaskController& cycle = state.cycleSend();
    cycle.setCommandItems({entry(1, "STATUS", 5000)});
    bar.onCycleSend();
    detachTask(&state, "cycle", cycle.start());
    QCOMPARE(bar.cycleLook(), L::running);
    bar.onQuickCommand();
    bar.onCollapse();
    QCOMPARE(bar.cycleLook(), L::running);
    bar.onCollapse();  // back to quick
    cycle.stop();
    QCOMPARE(bar.cycleLook(), L::idle);
    bar.onCycleSend();
    detachTask(&state, "cycle", cycle.start());
    cycle.stop();
    QCOMPARE(bar.cycleLook(), L::selected);

    TimerSendController& timer = state.timerSend();
    bar.onPopoverChanged(QStringLiteral("timerSend"), true);
    QCOMPARE(bar.drawnTimerLook(), L::selected);
    timer.setCommand(QStringLiteral("STATUS"));
    timer.setIntervalMs(5000);
    timer.start();
    QCOMPARE(bar.drawnTimerLook(), L::running);
    bar.onPopoverChanged(QStringLiteral("timerSend"), false);
    bar.onPopoverChanged(QStringLiteral("timerSend"), true);
    QCOMPARE(bar.drawnTimerLook(), L::running);
    bar.onPopoverChanged(QStringLiteral("timerSend"), false);
    timer.stop();
    QCOMPARE(bar.drawnTimerLook(), L::idle);

    bar.onPopoverChanged(QStringLiteral("timeStampSplit"), true);
    QCOMPARE(bar.splitLook(), L::selected);
    bar.onPopoverChanged(QStringLiteral("timeStampSplit"), false);
    QCOMPARE(bar.splitLook(), L::idle);
  }

  // The split editor: nothing reaches the controller before the save. While the split is switched on, any text
  // that is not a whole number from 0 to 60000 ms (letters, a fraction, an exponent, other digits than ASCII ones,
  // a number beyond the range however long) is refused alike: nothing is stored and the panel says why. Switched
  // off, such a text keeps the timeout.
  void splitEditor_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("switchOn");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("timeout");
    QTest::newRow("250 saved") << "250" << true << true << false << true << 250;
    QTest::newRow("zero") << "0" << true << true << false << true << 0;
    QTest::newRow("the top of the range") << " 60000 " << true << true << false << true << 60000;
    QTest::newRow("leading zeros") << "000250" << true << true << false << true << 250;
    QTest::newRow("a plus sign") << "+250" << true << true << false << true << 250;
    QTest::newRow("a tab and a line end around it") << "\t250\n" << true << true << false << true << 250;
    const QStringList refusedTexts{"abc",
                                   "",
                                   "   ",
                                   "2.5",
                                   "1e9",
                                   "1E3",
                                   "0x10",
                                   "25 0",
                                   "250ms",
                                   "+",
                                   "-",
                                   "--5",
                                   "+-5",
                                   "-0x",
                                   QString::fromUtf16(u"\uFF12\uFF15\uFF10"),  // full-width 250
                                   QString::fromUtf16(u"\u0662\u0665\u0660"),  // Arabic-Indic 250
                                   "60001",
                                   "-1",
                                   "-20",
                                   "2147483648",
                                   "99999999999999999999999",
                                   "-99999999999999999999999"};
    for (const QString& text : refusedTexts) {
      QTest::addRow("refused: \"%s\"", qPrintable(text)) << text << true << true << true << false << 100;
    }
    QTest::newRow("switched off, beyond the range") << "70000" << false << true << false << false << 100;
    QTest::newRow("switched off, letters") << "abc" << false << true << false << false << 100;
    QTest::newRow("tap outside") << "250" << true << false << false << false << 100;
  }
  void splitEditor() {
    QFETCH(QString, text);
    QFETCH(bool, switchOn);
    QFETCH(bool, save);
    QFETCH(bool, refused);
    QFETCH(bool, enabled);
    QFETCH(int, timeout);
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    TimeStampSplitController& split = state.splitController();
    QCOMPARE(split.enabled(), false);
    QCOMPARE(split.timeoutMs(), 100);
    TimeoutPanelState panel(split);
    QCOMPARE(panel.timeoutText(), QStringLiteral("100"));
    panel.setEnabled(switchOn);
    panel.setTimeoutText(text);
    QVERIFY(!split.enabled());
    if (save) QCOMPARE(panel.save(), !refused);
    QCOMPARE(panel.refused(), refused);
    QCOMPARE(split.enabled(), enabled);
    QCOMPARE(split.timeoutMs(), timeout);
    // A new text clears the refusal.
    panel.setTimeoutText(QStringLiteral("300"));
    QVERIFY(!panel.refused());
  }

  // The controller keeps its timeout in the range whoever sets it.
  void splitTimeoutStaysInRange() {
    TimeStampSplitController split;
    split.update(true, std::numeric_limits<int>::max());
    QCOMPARE(split.timeoutMs(), TimeStampSplitController::kMaxTimeoutMs);
    split.update(true, -5);
    QCOMPARE(split.timeoutMs(), 0);
  }

  // A change of the controller while the editor is open replaces its unsaved edits.
  void splitEditorFollowsController() {
    TimeStampSplitController split;
    TimeoutPanelState panel(split);
    panel.setEnabled(false);
    panel.setTimeoutText(QStringLiteral("999"));
    split.update(true, 40);
    QVERIFY(panel.enabled());
    QCOMPARE(panel.timeoutText(), QStringLiteral("40"));
  }

  // Quick commands reordered in memory only; any store notification brings back the store's order.
  void quickCommandReorder() {
    DebugPageState state(testsupport::servicesWith(&m_root));
    state.open();
    QTRY_COMPARE_WITH_TIMEOUT(debugStore().currentDeviceModelCode().value_or(QString()), kDebugModel,
                              testsupport::kAwaitTimeoutMs);
    while (!debugStore().currentQuickCommands()->isEmpty()) testsupport::await(debugStore().removeQuickCommand(0));
    for (const char* name : {"One", "Two", "Three"}) {
      CommandConfig c;
      c.name = QString::fromLatin1(name);
      c.command = c.name.toUpper();
      QCOMPARE(testsupport::await(debugStore().addQuickCommand(c)), QString());
    }
    const auto names = [&state] {
      QStringList out;
      for (const QuickCommand& command : state.quickCommands()) out << command.name;
      return out;
    };
    state.reorderQuickCommands(0, 3);
    QCOMPARE(names(), (QStringList{"Two", "Three", "One"}));
    state.reorderQuickCommands(5, 0);  // out of range: nothing
    QCOMPARE(names(), (QStringList{"Two", "Three", "One"}));
    CommandConfig extra;
    extra.name = QStringLiteral("Four");
    extra.command = QStringLiteral("FOUR");
    QCOMPARE(testsupport::await(debugStore().addQuickCommand(extra)), QString());
    QCOMPARE(names(), (QStringList{"One", "Two", "Three", "Four"}));
    state.reorderQuickCommands(2, 0);
    QCOMPARE(names(), (QStringList{"Three", "One", "Two", "Four"}));
  }
};

KORVANE_TEST_MAIN(TestDebugPageState)
#include "support/service_set.h"
#include "test_debug_page_state.moc"
