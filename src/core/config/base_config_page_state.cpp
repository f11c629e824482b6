#include "core/config/base_config_page_state.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <typeinfo>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/instruction_detail_view_model.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/accepted_command_recorder.h"
#include "core/config/command_list_rules.h"
#include "core/config/config_changes.h"
#include "core/config/config_codec.h"
#include "core/config/config_device_read.h"
#include "core/config/config_device_wake_up.h"
#include "core/config/config_form_values.h"
#include "core/config/config_manager.h"
#include "core/config/config_run_items.h"
#include "core/config/current_device_provider.h"
#include "core/config/device_identity.h"
#include "core/config/instruction_config_bridge.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/util/clock.h"
#include "core/util/pause.h"

namespace {
using config_device_wake_up::isQs600Family;

QString cacheIdText(const std::optional<qint64>& id) { return id ? QString::number(*id) : QStringLiteral("null"); }

QString describe(const std::exception& error) {
  return QString::fromUtf8(error.what()) + QStringLiteral(" (%1)").arg(QString::fromUtf8(typeid(error).name()));
}
}  // namespace

BaseConfigPageState::BaseConfigPageState(const AppServices& services, QString title, std::optional<qint64> id,
                                         QObject* parent)
    : QObject(parent),
      m_services(services),
      m_language(services.root->get<LanguageProvider>()),
      m_device(services.root->get<CurrentDeviceProvider>()),
      m_flags(services.root->get<CommonFlagProvider>()),
      m_viewModel(new InstructionDetailViewModel(*services.instructionDetailApi, this)),
      m_title(std::move(title)),
      m_id(id),
      m_sections(std::make_shared<const QList<ConfigSection>>()) {
  if (!m_flags) return;
  connect(m_flags, &CommonFlagProvider::commandAccepted, this, &BaseConfigPageState::takeAcceptedCommand);
  // Something else wrote to the device: the values shown are no longer its own.
  connect(m_flags, &CommonFlagProvider::pageValuesForgotten, this, [this] { m_valuesStale = !isConfigFileMode(); });
}

BaseConfigPageState::~BaseConfigPageState() = default;

void BaseConfigPageState::start() {
  ++m_target;
  m_completionOwed = true;
  m_readFailure.clear();
  detachTask(this, "BaseConfigPageState::_loadData", _loadData(false));
}

void BaseConfigPageState::retarget(const QString& title, std::optional<qint64> id, bool reselected) {
  const bool switchedLanguage = m_flags && m_flags->isSwithcLanguage();
  if (title == m_title && id == m_id && !switchedLanguage && (!reselected || m_isLoading)) {
    // The row shown, selected again while it loads: the load under way answers this selection too.
    if (reselected) m_completionOwed = true;
    return;
  }
  ++m_target;
  m_completionOwed = true;
  m_readFailure.clear();
  m_title = title;
  m_id = id;
  m_initialQueryScheduled = false;
  m_baselineValues = Json::object();
  emit changed();
  detachTask(this, "BaseConfigPageState::_loadData", _loadData(switchedLanguage));
  if (m_flags) m_flags->setIsSwithcLanguage(false);
}

