#include "core/device/device_info_widget_state.h"

#include <QScopeGuard>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/config/device_identity.h"
#include "core/device/status_values.h"
#include "core/link/communication_manager.h"
#include "core/link/device_identity_rules.h"
#include "core/runner/command_answer.h"
#include "core/runner/command_run.h"
#include "core/util/clock.h"
#include "core/util/pause.h"

int DeviceInfoWidgetState::_failureCount = 0;

namespace {
// The text after the first occurrence of key, up to the first ";" or line feed after it, trimmed.
QString valueAfter(const QString& line, const QString& key) {
  const QString rest = line.mid(line.indexOf(key) + key.size());
  qsizetype end = rest.size();
  for (QChar stop : {QLatin1Char(';'), QLatin1Char('\n')}) {
    const qsizetype at = rest.indexOf(stop);
    if (at >= 0) end = std::min(end, at);
  }
  return rest.left(end).trimmed();
}

QCoro::Task<void> disconnectAndShowError(CommunicationManager& link) {
  co_await link.disconnect();
  link.showConnectErrorDialog();
}

// What the lines of a status command's answer begin with: the start flags of its values, and for CHECK the IMEI and
// version lines the page reads from it. Anything else the device says meanwhile is no answer of the command.
QStringList statusAnswerKeys(const QList<InfoCard>& cards, const QString& command) {
  QStringList keys;
  if (command == QLatin1String("CHECK")) keys << QStringLiteral("IMEI:") << QStringLiteral("VERSION:");
  for (const InfoCard& card : cards) {
    for (const QVariantMap& item : card.items.value_or(QList<QVariantMap>())) {
      if (item.value(QStringLiteral("cmd")).toString() == command)
        keys << item.value(QStringLiteral("startFlag")).toString();
    }
  }
  return keys;
}

}  // namespace

DeviceInfoWidgetState::DeviceInfoWidgetState(const AppServices& services, QObject* parent)
    : QObject(parent),
      m_link(*services.link),
      m_store(*services.config),
      m_ui(services.ui),
      m_reader(services.link),
      m_statusList(*services.modelStatusListApi) {
  if (AppRoot* root = services.root) {
    m_commonFlagProvider = root->get<CommonFlagProvider>();
    m_currentDeviceProvider = root->get<CurrentDeviceProvider>();
    m_languageProvider = root->get<LanguageProvider>();
  }
  connect(&m_refreshTimer, &QTimer::timeout, this, &DeviceInfoWidgetState::tick);
  connect(&m_reader, &StatusReplyReader::quietReply, this,
          [this](const QString& reply) { takeReplies({reply}, false); });
}

DeviceInfoWidgetState::~DeviceInfoWidgetState() { close(); }

void DeviceInfoWidgetState::start() {
  if (m_isShown) return;
  m_isShown = true;
  m_firstReadPending = true;
  m_storeOf = {};
  _startRefreshCountdown();
  _failureCount = 0;
  if (m_languageProvider) {
    m_languageListener =
        connect(m_languageProvider, &LanguageProvider::changed, this, &DeviceInfoWidgetState::onLanguageChanged);
  }
  followDevice();
  connect(&m_link, &CommunicationManager::changed, this, &DeviceInfoWidgetState::followDevice);
  if (m_currentDeviceProvider) {
    connect(m_currentDeviceProvider, &CurrentDeviceProvider::changed, this, [this] {
      followDevice();
      emit changed();
    });
  }
  if (m_commonFlagProvider) {
    connect(m_commonFlagProvider, &CommonFlagProvider::needRefreshInfoChanged, this,
            &DeviceInfoWidgetState::onNeedRefreshInfoChanged);
  }
  addListener();
  QTimer::singleShot(0, this, [this] { detachTask(this, "DeviceInfoWidgetState::refreshData", refreshData()); });
}

void DeviceInfoWidgetState::close() {
  if (!m_isShown) return;
  m_isShown = false;
  _stopRefreshCountdown();
  _failureCount = 0;
  m_link.removeDataListener(DataCallback(this, &DeviceInfoWidgetState::_handleReceivedData));
  m_reader.clear();
  ++m_cycle;
  endConversation();
  disconnect(m_languageListener);
  disconnect(&m_link, nullptr, this, nullptr);
  if (m_currentDeviceProvider) disconnect(m_currentDeviceProvider, nullptr, this, nullptr);
  if (m_commonFlagProvider) disconnect(m_commonFlagProvider, nullptr, this, nullptr);
}

