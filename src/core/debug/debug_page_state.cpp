/*
 * Drives the debug console between the device link, the log and the view. open() sets up
 * connections and the data listener, firstFrame() does the work that waits, and leave() takes it
 * all down, also from the destructor. Sends by hand, by timer and by cycle meet in send(), which
 * logs the line and then asks write() to take the link and pass the command on. Received bytes go
 * to the split pool, to the Bluetooth text waiting for "#", or straight to the log. Signals tell
 * the view which rows changed. Coroutines check a QPointer after a wait before they touch the
 * page.
 */
#include "core/debug/debug_page_state.h"

#include <algorithm>
#include <cmath>

#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/config/device_identity.h"
#include "core/debug/data_converter.h"
#include "core/debug/log_history_service.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_answer.h"
#include "core/runner/command_run.h"
#include "core/util/clock.h"

namespace {
const QString kSentLinePrefix = QStringLiteral("[SEND] ");

// The senders' path: true only when the device link took the command, so a refused send is neither counted nor
// taken for sent.
QCoro::Task<bool> sendAutomatic(QPointer<DebugPageState> state, QString command) {
  // A sender's run may reach this after the page is gone; that counts as not sent. The parameters
  // are taken by value because the coroutine outlives the call that made it.
  if (!state) co_return false;
  co_return co_await state->sendForSenders(std::move(command));
}

// Built from the same object and method each time, so bind() can recognise the page's listener by
// comparison and leave() can remove it.
DataCallback listenerOf(DebugPageState* state) {
  return DataCallback(state, &DebugPageState::_handleDebugReceivedData);
}

const QString kConversationName = QStringLiteral("debug console");
const QString kAnswerLabel = QStringLiteral("调试应答");
// How often a held console conversation looks whether the answer is over.
constexpr int kAnswerWatchMs = 20;

// Five bytes "hello" with the separator " Data: " give "[RECV] Length: 5 Data: hello". Callers may
// pass a text's size as the length, since bytesToAscii() makes one character of each byte.
QString received(qsizetype length, const QString& separator, const QString& text) {
  return QStringLiteral("[RECV] Length: ") + QString::number(length) + separator + text;
}

// The time of day a log line takes, in milliseconds since midnight.
int nowMsecs() { return clock_source::now().time().msecsSinceStartOfDay(); }
}  // namespace

DebugPageState::DebugPageState(const AppServices& services, QObject* parent) : QObject(parent), m_services(services) {
  m_splitTimer.setSingleShot(true);
  connect(&m_splitTimer, &QTimer::timeout, this, &DebugPageState::flushSplitPool);
  m_answerWatch.setInterval(kAnswerWatchMs);
  connect(&m_answerWatch, &QTimer::timeout, this, &DebugPageState::endConversationWhenAnswered);
}

DebugPageState::~DebugPageState() { leave(); }

CommunicationManager& DebugPageState::link() const { return *m_services.link; }

DeviceItemPtr DebugPageState::device() const {
  AppRoot* root = m_services.root;
  CurrentDeviceProvider* provider = root ? root->get<CurrentDeviceProvider>() : nullptr;
  return provider ? provider->currentDevice() : nullptr;
}

std::optional<QString> DebugPageState::confirmedImei() const {
  const DeviceItemPtr item = device();
  // After a link lost and back the record still holds the IMEI of the device before, until the one on the link says
  // who it is.
  if (!item || !device_identity::known(link())) return std::nullopt;
  return item->imei;
}

QString DebugPageState::deviceName() const {
  const DeviceItemPtr item = device();
  return item ? item->name : QStringLiteral("testMock");
}

CommonFlagProvider* DebugPageState::flags() const {
  AppRoot* root = m_services.root;
  return root ? root->get<CommonFlagProvider>() : nullptr;
}

// ---- life cycle ----

