#include "core/config/base_config_page_state.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <typeinfo>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/instruction_detail_view_model.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/instruction_config_bridge.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_provider.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/util/clock.h"

namespace {

bool isQs600Family(const DeviceItemPtr& device) {
  return device && device->modelCode.toUpper().contains(QLatin1String("QS600"));
}

// What the runner needs of one query command.
Json queryMap(const InstructionDetailVO& instruction) {
  Json map = Json::object();
  map["key"] = QString::number(instruction.id.value_or(0)).toStdString();
  map["name"] = instruction.name.value_or(QStringLiteral("Query Command")).toStdString();
  map["commandContent"] = instruction.queryCmd.value_or(QString()).toStdString();
  if (instruction.resultContent) map["resultContent"] = instruction.resultContent->toStdString();
  map["isNeedResponse"] = true;
  map["executeFlags"] = Json::array({instruction.executeFlag.value_or(QStringLiteral("OK")).toStdString()});
  map["isQueryCommand"] = true;
  if (instruction.resultContent) map["responseFormat"] = instruction.resultContent->toStdString();
  map["showQueryCmd"] = instruction.showQueryCmd == 1;
  return map;
}

QString describe(const std::exception& error) {
  return QString::fromUtf8(error.what()) + QStringLiteral(" (") + QString::fromUtf8(typeid(error).name()) +
         QLatin1Char(')');
}

}  // namespace

BaseConfigPageState::BaseConfigPageState(AppRoot& root, QString title, std::optional<qint64> id, QObject* parent)
    : QObject(parent),
      m_language(root.get<LanguageProvider>()),
      m_device(root.get<CurrentDeviceProvider>()),
      m_flags(root.get<CommonFlagProvider>()),
      m_viewModel(new InstructionDetailViewModel(this)),
      m_title(std::move(title)),
      m_id(id),
      m_sections(std::make_shared<const QList<ConfigSection>>()) {}

BaseConfigPageState::~BaseConfigPageState() = default;

void BaseConfigPageState::start() { _loadData(false); }

void BaseConfigPageState::retarget(const QString& title, std::optional<qint64> id) {
  const bool switchedLanguage = m_flags && m_flags->isSwithcLanguage();
  if (title == m_title && id == m_id && !switchedLanguage) return;
  m_title = title;
  m_id = id;
  m_initialQueryScheduled = false;
  m_baselineValues = Json::object();
  emit changed();
  _loadData(switchedLanguage);
  if (m_flags) m_flags->setIsSwithcLanguage(false);
}

