/*
 * Brings a lost device link back, or leads the user out of the panel when that fails. A loss goes
 * either to the counted retry cycle, which ends in success or in the failed dialog, or, while a
 * device return has an owner, to timers that reopen the owner's port. The restart flow stands
 * apart and passes the outcome of its single reopen through m_reopen. Because the coroutines
 * suspend, they take a cycle or session number at the start and compare it after a wait: a changed
 * number means the work is stale and must not touch the shared state.
 */
#include "core/link/reconnection_flow.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <chrono>

#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/link/link_guard.h"
#include "core/link/link_kind_texts.h"
#include "core/link/link_recovery.h"
#include "core/link/link_transport.h"
#include "core/link/serial_port_provider.h"
#include "core/link/timed_wait.h"
#include "core/util/clock.h"

using link_guard::guarded;

namespace {
// The test for more than 2 in handleDisconnection is the same limit written as a number, so the
// two have to change together.
constexpr int kAttemptsPerCycle = 3;
// The reason the providers give for the program's own close of a port: no loss.
const QString kClosedByProgram = QStringLiteral("用户主动断开");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A tick may end its own timer: it goes once the tick has returned.
void dropTimer(QTimer*& timer) {
  if (!timer) return;
  timer->stop();
  timer->deleteLater();
  // The caller's pointer goes null at once although the object dies later: isPollingForDevice and
  // isMonitoringForDevice read null as not running, and a second drop does nothing.
  timer = nullptr;
}

// A step after the current frame, so a report that arrives while a page is being built never opens a dialog
// in the middle of it.
QCoro::Task<void> nextFrame() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }
}  // namespace

// The link is held by reference and no QObject parent is passed, so the link must outlive this
// object and its creator stays responsible for destroying it.
ReconnectionFlow::ReconnectionFlow(CommunicationManager& link) : m_link(link) {}

// True during the interval before an attempt, not during the attempt itself: retryWait clears the
// pointer before retryCycle goes on to reconnect.
bool ReconnectionFlow::isRetryPending() const { return m_retryWait && m_retryWait->isRunning(); }

void ReconnectionFlow::handleDisconnection(const QString& deviceId) {
  diag(QStringLiteral("CommunicationManager: handling disconnection: deviceId=%1, isInDevicePanel=%2, retryCount=%3, "
                      "isShowingReconnectDialog=%4, isShowingFailedDialog=%5, isUserDisconnected=%6, "
                      "dataListeners=%7, isDeviceReturn=%8")
           .arg(deviceId, boolText(m_link.isInDevicePanel()))
           .arg(m_retryCount)
           .arg(boolText(m_link.isShowingReconnectDialog()), boolText(m_link.isShowingFailedDialog()),
                boolText(m_link.isUserDisconnected()))
           .arg(m_link.dataListeners().size())
           .arg(boolText(isDeviceReturn())));
  if (isDeviceReturn()) {
    diag(QStringLiteral("CommunicationManager: the port's owner waits for its device, skipping internal processing"));
    return;
  }
  if (m_link.isShowingReconnectDialog() || m_link.isShowingFailedDialog()) {
    diag(QStringLiteral("Dialog already showing, ignoring this disconnect handling"));
    return;
  }
  if (m_link.isUserDisconnected()) {
    diag(QStringLiteral("User manually disconnected, no reconnection attempted"));
    return;
  }
  // retryCycle gives up without a current device id, so the id has to be settled before a cycle
  // starts.
  m_link.setCurrentDeviceIdIfNone(deviceId);
  // The count includes the attempt now waiting or running. A loss that arrives at 1 or 2 and
  // passes the checks above starts a new cycle that counts on from there; at 3 it goes straight to
  // the failed dialog.
  if (m_retryCount > 2) {
    diag(QStringLiteral("Maximum retry attempts reached, showing connection failure dialog"));
    m_link.showFailed();
    showConnectionFailedDialog(true);
    return;
  }
  m_link.beginRetry();
  showRetryDialog();
  startRetryCycle();
}

