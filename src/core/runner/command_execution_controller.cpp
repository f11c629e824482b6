#include "core/runner/command_execution_controller.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <algorithm>

#include "core/api/language_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_provider.h"
#include "core/link/data_converter.h"
#include "core/link/link_guard.h"
#include "core/runner/reply_judge.h"
#include "core/runner/reply_map.h"
#include "core/runner/reply_matcher.h"
#include "core/runner/reply_slot.h"
#include "core/util/clock.h"
#include "core/util/service_slot.h"

namespace {
const QString kListenerLabel = QStringLiteral("CommandExecution");
const QString kPartialData = QStringLiteral("partialData");
const QString kExecutionStopped = QStringLiteral("Execution stopped");

// Pacing and the settle time after a command without reply are exact: devices count on them.
QCoro::Task<void> pause(int milliseconds) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  timer.start(milliseconds);
  co_await timer;
}

ServiceSlot<CommandExecutionController> g_instance("CommandExecutionController");
}  // namespace

void CommandExecutionController::initInstance() { g_instance.create(new CommandExecutionController()); }

void CommandExecutionController::freeInstance() { g_instance.free(); }

CommandExecutionController& CommandExecutionController::instance() { return g_instance.get(); }

QString CommandExecutionController::translate(const QString& key) const {
  return m_languageProvider ? m_languageProvider->translate(key) : key;
}

// The run before this point no longer owns anything; a waiter of it wakes up and finds itself retired.
void CommandExecutionController::retireRun() {
  ++m_runToken;
  if (m_isExecuting && m_communicationManager) m_communicationManager->removeDataListenerForLable();
  if (m_pendingReply) m_pendingReply->fail(kExecutionStopped);
  m_pendingReply.reset();
  m_waitingIndex.reset();
  m_isProcessingResponse = false;
}

QString CommandExecutionController::setCommands(const QList<Json>& commandMaps) {
  QList<CommandItem> items;
  items.reserve(commandMaps.size());
  for (const Json& map : commandMaps) {
    QString error;
    const std::optional<CommandItem> item = CommandItem::fromCommandMap(map, &error);
    if (!item) {
      diag(QStringLiteral("Command list rejected: ") + error);
      return error;
    }
    items << *item;
  }
  retireRun();
  m_commandMaps = commandMaps;
  m_totalCommands = static_cast<int>(commandMaps.size());
  m_currentIndex = 0;
  m_isExecuting = false;
  m_items = items;
  notifyStateChanged();
  return QString();
}

QString CommandExecutionController::init(const QList<Json>& commandMaps, CommunicationManager* communicationManager,
                                         CurrentDeviceProvider* currentDeviceProvider,
                                         LanguageProvider* languageProvider, CompleteCallback onComplete,
                                         bool isBackgroundExecution) {
  const QString error = setCommands(commandMaps);
  if (!error.isEmpty()) return error;
  m_onComplete = std::move(onComplete);
  m_communicationManager = communicationManager;
  m_currentDeviceProvider = currentDeviceProvider;
  m_languageProvider = languageProvider;
  m_responseData.clear();
  ReplyMap::instance().clear();
  m_isProcessingResponse = false;
  m_waitingIndex.reset();
  m_pendingReply.reset();
  m_isBackgroundExecution = isBackgroundExecution;
  return QString();
}

void CommandExecutionController::configureExecution(std::optional<int> commandSendInterval,
                                                    std::optional<int> responseMatchingStrictness,
                                                    std::optional<int> responseTimeWindow) {
  if (commandSendInterval) setCommandSendInterval(*commandSendInterval);
  if (responseMatchingStrictness) setResponseMatchingStrictness(*responseMatchingStrictness);
  if (responseTimeWindow) setResponseTimeWindow(*responseTimeWindow);
  if (commandSendInterval || responseMatchingStrictness || responseTimeWindow) {
    diag(QStringLiteral("🔧 Execution configuration updated: ") + json::dump(getCurrentConfig()));
  }
}

void CommandExecutionController::setCommandSendInterval(int milliseconds) {
  if (milliseconds < kMinSendIntervalMs || milliseconds > kMaxSendIntervalMs) return;
  m_commandSendInterval = milliseconds;
  diag(QStringLiteral("🔧 Setting command send interval: %1 milliseconds").arg(milliseconds));
}

void CommandExecutionController::setResponseTimeWindow(int seconds) {
  if (seconds < kMinTimeWindowS || seconds > kMaxTimeWindowS) return;
  m_responseTimeWindow = seconds;
  diag(QStringLiteral("🔧 Setting response time window: %1 seconds").arg(seconds));
}