void DebugPageState::open() {
  // A second call would repeat the opening lines and double the connections.
  if (m_opened) return;
  m_opened = true;
  // Both senders are stopped before prepareSenders() connects them to the bar, so these stops do
  // not reach it through those connections.
  m_cycle.stop();
  m_timer.stop();
  m_split.setEnabled(false);
  m_bar.reset();
  prepareSenders();
  // Connections made here are kept in m_connections, which leave() uses to cut them.
  m_connections << connect(&m_split, &TimeStampSplitController::changed, this, [this] {
    diag(QStringLiteral("TimeStampSplitController changed: enabled=") +
         (m_split.enabled() ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", timeoutMs=") +
         QString::number(m_split.timeoutMs()));
  });

  const ConnectionType type = link().connectionType();
  _addLog(QStringLiteral("Current Connection Type: ") + connectionTypeText(type));
  if (type == ConnectionType::bluetooth) {
    // The line names iotV1 when the link reports no protocol.
    _addLog(QStringLiteral("Current Bluetooth Protocol Version: ") +
            bluetooth_protocol::text(link().protocol().value_or(BluetoothProtocol::iotV1)));
  }
  const DeviceItemPtr item = device();
  _addLog(QStringLiteral("Current Device IMEI: ") + confirmedImei().value_or(QStringLiteral("Unknown IMEI")));
  _addLog(QStringLiteral("Current Device Model: ") +
          (item && !item->modelCode.isNull() ? item->modelCode : QStringLiteral("Unknown Device Model")));
  if (item && item->isQs600Family()) {
    _addLog(
        QStringLiteral("Tips: If the QS600 does not respond to a command, try waking it up by sending GPSON "
                       "twice over serial."));
  }

  bind();
  // The page depends on the store and the current device: each change binds again.
  m_connections << connect(m_services.config, &ConfigManager::changed, this, &DebugPageState::bind);
  if (AppRoot* root = m_services.root) {
    if (CurrentDeviceProvider* provider = root->get<CurrentDeviceProvider>()) {
      m_connections << connect(provider, &CurrentDeviceProvider::changed, this, &DebugPageState::bind);
    }
  }
}

void DebugPageState::prepareSenders() {
  m_connections << connect(&m_timer, &TimerSendController::changed, &m_bar, &FunctionBarState::onTimerChanged);
  m_connections << connect(&m_cycle, &CycleTaskController::changed, &m_bar, &FunctionBarState::onCycleChanged);
  const QPointer<DebugPageState> self(this);
  // The senders hold a QPointer, not the page itself, as their runs can still be waiting when the
  // page is destroyed.
  m_timer.setOnSend([self](QString command) { return sendAutomatic(self, std::move(command)); });
  m_cycle.setOnSend([self](CycleCommandItem item) { return sendAutomatic(self, item.command); });
  // Timer and cycle sending exclude each other: each check looks at the other's running state and
  // refuses with a toast. Once the page is gone there is nothing to ask, so the answer is true.
  m_timer.setCanStart([self] {
    if (!self || !self->m_cycle.isRunning()) return true;
    ToastService::showError(self->m_services.ui,
                            rootText(self->root(), QStringLiteral("gui_cannotExecuteWithCyclesend")));
    return false;
  });
  m_cycle.setCanStart([self] {
    if (!self || !self->m_timer.isRunning()) return true;
    ToastService::showError(self->m_services.ui,
                            rootText(self->root(), QStringLiteral("gui_cannotExecuteWithTimersend")));
    return false;
  });
}

// Runs at every change of the store or the current device, so it has to be repeatable: the
// listener is added only when the link does not hold it yet, and the quick commands are built
// anew.
void DebugPageState::bind() {
  if (!isShown()) return;
  diag(QStringLiteral("Debug page: Preparing to set data listener"));
  // The page's own listener, once: every other owner's (a run, a status poll, a wake-up in progress) stays, so it
  // keeps hearing its answers.
  const QList<Datalistener> held = link().dataListeners();
  if (std::none_of(held.begin(), held.end(), [this](const Datalistener& l) { return l.callback == listenerOf(this); }))
    link().addDataListener(listenerOf(this), QString::fromUtf8(kListenerLabel));
  diag(QStringLiteral("Debug page: Data listener setup completed"));
  _initQuickCommands();
  // Without this flag each call would add one more connection, and a single store change would
  // rebuild the quick commands that many times.
  if (!m_subscribedToStore) {
    m_subscribedToStore = true;
    m_connections << connect(m_services.config, &ConfigManager::changed, this, &DebugPageState::_initQuickCommands);
  }
}