// Tries the navigator, then the Bluetooth provider, then the serial one, and takes the first
// context that is not null even if it is not mounted. There is no fallback from an unmounted one,
// so callers test contextMounted themselves.
QObject* ReconnectionFlow::dialogContext(bool logChoice) const {
  if (QObject* context = m_link.navigator()) {
    if (logChoice) diag(QStringLiteral("Using global navigator key context to show connection failure dialog"));
    return context;
  }
  if (m_link.bluetoothProvider()) {
    if (QObject* context = m_link.bluetoothProvider()->context()) {
      if (logChoice) diag(QStringLiteral("Using Bluetooth Provider context to show connection failure dialog"));
      return context;
    }
  }
  if (m_link.serialPortProvider()) {
    if (QObject* context = m_link.serialPortProvider()->context()) {
      if (logChoice) diag(QStringLiteral("Using serial port provider 's context to show connection failure dialog"));
      return context;
    }
  }
  return nullptr;
}

QObject* ReconnectionFlow::shownContext(QObject* own) const {
  if (QObject* navigator = m_link.navigator()) return navigator;
  return own;
}

// True also implies that the recovery object exists, which is why callers use m_link.recovery()
// without a further test after it. A null context gives false.
bool ReconnectionFlow::contextMounted(QObject* context) const {
  return context && m_link.recovery() && m_link.recovery()->isMounted(context);
}

void ReconnectionFlow::showRetryDialog() {
  QPointer<QObject> context = dialogContext(false);
  if (!context || !m_link.recovery()) {
    diag(QStringLiteral("Cannot show retry dialog: No context available"));
    return;
  }
  if (!contextMounted(context)) {
    diag(QStringLiteral("Cannot show retry dialog: context unavailable"));
    return;
  }
  // Runs on a later pass of the event loop, and not at all if this object is destroyed first. The
  // page may go or the link may come back in between, so both are checked again.
  QTimer::singleShot(0, this, [this, context] {
    if (!contextMounted(context) || m_link.isConnected()) {
      diag(QStringLiteral("Reconnection successful or dialog canceled, will not show retry dialog"));
      return;
    }
    guarded(QStringLiteral("Exception showing retry dialog: "),
            [&] { m_link.recovery()->showReconnectDialog(context); });
  });
}

// Raising the number makes an older cycle stale and names the new one in a single step. The
// attempt count is left as it is; a caller that wants a full set of attempts resets it first.
void ReconnectionFlow::startRetryCycle() {
  // Bound to the link, not to the report or the button that started it.
  detachTask(this, "ReconnectionFlow::retryCycle", retryCycle(++m_retryCycle));
}