QString BaseConfigPageState::updateTime() const {
  if (m_flags && m_id && m_flags->pageQueryTimes().contains(*m_id)) return m_flags->pageQueryTimes().value(*m_id);
  return clock_source::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

bool BaseConfigPageState::isConfigFileMode() const { return m_device && m_device->isConfigFileMode(); }

QCoro::Task<bool> BaseConfigPageState::_loadData(bool syncLanguage) {
  QPointer<BaseConfigPageState> self(this);
  setLoading(true);
  try {
    m_isOffline = ApiConfig::instance().offlineMode();
    const DeviceItemPtr device = m_device ? m_device->currentDevice() : nullptr;
    m_modelCode = device ? std::optional<QString>(device->modelCode) : std::nullopt;
    if (!device) {
      diag(QStringLiteral("Configuration page without a current device: nothing to load"));
      setLoading(false);
      co_return false;
    }
    if (syncLanguage && !m_isOffline && m_language) {
      const bool synced = co_await m_language->syncLanguageConfig();
      if (!self) co_return false;
      if (!synced) diag(QStringLiteral("Language config sync failed, but continuing with subsequent operations"));
    }
    co_await _loadInstructionData();
    if (!self) co_return false;
    setLoading(false);
    if (isConfigFileMode()) {
      if (m_flags) m_flags->setHasConfigChanged(false);
      if (m_flags && !m_flags->hasInitialQuery()) {
        m_flags->setHasInitialQuery(true);
        m_formValues = Json::object();
        m_baselineValues = Json::object();
        m_pendingValues = Json::object();
        m_flags->cachedPageValues().clear();
        co_await loadAllInstructionsForFile();
        if (!self) co_return false;
      }
      m_initialQueryScheduled = true;
      _parseConfigFileAndUpdateUI();
    } else if (!m_initialQueryScheduled) {
      m_initialQueryScheduled = true;
      QTimer::singleShot(0, this, [this] { queryDeviceConfig(false); });
    }
    co_return true;
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to load the configuration page: ") + describe(error));
  }
  if (!self) co_return false;
  setLoading(false);
  showError(QStringLiteral("gui_loadDataFailed"));
  co_return false;
}

QCoro::Task<void> BaseConfigPageState::_loadInstructionData() {
  if (!m_modelCode) co_return;
  QPointer<BaseConfigPageState> self(this);
  if (!m_id) {
    diag(QStringLiteral("Configuration page without an instruction type: no instructions to load"));
  } else {
    co_await m_viewModel->fetchInstructionDetailFromTypeId(*m_modelCode, *m_id);
    if (!self) co_return;
    if (m_viewModel->hasError()) {
      diag(QStringLiteral("Failed to load instruction data: ") + m_viewModel->errorMessage().value_or(QString()));
      showError(QStringLiteral("gui_loadInstructionDataFailed"));
      co_return;
    }
    for (int poll = 0; poll < kInstructionPolls && m_viewModel->instructions().isEmpty(); ++poll) {
      co_await pause(kInstructionPollMs);
      if (!self) co_return;
    }
  }
  m_instructions = m_id ? m_viewModel->instructions() : QList<InstructionDetailVO>();
  if (m_id) m_instructionsByType.insert(*m_id, m_instructions);
  QList<ConfigSection> sections =
      m_language ? InstructionConfigBridge::convertToConfigSections(m_instructions, *m_language) : QList<ConfigSection>();
  m_paramIds.clear();
  for (const InstructionDetailVO& instruction : m_instructions) {
    if (!instruction.params) continue;
    for (const InstructionParamVO& param : *instruction.params) {
      m_paramIds << (param.id ? QString::number(*param.id) : QStringLiteral("null"));
    }
  }
  diag(QStringLiteral("Current parameter IDs obtained from backend for current config page: ") +
       m_paramIds.join(QStringLiteral(", ")));
  if (!sections.isEmpty()) {
    setSections(std::move(sections));
    m_sectionsTypeId = m_id;
    co_return;
  }
  // A type without instructions must not leave another type's settings on screen under its title.
  if (m_sectionsTypeId != m_id) {
    setSections({});
    m_sectionsTypeId = m_id;
  }
  showError(QStringLiteral("gui_noMatchingInstructionConfigInfo"));
}

QCoro::Task<void> BaseConfigPageState::loadAllInstructionsForFile() {
  QList<qint64> typeIds;
  if (m_flags) {
    for (const CommonFlagProvider::MenuRow& row : m_flags->cacheMenu()) {
      if (!row || !row->is_object() || !row->contains("id") || !(*row)["id"].is_number_integer()) continue;
      const qint64 typeId = (*row)["id"].get<qint64>();
      if (!typeIds.contains(typeId)) typeIds << typeId;
    }
  }
  m_instructionsByType.clear();
  QPointer<BaseConfigPageState> self(this);
  const QString modelCode = m_modelCode.value_or(QString());
  co_await m_viewModel->fetchInstructionDetail(modelCode);
  if (!self) co_return;
  if (m_viewModel->hasError()) {
    diag(QStringLiteral("Failed to load all instruction details: ") + m_viewModel->errorMessage().value_or(QString()));
    co_return;
  }
  const QList<InstructionDetailVO> all = m_viewModel->instructions();
  for (const qint64 typeId : typeIds) {
    QList<InstructionDetailVO> ofType;
    for (const InstructionDetailVO& instruction : all) {
      if (instruction.typeId == QString::number(typeId)) ofType << instruction;
    }
    m_instructionsByType.insert(typeId, ofType);
  }
}

QCoro::Task<void> BaseConfigPageState::queryDeviceConfig(bool forced) {
  QPointer<BaseConfigPageState> self(this);
  if (m_instructions.isEmpty()) {
    showError(QStringLiteral("gui_noMatchingInstructionConfigInfo"));
    if (m_flags) m_flags->setIsQuerying(false);
    co_return;
  }
  try {
    if (forced) {
      if (m_flags) m_flags->setIsSwithcLanguage(false);
      diag(QStringLiteral("Forced query"));
      if (CommunicationManager::instance().connectionType() == ConnectionType::serial) {
        // A named argument: GCC 12 destroys a conditional temporary inside co_await twice.
        const DeviceItemPtr device = m_device ? m_device->currentDevice() : nullptr;
        co_await wakeUpSerialDevice(device);
        if (!self) co_return;
      }
      co_await runDeviceQuery(true);
      co_return;
    }
    diag(QStringLiteral("Soft query"));
    const QMap<QString, QString> noReplies;
    if (m_configApplied && m_id && m_flags) {
      const CommonFlagProvider::PageValues cached = m_flags->cachedPageValues().value(*m_id);
      Json values = cached && cached->is_object() ? *cached : Json::object();
      for (auto it = m_pendingValues.begin(); it != m_pendingValues.end(); ++it) {
        const QString key = json::toQString(it.key());
        if (key.contains(QLatin1String("cmd_"))) values[key.section(QLatin1Char('_'), -1).toStdString()] = it.value();
      }
      m_flags->cachedPageValues().insert(*m_id, std::make_shared<Json>(std::move(values)));
      m_configApplied = false;
      co_await _parseResponseAndUpdateUI(noReplies, m_instructions, true);
      if (!self) co_return;
      m_flags->setIsQuerying(false);
      co_return;
    }
    if (m_id && m_flags && m_flags->cachedPageValues().contains(*m_id)) {
      if (cacheCoversParamIds()) {
        diag(QStringLiteral("Previous query was successful and backend config items unchanged, using cache directly"));
        co_await _parseResponseAndUpdateUI(noReplies, m_instructions, true);
        if (!self) co_return;
        m_flags->setIsQuerying(false);
        co_return;
      }
      diag(QStringLiteral("Previous query was successful but backend config items have changed, re-querying to update cache"));
    }
    co_await runDeviceQuery(false);
    co_return;
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to query configuration: ") + describe(error));
    diag(QStringLiteral("Error stack trace: ") + QString::fromUtf8(typeid(error).name()));
  }
  if (!self) co_return;
  setLoading(false);
  showError(QStringLiteral("gui_queryFailed"));
  if (m_flags) m_flags->setIsQuerying(false);
}

QCoro::Task<void> BaseConfigPageState::wakeUpSerialDevice(DeviceItemPtr device) {
  QPointer<BaseConfigPageState> self(this);
  CommunicationManager& link = CommunicationManager::instance();
  diag(QStringLiteral("Sending log enable command"));
  // The log-enable command always travels wrapped, whatever the model says about its other commands.
  if (device && !device->openLogCmd.isEmpty()) {
    co_await link.sendCommand(device->openLogCmd, device->commandPrefix, device->commandSuffix);
    if (!self) co_return;
  }
  co_await pause(kLogEnablePauseMs);
  if (!self || !isQs600Family(device)) co_return;
  diag(QStringLiteral("QS600 wake up"));
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const bool sent = co_await link.sendCommand(QStringLiteral("GPSON"), device->commandPrefix, device->commandSuffix);
    if (!self) co_return;
    if (!sent) diag(QStringLiteral("QS600 wake up failed on attempt %1").arg(attempt));
    co_await pause(kWakeUpPauseMs);
    if (!self) co_return;
  }
}