QCoro::Task<void> DebugPageState::firstFrame() {
  if (!isShown()) co_return;
  QPointer<DebugPageState> self(this);
  diag(QStringLiteral("Send log enable command"));
  const DeviceItemPtr item = device();
  if (item && !item->openLogCmd.isEmpty()) {
    // write() stores through this pointer without checking it, so it needs a real flag although
    // the value is not used here.
    bool busy = false;
    // Goes straight to write() and not through send(), so the command leaves no line in the log
    // and raises no toast when the link is busy.
    const bool sent = co_await write(item->openLogCmd, item, &busy);
    Q_UNUSED(sent);  // a refused send is not reported
    if (!self || !self->isShown()) co_return;
  }
  // Fetched before the wait and held in a QPointer, because the provider may be destroyed during
  // the synchronisation.
  QPointer<CommonFlagProvider> flagProvider = flags();
  const QString syncError = co_await m_services.config->syncWithServer();
  Q_UNUSED(syncError);  // the store reports its own failures
  // A page that is gone by now must not set the page id to debug over the devicePanel that leave()
  // has set.
  if (!self || !self->isShown()) co_return;
  if (flagProvider) flagProvider->setCurrentPageId(PageId::debug);
}

void DebugPageState::leave() {
  // The destructor calls this again after an explicit leave, and a page that was never opened has
  // nothing to take down.
  if (!m_opened || m_left) return;
  m_left = true;
  diag(QStringLiteral("Debug page: Preparing to remove data listener"));
  link().removeDataListener(listenerOf(this));
  diag(QStringLiteral("Debug page: Data listener removed successfully"));
  if (CommonFlagProvider* flagProvider = flags()) flagProvider->setCurrentPageId(PageId::devicePanel);
  // The connections are cut before the senders stop, so their last changed() no longer reaches the
  // bar through them.
  for (const QMetaObject::Connection& connection : std::as_const(m_connections)) disconnect(connection);
  m_connections.clear();
  m_timer.stop();
  m_cycle.dispose();
  m_splitTimer.stop();
  // Data still held is dropped here, not logged. Only a save made earlier has it, through
  // heldLines().
  m_splitPool.clear();
  m_pendingBluetooth.reset();
  m_answerWatch.stop();
  letGoOfTheLink();
}

// ---- log ----

QString DebugPageState::_getFormattedTime() const {
  return DebugLogItem::formatTime(clock_source::now().time().msecsSinceStartOfDay());
}

void DebugPageState::_addLog(const QString& text, bool isSend) { appendLog(nowMsecs(), text, isSend); }

// The one place where lines enter the log. The time is passed in, because received data carries
// the time of its first fragment, which can be well before the append.
void DebugPageState::appendLog(int msecsOfDay, const QString& text, bool isSend) {
  const qsizetype first = m_log.size();
  m_log.append(msecsOfDay, text, isSend);
  // Each new line takes the place of one placeholder row; linesAppended alone reports both.
  if (m_placeholderCount > 0) --m_placeholderCount;
  emit linesAppended(first, 1);
}

void DebugPageState::setAutoScroll(bool on) {
  if (on == m_autoScroll) return;
  m_autoScroll = on;
  emit autoScrollChanged();
}

void DebugPageState::_updatePlaceholderCount(int areaHeight, int linesHeight) {
  // Kept even when the count stays the same, because clear() computes from it again.
  m_lastAreaHeight = areaHeight;
  // Rounded up so that the rows cover the area: if kRowHeight were 20, an area of 105 with lines
  // of 50 leaves 55, which gives 3 rows. Lines taller than the area give a negative number, which
  // becomes 0.
  const double rows = std::ceil(static_cast<double>(areaHeight - linesHeight) / kRowHeight);
  const int count = std::max(0, static_cast<int>(rows));
  if (count == m_placeholderCount) return;
  m_placeholderCount = count;
  emit placeholderCountChanged();
}

void DebugPageState::clear() {
  m_log.clear();
  // Line numbers start again at 0 after this. A send still waiting compares the generation, so it
  // does not mark a new line that happens to have its old number.
  ++m_logGeneration;
  m_placeholderCount = 0;
  emit logCleared();
  if (m_lastAreaHeight >= 0) _updatePlaceholderCount(m_lastAreaHeight, 0);
}