// One cycle of a loss: up to three attempts, each 5 s after the loss or the previous attempt, under the
// reconnect dialog. The link back ends it; the third failure hands over to the failed dialog, whose retry starts
// the next cycle. A cancel (the link back by other means, the user's disconnect) ends it where it stands.
QCoro::Task<void> ReconnectionFlow::retryCycle(quint64 cycle) {
  for (;;) {
    ++m_retryCount;
    diag(QStringLiteral("Starting retry attempt #") + QString::number(m_retryCount));
    const bool waited = co_await retryWait();
    // Both tests are needed: cancelRetry ends the wait with false, but startRetryCycle leaves a
    // running wait alone, so a cycle replaced that way is recognised by its number only.
    if (!waited || cycle != m_retryCycle) co_return;
    diag(QStringLiteral("Retry timer triggered, preparing to reconnect"));
    // The shared pointer keeps the transport alive while reconnect is suspended, and comparing it
    // afterwards shows whether the link has moved to another transport.
    const std::shared_ptr<LinkTransport> transport = m_link.transport();
    if (!transport || !transport->hasProvider() || !m_link.currentDeviceId() ||
        m_link.connectionType() == ConnectionType::none) {
      diag(QStringLiteral("Cannot retry connection: Provider null or device ID null"));
      diag(QStringLiteral("蓝牙提供者: ") +
           (m_link.bluetoothProvider() ? QStringLiteral("存在") : QStringLiteral("为空")));
      diag(QStringLiteral("串口提供者: ") +
           (m_link.serialPortProvider() ? QStringLiteral("存在") : QStringLiteral("为空")));
      diag(QStringLiteral("设备ID: ") + m_link.currentDeviceId().value_or(QStringLiteral("null")));
      diag(QStringLiteral("连接类型: ") + connectionTypeText(m_link.connectionType()));
      m_link.showFailed();
      // The dialog is only queued here when a context is mounted, so the panel is left before the
      // dialog opens.
      showConnectionFailedDialog(false);
      exitDevicePanel();
      co_return;
    }
    const ConnectionType kind = transport->kind();
    const bool back = co_await transport->reconnect();
    // The user may have left the panel while the attempt ran: its result no longer concerns this link.
    if (cycle != m_retryCycle || m_link.isUserDisconnected() || m_link.transport() != transport) co_return;
    const LinkKindTexts& t = LinkKindTexts::of(kind);
    if (back) {
      // Puts the count back to 0, so the next loss has all three attempts again.
      cancelRetry();
      diag(t.reconnected);
      m_link.reconnected();
      if (contextMounted(transport->hasProvider() ? shownContext(transport->context()) : nullptr)) {
        guarded(QStringLiteral("Exception hiding retry dialog: "),
                [this] { m_link.recovery()->hideReconnectDialog(); });
      }
      co_return;
    }
    // Failures at counts 1 and 2 go round the loop again; the one at 3 ends here. cancelRetry then
    // resets the count before the failed dialog is asked for.
    if (m_retryCount >= kAttemptsPerCycle) {
      diag(t.maxRetries);
      m_link.retriesExhausted(kind);
      cancelRetry();
      showConnectionFailedDialog(false);
      co_return;
    }
    diag(t.nextRetry);
  }
}

// True when the 5 s have passed, false when the cycle was cancelled meanwhile.
QCoro::Task<bool> ReconnectionFlow::retryWait() {
  TimedWait wait(clock_source::scaledMs(CommunicationManager::kRetryIntervalMs), true);
  m_retryWait = &wait;
  const bool elapsed = co_await wait.wait();
  // A newer cycle may have stored its own wait here meanwhile. Clearing it regardless would leave
  // cancelRetry unable to end that newer wait.
  if (m_retryWait == &wait) m_retryWait = nullptr;
  co_return elapsed;
}

void ReconnectionFlow::cancelRetry() {
  // The number changes before the wait is finished, so a cycle resumed by finish already finds
  // itself stale. A cycle suspended in reconnect has no wait to finish and is stopped by the
  // number alone.
  ++m_retryCycle;
  m_retryCount = 0;
  if (m_retryWait) m_retryWait->finish(false);
}

// Whenever the dialog cannot open, forceNavigateBack takes its place: no context or recovery, an
// unmounted context, one that went before the queued step ran, or an exception. showRetryDialog
// only logs in such cases, since its cycle goes on without a dialog.
void ReconnectionFlow::showConnectionFailedDialog(bool hideRetry) {
  QPointer<QObject> context = dialogContext(true);
  if (!context || !m_link.recovery()) {
    diag(QStringLiteral("Cannot show connection failure dialog: No context available"));
    forceNavigateBack();
    return;
  }
  if (!contextMounted(context)) {
    diag(QStringLiteral("Cannot show connection failure dialog: Context unavailable"));
    forceNavigateBack();
    return;
  }
  QTimer::singleShot(0, this, [this, context, hideRetry] {
    if (!contextMounted(context)) {
      diag(QStringLiteral("Context no longer mounted, forcing navigation back directly"));
      forceNavigateBack();
      return;
    }
    try {
      // The callbacks hold the context as a QPointer, so a button pressed after the page has gone
      // passes null, which both handlers accept.
      m_link.recovery()->showConnectionFailedDialog(
          context, hideRetry, [this, context] { retryFromFailedDialog(context); },
          [this, context] { returnFromFailedDialog(context); });
    } catch (...) {
      diag(QStringLiteral("Exception showing connection failure dialog: ") + link_guard::currentErrorText());
      forceNavigateBack();
    }
  });
}