void DeviceInfoWidgetState::addListener() {
  const DataCallback listener(this, &DeviceInfoWidgetState::_handleReceivedData);
  const QList<Datalistener> listeners = m_link.dataListeners();
  // Taken off the link meanwhile (the link let go of every listener): what it gathered before misses what came
  // since.
  if (std::none_of(listeners.begin(), listeners.end(), [&](const Datalistener& l) { return l.callback == listener; }))
    m_reader.clear();
  m_link.addDataListener(listener, kListenerLabel);
}

DeviceItemPtr DeviceInfoWidgetState::currentDevice() const {
  return m_currentDeviceProvider ? m_currentDeviceProvider->currentDevice() : nullptr;
}

QString DeviceInfoWidgetState::translate(const QString& key) const {
  return m_languageProvider ? m_languageProvider->translate(key) : key;
}

QString DeviceInfoWidgetState::refreshButtonLabel() const {
  QString label = translate(QStringLiteral("gui_refresh"));
  if (m_isCountingDown) label += QStringLiteral("(%1s)").arg(m_countdown);
  return label;
}

void DeviceInfoWidgetState::onLanguageChanged() {
  emit languageChanged();
  emit changed();
  if (m_isShown && !(m_commonFlagProvider && m_commonFlagProvider->currentPageId() == PageId::debug)) {
    detachTask(this, "DeviceInfoWidgetState::refreshData", refreshData());
  }
}

// ---- refresh and cards ----

QCoro::Task<void> DeviceInfoWidgetState::refreshData() {
  if (!m_isShown) co_return;
  _resetRefreshCountdown();
  if (m_isRefreshing) {
    diag(QStringLiteral("Device status refresh skipped: the previous command cycle is still running"));
    co_return;
  }
  // A refresh never writes into another conversation: it waits for the next turn of the countdown.
  if (m_link.conversation().isHeld() || m_link.conversation().hasWaiters()) {
    diag(QStringLiteral("Device status refresh skipped: the device link is busy with ") +
         m_link.conversation().holder());
    co_return;
  }
  addListener();
  m_isRefreshing = true;
  QPointer<DeviceInfoWidgetState> self(this);
  co_await _searchModelStatus();
  if (!self) co_return;
  m_isRefreshing = false;
  if (m_isShown) emit changed();
  emit refreshed();
}

QCoro::Task<void> DeviceInfoWidgetState::_searchModelStatus() {
  QPointer<DeviceInfoWidgetState> self(this);
  CoreUi* const ui = m_ui;
  QStringList commands;
  try {
    const DeviceItemPtr device = currentDevice();
    if (!device) {
      emit changed();
      co_return;
    }
    co_await m_statusList.fetchModelStatusList(device->modelCode);
    if (!self) co_return;
    followDevice();
    const ApiResponse<ModelStatusListResponse>& list = m_statusList.statusListResponse();
    // A list the server did not give (offline, an error) says nothing new of the model: the cards built for it stay,
    // with what they show, and the device is asked again.
    if (list.status == ApiStatus::error && !m_allInfoCards.isEmpty() && m_cardsModel == device->modelCode) {
      diag(QStringLiteral("Device status list not read (") + list.message.value_or(QString()) +
           QStringLiteral("): the cards shown stay"));
      commands = m_cardsCommands;
    } else {
      commands = buildCards(device->modelCode, m_statusList.status());
      if (commands.isEmpty()) {
        emit changed();
        co_return;
      }
    }
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to get device details: ") + QString::fromUtf8(error.what()));
    ToastService::showError(ui, translate(QStringLiteral("gui_getDeviceModelStatusFailed")));
    emit changed();
    co_return;
  }
  co_await _updateValues(commands);
}