void DebugPageState::setHovered(qsizetype index, bool hovered) {
  // Only sent lines can be hovered; an unchanged state emits nothing.
  if (index < 0 || index >= m_log.size() || !m_log.isSend(index) || m_log.isHovered(index) == hovered) return;
  m_log.setHovered(index, hovered);
  emit rowChanged(index);
}

// ---- sending ----

QCoro::Task<bool> DebugPageState::write(QString text, DeviceItemPtr item, bool* busy) {
  LinkLease& lease = link().conversation();
  // A conversation waiting for the link goes first: the console does not keep it with one send after another.
  if (m_conversation && lease.hasWaiters()) {
    // This empties m_conversation, so the present send is itself refused as busy below.
    letGoOfTheLink();
  } else if (!m_conversation) {
    m_conversation = lease.tryTake(kConversationName);
  }
  if (!m_conversation) {
    const QString holder = lease.holder();
    diag(QStringLiteral("Not sent, the device link is busy with ") +
         (holder.isEmpty() ? QStringLiteral("an exchange waiting for it") : holder));
    *busy = true;
    co_return false;
  }
  const QString sentForm = item->commandPrefix.value_or(QString()) + text + item->commandSuffix.value_or(QString());
  // Set up before the send is awaited, so it is already in place if the answer comes during that
  // wait. It gets the command in both forms: text "A" with prefix "<" and suffix ">" gives "A" and
  // "<A>".
  m_answer = std::make_shared<CommandAnswer>(link(), QStringList{text, sentForm}, kAnswerLabel);
  m_answer->written();
  // Kept only for comparison and never dereferenced. Another send may replace m_answer during the
  // wait, and a refusal of this one must not discard that newer answer.
  const CommandAnswer* mine = m_answer.get();
  QPointer<DebugPageState> self(this);
  const bool sent = co_await link().sendCommand(text, item->commandPrefix, item->commandSuffix);
  if (!self) co_return sent;
  // Nothing is due for a command that never left.
  if (!sent && m_answer.get() == mine) m_answer.reset();
  // Started after a refused send too: with no answer due, the next tick gives the lease back.
  m_answerWatch.start();
  co_return sent;
}

// The console's conversation ends; an answer still due keeps the link until it is over.
void DebugPageState::letGoOfTheLink() {
  std::vector<std::shared_ptr<CommandAnswer>> due;
  // Both members are emptied as their contents are handed over. The page can therefore be
  // destroyed while an answer is still due, and the next write() has to take the lease anew.
  if (m_answer) due.push_back(std::exchange(m_answer, nullptr));
  CommandAnswer::releaseWhenOver(std::move(due), std::exchange(m_conversation, nullptr));
}

void DebugPageState::endConversationWhenAnswered() {
  // With no answer object nothing is due, and the conversation ends at once.
  if (m_answer && !m_answer->isOver()) return;
  m_answerWatch.stop();
  letGoOfTheLink();
}

// The common path of all logged sends. The line is added first and marked as failed afterwards if
// the command did not go out; byHand decides only whether a busy link raises a toast.
QCoro::Task<bool> DebugPageState::send(QString text, QString diagnosticPrefix, bool byHand) {
  _addLog(kSentLinePrefix + text, true);
  const qsizetype line = m_log.size() - 1;
  // Index and generation together name the line across the wait, as the log may be cleared
  // meanwhile.
  const quint64 logGeneration = m_logGeneration;
  diag(diagnosticPrefix + text);
  QPointer<DebugPageState> self(this);
  const DeviceItemPtr item = device();
  // The line is logged before the send, so the log keeps the order of the triggers; the link's answer marks it.
  bool sent = false;
  bool busy = false;
  // Without a device nothing is written: the line is marked as failed, and busy stays false, so no
  // toast appears.
  if (item) sent = co_await write(text, item, &busy);
  // A console's command may set anything on the device: the configuration pages read it again, never their caches.
  if (sent && self) {
    if (CommonFlagProvider* flagProvider = flags())
      flagProvider->forgetPageValues(QStringLiteral("the console wrote to the device"));
  }
  if (busy && byHand && self)
    ToastService::showError(m_services.ui, rootText(root(), QStringLiteral("gui_linkBusyNotSent")));
  if (!sent && self) self->markSendFailed(line, logGeneration, text);
  co_return sent;
}