void ReconnectionFlow::retryFromFailedDialog(QObject* context) {
  guarded(QStringLiteral("Exception hiding connection failure dialog: "),
          [this] { m_link.recovery()->hideConnectionFailedDialog(); });
  // handleDisconnection can open the failed dialog with the count still at 3. Without this reset
  // the next attempt would be number 4 and the cycle would end after a single failure.
  m_retryCount = 0;
  diag(QStringLiteral("User clicked retry button, restarting reconnection process"));
  m_link.beginRetry();
  if (contextMounted(context)) {
    guarded(QStringLiteral("Exception showing retry dialog: "),
            [&] { m_link.recovery()->showReconnectDialog(context); });
  }
  startRetryCycle();
}

void ReconnectionFlow::returnFromFailedDialog(QObject* context) {
  // The steps below may take the page down. The guard is then null and the navigation is skipped
  // instead of using a dead pointer.
  QPointer<QObject> guard = context;
  // Comes before the disconnect, so that a waiting attempt cannot open the link again while it is
  // being closed.
  cancelRetry();
  emit m_link.devicePanelLeft();
  // Started but not awaited: endByUser, the hiding of the dialogs and the navigation follow while
  // the disconnect may still be running.
  detachTask(&m_link, "CommunicationManager::disconnect", m_link.disconnect());
  m_link.endByUser("returned to the connection page");
  guarded(QStringLiteral("Exception hiding connection failure dialog: "), [this] {
    m_link.recovery()->hideConnectionFailedDialog();
    m_link.recovery()->hideReconnectDialog();
  });
  guarded(QStringLiteral("Error during navigation: "), [&] {
    if (guard) m_link.recovery()->returnToConnectionPage(guard);
  });
}

void ReconnectionFlow::showConnectErrorDialog() {
  m_link.showFailed();
  // Stops a running cycle first, so that its later failure does not ask for a second failed
  // dialog.
  cancelRetry();
  showConnectionFailedDialog(true);
}

// With a navigator and a recovery object, the navigation is queued and the panel state is left
// after it in the same step. Otherwise a provider's mounted context is looked for, and the panel
// state is left at once whether or not one is found.
void ReconnectionFlow::forceNavigateBack() {
  diag(QStringLiteral("Force navigating back to connection page"));
  if (m_link.navigator() && m_link.recovery()) {
    diag(QStringLiteral("Navigating using global navigation key"));
    QTimer::singleShot(0, this, [this] {
      if (!m_link.recovery()) return;
      diag(QStringLiteral("Attempting to navigate to connection page"));
      try {
        // Only a link with neither a type nor a device id goes back or to the connection page. If
        // either is still set, as with an id but no type, the home page opens instead.
        if (m_link.connectionType() == ConnectionType::none && !m_link.currentDeviceId()) {
          if (m_link.recovery()->canGoBack()) {
            m_link.recovery()->goBack();
          } else {
            m_link.recovery()->openAlone(QStringLiteral("/connection"));
          }
        } else {
          m_link.recovery()->openAlone(QStringLiteral("/home"));
        }
      } catch (...) {
        diag(QStringLiteral("Error during navigation: ") + link_guard::currentErrorText());
        guarded(QStringLiteral("Simple navigation also failed: "),
                [this] { m_link.recovery()->openAlone(QStringLiteral("/")); });
      }
      // Also after a failed navigation: the link state must never stay in the panel of a dead link.
      exitDevicePanel();
    });
    return;
  }
  // Reached when the navigator or the recovery object is missing. Without a recovery object
  // contextMounted is false for both providers, so no navigation is queued.
  QPointer<QObject> context;
  if (m_link.bluetoothProvider() && contextMounted(shownContext(m_link.bluetoothProvider()->context()))) {
    context = shownContext(m_link.bluetoothProvider()->context());
  } else if (m_link.serialPortProvider() && contextMounted(shownContext(m_link.serialPortProvider()->context()))) {
    context = shownContext(m_link.serialPortProvider()->context());
  }
  if (!context) {
    diag(QStringLiteral("Cannot force navigate: no context available"));
  } else {
    QTimer::singleShot(0, this, [this, context] {
      if (!context || !m_link.recovery()) return;
      guarded(QStringLiteral("Error during navigation: "),
              [&] { m_link.recovery()->openAloneOn(context, QStringLiteral("/connection")); });
    });
  }
  exitDevicePanel();
}