QCoro::Task<void> BaseConfigPageState::runDeviceQuery(bool forced) {
  QPointer<BaseConfigPageState> self(this);
  if (m_flags) m_flags->setIsQuerying(true);
  QList<InstructionDetailVO> queryable;
  for (const InstructionDetailVO& instruction : m_instructions) {
    if (instruction.queryCmd && !instruction.queryCmd->isEmpty()) queryable << instruction;
  }
  const bool anyShown = std::any_of(m_instructions.begin(), m_instructions.end(),
                                    [](const InstructionDetailVO& i) { return i.showQueryCmd == 1; });
  if (queryable.isEmpty() && anyShown) {
    showError(QStringLiteral("gui_noQueryInstructionsAvailable"));
    if (m_flags) m_flags->setIsQuerying(false);
    co_return;
  }
  QList<Json> maps;
  bool anySent = false;
  for (const InstructionDetailVO& instruction : queryable) {
    maps << queryMap(instruction);
    anySent = anySent || instruction.showQueryCmd == 1;
  }
  setLoading(true);
  const DeviceItemPtr device = m_device ? m_device->currentDevice() : nullptr;
  std::optional<int> interval;
  std::optional<int> window;
  if (isQs600Family(device)) {
    interval = kSlowSendIntervalMs;
    window = kSlowReplyWindowS;
  }
  CommandProgressDialogManager& runner = CommandProgressDialogManager::instance();
  const bool succeeded = co_await runner.executeCommandsInBackground(maps, interval, window);
  if (!self) co_return;
  // Nothing sent: the replies of an earlier run are not this page's.
  const QMap<QString, QString> replies = anySent ? runner.getResponseMap() : QMap<QString, QString>();
  diag(QStringLiteral("Received response mapping: key count: %1").arg(replies.size()));
  for (auto it = replies.constBegin(); it != replies.constEnd(); ++it) diag(it.key() + QStringLiteral(": ") + it.value());
  if (succeeded) {
    if (forced) showSuccess(QStringLiteral("gui_querySuccessful"));
    co_await _parseResponseAndUpdateUI(replies, queryable, false);
  } else {
    co_await _parseResponseAndUpdateUI(replies, queryable, false);
    if (self) showError(QStringLiteral("gui_queryPartialFailed"));
  }
  if (!self) co_return;
  setLoading(false);
  if (m_flags) m_flags->setIsQuerying(false);
}