QStringList DeviceInfoWidgetState::buildCards(const QString& modelCode, const QList<ModelStatus>& statuses) {
  // The same item of the same device shows what it showed until a reply of this cycle replaces it: a cycle's
  // wake-ups and CHECK take seconds on a late device, and "--" meanwhile would say the device gave nothing.
  const status_values::ShownValues shown = status_values::shownValues(m_allInfoCards);
  m_valuesByReply.clear();
  m_cardsModel.clear();
  m_cardsCommands.clear();
  const QStringList commands = status_values::fillCards(m_allInfoCards, statuses, m_languageProvider, shown);
  m_cardsModel = modelCode;
  m_cardsCommands = commands;
  return commands;
}

void DeviceInfoWidgetState::followDevice() {
  const DeviceItemPtr device = currentDevice();
  const quint64 stream = m_link.receivedStreamBreaks();
  const bool sameRecord = m_shownDevice.lock() == device;
  if (sameRecord && m_shownStream == stream) return;
  m_shownDevice = device;
  m_shownStream = stream;
  m_valuesByReply.clear();
  bool dropped = false;
  for (InfoCard& card : m_allInfoCards) {
    if (!card.items) continue;
    for (QVariantMap& item : *card.items) dropped = item.remove(QStringLiteral("value")) > 0 || dropped;
  }
  // Another record's texts are that device's own.
  if (sameRecord && device && (device->battery || device->network)) {
    device->battery.reset();
    device->network.reset();
    if (m_currentDeviceProvider) m_currentDeviceProvider->notifyListenersCon();
  }
  if (!dropped) return;
  diag(QStringLiteral("Device status values dropped: another device, or one not yet known"));
  if (m_isShown) emit changed();
}

// ---- command cycle ----

QCoro::Task<void> DeviceInfoWidgetState::_updateValues(QStringList commands) {
  if (m_allInfoCards.isEmpty()) co_return;
  CommunicationManager& link = m_link;
  // A closed link (ended, lost, restarting) is written to by no one: the cycle follows once the device is back.
  if (link.state() != LinkState::connected) {
    diag(QStringLiteral("Device status command cycle skipped: no device connected (") + linkStateText(link.state()) +
         QStringLiteral(")"));
    co_return;
  }
  // The cycle is one conversation on the link: it writes nothing into another's, and another waits for its end.
  m_conversation = link.conversation().tryTake(kConversationName);
  if (!m_conversation) {
    diag(QStringLiteral("Device status command cycle skipped: the device link is busy with ") +
         link.conversation().holder());
    co_return;
  }
  const auto goesOn = cycleGoesOn();
  const auto letGo = qScopeGuard([&goesOn, this] {
    if (goesOn()) endConversation();
  });
  m_replyMap.clear();
  m_valuesByReply.clear();
  m_otherModelVersion.reset();
  const DeviceItemPtr device = currentDevice();
  const bool prefixMode = device && device->usesPrefixSuffix();
  const QString prefix = device ? device->commandPrefix.value_or(QString()) : QString();
  const QString suffix = device ? device->commandSuffix.value_or(QString()) : QString();
  // What each command of the cycle answers: the link is handed on only once nothing of it is still due.
  m_answers.clear();
  const auto hear = [&](const QString& command, const QString& sentForm) {
    m_answers.push_back(std::make_shared<CommandAnswer>(link, QStringList{command, sentForm}, kAnswerLabel,
                                                        statusAnswerKeys(m_allInfoCards, command)));
    m_answers.back()->written(clock_source::scaledMs(CommandAnswer::kWindowMs));
    return m_answers.back();
  };

  if (prefixMode) {
    if (!device->openLogCmd.isEmpty()) {
      diag(QStringLiteral("Sending command: ") + device->openLogCmd);
      const std::shared_ptr<CommandAnswer> answer = hear(device->openLogCmd, prefix + device->openLogCmd + suffix);
      const bool sent = co_await link.sendCommand(device->openLogCmd, device->commandPrefix, device->commandSuffix);
      if (!goesOn()) co_return;
      if (!sent) {
        diag(QStringLiteral("Command ") + device->openLogCmd + QStringLiteral(" send failed"));
        co_return;
      }
      co_await answer->wait();
      if (!goesOn()) co_return;
    } else {
      diag(QStringLiteral("No log-enable command for this model"));
    }
    if (device->isQs600Family()) {
      for (int i = 0; i < 2; ++i) {
        diag(QStringLiteral("Sending command: GPSON"));
        const std::shared_ptr<CommandAnswer> answer =
            hear(QStringLiteral("GPSON"), prefix + QStringLiteral("GPSON") + suffix);
        const bool sent =
            co_await link.sendCommand(QStringLiteral("GPSON"), device->commandPrefix, device->commandSuffix);
        if (!goesOn()) co_return;
        if (!sent) diag(QStringLiteral("Command GPSON send failed"));
        // The status commands follow once the wake-up's answer came or its window passed.
        if (sent) co_await answer->wait();
        if (!goesOn()) co_return;
        co_await clock_source::pause(kWakeUpPauseMs);
        if (!goesOn()) co_return;
      }
    }
  }

  const int intervalMs = prefixMode ? kPrefixIntervalMs : kPlainIntervalMs;
  int sentCount = 0;
  int answeredCount = 0;
  for (const QString& command : commands) {
    if (link.conversation().hasWaiters()) {
      diag(QStringLiteral("Device status command cycle ends early: the device link is wanted"));
      break;
    }
    if (link.state() != LinkState::connected) {
      diag(QStringLiteral("Device status command cycle ends early: no device connected"));
      break;
    }
    const QString text = prefixMode ? prefix + command + suffix : command;
    const std::optional<bool> answered = co_await poll(command, text, intervalMs, hear(command, text));
    if (!goesOn()) co_return;
    if (!answered) {
      m_answers.pop_back();
      continue;
    }
    ++sentCount;
    if (*answered) ++answeredCount;
    if (m_otherModelVersion && link.state() == LinkState::connected) {
      co_await confirmModel(text, intervalMs, hear(command, text));
      if (!goesOn()) co_return;
    }
  }
  // A late answer of this cycle would land in the next conversation's window: each has come, or its window passed
  // (after the page's close the link goes once they are over, without the cycle).
  for (const std::shared_ptr<CommandAnswer>& answer : std::vector(m_answers)) {
    co_await answer->wait();
    if (!goesOn()) co_return;
  }
  if (sentCount > 0 && m_firstReadPending) {
    m_firstReadPending = false;
    if (answeredCount == 0 && m_isShown) noticeSilentPort();
  }
  if (m_isShown) emit changed();
}