// The link changes state before the signal goes out. One failure can lead here twice, through
// forceNavigateBack and again from retryCycle, so receivers of devicePanelLeft must accept
// repeats.
void ReconnectionFlow::exitDevicePanel() {
  diag(QStringLiteral("Force exiting device panel"));
  m_link.leaveDevicePanel();
  emit m_link.devicePanelLeft();
}

// The countdown of a restarting device, then its reopen; reports are ignored meanwhile. A link that does not
// come back hands over to the retry cycle. The reopen may outlast the dialog: its real result is awaited.
QCoro::Task<void> ReconnectionFlow::showRestartDialog(QObject* context, std::function<QCoro::Task<bool>()> goAhead) {
  diag(QStringLiteral("Preparing to show restart dialog, countdown: 30 seconds"));
  if (m_link.isRestarting()) {
    diag(QStringLiteral("Dialog already showing, ignoring restart dialog request"));
    co_return;
  }
  // Kept so that restartNotShown can put the link back as it stood when goAhead refuses or the
  // page has gone before the dialog opens.
  const LinkState before = m_link.state();
  m_link.beginRestart();
  m_reopen = Reopen::pending;
  CommonFlagProvider* flags = m_link.root() ? m_link.root()->get<CommonFlagProvider>() : nullptr;
  QPointer<CommonFlagProvider> flagsRef = flags;
  // The refused, unmounted and finished paths below each set this to true, not to the value it had
  // before. The QPointer covers a provider destroyed during the waits.
  if (flags) flags->setIsNeedRefreshInfo(false);
  QPointer<QObject> contextRef = context;
  // GCC 12 miscompiles a co_await inside a condition; it gets a statement of its own.
  bool goesAhead = true;
  if (goAhead) goesAhead = co_await goAhead();
  if (!goesAhead) {
    diag(QStringLiteral("Restart not started"));
    m_link.restartNotShown(before);
    if (flagsRef) flagsRef->setIsNeedRefreshInfo(true);
    co_return;
  }

  co_await nextFrame();
  if (!contextMounted(contextRef)) {
    diag(QStringLiteral("Context unavailable, cannot show restart dialog"));
    m_link.restartNotShown(before);
    if (flagsRef) flagsRef->setIsNeedRefreshInfo(true);
    co_return;
  }
  try {
    co_await m_link.recovery()->showRestartDialog(contextRef, [this] { return reopenAfterCountdown(); });
    diag(QStringLiteral("Restart dialog closed"));
  } catch (...) {
    diag(QStringLiteral("Exception showing restart dialog: ") + link_guard::currentErrorText());
  }
  if (m_reopen == Reopen::running) {
    diag(QStringLiteral("Restart dialog closed before the reconnection finished, waiting for its result"));
    co_await qCoro(this, &ReconnectionFlow::restartReopenEnded);
  }
  // A port lost after the reopen (or before a countdown that never ended) and not back is no link.
  const bool result = m_reopen != Reopen::down && m_link.state() == LinkState::restarting;
  // The result is false for a reopen that ended down. Up and pending both give true as long as the
  // link is still in the restarting state, so a dialog closed before its countdown ended keeps the
  // link unless a loss changed the state meanwhile.
  m_link.endRestart(result);
  diag(QStringLiteral("Connection monitoring resumed"));
  if (flagsRef) flagsRef->setIsNeedRefreshInfo(true);
  m_link.notifyConnectionChange(result);
  if (!result && m_link.currentDeviceId()) handleDisconnection(*m_link.currentDeviceId());
}

