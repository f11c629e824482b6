#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/debug/debug_page_state.h"
#include "core/debug/log_history_service.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/console_capture.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "support/toast_log.h"

// The debug console without a window, against the device simulator (serial), the simulated Bluetooth LE
// peripheral (iotV2), the fake configuration server and real files in the test's working directory.
namespace {
const QString kModel = QStringLiteral("TX418N");
const QString kImei = QStringLiteral("861234567890123");
enum class Link { serial, bluetooth, none };

CommunicationManager& manager() { return CommunicationManager::instance(); }
ConfigManager& store() { return ConfigManager::instance(); }

DeviceItemPtr makeDevice(const QString& modelCode = kModel) {
  auto device = std::make_shared<DeviceItem>();
  device->id = QStringLiteral("7");
  device->name = QStringLiteral("TX418N tracker");
  device->modelCode = modelCode;
  device->imei = kImei;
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
  CurrentDeviceProvider m_devices;
  LanguageProvider m_language;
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
    QCOMPARE(testsupport::await(store().init()), QString());
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    AppRoot::setCurrent(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    testsupport::coreUi().toastStack = &m_toasts;
    testsupport::coreUi().recovery = &m_recovery;
    m_toastLog = std::make_unique<testsupport::ToastLog>(m_toasts);
  }
  void cleanupTestCase() {
    testsupport::coreUi().toastStack = nullptr;
    testsupport::coreUi().recovery = nullptr;
    AppRoot::setCurrent(nullptr);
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
    DebugPageState state;
    state.open();
    QCOMPARE(texts(state), (QStringList{"Current Connection Type: ConnectionType.serial",
                                        "Current Device IMEI: " + kImei, "Current Device Model: TX418N"}));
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

  // Without a current device: the fallback header and texts; sends are logged and not sent.
  void noCurrentDevice() {
    QVERIFY(useLink(Link::serial));
    m_devices.setCurrentDevice(nullptr);
    DebugPageState state;
    state.open();
    QCOMPARE(state.deviceName(), QStringLiteral("testMock"));
    QCOMPARE(texts(state),
             (QStringList{"Current Connection Type: ConnectionType.serial", "Current Device IMEI: Unknown IMEI",
                          "Current Device Model: Unknown Device Model"}));
    testsupport::await(state.firstFrame());
    state._sendCommand(QStringLiteral("VERSION"));
    state._sendCommandL(QStringLiteral("CHECK"));
    QCOMPARE(texts(state, 3), (QStringList{"[SEND] VERSION", "[SEND] CHECK"}));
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
        << Link::serial << kModel << QList<QByteArray>{"AB", "CD"}
        << QStringList{"[RECV] Length: 2 Data: AB", "[RECV] Length: 2 Data: CD"} << QString();
    QTest::newRow("bluetooth: joined up to #") << Link::bluetooth << kModel << QList<QByteArray>{"IMEI:1", "23#"}
                                               << QStringList{"[RECV] Length: 9 Data: IMEI:123#"} << QString();
    QTest::newRow("bluetooth: text after # not kept") << Link::bluetooth << kModel << QList<QByteArray>{"OK#END"}
                                                      << QStringList{"[RECV] Length: 6 Data: OK#END"} << QString();
    QTest::newRow("bluetooth: no # yet") << Link::bluetooth << kModel << QList<QByteArray>{"ab", "cd"} << QStringList{}
                                         << QStringLiteral("abcd");
    QTest::newRow("every byte kept") << Link::serial << kModel << QList<QByteArray>{QByteArray("\xb0\x00z", 3)}
                                     << QStringList{QStringLiteral("[RECV] Length: 3 Data: ") + QChar(0xb0) + QChar(0) +
                                                    QLatin1Char('z')}
                                     << QString();
    QTest::newRow("connection type none as serial")
        << Link::none << kModel << QList<QByteArray>{"AB", "CD"}
        << QStringList{"[RECV] Length: 2 Data: AB", "[RECV] Length: 2 Data: CD"} << QString();
    QTest::newRow("QS600 tip") << Link::none << "qs600b" << QList<QByteArray>{} << QStringList{} << QString();
    QTest::newRow("no tip for QS60") << Link::none << "QS60" << QList<QByteArray>{} << QStringList{} << QString();
    // 70 KiB without "#" in 7 KiB notifications: one line at the cap, the rest pending.
    QList<QByteArray> big;
    for (int i = 0; i < 10; ++i) big << QByteArray(7 * 1024, char('a' + i));
    QTest::newRow("pending text capped") << Link::bluetooth << kModel << big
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
    DebugPageState state;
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
    DebugPageState state;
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

  // The page takes the link's data over: one listener of its own after every binding; leaving removes only it.
  void listeners() {
    QVERIFY(useLink(Link::serial));
    int others = 0;
    QObject owner;
    manager().addDataListener(DataCallback(&owner, "runner", [&](const QByteArray&) { ++others; }),
                              QStringLiteral("CommandExecution"));
    manager().addDataListener(DataCallback(&owner, "status", [&](const QByteArray&) { ++others; }),
                              QStringLiteral("设备状态信息下发"));
    {
      DebugPageState state;
      state.open();
      QCOMPARE(labels(), QStringList{"调试下发"});
      testsupport::await(store().setCurrentDeviceModel(kModel));  // notifies: binds again
      QCOMPARE(labels(), QStringList{"调试下发"});
      m_devices.notifyListenersCon();
      QCOMPARE(labels(), QStringList{"调试下发"});
      manager().notifyDataReceived("hi");
      QCOMPARE(others, 0);
      manager().addDataListener(DataCallback(&owner, "runner", [&](const QByteArray&) { ++others; }),
                                QStringLiteral("CommandExecution"));
      state.leave();
      QCOMPARE(labels(), QStringList{"CommandExecution"});
      QCOMPARE(m_flags.currentPageId(), PageId::devicePanel);
    }
    QCOMPARE(labels(), QStringList{"CommandExecution"});
  }

  // Online, the page id becomes debug only once the store's server sync has returned.
  void pageIdAfterSync() {
    offline(false);
    testsupport::await(store().setCurrentDeviceModel(kModel));
    m_server.rule(Json{{"path", "/client/shortcuts/list"}, {"delayMs", 600}, {"times", -1}});
    DebugPageState state;
    state.open();
    bool done = false;
    [](DebugPageState* s, bool* d) -> QCoro::Task<void> {
      co_await s->firstFrame();
      *d = true;
    }(&state, &done);
    QTest::qWait(300);
    QVERIFY(!done);
    QCOMPARE(m_flags.currentPageId(), PageId::devicePanel);
    QTRY_VERIFY_WITH_TIMEOUT(done, testsupport::kAwaitTimeoutMs);
    QCOMPARE(m_flags.currentPageId(), PageId::debug);
    QStringList paths;
    for (const Json& r : m_server.requests()) paths << QString::fromStdString(r.value("path", ""));
    QVERIFY(paths.contains("/client/shortcuts/list"));
  }

  // The quick-command list follows the store, in its order; the page points the store at the device's model.
  void quickCommandList() {
    testsupport::await(store().setCurrentDeviceModel(QStringLiteral("OTHER")));
    DebugPageState state;
    QSignalSpy changed(&state, &DebugPageState::quickCommandsChanged);
    state.open();
    QTRY_COMPARE_WITH_TIMEOUT(store().currentDeviceModelCode().value_or(QString()), kModel,
                              testsupport::kAwaitTimeoutMs);
    while (!store().currentQuickCommands()->isEmpty()) testsupport::await(store().removeQuickCommand(0));
    CommandConfig c;
    c.name = QStringLiteral("Where");
    c.command = QStringLiteral("WHERE#");
    QCOMPARE(testsupport::await(store().addQuickCommand(c)), QString());
    QCOMPARE(state.quickCommands().size(), 1);
    QCOMPARE(state.quickCommands().first().command, QStringLiteral("WHERE#"));
  }

  void logView_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("fillers");
    QTest::newRow("700, 5 lines") << 700 << 5 << 15;
    QTest::newRow("701, 5 lines") << 701 << 5 << 16;
    QTest::newRow("below 220") << 219 << 0 << 0;
    QTest::newRow("more lines than rows") << 700 << 30 << 0;
  }
  // Filler rows by max(0, ceil((H - 220) / 24) - lines); each append takes one; clear brings them back.
  void logView() {
    QFETCH(int, height);
    QFETCH(int, lines);
    QFETCH(int, fillers);
    DebugPageState state;
    state._updatePlaceholderCount(height);
    const int total = state.placeholderCount();
    for (int i = 0; i < lines; ++i) state._addLog(QString::number(i));
    QCOMPARE(state.placeholderCount(), std::max(0, total - lines));
    state._updatePlaceholderCount(height);
    QCOMPARE(state.placeholderCount(), fillers);
    state.clear();
    QCOMPARE(state.log().size(), 0);
    QCOMPARE(state.placeholderCount(), total);
  }

  // Saving with an injected clock: the exact text, the name, the folder of the day, the replaced file.
  void saving() {
    DebugPageState state;
    clock_source::setNowFunction([] { return at("14:30:15.123"); });
    state._addLog(QStringLiteral("[SEND] VERSION"), true);
    clock_source::setNowFunction([] { return at("14:30:16.001"); });
    state._addLog(QStringLiteral("[RECV] Length: 6 Data: SendOK"));
    state._saveCurrentLogs();
    QCOMPARE(m_toastLog->texts, QStringList{rootText("gui_logSavedSuccess")});
    const QString path = "DeviceLogs/2026-12-14/" + kImei + "_20261214143016.js";
    QCOMPARE(savedLogs(), QStringList{path});
    QCOMPARE(testsupport::readFile(path),
             QByteArray("[14:30:15.123]   [SEND] VERSION\n[14:30:16.001]   [RECV] Length: 6 Data: SendOK"));

    // A second save in the same second replaces the first.
    state._addLog(QStringLiteral("more"));
    state._saveCurrentLogs();
    QCOMPARE(savedLogs(), QStringList{path});
    QVERIFY(testsupport::readFile(path).endsWith("]   more"));

    // 23:59:59.999: the day's folder and stamp, from one reading of the clock.
    int readings = 0;
    clock_source::setNowFunction([&readings] {
      ++readings;
      return readings == 1 ? at("23:59:59.999") : at("00:00:00.000", "2026-12-15");
    });
    QVERIFY(LogHistoryService::saveLogToFile("x", ""));
    QVERIFY(savedLogs().contains("DeviceLogs/2026-12-14/20261214235959.js"));
  }

  void savingFailures() {
    DebugPageState state;
    state._saveCurrentLogs();
    QCOMPARE(m_toastLog->texts, QStringList{rootText("gui_noLogsToSave")});
    QVERIFY(!QDir(QStringLiteral("DeviceLogs")).exists() || savedLogs().isEmpty());

    m_toastLog->clear();
    state._addLog(QStringLiteral("line"));
    m_devices.setCurrentDevice(nullptr);
    testsupport::DiagCapture diag;
    testsupport::ConsoleCapture console;
    state._saveCurrentLogs();
    QCOMPARE(console.linesContaining("Failed to save log: "), QStringList{"Failed to save log: no current device"});
    QVERIFY(!diag.contains("Failed to save log"));
    QCOMPARE(m_toastLog->texts, QStringList{rootText("gui_logSavedFailed")});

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
    DebugPageState state;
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
    QCOMPARE(m_toastLog->texts, QStringList{rootText("gui_noLogFiles")});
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
    testsupport::await(store().setCurrentDeviceModel(kModel));
    if (!online) {
      while (!store().currentQuickCommands()->isEmpty()) testsupport::await(store().removeQuickCommand(0));
      CommandConfig where;
      where.name = QStringLiteral("Where");
      where.command = QStringLiteral("WHERE#");
      QCOMPARE(testsupport::await(store().addQuickCommand(where)), QString());
    } else {
      offline(true);
      while (!store().currentQuickCommands()->isEmpty()) testsupport::await(store().removeQuickCommand(0));
      offline(false);
      QCOMPARE(testsupport::await(store().syncWithServer()), QString());
    }
    DebugPageState state;
    state.open();
    m_toastLog->clear();
    QVERIFY(!testsupport::await(savedAsQuick(&state, "", "VERSION", std::nullopt)));
    QVERIFY(!testsupport::await(savedAsQuick(&state, "Version", "", std::nullopt)));
    QVERIFY(m_toastLog->texts.isEmpty());

    QVERIFY(testsupport::await(savedAsQuick(&state, "Where", "VERSION", QString())));
    QCOMPARE(m_toastLog->texts, QStringList{rootText("gui_quickCommandSaved")});
    if (online) {
      QString body;
      for (const Json& r : m_server.requests()) {
        if (r.value("path", "") == "/client/shortcuts/addOrUpdate") body = QString::fromStdString(r.value("body", ""));
      }
      QVERIFY2(body.contains("\"Where(1)\""), qPrintable(body));
    } else {
      const CommandConfig saved = store().currentQuickCommands()->last();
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
      QCOMPARE(m_toastLog->texts, QStringList{rootText("gui_deleteFailed")});
    }
  }
};

KORVANE_TEST_MAIN(TestDebugPageState)
#include "test_debug_page_state.moc"