void CommandExecutionController::setResponseMatchingStrictness(int level) {
  if (level < ReplyMatcher::lenient || level > ReplyMatcher::strict) return;
  m_responseMatchingStrictness = level;
  diag(QStringLiteral("🔧 Set response matching strictness: %1 (0:lenient 1:standard 2:strict)").arg(level));
}

Json CommandExecutionController::getCurrentConfig() const {
  Json config = Json::object();
  config["responseMatchingStrictness"] = m_responseMatchingStrictness;
  config["responseTimeWindow"] = m_responseTimeWindow;
  config["commandSendInterval"] = m_commandSendInterval;
  config["recentResponsesCount"] = m_recentResponses.size();
  return config;
}

void CommandExecutionController::applyStandardConfig() {
  configureExecution(100, ReplyMatcher::standard, 5);
  diag(QStringLiteral("✅ Standard configuration scheme applied"));
}

void CommandExecutionController::applyStrictConfig() {
  configureExecution(300, ReplyMatcher::strict, 3);
  diag(QStringLiteral("✅ Strict configuration scheme applied"));
}

QCoro::Task<CommandExecutionController::ExecutionResult> CommandExecutionController::startExecution() {
  if (m_isExecuting || m_commandMaps.isEmpty() || !m_communicationManager) {
    diag(QStringLiteral("Command execution refused: run in progress=%1, commands=%2, device link set=%3")
             .arg(m_isExecuting ? QStringLiteral("true") : QStringLiteral("false"))
             .arg(m_commandMaps.size())
             .arg(m_communicationManager ? QStringLiteral("true") : QStringLiteral("false")));
    co_return ExecutionResult{};
  }
  // A stopped run may still be unwinding: from here on it owns nothing.
  const quint64 token = ++m_runToken;
  m_isExecuting = true;
  m_responseData.clear();
  m_currentIndex = 0;
  m_recentResponses.clear();
  m_communicationManager->addDataListener(DataCallback(this, &CommandExecutionController::handleReceivedData),
                                          kListenerLabel);
  QString error;
  try {
    const int last = static_cast<int>(m_commandMaps.size()) - 1;
    for (int i = 0; live(token) && m_isExecuting && i < m_commandMaps.size(); ++i) {
      diag(QStringLiteral("═══ Starting command execution [%1/%2] ═══").arg(i).arg(last));
      co_await executeCommand(token, i);
      if (!live(token)) break;
      m_currentIndex = i + 1;
      if (!m_isBackgroundExecution && m_onStateChanged) {
        const StateCallback report = m_onStateChanged;
        report(m_items, i + 1, m_totalCommands, i + 1 == m_totalCommands);
      }
      diag(QStringLiteral("═══ Command [%1] execution completed ═══").arg(i));
    }
  } catch (...) {
    error = link_guard::currentErrorText();
  }
  if (live(token)) {
    if (m_communicationManager) m_communicationManager->removeDataListenerForLable();
    m_isExecuting = false;
    m_waitingIndex.reset();
    m_pendingReply.reset();
    m_recentResponses.clear();
  }
  if (!error.isEmpty()) {
    diag(QStringLiteral("Command execution error: ") + error);
    co_return ExecutionResult{true, error};
  }
  if (live(token)) notifyExecutionCompleted(token, false);
  co_return ExecutionResult{true, QString()};
}

// A stopped run has failed, whatever its rows reached: the row being written keeps "running", so the rows alone
// could read as a success. The stop reports that and retires the run, so the command still unwinding in it
// changes nothing afterwards.
void CommandExecutionController::stopExecution() {
  const bool wasExecuting = m_isExecuting;
  const quint64 token = m_runToken;
  m_isExecuting = false;
  if (m_communicationManager) {
    m_responseData.clear();
    ReplyMap::instance().clear();
    m_communicationManager->removeDataListenerForLable();
  }
  if (m_pendingReply && !m_pendingReply->isCompleted() && m_waitingIndex) {
    updateStatus(token, *m_waitingIndex, CommandStatus::failed, QStringLiteral("Response error: ") + kExecutionStopped);
  }
  m_waitingIndex.reset();
  if (m_pendingReply) m_pendingReply->fail(kExecutionStopped);
  m_pendingReply.reset();
  if (!wasExecuting) return;
  // Retired before the report: a run that the report's callback starts is left alone.
  retireRun();
  notifyExecutionCompleted(token, true);
}

void CommandExecutionController::dialogClosed() {
  // Nobody is told any more: the dialog that owned the run has gone.
  m_onComplete = nullptr;
  stopExecution();
  retireRun();
  m_onStateChanged = nullptr;
  m_responseData.clear();
  m_items.clear();
  m_commandMaps.clear();
  m_currentIndex = 0;
  m_totalCommands = 0;
  m_isExecuting = false;
  m_communicationManager = nullptr;
  m_currentDeviceProvider = nullptr;
  m_languageProvider = nullptr;
  m_isBackgroundExecution = false;
}