// Once per restart flow: a countdown that reported its end twice must not reopen (and resume the flow) twice.
void ReconnectionFlow::startReopenAfterRestart() {
  if (m_reopen != Reopen::pending) return;
  diag(QStringLiteral("Restart countdown completed"));
  // Set before the task starts: an attempt that ends without suspending, as with no device id, may
  // report its result from within detachTask, and a later assignment would overwrite it.
  m_reopen = Reopen::running;
  detachTask(this, "ReconnectionFlow::attemptReconnectionAfterRestart", attemptReconnectionAfterRestart(),
             [this](bool reconnected) {
               // Stored before the signal, because showRestartDialog and reopenAfterCountdown read
               // m_reopen as soon as the signal resumes them.
               m_reopen = reconnected ? Reopen::up : Reopen::down;
               emit restartReopenEnded(reconnected);
             });
}

// What the countdown's end shows: whether the device came back (its port reopened and still up).
QCoro::Task<bool> ReconnectionFlow::reopenAfterCountdown() {
  startReopenAfterRestart();
  // Waits only while the reopen is running. Once it has ended the signal has already been sent,
  // and waiting for it would not return.
  if (m_reopen == Reopen::running) co_await qCoro(this, &ReconnectionFlow::restartReopenEnded);
  const bool back = m_reopen == Reopen::up && m_link.state() == LinkState::restarting;
  co_return back;
}

QCoro::Task<bool> ReconnectionFlow::attemptReconnectionAfterRestart() {
  diag(QStringLiteral("Attempting reconnection after restart..."));
  if (!m_link.currentDeviceId()) {
    diag(QStringLiteral("No current device ID available for reconnection."));
    co_return false;
  }
  if (m_link.connectionType() == ConnectionType::none) {
    diag(QStringLiteral("Connection type is none, cannot attempt reconnection."));
    co_return false;
  }
  const std::shared_ptr<LinkTransport> transport = m_link.transport();
  const bool result = transport && co_await transport->reopenAfterRestart();
  m_link.restartReopened(result);
  if (!result) diag(QStringLiteral("Reconnection attempt failed. Normal retry might follow."));
  co_return result;
}

// --- the device return ---

void ReconnectionFlow::beginDeviceReturn(QObject* owner, DeviceReturn host) {
  // Passing the stored owner always satisfies the owner check, so an earlier mode ends whoever
  // began it. If that owner was destroyed, both sides are null and the timers, counters and
  // session are still reset.
  endDeviceReturn(m_returnOwner);
  m_returnOwner = owner;
  m_return = std::move(host);
  diag(QStringLiteral("CommunicationManager: connection reports handled by the device return"));
}

void ReconnectionFlow::endDeviceReturn(QObject* owner) {
  if (owner != m_returnOwner) return;
  ++m_returnSession;
  dropTimer(m_pollTimer);
  dropTimer(m_monitorTimer);
  m_returnAttempts = 0;
  m_pollBusy = false;
  m_monitorBusy = false;
  m_lossHandled = false;
  if (!m_returnOwner) return;
  m_returnOwner = nullptr;
  m_return = {};
  diag(QStringLiteral("CommunicationManager: connection reports handled by the link"));
}

void ReconnectionFlow::handleDeviceReport(const QString& deviceId, bool connected, const QString& reason) {
  diag(QStringLiteral("配置页面收到连接状态变化: deviceId=") + deviceId + QStringLiteral(", isConnected=") +
       boolText(connected) + QStringLiteral(", error=") + reason);
  if (!isDeviceReturn()) return;
  if (connected) {
    diag(QStringLiteral("Device connected successfully"));
    stopPolling();
    m_return.deviceUp();
    return;
  }
  diag(QStringLiteral("Device disconnected, preparing to configure next device"));
  // The program's own closes (before a reopen, after a failed binding or check) are no loss.
  if (reason.contains(kClosedByProgram)) {
    diag(QStringLiteral("User actively disconnected, normal configuration flow"));
    return;
  }
  diag(QStringLiteral("Device disconnected unexpectedly, possibly unplugged"));
  // The owner hears of each such loss, including later ones; m_lossHandled limits only the start
  // of the polling.
  m_return.deviceLost();
  if (m_lossHandled) {
    diag(QStringLiteral("Not first disconnection, skipping reconnection polling"));
    return;
  }
  diag(QStringLiteral("First device disconnect detected, starting reconnection polling"));
  m_lossHandled = true;
  startPolling();
}