void DebugPageState::markSendFailed(qsizetype line, quint64 logGeneration, const QString& text) {
  diag(QStringLiteral("Send failed, the device link did not take: ") + text);
  // A log emptied meanwhile no longer holds the line.
  if (logGeneration != m_logGeneration || line >= m_log.size()) return;
  m_log.setSendFailed(line);
  emit rowChanged(line);
}

// True means that the send was started, not that the link took it; a refusal shows up later on the
// log line.
bool DebugPageState::_sendCommand(const QString& input) {
  if (input.isEmpty()) return false;
  detachTask(this, "DebugPageState::send", send(input, QStringLiteral("Send command: "), true));
  return true;
}

void DebugPageState::_executeQuickCommand(const QString& command) {
  detachTask(this, "DebugPageState::send", send(command, QStringLiteral("Send command: "), true));
}

void DebugPageState::_sendCommandL(const QString& command) {
  detachTask(this, "DebugPageState::send", sendForSenders(command));
}

// Serves timer and cycle alike, so the diagnostic text names the timer for both. The task of
// send() is returned as it is, and the command is moved into it.
QCoro::Task<bool> DebugPageState::sendForSenders(QString command) {
  return send(std::move(command), QStringLiteral("Timer sending command: "), false);
}

// ---- receiving ----

void DebugPageState::logReceived(const QString& text, int firstByteMsecs) { appendLog(firstByteMsecs, text, false); }

// Shows what is received but not yet logged, in the form its line would take now. Nothing is
// removed from the pool or the pending text, so the data still reaches the log later.
QList<DebugLogItem> DebugPageState::heldLines() const {
  QList<DebugLogItem> lines;
  const auto held = [&lines](int since, const QString& text) {
    lines.append(DebugLogItem{DebugLogItem::formatTime(since), text});
  };
  if (!m_splitPool.isEmpty()) {
    held(m_splitPoolSince, received(m_splitPool.size(), QStringLiteral(" ASCII: "),
                                    debugconsole::DataConverter::bytesToAscii(m_splitPool)));
  }
  if (m_pendingBluetooth) {
    held(m_pendingBluetoothSince, received(m_pendingBluetooth->size(), QStringLiteral(" Data: "), *m_pendingBluetooth));
  }
  return lines;
}

void DebugPageState::_handleDebugReceivedData(const QByteArray& bytes) {
  const QString text = debugconsole::DataConverter::bytesToAscii(bytes);
  diag(QStringLiteral("===========================Debug页面: 数据监听器被触发==========================="));
  diag(QStringLiteral("Received data fragment Hex: ") + debugconsole::DataConverter::bytesToHex(bytes));
  diag(QStringLiteral("Received data fragment ASCII: ") + text);
  // Has to come before the new bytes are stored, or they would join text held from the stream
  // before.
  startAfreshOnAnotherStream();

  // Splitting by time takes precedence on every connection type; the "#" rule below is then not
  // applied.
  if (m_split.enabled()) {
    poolForSplit(bytes);
    return;
  }

  if (link().connectionType() == ConnectionType::bluetooth) {
    // A "#" anywhere completes the packet, and what follows it in the same fragment goes along:
    // pending "AB" and a new "C#D" make one line "ABC#D" of length 5.
    if (text.contains(QLatin1Char('#'))) {
      const QString complete = m_pendingBluetooth ? *m_pendingBluetooth + text : text;
      // The line carries the time of its first fragment, not of the one that completed it.
      const int since = m_pendingBluetooth ? m_pendingBluetoothSince : nowMsecs();
      m_pendingBluetooth.reset();
      diag(QStringLiteral("Processing complete data packet: ") + complete);
      logReceived(received(complete.size(), QStringLiteral(" Data: "), complete), since);
      // The packet is already logged; these branches differ only in the diagnostic text.
      if (complete.contains(QLatin1String("IMEI:")) && complete.contains(QLatin1String("VERSION:"))) {
        diag(QStringLiteral("存储CHECK数据: ") + complete);
      } else if (complete.contains(QLatin1String("Battery:")) || complete.contains(QLatin1String("GPS:"))) {
        diag(QStringLiteral("存储STATUS数据: ") + complete);
      } else {
        diag(QStringLiteral("存储其他响应数据: ") + complete);
      }
      return;
    }
    // Read before emplace() below, while an empty optional still tells that this fragment is the
    // first.
    if (!m_pendingBluetooth) m_pendingBluetoothSince = nowMsecs();
    QString& pending = m_pendingBluetooth ? *m_pendingBluetooth : m_pendingBluetooth.emplace();
    pending += text;
    // A device that never sends "#" would grow this without end and show nothing: past the runner's cap the
    // pending text is shown as a line of its own and starts again.
    while (pending.size() > CommandRun::kMaxPartialChars) {
      const QString head = pending.left(CommandRun::kMaxPartialChars);
      pending.remove(0, CommandRun::kMaxPartialChars);
      diag(QStringLiteral("Received text without \"#\" reached %1 characters: shown as a line of its own")
               .arg(CommandRun::kMaxPartialChars));
      logReceived(received(head.size(), QStringLiteral(" Data: "), head), m_pendingBluetoothSince);
      // The rest counts as a new group from now on; the line just logged kept the old time.
      m_pendingBluetoothSince = nowMsecs();
    }
    diag(QStringLiteral("Accumulated data fragments: ") + pending);
    return;
  }

  // On other connections each fragment becomes a line of its own at once.
  logReceived(received(bytes.size(), QStringLiteral(" Data: "), text), nowMsecs());
}