void DeviceInfoWidgetState::endConversation() {
  CommandAnswer::releaseWhenOver(std::exchange(m_answers, {}), std::exchange(m_conversation, nullptr));
}

QCoro::Task<std::optional<bool>> DeviceInfoWidgetState::poll(QString command, QString text, int intervalMs,
                                                             std::shared_ptr<CommandAnswer> answer) {
  const auto goesOn = cycleGoesOn();
  const bool check = command == QLatin1String("CHECK");
  // The confirming CHECK waits for a VERSION to judge; the reply map already holds the first CHECK's line.
  const bool untilVersion = check && m_otherModelVersion.has_value();
  diag(QStringLiteral("Sending command: ") + text);
  m_checkAwaited = check;
  const bool sent = co_await m_link.sendCommand(text);
  if (!goesOn()) co_return std::nullopt;
  if (!sent) {
    m_checkAwaited = false;
    diag(QStringLiteral("Command ") + command + QStringLiteral(" send failed"));
    countFailure(false);
    co_return std::nullopt;
  }
  bool answered = false;
  // A device late within the reply window is still heard, whatever the intervals add up to.
  for (int i = 0; !answered && (i < kIntervalsPerCommand || !answer->isOver()); ++i) {
    co_await clock_source::pause(intervalMs);
    if (!goesOn()) co_return false;
    answered = untilVersion ? !m_checkAwaited
                            : hasReply(command) || hasReply(QStringLiteral("CHECK")) ||
                                  hasReply(QStringLiteral("STATUS")) || hasReply(QStringLiteral("BMT"));
  }
  m_checkAwaited = false;
  if (answered) {
    diag(QStringLiteral("Command ") + command + QStringLiteral(" response received"));
    _failureCount = 0;
  } else {
    diag(QStringLiteral("Command ") + command + QStringLiteral(" response timeout"));
    countFailure(true);
  }
  co_return answered;
}