void ReconnectionFlow::startPolling() {
  if (!isDeviceReturn()) return;
  diag(QStringLiteral("Starting reconnection polling, current attempts: ") + QString::number(m_returnAttempts));
  // A repeated start replaces the timer; otherwise the old one would tick on with no pointer left
  // to stop it. The count is kept, and the first attempt comes one period after the start.
  dropTimer(m_pollTimer);
  m_pollTimer = new QTimer(this);
  connect(m_pollTimer, &QTimer::timeout, this, &ReconnectionFlow::pollTick);
  m_pollTimer->start(clock_source::scaledMs(kDeviceReturnTickMs));
}

void ReconnectionFlow::stopPolling() {
  dropTimer(m_pollTimer);
  // A polling round started later by the monitor thus has its full ten attempts.
  m_returnAttempts = 0;
  startMonitoring();
}

// Starts without asking whether a device is awaited: monitorTick asks on each tick and drops the
// timer when none is.
void ReconnectionFlow::startMonitoring() {
  if (!isDeviceReturn()) return;
  diag(QStringLiteral("Starting device monitoring, waiting for serial device insertion"));
  dropTimer(m_monitorTimer);
  m_monitorTimer = new QTimer(this);
  connect(m_monitorTimer, &QTimer::timeout, this, &ReconnectionFlow::monitorTick);
  m_monitorTimer->start(clock_source::scaledMs(kDeviceReturnTickMs));
}

QCoro::Task<bool> ReconnectionFlow::refreshOwnerPorts(quint64 session) {
  QPointer<ReconnectionFlow> self(this);
  QPointer<SerialPortProvider> provider(m_return.ports ? m_return.ports() : nullptr);
  if (!provider) co_return false;
  co_await provider->refreshAvailablePorts();
  // The order matters: self is tested first because m_returnSession is a member and must not be
  // read once this object is gone.
  co_return self&& provider&& session == m_returnSession&& isDeviceReturn();
}

void ReconnectionFlow::pollTick() {
  // An owner that went without ending its mode leaves no watch behind.
  if (!isDeviceReturn()) {
    dropTimer(m_pollTimer);
    return;
  }
  if (m_pollBusy) return;
  detachTask(this, "ReconnectionFlow::pollOnce", pollOnce(m_returnSession));
}

QCoro::Task<void> ReconnectionFlow::pollOnce(quint64 session) {
  // At a count of 9 the tick still makes attempt 10; the next one finds 10 and stops. The monitor
  // then takes over, and a listed port while a device is awaited starts a new round from 0.
  if (m_returnAttempts >= kDeviceReturnMaxAttempts) {
    diag(QStringLiteral("Reached maximum reconnection attempts, stopping reconnection"));
    stopPolling();
    co_return;
  }
  if (!isDeviceReturn()) co_return;
  QPointer<ReconnectionFlow> self(this);
  m_pollBusy = true;
  const bool listed = co_await refreshOwnerPorts(session);
  // Returns without clearing m_pollBusy: endDeviceReturn has already done so, and the flag may by
  // now belong to a tick of a newer session.
  if (!self || session != m_returnSession) co_return;
  m_pollBusy = false;
  if (!listed) co_return;
  if (m_return.ports()->ports().isEmpty()) {
    diag(QStringLiteral("No serial device detected, stopping reconnection"));
    stopPolling();
    co_return;
  }
  // Counted only once a port is listed, so a tick whose refresh failed uses up no attempt.
  ++m_returnAttempts;
  diag(QStringLiteral("Attempting reconnection (%1/%2)").arg(m_returnAttempts).arg(kDeviceReturnMaxAttempts));
  m_pollBusy = true;
  const bool back = co_await attemptDeviceReturn();
  if (!self || session != m_returnSession) co_return;
  m_pollBusy = false;
  if (!back || !isDeviceReturn()) co_return;
  diag(QStringLiteral("Reconnection successful!"));
  stopPolling();
  // Cleared before the owner takes the device in, so a loss during deviceBack can start the
  // polling again.
  m_lossHandled = false;
  co_await m_return.deviceBack();
}