void CommandExecutionController::updateStatus(quint64 token, int index, CommandStatus status, const QString& text,
                                              std::optional<QDateTime> sentTime) {
  if (!live(token) || index < 0 || index >= m_items.size()) return;
  m_items[index] = m_items[index].withStatus(status, text, sentTime);
  notifyStateChanged();
}

void CommandExecutionController::notifyStateChanged() {
  if (!m_onStateChanged || m_isBackgroundExecution) return;
  const StateCallback report = m_onStateChanged;
  report(m_items, m_currentIndex, m_totalCommands, m_currentIndex == m_totalCommands);
}

void CommandExecutionController::notifyExecutionCompleted(quint64 token, bool stopped) {
  if (!m_onComplete) return;
  try {
    const bool failed = stopped || std::any_of(m_items.cbegin(), m_items.cend(), [](const CommandItem& item) {
      return item.status == CommandStatus::failed || item.status == CommandStatus::timeout;
    });
    const bool background = m_isBackgroundExecution;
    const CompleteCallback onComplete = m_onComplete;
    onComplete(!failed);
    if (background) {
      diag(QStringLiteral("后台执行") + (failed ? QStringLiteral("部分失败") : QStringLiteral("全部成功")));
    } else if (failed) {
      ToastService::showError(translate(QStringLiteral("gui_someCommandsFailedPleaseRetry")));
    } else {
      ToastService::showSuccess(translate(QStringLiteral("gui_commandsSentAndExecutedSuccessfully")));
    }
    if (live(token)) notifyStateChanged();
  } catch (...) {
    diag(QStringLiteral("Command completion callback error: ") + link_guard::currentErrorText());
  }
}

QCoro::Task<void> CommandExecutionController::executeCommand(quint64 token, int index) {
  const CommandItem item = m_items.value(index);
  const QString content = item.commandContent.value_or(QString());
  if (content.isEmpty()) {
    diag(QStringLiteral("Command content is empty, skipping: ") + json::dump(m_commandMaps.value(index)));
    updateStatus(token, index, CommandStatus::failed, QStringLiteral("Command content is empty"));
    co_return;
  }
  // Stamped before the pause: the matcher's age of the reply includes it.
  updateStatus(token, index, CommandStatus::running, translate(QStringLiteral("gui_sendingCommand")),
               clock_source::now());
  if (index > 0) {
    co_await pause(m_commandSendInterval);
    if (!live(token)) co_return;
  }
  std::shared_ptr<ReplySlot> slot;
  if (item.isNeedResponse) {
    m_waitingIndex = index;
    slot = std::make_shared<ReplySlot>();
    m_pendingReply = slot;
  }
  const bool sent = co_await sendCommand(content);
  if (!live(token)) co_return;
  if (!sent) {
    if (slot && m_pendingReply == slot) {
      m_pendingReply.reset();
      m_waitingIndex.reset();
    }
    updateStatus(token, index, CommandStatus::failed,
                 translate(QStringLiteral("gui_sendComandError")) + QStringLiteral(" - Check connection"));
    co_return;
  }
  if (slot) {
    // Stopped while sending: not waited for; the command keeps its running status.
    if (m_pendingReply != slot) co_return;
    co_await waitForResponse(token, index, slot);
    co_return;
  }
  co_await pause(kNoReplySettleMs);
  updateStatus(token, index, CommandStatus::success,
               QStringLiteral("R: ") + translate(QStringLiteral("gui_sendComandSuccessAlredy")));
}

QCoro::Task<bool> CommandExecutionController::sendCommand(QString text) {
  try {
    CommunicationManager* link = m_communicationManager;
    if (!link) {
      diag(QStringLiteral("Error sending command: no device link"));
      co_return false;
    }
    const DeviceItemPtr device = m_currentDeviceProvider ? m_currentDeviceProvider->currentDevice() : nullptr;
    if (!device) {
      diag(QStringLiteral("Error sending command: no current device"));
      co_return false;
    }
    if (device->usesPrefixSuffix()) {
      co_return co_await link->sendCommand(text, device->commandPrefix, device->commandSuffix);
    }
    co_return co_await link->sendData(devicelink::DataConverter::toLatin1Bytes(text));
  } catch (...) {
    diag(QStringLiteral("Error sending command: ") + link_guard::currentErrorText());
    co_return false;
  }
}