QString BaseConfigPageState::updateTime() const {
  if (m_flags && m_id && m_flags->pageQueryTimes().contains(*m_id)) return m_flags->pageQueryTimes().value(*m_id);
  return clock_source::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

bool BaseConfigPageState::isConfigFileMode() const { return m_device && m_device->isConfigFileMode(); }

QCoro::Task<bool> BaseConfigPageState::_loadData(bool syncLanguage) {
  QPointer<BaseConfigPageState> self(this);
  const quint64 target = m_target;
  setLoading(true);
  try {
    m_isOffline = m_services.apiConfig->offlineMode();
    const DeviceItemPtr device = m_device ? m_device->currentDevice() : nullptr;
    m_modelCode = device ? std::optional<QString>(device->modelCode) : std::nullopt;
    if (!device) {
      diag(QStringLiteral("Configuration page without a current device: nothing to load"));
      setLoading(false);
      settleCompletion();
      co_return false;
    }
    if (syncLanguage && !m_isOffline && m_language) {
      const bool synced = co_await m_language->syncLanguageConfig();
      if (!self || target != m_target) co_return false;
      if (!synced) diag(QStringLiteral("Language config sync failed, but continuing with subsequent operations"));
    }
    co_await _loadInstructionData();
    if (!self || target != m_target) co_return false;
    if (!isConfigFileMode() && !m_initialQueryScheduled) {
      // That read ends this load; the form waits for it (shown before, it would hold defaults that Apply sends).
      m_initialQueryScheduled = true;
      m_readTarget = target;
      QTimer::singleShot(0, this, [this, target] {
        if (target != m_target) return;
        detachTask(this, "BaseConfigPageState::queryDeviceConfig", queryDeviceConfig(false));
      });
      co_return true;
    }
    // A reload while the first read is to come or under way, or before a refresh's read: that read ends the wait.
    if (!isConfigFileMode() && (m_readTarget == target || m_refreshTarget == target)) co_return true;
    if (isConfigFileMode()) {
      if (m_flags) m_flags->setHasConfigChanged(false);
      if (m_flags && !m_flags->hasInitialQuery()) {
        m_flags->setHasInitialQuery(true);
        m_formValues = Json::object();
        m_baselineValues = Json::object();
        m_pendingValues = Json::object();
        m_flags->cachedPageValues().clear();
        m_loadingAllInstructions = true;
        m_instructionsByType.clear();
        const QMap<qint64, QList<InstructionDetailVO>> all =
            co_await config_page_file::loadAllInstructions(filePage(), *m_viewModel, m_modelCode.value_or(QString()));
        if (!self) co_return false;
        m_instructionsByType = all;
        m_loadingAllInstructions = false;
      }
      // The file's values are read through every type's instructions: a load begun while they are fetched waits.
      while (m_loadingAllInstructions) {
        co_await clock_source::pause(kRunWaitPollMs);
        if (!self) co_return false;
      }
      if (target != m_target) co_return false;
      m_initialQueryScheduled = true;
      _parseConfigFileAndUpdateUI();
    }
    // Only now, in file mode too: a form shown before the file's values would save its blanks over them.
    setLoading(false);
    settleCompletion();
    co_return true;
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to load the configuration page: ") + describe(error));
  }
  if (!self || target != m_target) co_return false;
  setLoading(false);
  showError(QStringLiteral("gui_loadDataFailed"));
  settleCompletion();
  co_return false;
}

QCoro::Task<bool> BaseConfigPageState::reloadForRead(bool syncLanguage) {
  QPointer<BaseConfigPageState> self(this);
  const quint64 target = m_target;
  m_refreshTarget = target;
  const bool loaded = co_await _loadData(syncLanguage);
  if (!self) co_return false;
  if (!loaded && m_refreshTarget == target) m_refreshTarget = 0;
  co_return loaded;
}

void BaseConfigPageState::resume() {
  if (!m_valuesStale || isReading() || isConfigFileMode()) return;
  detachTask(this, "BaseConfigPageState::queryDeviceConfig", queryDeviceConfig(false));
}

QCoro::Task<void> BaseConfigPageState::_loadInstructionData() {
  if (!m_modelCode) co_return;
  QPointer<BaseConfigPageState> self(this);
  const quint64 target = m_target;
  if (!m_id) {
    diag(QStringLiteral("Configuration page without an instruction type: no instructions to load"));
  } else {
    co_await m_viewModel->fetchInstructionDetailFromTypeId(*m_modelCode, *m_id);
    // Another group's instructions are never taken for the one now shown.
    if (!self || target != m_target) co_return;
    if (m_viewModel->hasError()) {
      diag(QStringLiteral("Failed to load instruction data: ") + m_viewModel->errorMessage().value_or(QString()));
      showError(QStringLiteral("gui_loadInstructionDataFailed"));
      // Another type's instructions are never read and stored, nor its form shown, under this type's title.
      if (m_sectionsTypeId != m_id) {
        m_instructions.clear();
        m_paramIds.clear();
        m_sectionsTypeId = m_id;
        setSections({});
      }
      co_return;
    }
    for (int poll = 0; poll < kInstructionPolls && m_viewModel->instructions().isEmpty(); ++poll) {
      co_await clock_source::pause(kInstructionPollMs);
      if (!self || target != m_target) co_return;
    }
  }
  m_instructions = m_id ? m_viewModel->instructions() : QList<InstructionDetailVO>();
  if (m_id) m_instructionsByType.insert(*m_id, m_instructions);
  QList<ConfigSection> sections = m_language
                                      ? InstructionConfigBridge::convertToConfigSections(m_instructions, *m_language)
                                      : QList<ConfigSection>();
  m_paramIds = config_form_values::itemIdsOf(m_instructions);
  diag(QStringLiteral("Current parameter IDs obtained from backend for current config page: ") +
       m_paramIds.join(QStringLiteral(", ")));
  // Until the device has been read, a queried value is not read: never the catalogue's default in its place.
  if (!isConfigFileMode()) config_form_values::markUnread(sections, Json::object(), m_instructions);
  if (!sections.isEmpty()) {
    // Named first: a listener told of the new sections may already show the page for another group.
    m_sectionsTypeId = m_id;
    setSections(std::move(sections));
    co_return;
  }
  // A type without instructions must not leave another type's settings on screen under its title.
  if (m_sectionsTypeId != m_id) {
    m_sectionsTypeId = m_id;
    setSections({});
  }
  showError(QStringLiteral("gui_noMatchingInstructionConfigInfo"));
}

QCoro::Task<void> BaseConfigPageState::queryDeviceConfig(bool forced) {
  QPointer<BaseConfigPageState> self(this);
  const quint64 target = m_target;
  m_readFailure.clear();
  co_await query(forced, target);
  if (!self || target != m_target) co_return;
  if (m_readTarget == target) m_readTarget = 0;
  if (forced && m_refreshTarget == target) m_refreshTarget = 0;
  if (m_refreshTarget && m_refreshTarget == target) co_return;
  // The first read of a page keeps it loading until here, whichever way the query ended.
  setLoading(false);
  settleCompletion();
}

QCoro::Task<void> BaseConfigPageState::query(bool forced, quint64 target) {
  QPointer<BaseConfigPageState> self(this);
  if (m_instructions.isEmpty()) {
    showError(QStringLiteral("gui_noMatchingInstructionConfigInfo"));
    releaseQuerying(target);
    co_return;
  }
  try {
    if (forced) {
      // Loading from here, the wake-ups included: the form and its apply wait for the read.
      m_refreshTarget = target;
      setLoading(true);
      if (m_flags) m_flags->setIsSwithcLanguage(false);
      diag(QStringLiteral("Forced query"));
      co_await readDevice(true, target);
      co_return;
    }
    // A device not known since the link came back is read afresh (no cache), once it has said who it is.
    if (!device_identity::known(*m_services.link)) {
      co_await readDevice(false, target);
      co_return;
    }
    diag(QStringLiteral("Soft query"));
    const bool applied = std::exchange(m_configApplied, false) && m_flags && m_flags->pageValuesAreOf(deviceIdentity());
    claimCache();
    const bool cached = m_id && m_flags && m_flags->cachedPageValues().contains(*m_id);
    // After an apply to the device still on the link the cache holds what it accepted, command by command: no read.
    if (applied && m_id && m_flags && !cached) m_flags->cachedPageValues().insert(*m_id, std::make_shared<Json>());
    if ((applied && m_id && m_flags) || (cached && cacheCoversParamIds())) {
      if (!applied)
        diag(QStringLiteral("Previous query was successful and backend config items unchanged, using cache directly"));
      co_await _parseResponseAndUpdateUI({}, m_instructions, true);
      if (!self) co_return;
      releaseQuerying(target);
      co_return;
    }
    if (cached) {
      diag(QStringLiteral(
          "Previous query was successful but backend config items have changed, re-querying to update cache"));
    }
    co_await readDevice(false, target);
    co_return;
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to query configuration: ") + describe(error));
  }
  if (!self || target != m_target) co_return;
  m_readFailure = translateOrKey(m_language, QStringLiteral("gui_queryFailed"));
  setLoading(false);
  showError(QStringLiteral("gui_queryFailed"));
  releaseQuerying(target);
}

QCoro::Task<void> BaseConfigPageState::readDevice(bool forced, quint64 target) {
  return ConfigDeviceRead::read(this, forced, target);
}

bool BaseConfigPageState::cacheCoversParamIds() const {
  const CommonFlagProvider::PageValues cached = m_flags->cachedPageValues().value(*m_id);
  return cached && config_form_values::coversExactly(*cached, m_paramIds);
}

QString BaseConfigPageState::deviceIdentity() const {
  return device_identity::valuesOwner(m_device ? m_device->currentDevice() : nullptr, *m_services.link);
}

void BaseConfigPageState::dropShownValues() {
  m_formValues = m_baselineValues = Json::object();
  config_form_values::markUnread(shownSections(), m_formValues, m_instructions);
  setSections(*m_sections);
}

void BaseConfigPageState::claimCache() {
  if (m_flags && !isConfigFileMode() && m_device && m_device->currentDevice())
    m_flags->claimPageValues(deviceIdentity());
}

void BaseConfigPageState::keepInCache() {
  claimCache();
  // In the device's terms: a choice's text is of one language.
  if (m_flags && m_id)
    m_flags->cachedPageValues().insert(
        *m_id, std::make_shared<Json>(config_codec::deviceTerms(m_formValues, m_instructions, m_language)));
}

void BaseConfigPageState::takeAcceptedCommand(qint64 typeId, const QString& commandKey, const QString& commandText) {
  if (!m_id || typeId != *m_id || isConfigFileMode() || m_instructions.isEmpty()) return;
  const Json taken = config_form_values::commandValues(commandKey, commandText, m_instructions, m_language);
  // A read under way may bring what the device held before: the page reads again once it is shown.
  if (isReading() || taken.empty() || m_valuesDevice != deviceIdentity()) {
    m_valuesStale = true;
    return;
  }
  diag(QStringLiteral("Accepted by the device, now shown: ") + json::dump(taken));
  m_formValues.update(taken);
  config_form_values::putValues(shownSections(), taken);
  m_baselineValues = _convertToCommandKeyFormat(m_formValues, m_instructions);
  keepInCache();
  if (m_flags) m_flags->setHasConfigChanged(false);
  m_pendingValues = Json::object();
  // A new list object: the form is built anew with the values the device took.
  setSections(*m_sections);
}

bool BaseConfigPageState::_hasConfigChanged(const Json& values) {
  diag(QStringLiteral("Configuration values to be applied: ") + json::dump(values));
  diag(QStringLiteral("Currently recorded query values: ") + json::dump(m_baselineValues));
  const Json baseline = _convertToCommandKeyFormat(m_baselineValues, m_instructions);
  const Json changedValues = config_changes::changedValues(values, baseline, m_instructions, isConfigFileMode());
  if (changedValues.empty()) {
    emit changed();
    return false;
  }
  diag(QStringLiteral("Will apply the following changed configurations: ") + json::dump(changedValues));
  return true;
}

void BaseConfigPageState::_onConfigValueChanged(const Json& values) {
  const bool fileMode = isConfigFileMode();
  if (!_hasConfigChanged(values)) {
    diag(QStringLiteral("Current configuration values unchanged"));
    if (m_flags) m_flags->setHasConfigChanged(false);
    m_pendingValues = Json::object();
    return;
  }
  diag(QStringLiteral("Current configuration values have changed"));
  if (!fileMode && m_flags) m_flags->setHasConfigChanged(true);
  m_pendingValues = values;
  if (!fileMode) return;
  diag(QStringLiteral("Configuration mode - direct save"));
  m_editedInstructions = config_changes::instructionIds(config_changes::changedValues(
      values, _convertToCommandKeyFormat(m_baselineValues, m_instructions), m_instructions, true));
  detachTask(this, "BaseConfigPageState::saveCurrentConfigToFile", saveCurrentConfigToFile(true));
  m_baselineValues = config_changes::itemValues(values);
}

config_codec::GeneratedCommands BaseConfigPageState::generateCommands(
    const Json& values, const QList<InstructionDetailVO>& instructions) const {
  if (!m_device || !m_device->currentDevice()) {
    diag(QStringLiteral("Error: No device currently selected"));
    return {};
  }
  return config_codec::generateCommands(values, instructions, m_language);
}

QCoro::Task<void> BaseConfigPageState::_parseResponseAndUpdateUI(QMap<QString, QString> replies,
                                                                 QList<InstructionDetailVO> instructions,
                                                                 bool fromCache) {
  QPointer<BaseConfigPageState> self(this);
  // A read from the cache heard no reply: it changes nothing the store holds for a setting it lacks.
  const std::optional<QSet<QString>> answered =
      fromCache ? std::optional<QSet<QString>>(QSet<QString>()) : std::exchange(m_answeredQueries, std::nullopt);
  Json values = Json::object();
  bool parseFailed = false;
  try {
    if (fromCache) {
      const CommonFlagProvider::PageValues cached =
          m_flags && m_id ? m_flags->cachedPageValues().value(*m_id) : CommonFlagProvider::PageValues();
      if (!cached || !cached->is_object() || cached->empty()) {
        showError(QStringLiteral("gui_noDataParsed"));
        co_return;
      }
      values = config_codec::shownTerms(*cached, m_instructions, m_language);
      diag(QStringLiteral("Currently using cache ") + cacheIdText(m_id) + QStringLiteral(" ") + json::dump(values));
    } else {
      const config_codec::RepliesRead read = config_codec::parseReplies(replies, instructions, m_language);
      values = read.values;
      parseFailed = read.parseFailed;
    }
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to parse response: ") + describe(error));
    showError(QStringLiteral("gui_parseResponseFailed"));
    co_return;
  }
  // Even a read that gave nothing is shown as such: the catalogue's defaults must not pass for the device's.
  if (values.empty()) diag(QStringLiteral("All instruction response parsing failed"));
  m_formValues = values;
  config_form_values::putValues(shownSections(), values);
  config_form_values::markUnread(shownSections(), values, m_instructions);
  // A new list object: a form built before this parse (a cache read right after loading) shows these values.
  setSections(*m_sections);
  if (!fromCache) m_valuesStale = false;
  m_valuesDevice = deviceIdentity();
  keepInCache();
  if (m_flags && m_id && !fromCache)
    m_flags->pageQueryTimes().insert(*m_id, clock_source::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  m_baselineValues = _convertToCommandKeyFormat(m_formValues, m_instructions);
  if (m_flags) m_flags->setHasConfigChanged(false);
  if (parseFailed) showError(QStringLiteral("gui_parseResponseFailed"));
  if (fromCache && m_flags && m_flags->isSwithcLanguage()) {
    diag(QStringLiteral("Only language switch, will not re-save configuration"));
    co_return;
  }
  co_await _saveGeneratedCommands(m_formValues, answered);
}

QCoro::Task<void> BaseConfigPageState::_saveGeneratedCommands(Json values, std::optional<QSet<QString>> answered) {
  const QList<config_codec::GeneratedCommand> commands = _generateCommands(values, m_instructions);
  // A queried setting whose own reply did not give it whole is no longer known: what the store held for it goes, or an
  // import's apply would send it back to the device. One never sent or unanswered keeps what the store held.
  QStringList unread = config_codec::queriedWithoutCommand(commands, m_instructions);
  if (answered) unread.removeIf([&answered](const QString& key) { return !answered->contains(key.mid(4)); });
  const CommandListPtr stored =
      m_device && m_device->currentDevice() ? m_services.config->currentCustomCommands() : nullptr;
  if (stored && command_list_rules::dropConfigCommands(*stored, unread)) m_services.config->saveCurrentCustomCommands();
  if (commands.isEmpty()) {
    diag(QStringLiteral("No commands generated, skipping save"));
    co_return;
  }
  const DeviceItemPtr device = m_device ? m_device->currentDevice() : nullptr;
  if (!device || device->modelCode.isEmpty()) {
    diag(QStringLiteral("Unable to save commands: device model not found"));
    co_return;
  }
  CommandList captured;
  for (const config_codec::GeneratedCommand& generated : commands) {
    CommandConfig command = configCommandOf(generated, m_id);
    command.deviceModelCode = device->modelCode;
    captured << command;
  }
  const QString error = m_services.config->mergeConfigCommands(captured);
  if (error.isEmpty()) {
    diag(QStringLiteral("Configuration commands saved to config file"));
  } else {
    diag(QStringLiteral("Failed to save configuration commands: ") + error);
  }
  sendCompletion();
}

void BaseConfigPageState::_applyConfig(const Json& values) {
  detachTask(this, "BaseConfigPageState::applyConfig", applyConfig(values));
}

QCoro::Task<void> BaseConfigPageState::applyConfig(Json values) {
  QPointer<BaseConfigPageState> self(this);
  if (!isConfigFileMode() && isReading()) {
    // Until the read ends, what the form holds is not the device's.
    diag(QStringLiteral("Apply refused: the page is reading the device"));
    showInfo(QStringLiteral("gui_applyWhileReading"));
    co_return;
  }
  if (!isConfigFileMode() && (m_valuesStale || m_valuesDevice != deviceIdentity())) {
    diag(QStringLiteral("Apply refused: the device's values changed since the page read them, reading again"));
    showInfo(QStringLiteral("gui_deviceValuesChanged"));
    m_valuesStale = true;
    resume();
    co_return;
  }
  if (!_hasConfigChanged(values)) {
    showInfo(QStringLiteral("gui_noConfigChanged"));
    co_return;
  }
  // One apply at a time: a second press during the first one's wake-ups would send the whole apply again.
  if (m_applyActive) co_return showInfo(QStringLiteral("gui_applyInProgress"));
  m_applyActive = true;
  const auto applyEnds = qScopeGuard([self] {
    if (self) self->m_applyActive = false;
  });
  emit changed();
  std::shared_ptr<CommandRun> run;
  try {
    const config_codec::GeneratedCommands generated = generateCommands(_getChangedConfigValues(values), m_instructions);
    const QList<config_codec::GeneratedCommand>& commands = generated.commands;
    for (const QString& text : generated.incomplete) ToastService::showError(m_services.ui, text);
    if (commands.isEmpty()) {
      diag(QStringLiteral("No commands generated"));
      emit changed();
      co_return;
    }
    const DeviceItemPtr device = m_device ? m_device->currentDevice() : nullptr;
    CommandProgressDialogManager::ShowOptions options;
    options.settings = config_run_items::runSettings(device);
    if (isQs600Family(device)) {
      options.conversation = co_await config_device_wake_up::sendGpsOn(*m_services.link, device, kWakeUpPauseMs, this);
      if (!self) co_return;
      if (!options.conversation) co_return showError(QStringLiteral("gui_deviceLinkBusy"));
    }
    const QList<CommandItem> items = config_run_items::applyItems(generated, m_services.root);
    claimCache();
    // Recorded as the device accepts each command, by the run: the technician may leave this page meanwhile.
    auto recorder = std::make_shared<AcceptedCommandRecorder>(m_services.config, m_services.link, m_flags, m_device,
                                                              m_id, m_title, device ? device->modelCode : QString());
    const Json kept = config_codec::deviceTerms(values, m_instructions, m_language);
    for (const config_codec::GeneratedCommand& command : commands) recorder->expect(command, kept);
    options.onAccepted = [recorder](const CommandItem& row) { recorder->accepted(row); };
    const QString title = m_language ? m_language->translate(QStringLiteral("gui_commandSendingTitle")) : QString();
    auto onComplete = [self, values, commands](bool succeeded) {
      if (self) self->takeAppliedValues(values, commands, succeeded);
    };
    run = m_services.progressDialogs->show(items, this, onComplete, title, std::move(options));
    watchDialogClose();
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to apply configuration: ") + describe(error));
  }
  emit changed();
  if (run) co_await *run;
}

void BaseConfigPageState::takeAppliedValues(const Json& values, const QList<config_codec::GeneratedCommand>& commands,
                                            bool succeeded) {
  // The rows of this run while its dialog is open (the report at the end of the run).
  const CommandProgressDialogState* dialog = m_services.progressDialogs->dialogState();
  const QSet<QString> done =
      config_run_items::appliedInstructions(commands, dialog ? dialog->commands() : QList<CommandItem>(), succeeded);
  if (done.isEmpty()) return;
  const Json applied = config_changes::valuesOfInstructions(values, done);
  m_baselineValues = config_changes::baselineAfterApply(
      values, _convertToCommandKeyFormat(m_baselineValues, m_instructions), applied, succeeded);
  m_configApplied = true;
}

// Every 500 ms until the dialog has gone, then 500 ms more before the page re-reads itself from its cache.
void BaseConfigPageState::watchDialogClose() {
  auto* watch = new QTimer(this);
  watch->setInterval(kDialogWatchMs);
  connect(watch, &QTimer::timeout, this, [this, watch] {
    if (m_services.progressDialogs->isShowing()) return;
    watch->stop();
    watch->deleteLater();
    diag(QStringLiteral("Progress dialog closed: the page reads its values again"));
    QTimer::singleShot(kDialogWatchMs, this,
                       [this] { detachTask(this, "BaseConfigPageState::rereadAfterApply", rereadAfterApply()); });
  });
  watch->start();
}

QCoro::Task<void> BaseConfigPageState::rereadAfterApply() {
  QPointer<BaseConfigPageState> self(this);
  // An apply begun since then holds what the form shows, its own typing included; its dialog's close reads again.
  if (m_applyActive) {
    diag(QStringLiteral("Read after an apply skipped: another apply is under way"));
    co_return;
  }
  co_await queryDeviceConfig(false);
  if (!self) co_return;
  if (m_flags) m_flags->setHasConfigChanged(false);
  m_baselineValues = m_formValues;
  // A new list object: the form is built anew from what the page now holds (failed edits go back).
  setSections(*m_sections);
}

bool BaseConfigPageState::_parseConfigFileAndUpdateUI() {
  const std::optional<CommandList> commands = config_page_file::load(filePage(), [this] { saveDefaultConfigToFile(); });
  if (!commands) return false;
  const Json values = parseCommandsToFormValues(*commands);
  consoleLine(QStringLiteral("Parsed form values: ") + json::dump(values));
  _parseCommandAndUpdataUI(values);
  return true;
}

config_page_file::Page BaseConfigPageState::filePage() const {
  return {m_services, m_device, m_flags, m_language, m_title, m_id};
}

void BaseConfigPageState::_parseCommandAndUpdataUI(const Json& values) {
  if (m_instructions.isEmpty()) return;
  const Json recorded = config_codec::shownFileValues(values, m_instructions, m_language);
  diag(QStringLiteral("Current config page UI values: ") + json::dump(recorded));
  m_formValues = recorded;
  config_form_values::putValues(shownSections(), recorded);
  m_baselineValues = recorded;
  if (recorded.empty()) diag(QStringLiteral("Failed to parse any instruction parameters"));
  // A new list object, so the form is built anew with the file's values.
  setSections(*m_sections);
}

void BaseConfigPageState::sendCompletion() {
  m_completionOwed = false;
  if (m_flags) m_flags->notifyConfigItemCompleted(m_readFailure);
}

void BaseConfigPageState::toast(void (*show)(CoreUi*, const QString&), const QString& key) const {
  show(m_services.ui, translateOrKey(m_language, key));
}