QCoro::Task<void> DeviceInfoWidgetState::confirmModel(QString text, int intervalMs,
                                                      std::shared_ptr<CommandAnswer> answer) {
  const auto goesOn = cycleGoesOn();
  diag(QStringLiteral("VERSION ") + *m_otherModelVersion +
       QStringLiteral(" names another model: a fresh CHECK decides before the link is ended"));
  co_await poll(QStringLiteral("CHECK"), text, intervalMs, std::move(answer));
  if (!goesOn() || !m_otherModelVersion) co_return;
  diag(QStringLiteral("The fresh CHECK brought no VERSION: the link stays"));
  m_otherModelVersion.reset();
}

// A port where no tracker answers (another device, a wrong baud rate) would otherwise only show "--" everywhere.
// Only a serial link has a port to name; a Bluetooth device was picked by its own advertised name.
void DeviceInfoWidgetState::noticeSilentPort() {
  const CommunicationManager& link = m_link;
  if (link.connectionType() != ConnectionType::serial) return;
  const QString port = link.currentDeviceId().value_or(QString());
  diag(QStringLiteral("No status reply on port ") + port);
  QStringList parts;
  for (const QString& key :
       {QStringLiteral("gui_sendComandReciveTimeout"), QStringLiteral("gui_pleaseCheckDeviceConnectionSettings")}) {
    const QString text = translate(key);
    if (!text.isEmpty()) parts << text;
  }
  ToastService::showError(m_ui, port + QStringLiteral(": ") + parts.join(QStringLiteral(". ")));
}

void DeviceInfoWidgetState::countFailure(bool timeout) {
  if (++_failureCount < kMaxFailures) return;
  if (timeout) diag(QStringLiteral("No device response"));
  _failureCount = 0;
  if (m_isShown)
    endConnection(QStringLiteral("%1 status commands in a row got no reply or could not be written").arg(kMaxFailures));
}

void DeviceInfoWidgetState::endConnection(const QString& why) {
  diag(QStringLiteral("Device status ends the link: ") + why);
  detachTask(this, "endConnection", disconnectAndShowError(m_link));
}

// ---- countdown ----

bool DeviceInfoWidgetState::countdownMayRun() const {
  return m_isShown && m_isVisible && (!m_commonFlagProvider || m_commonFlagProvider->isNeedRefreshInfo());
}

void DeviceInfoWidgetState::_startRefreshCountdown() {
  if (!countdownMayRun()) return;
  _stopRefreshCountdown();
  m_countdown = kCountdownSeconds;
  m_isCountingDown = true;
  m_refreshTimer.start(clock_source::scaledMs(kTickMs));
}

void DeviceInfoWidgetState::_stopRefreshCountdown() {
  m_refreshTimer.stop();
  m_isCountingDown = false;
}

void DeviceInfoWidgetState::_resetRefreshCountdown() {
  if (!countdownMayRun()) return;
  _stopRefreshCountdown();
  _startRefreshCountdown();
}

void DeviceInfoWidgetState::tick() {
  if (!countdownMayRun()) {
    _stopRefreshCountdown();
    emit changed();
    return;
  }
  --m_countdown;
  emit changed();
  if (m_countdown < 1) {
    detachTask(this, "DeviceInfoWidgetState::refreshData", refreshData());
    _resetRefreshCountdown();
  }
}

void DeviceInfoWidgetState::onNeedRefreshInfoChanged(bool value) {
  if (!value || !countdownMayRun()) return;
  diag(QStringLiteral("Device status polling resumes"));
  _startRefreshCountdown();
  emit changed();
  detachTask(this, "DeviceInfoWidgetState::refreshData", refreshData());
}

void DeviceInfoWidgetState::setPageVisible(bool visible) {
  if (!m_isShown || visible == m_isVisible) return;
  m_isVisible = visible;
  if (visible) {
    _startRefreshCountdown();
  } else {
    _stopRefreshCountdown();
  }
  emit changed();
}

// ---- replies ----

void DeviceInfoWidgetState::_handleReceivedData(const QByteArray& bytes) {
  // A reply is read only once whole: a piece would give a cut IMEI, version or value.
  const bool bluetooth = m_link.connectionType() == ConnectionType::bluetooth;
  // A break the link did not report (its reports paused) still means a device not yet known.
  followDevice();
  takeReplies(m_reader.add(bytes, bluetooth, m_link.receivedStreamBreaks()), bluetooth);
}