void DebugPageState::poolForSplit(const QByteArray& bytes) {
  // A group is held up to the cap of the Bluetooth pending text: a device that never pauses for the timeout would
  // otherwise fill the memory and then freeze the window with one line of all it sent. At the cap, what is held is
  // shown as a line of its own and the group goes on with the rest.
  for (qsizetype from = 0; from < bytes.size();) {
    // Takes no more than still fits. If the cap were 10 with 8 bytes held, 5 new bytes would add
    // 2, show a line of 10 and begin the next group with the other 3.
    const qsizetype take = std::min(kMaxSplitBytes - m_splitPool.size(), bytes.size() - from);
    if (m_splitPool.isEmpty()) m_splitPoolSince = nowMsecs();
    m_splitPool.append(bytes.constData() + from, take);
    from += take;
    if (m_splitPool.size() < kMaxSplitBytes) break;
    diag(QStringLiteral("Time-stamp split: %1 bytes received before the timeout, shown as a line of their own")
             .arg(kMaxSplitBytes));
    flushSplitPool();
  }
  // A running timer is not restarted, so the timeout counts from the fragment that started it:
  // with 100 ms, fragments at 0, 60 and 90 ms give one line at 100 ms.
  if (!m_splitTimer.isActive()) m_splitTimer.start(m_split.timeoutMs());
}

// What was gathered before a port was lost or another device connected is shown as it came, on lines of its own:
// the next device's bytes never finish the previous one's text.
void DebugPageState::startAfreshOnAnotherStream() {
  const quint64 stream = link().receivedStreamBreaks();
  if (stream == m_stream) return;
  m_stream = stream;
  // Stopped so that the new stream's first group gets its full timeout instead of the rest of the
  // old one.
  m_splitTimer.stop();
  flushSplitPool();
  if (const std::optional<QString> pending = std::exchange(m_pendingBluetooth, std::nullopt); pending) {
    logReceived(received(pending->size(), QStringLiteral(" Data: "), *pending), m_pendingBluetoothSince);
  }
}

void DebugPageState::flushSplitPool() {
  // The pool is emptied before the line is logged, so a listener of linesAppended that asks for
  // heldLines() does not find the same bytes twice.
  const QByteArray pool = std::exchange(m_splitPool, QByteArray());
  // The timer can fire on an empty pool, after a group that was shown at the cap; no line of
  // length 0 is logged then.
  if (pool.isEmpty()) return;
  logReceived(received(pool.size(), QStringLiteral(" ASCII: "), debugconsole::DataConverter::bytesToAscii(pool)),
              m_splitPoolSince);
}

// ---- quick commands ----

void DebugPageState::_initQuickCommands() {
  const DeviceItemPtr item = device();
  // Without a device the list shown so far stays.
  if (!item) return;
  ConfigManager& store = *m_services.config;
  if (store.currentDeviceModelCode() != std::optional<QString>(item->modelCode)) {
    // Not awaited: the list below is read from the store as it stands now, and a later changed()
    // of the store brings this method back.
    detachTask(this, "ConfigManager::setCurrentDeviceModel", store.setCurrentDeviceModel(item->modelCode));
  }
  if (!isShown()) return;
  m_quickCommands.clear();
  for (const CommandConfig& command : *store.currentQuickCommands()) {
    m_quickCommands.append({command.name, command.command});
  }
  emit quickCommandsChanged();
}