bool BaseConfigPageState::cacheCoversParamIds() const {
  const CommonFlagProvider::PageValues cached = m_flags->cachedPageValues().value(*m_id);
  if (!cached || !cached->is_object()) return false;
  QStringList keys;
  for (auto it = cached->begin(); it != cached->end(); ++it) keys << json::toQString(it.key());
  if (keys.size() != m_paramIds.size()) return false;
  QStringList wanted = m_paramIds;
  keys.sort();
  wanted.sort();
  return keys == wanted;
}

QCoro::Task<void> BaseConfigPageState::_parseResponseAndUpdateUI(QMap<QString, QString> replies,
                                                                 QList<InstructionDetailVO> instructions,
                                                                 bool fromCache) {
  diag(QStringLiteral("Replies for %1 instructions handed to the parser: %2 entries%3")
           .arg(instructions.size())
           .arg(replies.size())
           .arg(fromCache ? QStringLiteral(", from the page cache") : QString()));
  co_return;
}

void BaseConfigPageState::_onConfigValueChanged(const Json& values) {
  diag(QStringLiteral("Configuration form changed: %1 values").arg(values.size()));
}

void BaseConfigPageState::_applyConfig(const Json& values) {
  diag(QStringLiteral("Apply of the configuration page requested: %1 values").arg(values.size()));
}

void BaseConfigPageState::_applySingalConfig(const Json& values) {
  diag(QStringLiteral("Apply of one configuration section requested: %1 values").arg(values.size()));
}

QCoro::Task<void> BaseConfigPageState::_parseConfigFileAndUpdateUI() {
  diag(QStringLiteral("Configuration file values requested for page %1").arg(m_id.value_or(0)));
  co_return;
}

// A precise timer: a coarse one may fire 5 % early, and the device needs the whole pause.
QCoro::Task<void> BaseConfigPageState::pause(int ms) {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  timer.start(ms);
  co_await timer;
}

void BaseConfigPageState::setLoading(bool value) {
  if (m_isLoading == value) return;
  m_isLoading = value;
  emit changed();
}

void BaseConfigPageState::setSections(QList<ConfigSection> sections) {
  m_sections = std::make_shared<const QList<ConfigSection>>(std::move(sections));
  emit changed();
}

void BaseConfigPageState::showError(const QString& key) const {
  const QString text = m_language ? m_language->translate(key) : QString();
  ToastService::showError(text.isEmpty() ? key : text);
}

void BaseConfigPageState::showSuccess(const QString& key) const {
  const QString text = m_language ? m_language->translate(key) : QString();
  ToastService::showSuccess(text.isEmpty() ? key : text);
}