QCoro::Task<void> CommandExecutionController::waitForResponse(quint64 token, int index,
                                                              std::shared_ptr<ReplySlot> slot) {
  co_await ReplySlot::wait(slot, m_responseTimeWindow * 1000);
  if (!live(token)) co_return;
  switch (slot->state()) {
    case ReplySlot::State::replied:
      processCommandResponse(token, index, slot->text());
      break;
    case ReplySlot::State::timedOut:
      diag(QStringLiteral("Command[%1] response timeout").arg(index));
      updateStatus(token, index, CommandStatus::timeout, translate(QStringLiteral("gui_sendComandReciveTimeout")));
      break;
    case ReplySlot::State::failed:
    case ReplySlot::State::open:
      updateStatus(token, index, CommandStatus::failed, QStringLiteral("Response error: ") + slot->text());
      break;
  }
  if (!live(token)) co_return;
  if (m_pendingReply == slot) m_pendingReply.reset();
  m_waitingIndex.reset();
}

void CommandExecutionController::processCommandResponse(quint64 token, int index, const QString& reply) {
  if (!live(token) || index < 0 || index >= m_items.size()) return;
  m_isProcessingResponse = true;
  struct Done {
    bool* flag;
    ~Done() { *flag = false; }
  } done{&m_isProcessingResponse};
  saveResponseData(index, reply);
  const ReplyJudge::Verdict verdict = ReplyJudge::analyzeResponse(m_items[index], reply);
  diag(QStringLiteral("Command[%1] reply judged %2: %3")
           .arg(index)
           .arg(verdict.success ? QStringLiteral("success") : QStringLiteral("failure"), verdict.reason));
  updateStatus(token, index, verdict.success ? CommandStatus::success : CommandStatus::failed,
               QStringLiteral("R: ") + reply);
}

void CommandExecutionController::saveResponseData(int index, const QString& reply) {
  const CommandItem& item = m_items[index];
  ReplyMap& replies = ReplyMap::instance();
  if (item.isQueryCommand && item.key && !item.key->isEmpty()) {
    replies.addResponseData(*item.key, reply);
    m_responseData.insert(*item.key, reply);
  }
  if (item.commandContent && !item.commandContent->isEmpty()) replies.addResponseData(*item.commandContent, reply);
  m_responseData.insert(ReplyMap::kLastResponse, reply);
  replies.setLastResponse(reply);
}

void CommandExecutionController::handleReceivedData(const QByteArray& bytes) {
  if (!m_communicationManager || m_isProcessingResponse) return;
  const QString fragment = devicelink::DataConverter::bytesToAscii(bytes);
  diag(QStringLiteral("Received data fragment Hex: ") + devicelink::DataConverter::bytesToHex(bytes));
  diag(QStringLiteral("Received data fragment ASCII: ") + fragment);
  QString candidate;
  if (m_communicationManager->connectionType() == ConnectionType::bluetooth) {
    if (fragment.contains(QLatin1Char('#'))) {
      candidate = m_responseData.take(kPartialData) + fragment;
    } else {
      QString& partial = m_responseData[kPartialData];
      partial += fragment;
      if (partial.size() > kMaxPartialChars) {
        const qsizetype dropped = partial.size() - kMaxPartialChars;
        partial.remove(0, dropped);
        diag(QStringLiteral("Bluetooth reply without \"#\" grew beyond %1 bytes: dropped the oldest %2")
                 .arg(kMaxPartialChars)
                 .arg(dropped));
      }
    }
  } else {
    candidate = fragment;
  }
  if (candidate.isEmpty()) return;
  if (!m_pendingReply || m_pendingReply->isCompleted()) return;
  if (isValidResponseForCurrentCommand(candidate)) {
    diag(QStringLiteral("✅ Valid response notification: ") + candidate);
    m_pendingReply->complete(candidate);
  } else {
    diag(QStringLiteral("⚠️ Ignoring irrelevant data: ") + candidate + QStringLiteral(" (may be device active reporting)"));
  }
}

bool CommandExecutionController::isValidResponseForCurrentCommand(const QString& candidate) {
  const CommandItem* command = m_waitingIndex && *m_waitingIndex >= 0 && *m_waitingIndex < m_items.size()
                                   ? &m_items[*m_waitingIndex]
                                   : nullptr;
  const ReplyMatcher::Decision decision = ReplyMatcher::match(candidate, command, m_responseMatchingStrictness,
                                                              m_responseTimeWindow, clock_source::now());
  diag(QStringLiteral("Reply match %1: %2").arg(decision.accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"),
                                                 decision.reason));
  if (decision.accepted) addToRecentResponses(candidate.trimmed());
  return decision.accepted;
}

void CommandExecutionController::addToRecentResponses(const QString& reply) {
  m_recentResponses.append(reply);
  while (m_recentResponses.size() > kMaxRecentResponses) m_recentResponses.removeFirst();
}