void ReconnectionFlow::monitorTick() {
  if (!isDeviceReturn() || !m_return.isWaitingForDevice()) {
    dropTimer(m_monitorTimer);
    return;
  }
  if (m_monitorBusy) return;
  detachTask(this, "ReconnectionFlow::lookForDevice", lookForDevice(m_returnSession));
}

QCoro::Task<void> ReconnectionFlow::lookForDevice(quint64 session) {
  QPointer<ReconnectionFlow> self(this);
  m_monitorBusy = true;
  const bool listed = co_await refreshOwnerPorts(session);
  if (!self || session != m_returnSession) co_return;
  m_monitorBusy = false;
  // The refresh took time, so the conditions are tested afresh. A null timer means that a later
  // tick found no device awaited and ended the monitoring meanwhile.
  if (!listed || m_return.ports()->ports().isEmpty() || !m_return.isWaitingForDevice() || !m_monitorTimer) co_return;
  diag(QStringLiteral("Serial device insertion detected, restarting reconnection"));
  dropTimer(m_monitorTimer);
  m_return.deviceInserted();
  startPolling();
}

QCoro::Task<bool> ReconnectionFlow::attemptDeviceReturn() {
  QPointer<ReconnectionFlow> self(this);
  const quint64 session = m_returnSession;
  if (!isDeviceReturn() || !m_return.ports()) {
    diag(QStringLiteral("Communication manager or serial port provider not initialized"));
    co_return false;
  }
  const QString port = m_return.port();
  if (port.isEmpty()) {
    diag(QStringLiteral("Serial port not selected, cannot reconnect"));
    co_return false;
  }
  const Reopened reopened = co_await reopen(port, m_return.baudRate());
  if (!self || session != m_returnSession) co_return false;
  if (reopened == Reopened::unbound) {
    // The open already stopped the polling and showed the device as connected: without this the owner would wait
    // for a device that is there, with nothing left to bring it in.
    m_lossHandled = false;
    // This reason does not contain kClosedByProgram, so the report passes as a loss: the owner's
    // deviceLost runs and, with the flag just cleared, the polling starts again.
    handleDeviceReport(port, false, QStringLiteral("Communication manager reconnection failed"));
  }
  co_return reopened == Reopened::up;
}

// The port closed if open (the program's own close, no loss), opened again and the link bound to it. A port that
// opens but cannot be bound is closed again (unbound).
QCoro::Task<ReconnectionFlow::Reopened> ReconnectionFlow::reopen(QString port, int baudRate) {
  // The link and the provider can each go during a wait, so they are tested again before use.
  // After the first co_await only locals and parameters are used, which lets this coroutine resume
  // even if the flow object has been destroyed.
  QPointer<CommunicationManager> link(&m_link);
  QPointer<SerialPortProvider> provider(m_return.ports());
  if (!provider) co_return Reopened::closed;
  diag(QStringLiteral("Attempting serial port reconnection: ") + port);
  co_await provider->disconnectPort();
  if (!provider) co_return Reopened::closed;
  const int code = co_await provider->connectPort(port, baudRate);
  if (!link || !provider) co_return Reopened::closed;
  if (code != 0) {
    diag(QStringLiteral("Serial port reconnection failed, error code: ") + QString::number(code));
    co_return Reopened::closed;
  }
  diag(QStringLiteral("Serial port reconnection successful"));
  if (co_await link->setupSerialPortConnection(port, baudRate)) {
    diag(QStringLiteral("Communication manager reconnected successfully"));
    co_return Reopened::up;
  }
  diag(QStringLiteral("Communication manager reconnection failed"));
  if (provider) co_await provider->disconnectPort();
  co_return Reopened::unbound;
}