void DeviceInfoWidgetState::takeReplies(const QStringList& replies, bool bluetooth) {
  const QString unfinished = m_reader.unfinished().trimmed();
  auto partial =
      std::find_if(m_replyMap.begin(), m_replyMap.end(), [](const auto& entry) { return entry.first == kPartialData; });
  if (partial != m_replyMap.end()) m_replyMap.erase(partial);
  if (bluetooth && !unfinished.isEmpty()) m_replyMap.append({kPartialData, unfinished});
  for (const QString& line : replies) {
    if (bluetooth) diag(QStringLiteral("Concatenating complete data: ") + line);
    _processSingleLine(line);
  }
}

void DeviceInfoWidgetState::_processSingleLine(QString line) {
  checkModel(line);
  recordImei(line);

  QString key = QStringLiteral("unknown");
  if (line.contains(QLatin1String("IMEI:")) && line.contains(QLatin1String("VERSION:"))) {
    key = QStringLiteral("CHECK");
  } else if (line.contains(QLatin1String("Battery:")) || line.contains(QLatin1String("GPS:"))) {
    key = QStringLiteral("STATUS");
  } else if (line.contains(QLatin1String("vBat"))) {
    key = QStringLiteral("BMT");
  } else if (line.contains(QLatin1String("SERVER,"))) {
    key = QStringLiteral("SERVER");
  }
  setReply(key, line);
  // Most lines of a talkative device change nothing on the page; the page draws what changed once a frame.
  if (updateItemValues(key, line) && m_isShown) emit changed();
}

void DeviceInfoWidgetState::checkModel(const QString& line) {
  // Only the reply to the page's own CHECK says which device answers.
  if (!m_checkAwaited || !line.contains(QLatin1String("VERSION:"))) return;
  const DeviceItemPtr device = currentDevice();
  if (!device || device->modelCode.isEmpty()) {
    diag(QStringLiteral("VERSION line without a current device model: model check skipped"));
    return;
  }
  m_checkAwaited = false;
  const QString version = valueAfter(line, QStringLiteral("VERSION:"));
  // The version must name the model (or an alias) whole: a part of the name says nothing of the device.
  const bool verified = device_identity_rules::namesModel(version, device->modelCode, device->mcTypeAlias);
  const QString head =
      QStringLiteral("默认解析VERSION: ") + version + QStringLiteral("当前设备型号: ") + device->modelCode;
  if (verified) {
    diag(head + QStringLiteral(" 校验设备正确"));
    m_verifiedStream = m_link.receivedStreamBreaks();
    if (m_otherModelVersion)
      diag(QStringLiteral("The earlier VERSION ") + *m_otherModelVersion +
           QStringLiteral(" was not the device's own answer: the link stays"));
    m_otherModelVersion.reset();
    _failureCount = -100;
    return;
  }
  diag(head + QStringLiteral(" 校验设备错误"));
  _failureCount = 0;
  if (!m_otherModelVersion) {
    m_otherModelVersion = version;
    return;
  }
  const QString earlier = *m_otherModelVersion;
  m_otherModelVersion.reset();
  if (!m_isShown) return;
  // The connection-failed dialog that follows only says the link is gone: the technician learns here why.
  ToastService::showError(m_ui, translate(QStringLiteral("gui_deviceIsAnotherModel")) + QStringLiteral(": ") + version +
                                    QStringLiteral(" (") + translate(QStringLiteral("gui_currentSelectedModel")) +
                                    QStringLiteral(": ") + device->modelCode + QStringLiteral(")"));
  endConnection(QStringLiteral("the device is not a ") + device->modelCode + QStringLiteral(": two CHECKs answered ") +
                earlier + QStringLiteral(" and ") + version);
}