// Changes m_quickCommands only; the next _initQuickCommands() brings back the order of the store's
// list.
void DebugPageState::reorderQuickCommands(qsizetype oldIndex, qsizetype newIndex) {
  const qsizetype count = m_quickCommands.size();
  if (oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex > count) return;
  // newIndex is a gap counted before the removal: dragging 1 to gap 3 ends at index 2, and gap
  // count means the end.
  if (oldIndex < newIndex) --newIndex;
  if (oldIndex == newIndex) return;
  m_quickCommands.move(oldIndex, newIndex);
  emit quickCommandsChanged();
}

// ---- saving ----

QString DebugPageState::logText() const {
  QString text;
  for (qsizetype i = 0; i < m_log.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += m_log.item(i).savedLine();
  }
  // Held data comes last, as lines of its own, so a save made in the middle of a group does not
  // lose it.
  for (const DebugLogItem& line : heldLines()) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += line.savedLine();
  }
  return text;
}

void DebugPageState::_saveCurrentLogs() {
  // Held data alone is enough for a save, even when the log has no lines.
  if (m_log.isEmpty() && heldLines().isEmpty()) {
    ToastService::showInfo(m_services.ui, rootText(m_services.root, QStringLiteral("gui_noLogsToSave")));
    return;
  }
  const DeviceItemPtr item = device();
  if (!item) {
    consoleLine(QStringLiteral("Failed to save log: no current device"));
    ToastService::showError(m_services.ui, rootText(m_services.root, QStringLiteral("gui_logSavedFailed")));
    return;
  }
  // Uses the confirmed IMEI, so a log is not filed under the device that was on the link before;
  // an unconfirmed one is passed as an empty string.
  const std::optional<LogHistoryFile> file =
      LogHistoryService::saveLogToFile(logText(), confirmedImei().value_or(QString()));
  if (!file) {
    ToastService::showError(m_services.ui, rootText(m_services.root, QStringLiteral("gui_logSavedFailed")));
    return;
  }
  ToastService::showSuccess(m_services.ui, rootText(m_services.root, QStringLiteral("gui_logSavedSuccess")));
}

// Shows the error toast itself, so the caller needs only the result.
bool DebugPageState::canOpenHistory() const {
  const DeviceItemPtr item = device();
  const QString imei = item ? item->imei.value_or(QString()) : QString();
  if (LogHistoryService::getLogFilesByImei(imei).isEmpty()) {
    ToastService::showError(m_services.ui, rootText(m_services.root, QStringLiteral("gui_noLogFiles")));
    return false;
  }
  return true;
}

QCoro::Task<bool> DebugPageState::saveAsQuickCommand(QString name, QString content,
                                                     std::optional<QString> description) {
  if (name.isEmpty() || content.isEmpty()) co_return false;
  QPointer<DebugPageState> self(this);
  ConfigManager& store = *m_services.config;
  // Root and ui are copied before the wait: the toasts are due even if the page is gone by then.
  AppRoot* root = m_services.root;
  CoreUi* ui = m_services.ui;
  CommandConfig command;
  command.name = store.generateUniqueCommandName4Quick(name);
  command.command = content;
  command.description = description;
  command.isConfigCommand = false;
  command.isNeedResponse = true;
  const QString error = co_await store.addQuickCommand(std::move(command));
  // An empty text means success; otherwise it is the key of the message to show.
  if (!error.isEmpty()) {
    ToastService::showError(ui, rootText(root, error));
    co_return false;
  }
  // Only a page still shown rebuilds its list; the command is stored either way.
  if (self && self->isShown()) self->_initQuickCommands();
  ToastService::showSuccess(ui, rootText(root, QStringLiteral("gui_quickCommandSaved")));
  co_return true;
}

void DebugPageState::resetForLogout() {
  diag(QStringLiteral("Clear all general flags and cache"));
  if (CommonFlagProvider* flagProvider = flags()) flagProvider->resetConfigFlags();
}