void DeviceInfoWidgetState::recordImei(const QString& line) {
  if (!line.contains(QLatin1String("IMEI:"))) return;
  const std::optional<QString> imei = device_identity_rules::imeiAfterKey(line);
  // A short, long or garbled number is no IMEI: a store named after it would be shared by other devices.
  if (!imei) {
    diag(QStringLiteral("No IMEI of %1 digits in the reply: not recorded: ").arg(device_identity_rules::kImeiDigits) +
         valueAfter(line, QStringLiteral("IMEI:")));
    return;
  }
  const DeviceItemPtr device = currentDevice();
  if (!device || device->modelCode.isEmpty()) {
    diag(QStringLiteral("IMEI line without a current device model: IMEI not recorded"));
    return;
  }
  // Only the IMEI of a device that named the model (in the same line, or since its stream last started afresh) is
  // taken: another model's would get a store of its own under this model, and its values this device's.
  const device_identity::Said said = device_identity::read(line, *device);
  if (said.version ? !said.namesModel : m_verifiedStream != m_link.receivedStreamBreaks()) {
    diag(QStringLiteral("IMEI of a device not verified as a ") + device->modelCode + QStringLiteral(": not recorded"));
    return;
  }
  // Every answered CHECK names the IMEI again: the store (its files, the preferences, the server's copy) switches
  // only when the device or its store is another.
  const std::pair<QString, QString> store{device->modelCode, *imei};
  device_identity::take(*imei, device, m_store, m_link, this, store != m_storeOf);
  m_storeOf = store;
}

bool DeviceInfoWidgetState::hasReply(const QString& key) const {
  return std::any_of(m_replyMap.begin(), m_replyMap.end(), [&key](const auto& entry) { return entry.first == key; });
}

void DeviceInfoWidgetState::setReply(const QString& key, const QString& line) {
  for (auto& entry : m_replyMap) {
    if (entry.first == key) {
      entry.second = line;
      return;
    }
  }
  m_replyMap.append({key, line});
}

// Each item takes the value of the last reply, in the map's order, that gives it one. Only the reply of the kind
// that changed is read again: a device that sends line after line costs one reading of each line per item.
bool DeviceInfoWidgetState::updateItemValues(const QString& key, const QString& text) {
  const DeviceItemPtr device = currentDevice();
  const QString source = QString(text).remove(QLatin1Char('\n'));
  bool itemsChanged = false;
  bool deviceChanged = false;
  m_valuesByReply.resize(m_allInfoCards.size());
  for (qsizetype c = 0; c < m_allInfoCards.size(); ++c) {
    InfoCard& card = m_allInfoCards[c];
    if (!card.items) continue;
    QList<ValuesByReply>& cardValues = m_valuesByReply[c];
    cardValues.resize(card.items->size());
    for (qsizetype i = 0; i < card.items->size(); ++i) {
      QVariantMap& item = (*card.items)[i];
      ValuesByReply& values = cardValues[i];
      const std::optional<QString> value = status_values::itemValue(source, item);
      if (value) {
        values.insert(key, *value);
      } else if (!values.remove(key)) {
        continue;  // this reply gave the item nothing before either
      }
      std::optional<QString> latest;
      for (const auto& [replyKey, line] : m_replyMap) {
        const auto found = values.constFind(replyKey);
        if (found != values.constEnd()) latest = *found;
      }
      if (!latest || (item.contains(QStringLiteral("value")) && item.value(QStringLiteral("value")) == *latest))
        continue;
      item.insert(QStringLiteral("value"), *latest);
      itemsChanged = true;
      diag(QStringLiteral("更新项目值: ") + item.value(QStringLiteral("displayContent")).toString() +
           QStringLiteral(" = ") + *latest);
      const QString code = item.value(QStringLiteral("code")).toString();
      if (!device) continue;
      if (code == QLatin1String("battery_level") && device->battery != *latest) {
        device->battery = *latest;
        deviceChanged = true;
      }
      if (code.contains(QLatin1String("connection_status")) && device->network != *latest) {
        device->network = *latest;
        deviceChanged = true;
      }
    }
  }
  if (deviceChanged && m_currentDeviceProvider) m_currentDeviceProvider->notifyListenersCon();
  return itemsChanged;
}

QString DeviceInfoWidgetState::_parseValueFromString(const QString& source, const QString& startFlag,
                                                     const QString& endFlag) {
  return status_values::between(source, startFlag, endFlag);
}

QString DeviceInfoWidgetState::_parseValueWithPlaceholders(const QString& source, const QString& startFlag,
                                                           const QString& endFlag) {
  return status_values::betweenTemplates(source, startFlag, endFlag);
}
