#include "core/config/base_config_page_state.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <typeinfo>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/instruction_detail_view_model.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_codec.h"
#include "core/config/config_file_publisher.h"
#include "core/config/config_manager.h"
#include "core/config/instruction_config_bridge.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_provider.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/util/clock.h"

namespace {

bool isQs600Family(const DeviceItemPtr& device) {
  return device && device->modelCode.toUpper().contains(QLatin1String("QS600"));
}

// What the runner needs of one query command.
CommandItem queryItem(const InstructionDetailVO& instruction) {
  CommandItem item;
  item.key = QString::number(instruction.id.value_or(0));
  item.commandContent = instruction.queryCmd.value_or(QString());
  item.isNeedResponse = true;
  item.executeFlags = QStringList{instruction.executeFlag.value_or(QStringLiteral("OK"))};
  item.isQueryCommand = true;
  item.responseFormat = instruction.resultContent;
  item.showQueryCmd = instruction.showQueryCmd == 1;
  return item;
}

using config_codec::valueText;

// A value table without its items that have no value.
Json withoutNulls(const Json& values) {
  Json kept = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (!it.value().is_null()) kept[it.key()] = it.value();
  }
  return kept;
}

bool sameValue(const Json& a, const Json& b) {
  if (a.is_boolean() && b.is_boolean()) return a.get<bool>() == b.get<bool>();
  return valueText(a) == valueText(b);
}

QString idText(const std::optional<qint64>& id) { return id ? QString::number(*id) : QStringLiteral("null"); }

QString describe(const std::exception& error) {
  return QString::fromUtf8(error.what()) + QStringLiteral(" (") + QString::fromUtf8(typeid(error).name()) +
         QLatin1Char(')');
}

}  // namespace

namespace {

const QString kNoFilePath = QStringLiteral("未找到当前配置文件路径，无法保存");

// The configuration commands of a configuration file in file order; nullopt when the file does not exist.
// Throws when it cannot be read as one (also for a meta text of another JSON type).
std::optional<CommandList> configCommandsIn(const QString& path) {
  if (!QFileInfo::exists(path)) return std::nullopt;
  QString error;
  const Json content = json::readFile(path, &error);
  if (content.is_discarded()) throw std::runtime_error(error.toStdString());
  if (!content.is_object()) throw std::runtime_error("the file is not a JSON object");
  const Json meta = content.value("meta", Json::object());
  if (!meta.is_object() && !meta.is_null()) throw std::runtime_error("\"meta\" is not an object");
  for (const char* key : {"name", "description", "modelCode", "imei"}) {
    if (meta.is_object() && meta.contains(key) && !meta[key].is_string() && !meta[key].is_null()) {
      throw std::runtime_error(std::string("meta \"") + key + "\" is not a text");
    }
  }
  const Json entries = content.value("commands", Json::array());
  if (!entries.is_array()) throw std::runtime_error("\"commands\" is not a list");
  CommandList commands;
  for (const Json& entry : entries) {
    if (entry.is_object() && entry.value("isConfigCommand", Json()) == Json(true)) commands << CommandConfig::fromJson(entry);
  }
  return commands;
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
      // Only what the device took: a section apply or a failed command leaves the others as read.
      for (auto it = m_appliedValues.begin(); it != m_appliedValues.end(); ++it) {
        const QString key = json::toQString(it.key());
        if (key.contains(QLatin1String("cmd_"))) values[key.section(QLatin1Char('_'), -1).toStdString()] = it.value();
      }
      m_appliedValues = Json::object();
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
  co_await wakeUpQs600Family(device);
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
  QList<CommandItem> queries;
  bool anySent = false;
  for (const InstructionDetailVO& instruction : queryable) {
    queries << queryItem(instruction);
    anySent = anySent || instruction.showQueryCmd == 1;
  }
  setLoading(true);
  const DeviceItemPtr device = m_device ? m_device->currentDevice() : nullptr;
  CommandRunSettings settings = CommandRunSettings::standard();
  if (isQs600Family(device)) {
    settings.setCommandSendInterval(kSlowSendIntervalMs);
    settings.setResponseTimeWindow(kSlowReplyWindowS);
  }
  CommandProgressDialogManager& runner = CommandProgressDialogManager::instance();
  const bool succeeded = co_await runner.executeCommandsInBackground(queries, settings);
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

Json BaseConfigPageState::_convertToCommandKeyFormat(const Json& values, const QList<InstructionDetailVO>& instructions) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (json::toQString(it.key()).startsWith(QLatin1String("cmd_"))) return values;
  }
  Json converted = Json::object();
  for (const InstructionDetailVO& instruction : instructions) {
    for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
      if (!param.id) continue;
      const std::string paramKey = QString::number(*param.id).toStdString();
      if (!values.contains(paramKey)) continue;
      converted[(QStringLiteral("cmd_") + idText(instruction.id) + QLatin1Char('_') + QString::number(*param.id))
                    .toStdString()] = values.at(paramKey);
    }
  }
  return converted.empty() ? values : converted;
}

bool BaseConfigPageState::_isNeedCheckChanged(const QString& key) const {
  const QStringList parts = key.split(QLatin1Char('_'));
  if (parts.size() < 3) return true;
  bool isInteger = false;
  const qint64 instructionId = parts[1].toLongLong(&isInteger);
  if (!isInteger) return true;
  for (const InstructionDetailVO& instruction : m_instructions) {
    if (instruction.id != instructionId) continue;
    return instruction.showQueryCmd == 1 || instructionId == 0;
  }
  return false;
}

bool BaseConfigPageState::valueDiffers(const QString& key, const Json& value, const Json& baseline, bool logged) const {
  const std::string stdKey = key.toStdString();
  if (!baseline.contains(stdKey)) {
    if (logged) diag(QStringLiteral("Detected new configuration value: ") + key + QStringLiteral(": ") + valueText(value));
    return true;
  }
  if (sameValue(value, baseline.at(stdKey))) return false;
  if (logged) {
    diag(QStringLiteral("检测到配置值变化: ") + key + QStringLiteral(", 旧值: ") + valueText(baseline.at(stdKey)) +
         QStringLiteral(", 新值: ") + valueText(value));
  }
  return true;
}

bool BaseConfigPageState::_hasConfigChanged(const Json& values) {
  diag(QStringLiteral("Configuration values to be applied: ") + json::dump(values));
  diag(QStringLiteral("Currently recorded query values: ") + json::dump(m_baselineValues));
  const Json baseline = _convertToCommandKeyFormat(m_baselineValues, m_instructions);
  const bool fileMode = isConfigFileMode();
  Json changedValues = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    // An item without a value (not read, or a device value no choice has) is never a change.
    if (it.value().is_null()) continue;
    const QString key = json::toQString(it.key());
    if (_isNeedCheckChanged(key) || fileMode) {
      if (valueDiffers(key, it.value(), baseline, true)) changedValues[it.key()] = it.value();
    } else {
      diag(QStringLiteral("This instruction has no query mapping set, defaulting to modified item"));
      changedValues[it.key()] = it.value();
    }
  }
  if (changedValues.empty()) {
    emit changed();
    return false;
  }
  diag(QStringLiteral("Will apply the following changed configurations: ") + json::dump(changedValues));
  return true;
}

Json BaseConfigPageState::_getChangedConfigValues(const Json& values) {
  diag(QStringLiteral("Configuration values to be applied: ") + json::dump(values));
  diag(QStringLiteral("Currently recorded query values: ") + json::dump(m_baselineValues));
  const Json baseline = _convertToCommandKeyFormat(m_baselineValues, m_instructions);
  Json taken = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.value().is_null()) continue;
    const QString key = json::toQString(it.key());
    if (!_isNeedCheckChanged(key) || valueDiffers(key, it.value(), baseline, true)) taken[it.key()] = it.value();
  }
  if (taken.empty()) return Json::object();
  diag(QStringLiteral("Will apply the following changed configurations: ") + json::dump(taken));
  QStringList prefixes;
  for (auto it = taken.begin(); it != taken.end(); ++it) {
    const QStringList parts = json::toQString(it.key()).split(QLatin1Char('_'));
    if (parts.size() < 2) continue;
    const QString prefix = parts[0] + QLatin1Char('_') + parts[1];
    if (!prefixes.contains(prefix)) prefixes << prefix;
  }
  Json result = taken;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (taken.contains(it.key())) continue;
    const QString key = json::toQString(it.key());
    for (const QString& prefix : prefixes) {
      if (!key.startsWith(prefix + QLatin1Char('_'))) continue;
      diag(QStringLiteral("Adding related configuration item: ") + key + QStringLiteral(": ") + valueText(it.value()) +
           QStringLiteral(" (associated with prefix ") + prefix + QLatin1Char(')'));
      result[it.key()] = it.value();
      break;
    }
  }
  return result;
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
  saveCurrentConfigToFile(true);
  static const QRegularExpression itemKey(QStringLiteral("^cmd_\\d+_(.+)$"));
  Json baseline = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    const QRegularExpressionMatch match = itemKey.match(json::toQString(it.key()));
    if (match.hasMatch()) baseline[match.captured(1).toStdString()] = it.value();
  }
  m_baselineValues = withoutNulls(baseline);
}

QList<Json> BaseConfigPageState::_generateCommands(const Json& values, const QList<InstructionDetailVO>& instructions,
                                                   QStringList* incomplete) const {
  diag(QStringLiteral("==================== Starting command generation ===================="));
  diag(QStringLiteral("Original form values: ") + json::dump(values));
  QList<InstructionCommandParams> entries;
  if (m_language) {
    entries = InstructionConfigBridge::convertConfigValuesToCommandParams(_convertToCommandKeyFormat(values, instructions),
                                                                          instructions, *m_language);
  }
  if (!m_device || !m_device->currentDevice()) {
    diag(QStringLiteral("Error: No device currently selected"));
    return {};
  }
  QList<Json> commands;
  for (const InstructionCommandParams& entry : entries) {
    const InstructionDetailVO& instruction = entry.instruction;
    diag(QStringLiteral("处理命令: 指令ID=") + idText(instruction.id) + QStringLiteral(", 指令下发模板=") +
         entry.templateText + QStringLiteral(",预期响应模板") + instruction.resultContent.value_or(QStringLiteral("null")) +
         QStringLiteral(", 参数=") + json::dump(entry.values));
    const config_codec::FilledCommand filled =
        config_codec::fillTemplate(entry.templateText, instruction, entry.values, m_language);
    // A command missing a value would shift the device's reading of the others: it is not generated.
    if (!filled.isComplete()) {
      if (incomplete) *incomplete << missingFieldsText(instruction, filled.missing);
      continue;
    }
    Json command = Json::object();
    command["commandContent"] = filled.text.toStdString();
    command["commandKey"] = (QStringLiteral("cmd_") + idText(instruction.id)).toStdString();
    command["commandId"] = instruction.id.value_or(0);
    if (instruction.resultContent) command["responseFormat"] = instruction.resultContent->toStdString();
    command["isQueryCommand"] = instruction.queryCmd && !instruction.queryCmd->isEmpty();
    command["resultContent"] = "";
    command["isNeedResponse"] = instruction.waitRespond == 1;
    command["executeFlags"] = Json::array({instruction.executeFlag.value_or(QStringLiteral("OK")).toStdString()});
    command["showQueryCmd"] = instruction.showQueryCmd == 1;
    command["sort"] = instruction.sort.value_or(0);
    commands << command;
  }
  if (commands.isEmpty()) diag(QStringLiteral("Warning: No commands generated"));
  return commands;
}

QString BaseConfigPageState::missingFieldsText(const InstructionDetailVO& instruction, const QList<qint64>& missing) const {
  QStringList fields;
  for (const qint64 index : missing) {
    QString field = QStringLiteral("{%1}").arg(index);
    for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
      if (param.sort.value_or(0) - 1 != index) continue;
      field = translateOrKey(m_language, param.name.value_or(QStringLiteral("unnamed_instruction")));
      break;
    }
    if (!fields.contains(field)) fields << field;
  }
  const QString name = translateOrKey(m_language, instruction.name.value_or(idText(instruction.id)));
  return translateOrKey(m_language, QStringLiteral("gui_commandMissingValue"),
                        {name, fields.join(QStringLiteral(", "))});
}

QString BaseConfigPageState::_cleanResponseText(const QString& text) { return config_codec::cleanResponseText(text); }

Json BaseConfigPageState::collectValues(const QMap<QString, QString>& replies,
                                        const QList<InstructionDetailVO>& instructions, bool* parseFailed) const {
  Json values = Json::object();
  for (const InstructionDetailVO& instruction : instructions) {
    if (instruction.showQueryCmd != 1) {
      values.update(config_codec::defaultValues(instruction, m_language));
      continue;
    }
    // Each instruction alone: one without a reply of its own, or whose reply cannot be read, gets no value and
    // spoils nothing of the others.
    const std::optional<QString> reply = config_codec::ownReply(replies, instruction);
    if (!reply) {
      diag(QStringLiteral("No response found for instruction ") + idText(instruction.id) + QStringLiteral(", available keys: ") +
           replies.keys().join(QStringLiteral(", ")));
      continue;
    }
    config_codec::ParsedReply parsed;
    try {
      parsed = config_codec::parseReply(*reply, instruction, m_language);
    } catch (const std::exception& error) {
      parsed.error = describe(error);
    }
    if (!parsed.error.isEmpty()) {
      diag(QStringLiteral("Failed to parse response of instruction ") + idText(instruction.id) + QStringLiteral(": ") +
           parsed.error);
      if (parseFailed) *parseFailed = true;
      continue;
    }
    if (parsed.values.empty()) diag(QStringLiteral("Instruction ") + idText(instruction.id) + QStringLiteral(" yielded no value"));
    values.update(parsed.values);
  }
  return values;
}

QCoro::Task<void> BaseConfigPageState::_parseResponseAndUpdateUI(QMap<QString, QString> replies,
                                                                 QList<InstructionDetailVO> instructions,
                                                                 bool fromCache) {
  QPointer<BaseConfigPageState> self(this);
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
      values = *cached;
      diag(QStringLiteral("Currently using cache ") + idText(m_id) + QStringLiteral(" ") + json::dump(values));
    } else {
      values = collectValues(replies, instructions, &parseFailed);
    }
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to parse response: ") + describe(error));
    diag(QStringLiteral("Error stack trace: ") + QString::fromUtf8(typeid(error).name()));
    showError(QStringLiteral("gui_parseResponseFailed"));
    co_return;
  }
  // Even a read that gave nothing is shown as such: the catalogue's defaults must not pass for the device's.
  if (values.empty()) diag(QStringLiteral("All instruction response parsing failed"));
  m_formValues = values;
  putValuesIntoSections(values);
  markUnreadItems(values);
  // A new list object: a form built before this parse (a cache read right after loading) shows these values.
  setSections(*m_sections);
  if (m_flags && m_id) {
    if (!fromCache) m_flags->pageQueryTimes().insert(*m_id, clock_source::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    m_flags->cachedPageValues().insert(*m_id, std::make_shared<Json>(m_formValues));
  }
  m_baselineValues = _convertToCommandKeyFormat(m_formValues, m_instructions);
  if (m_flags) m_flags->setHasConfigChanged(false);
  if (parseFailed) showError(QStringLiteral("gui_parseResponseFailed"));
  if (fromCache && m_flags && m_flags->isSwithcLanguage()) {
    diag(QStringLiteral("Only language switch, will not re-save configuration"));
    co_return;
  }
  co_await _saveGeneratedCommands(m_formValues);
}

void BaseConfigPageState::putValuesIntoSections(const Json& values) {
  QMap<QString, QString> itemIdByParam;
  for (const ConfigSection& section : *m_sections) {
    for (const ConfigItem& item : section.items) itemIdByParam.insert(paramIdOf(item), item.id);
  }
  // The list object stays the same (the form is keyed by it); its sections are replaced by copies.
  auto& sections = const_cast<QList<ConfigSection>&>(*m_sections);
  for (auto it = values.begin(); it != values.end(); ++it) {
    const QString key = json::toQString(it.key());
    const QString itemId = itemIdByParam.value(key, key);
    bool found = false;
    for (ConfigSection& section : sections) {
      const auto item = std::find_if(section.items.cbegin(), section.items.cend(), [&](const ConfigItem& i) { return i.id == itemId; });
      if (item == section.items.cend()) continue;
      const qsizetype index = item - section.items.cbegin();
      ConfigSection copy = section;
      copy.items[index] = section.items.at(index).withValue(valueText(it.value()));
      copy.items[index].unread = false;
      copy.isExpanded = true;
      section = copy;
      found = true;
    }
    if (!found) diag(QStringLiteral("No form item for ") + key);
  }
}

void BaseConfigPageState::markUnreadItems(const Json& values) {
  QSet<QString> queried;
  for (const InstructionDetailVO& instruction : m_instructions) {
    if (instruction.showQueryCmd == 1) queried.insert(idText(instruction.id));
  }
  auto& sections = const_cast<QList<ConfigSection>&>(*m_sections);
  for (ConfigSection& section : sections) {
    ConfigSection copy = section;
    bool marked = false;
    for (ConfigItem& item : copy.items) {
      if (!queried.contains(item.id.section(QLatin1Char('_'), 1, 1))) continue;
      const bool unread = !values.contains(paramIdOf(item).toStdString());
      marked = marked || unread != item.unread;
      item.unread = unread;
    }
    if (marked) section = copy;
  }
}

QString BaseConfigPageState::paramIdOf(const ConfigItem& item) {
  if (item.extra.is_object() && item.extra.contains("paramId")) return valueText(item.extra.at("paramId"));
  return item.id.section(QLatin1Char('_'), 2, 2);
}

QCoro::Task<void> BaseConfigPageState::_saveGeneratedCommands(Json values) {
  const QList<Json> commands = _generateCommands(values, m_instructions);
  if (commands.isEmpty()) {
    diag(QStringLiteral("No commands generated, skipping save"));
    co_return;
  }
  const DeviceItemPtr device = m_device ? m_device->currentDevice() : nullptr;
  if (!device || device->modelCode.isEmpty()) {
    diag(QStringLiteral("Unable to save commands: device model not found"));
    co_return;
  }
  try {
    ConfigManager& store = ConfigManager::instance();
    const CommandListPtr list = store.currentCustomCommands();
    if (!list) throw std::runtime_error("no command store for the current device");
    QMap<QString, int> indexByKey;
    for (int i = 0; i < list->size(); ++i) {
      const std::optional<QString>& key = list->at(i).commandKey;
      // The first entry of a key is the one the duplicate removal keeps, so the update goes there.
      if (key && !key->isEmpty() && !indexByKey.contains(*key)) indexByKey.insert(*key, i);
    }
    // The sort is the store's: the entry's own, or the position of an added one.
    auto commandOf = [&](const Json& map) {
      CommandConfig command = configCommandOf(map, m_id);
      command.deviceModelCode = device->modelCode;
      return command;
    };
    QSet<QString> written;
    for (const Json& map : commands) {
      const QString key = json::stringOr(map, "commandKey");
      if (!indexByKey.contains(key)) continue;
      const int index = indexByKey.value(key);
      CommandConfig command = commandOf(map);
      const CommandConfig& stored = list->at(index);
      command.id = stored.id;
      command.prefix = stored.prefix;
      command.suffix = stored.suffix;
      command.sort = stored.sort;
      (*list)[index] = command;
      written.insert(key);
      diag(QStringLiteral("Updated existing configuration command, index: %1, key: %2").arg(index).arg(key));
    }
    for (int position = 0; position < commands.size(); ++position) {
      const QString key = json::stringOr(commands[position], "commandKey");
      if (written.contains(key)) continue;
      CommandConfig command = commandOf(commands[position]);
      command.sort = position + list->size() + 1;
      list->append(command);
      written.insert(key);
      diag(QStringLiteral("Added new configuration command: ") + key);
    }
    QMap<QString, QList<int>> positions;
    for (int i = 0; i < list->size(); ++i) {
      const std::optional<QString>& key = list->at(i).commandKey;
      if (key && !key->isEmpty()) positions[*key] << i;
    }
    QList<int> removals;
    for (auto it = positions.constBegin(); it != positions.constEnd(); ++it) {
      if (it->size() < 2) continue;
      QStringList texts;
      for (const int at : *it) texts << QString::number(at);
      diag(QStringLiteral("Found duplicate commandKey: ") + it.key() + QStringLiteral(" at ") + texts.join(QStringLiteral(", ")));
      removals << it->mid(1);
    }
    // From the highest position down, so every removal still hits the entry it names.
    std::sort(removals.begin(), removals.end(), std::greater<int>());
    for (const int at : removals) {
      diag(QStringLiteral("Removing duplicate configuration command at %1").arg(at));
      list->removeAt(at);
    }
    const QString error = store.saveCurrentCustomCommands();
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    diag(QStringLiteral("Configuration commands saved to config file"));
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to save configuration commands: ") + describe(error));
    diag(QStringLiteral("Error stack trace: ") + QString::fromUtf8(typeid(error).name()));
  }
  if (m_flags) m_flags->notifyConfigItemCompleted();
}

void BaseConfigPageState::_applyConfig(const Json& values) { applyConfig(values); }

void BaseConfigPageState::_applySingalConfig(const Json& values) { applyConfig(values); }

QCoro::Task<void> BaseConfigPageState::applyConfig(Json values) {
  QPointer<BaseConfigPageState> self(this);
  if (!_hasConfigChanged(values)) {
    const QString text = m_language ? m_language->translate(QStringLiteral("gui_noConfigChanged")) : QString();
    ToastService::showInfo(text.isEmpty() ? QStringLiteral("gui_noConfigChanged") : text);
    co_return;
  }
  emit changed();
  try {
    QStringList incomplete;
    const QList<Json> commands = _generateCommands(_getChangedConfigValues(values), m_instructions, &incomplete);
    for (const QString& text : incomplete) ToastService::showError(text);
    if (commands.isEmpty()) {
      diag(QStringLiteral("No commands generated"));
      emit changed();
      co_return;
    }
    const DeviceItemPtr device = m_device ? m_device->currentDevice() : nullptr;
    CommandProgressDialogManager::ShowOptions options;
    if (isQs600Family(device)) {
      options.settings.setCommandSendInterval(kSlowSendIntervalMs);
      options.settings.setResponseTimeWindow(kSlowReplyWindowS);
      co_await wakeUpQs600Family(device);
      if (!self) co_return;
    }
    QList<CommandItem> items;
    for (const Json& command : commands) {
      CommandItem item;
      item.commandContent = json::stringOr(command, "commandContent");
      QStringList flags;
      for (const Json& flag : command.value("executeFlags", Json::array())) flags << valueText(flag);
      item.executeFlags = flags;
      item.isNeedResponse = command.value("isNeedResponse", true);
      item.isQueryCommand = false;
      item.key = valueText(command.value("commandId", Json(0)));
      item.name = json::stringOr(command, "commandKey", QStringLiteral("发送指令"));
      if (command.contains("responseFormat")) item.responseFormat = json::stringOr(command, "responseFormat");
      items << item;
    }
    const QString title = m_language ? m_language->translate(QStringLiteral("gui_commandSendingTitle")) : QString();
    auto onComplete = [self, values, commands](bool succeeded) {
      if (self) self->takeAppliedValues(values, commands, succeeded);
    };
    CommandProgressDialogManager::instance().show(items, this, onComplete, title, options);
    watchDialogClose();
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to apply configuration: ") + describe(error));
    diag(QStringLiteral("Error stack trace: ") + QString::fromUtf8(typeid(error).name()));
  }
  emit changed();
}

void BaseConfigPageState::takeAppliedValues(const Json& values, const QList<Json>& commands, bool succeeded) {
  QSet<QString> done;
  if (succeeded) {
    for (const Json& command : commands) done.insert(valueText(command.value("commandId", Json(0))));
  } else if (const CommandProgressDialogState* dialog = CommandProgressDialogManager::instance().dialogState()) {
    // The rows of this run while its dialog is open (the report at the end of the run).
    for (const CommandItem& row : dialog->commands()) {
      if (row.status == CommandStatus::success && row.key) done.insert(*row.key);
    }
  }
  if (done.isEmpty()) return;
  Json applied = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    const QString instruction = json::toQString(it.key()).section(QLatin1Char('_'), 1, 1);
    if (!it.value().is_null() && done.contains(instruction)) applied[it.key()] = it.value();
  }
  if (succeeded) {
    // The whole table becomes the baseline, not only its changed values.
    m_baselineValues = withoutNulls(values);
  } else {
    // What the device took is what it holds now; the failed commands keep their old baseline.
    Json baseline = _convertToCommandKeyFormat(m_baselineValues, m_instructions);
    if (!baseline.is_object()) baseline = Json::object();
    baseline.update(applied);
    m_baselineValues = baseline;
  }
  m_appliedValues = applied;
  m_configApplied = true;
}

QCoro::Task<void> BaseConfigPageState::wakeUpQs600Family(DeviceItemPtr device) {
  QPointer<BaseConfigPageState> self(this);
  diag(QStringLiteral("QS600 wake up"));
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const bool sent = co_await CommunicationManager::instance().sendCommand(QStringLiteral("GPSON"), device->commandPrefix,
                                                                          device->commandSuffix);
    if (!self) co_return;
    if (!sent) diag(QStringLiteral("QS600 wake up failed on attempt %1").arg(attempt));
    co_await pause(kWakeUpPauseMs);
    if (!self) co_return;
  }
}

// Every 500 ms until the dialog has gone, then 500 ms more before the page re-reads itself from its cache.
void BaseConfigPageState::watchDialogClose() {
  auto* watch = new QTimer(this);
  watch->setInterval(kDialogWatchMs);
  connect(watch, &QTimer::timeout, this, [this, watch] {
    if (CommandProgressDialogManager::instance().isShowing()) return;
    watch->stop();
    watch->deleteLater();
    QTimer::singleShot(kDialogWatchMs, this, [this] { rereadAfterApply(); });
  });
  watch->start();
}

QCoro::Task<void> BaseConfigPageState::rereadAfterApply() {
  QPointer<BaseConfigPageState> self(this);
  co_await queryDeviceConfig(false);
  if (!self) co_return;
  if (m_flags) m_flags->setHasConfigChanged(false);
  m_baselineValues = m_formValues;
  // A new list object: the form is built anew from what the page now holds (failed edits go back).
  setSections(*m_sections);
}

QCoro::Task<void> BaseConfigPageState::saveCurrentConfigToFile(bool autosave) {
  const ConfigurationFilePtr file = m_device ? m_device->configFile() : nullptr;
  if (!file || file->path.isEmpty()) {
    ToastService::showError(kNoFilePath);
    co_return;
  }
  const QList<Json> generated = _generateCommands(m_pendingValues, m_instructions);
  diag(QStringLiteral("Generated command list:"));
  CommandList commands;
  for (const Json& map : generated) {
    diag(QStringLiteral("commandKey: ") + json::stringOr(map, "commandKey") + QStringLiteral(", commandContent: ") +
         json::stringOr(map, "commandContent"));
    commands << configCommandOf(map, m_id);
  }
  // One read and one write of the file for the whole page, before anything is awaited.
  QString error;
  if (!ConfigFileManager::instance().updateCommandsByName(file->path, commands, &error)) {
    diag(QStringLiteral("Failed to write the configuration commands: ") + error);
    ToastService::showError(QStringLiteral("保存配置文件失败: ") + error);
    co_return;
  }
  if (autosave) {
    if (file->isCloud) {
      diag(QStringLiteral("current file path: ") + file->path + QStringLiteral(" file.id: ") + QString::number(file->id));
    } else if (file->isTemp && !file->originFilePath.isEmpty()) {
      diag(QStringLiteral("Is temporary file, locally created, should do nothing"));
    }
    co_return;
  }
  co_await ConfigFilePublisher(m_device, m_flags, m_language).publish(file->name);
}

bool BaseConfigPageState::_parseConfigFileAndUpdateUI() {
  const ConfigurationFilePtr file = m_device ? m_device->configFile() : nullptr;
  if (!file || file->path.isEmpty()) {
    diag(QStringLiteral("Configuration file path not found"));
    return false;
  }
  try {
    std::optional<CommandList> commands = configCommandsIn(file->path);
    if (commands && commands->isEmpty()) {
      saveDefaultConfigToFile();
      commands = configCommandsIn(file->path);
    }
    if (!commands) {
      diag(QStringLiteral("Configuration file does not exist: ") + file->path);
      return false;
    }
    const Json values = parseCommandsToFormValues(*commands);
    consoleLine(QStringLiteral("Parsed form values: ") + json::dump(values));
    _parseCommandAndUpdataUI(values);
    return true;
  } catch (const std::exception& error) {
    diag(QStringLiteral("Failed to parse configuration file and update UI: ") + describe(error));
  }
  return false;
}

Json BaseConfigPageState::parseCommandsToFormValues(const CommandList& commands) const {
  static const QRegularExpression instructionId(QStringLiteral("cmd_(\\d+)"));
  static const QRegularExpression placeholder(QStringLiteral("\\{([^\\}]+)\\}"));
  Json values = Json::object();
  for (const CommandConfig& command : commands) {
    const QRegularExpressionMatch idMatch = instructionId.match(command.name);
    const std::optional<qint64> id = idMatch.hasMatch() ? std::optional<qint64>(idMatch.captured(1).toLongLong()) : std::nullopt;
    const InstructionDetailVO* instruction = nullptr;
    for (auto type = m_instructionsByType.cbegin(); id && !instruction && type != m_instructionsByType.cend(); ++type) {
      const auto found = std::find_if(type->cbegin(), type->cend(), [&](const InstructionDetailVO& i) { return i.id == id; });
      if (found != type->cend()) instruction = &*found;
    }
    if (instruction && instruction->id == 0) {
      consoleLine(QStringLiteral("Instruction details not found, skipping id=") + idText(id));
      continue;
    }
    const QString templateText = instruction ? instruction->content.value_or(QString()) : QString();
    consoleLine(QStringLiteral("Command template: ") + templateText + QStringLiteral(", Actual command: ") + command.command);
    // The template's literal pieces escaped, each placeholder a lazy group, the whole text anchored.
    QString pattern;
    QStringList inner;
    qsizetype literalFrom = 0;
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(templateText); it.hasNext();) {
      const QRegularExpressionMatch slot = it.next();
      pattern += QRegularExpression::escape(templateText.mid(literalFrom, slot.capturedStart() - literalFrom)) +
                 QStringLiteral("(.*?)");
      inner << slot.captured(1);
      literalFrom = slot.capturedEnd();
    }
    if (inner.isEmpty()) {
      consoleLine(QStringLiteral("Template parameter not found, skipping"));
      continue;
    }
    pattern += QRegularExpression::escape(templateText.mid(literalFrom));
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    QRegularExpressionMatch match = expression.match(command.command);
    if (!match.hasMatch()) {
      const QStringList templateParts = templateText.split(QLatin1Char(','));
      QStringList parts = command.command.split(QLatin1Char(','));
      if (templateParts.size() >= 2 && parts.size() >= 2 && parts[1].trimmed().toUpper() == QLatin1String("OFF")) {
        while (parts.size() < templateParts.size()) parts << QString();
        match = expression.match(parts.join(QLatin1Char(',')));
      }
    }
    if (!match.hasMatch()) match = expression.match(normalizeCommand(templateText, command.command));
    if (!match.hasMatch()) {
      consoleLine(QStringLiteral("Command content does not match template, skipping"));
      continue;
    }
    // Placeholder j belongs to parameter j of the list, whatever the parameters' sorts say.
    const QList<InstructionParamVO> params = instruction->params.value_or(QList<InstructionParamVO>());
    for (int j = 0; j < inner.size(); ++j) {
      const QString paramName = j < params.size() && params[j].id ? QString::number(*params[j].id) : inner[j];
      const QString key = QStringLiteral("cmd_") + idText(id) + QLatin1Char('_') + paramName;
      values[key.toStdString()] = match.captured(j + 1).toStdString();
    }
  }
  return values;
}

QString BaseConfigPageState::normalizeCommand(const QString& templateText, const QString& command) {
  QString trailing;
  const qsizetype lastBrace = templateText.lastIndexOf(QLatin1Char('}'));
  if (lastBrace >= 0 && lastBrace + 1 < templateText.size()) {
    trailing = templateText.mid(lastBrace + 1);
  } else {
    static const QRegularExpression tail(QStringLiteral("[^,{}]+$"));
    trailing = tail.match(templateText).captured(0);
  }
  QString text = command;
  if (!trailing.isEmpty() && text.endsWith(trailing)) text.chop(trailing.size());
  const qsizetype missing = templateText.count(QLatin1Char(',')) - text.count(QLatin1Char(','));
  if (missing > 0) text += QString(missing, QLatin1Char(','));
  return text + trailing;
}

void BaseConfigPageState::_parseCommandAndUpdataUI(const Json& values) {
  if (m_instructions.isEmpty()) return;
  Json recorded = Json::object();
  for (const InstructionDetailVO& instruction : m_instructions) {
    for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
      if (!param.id) continue;
      const QString key = QStringLiteral("cmd_") + idText(instruction.id) + QLatin1Char('_') + QString::number(*param.id);
      const std::string stdKey = key.toStdString();
      std::optional<QString> v = values.contains(stdKey) ? std::optional<QString>(valueText(values.at(stdKey))) : std::nullopt;
      const QString type = param.type.value_or(QString());
      diag(QStringLiteral("Parsing command: ") + key + QStringLiteral(", type: ") + type +
           QStringLiteral(", response value: ") + v.value_or(QStringLiteral("null")));
      std::optional<Json> shown;
      const QList<ParamItemVO> options = param.paramItemVO.value_or(QList<ParamItemVO>());
      if (type == QLatin1String("radio") || type == QLatin1String("select")) {
        if (v && v->isEmpty() && !options.isEmpty()) v = config_codec::choiceText(options.first().name.value_or(QString()), m_language);
        if (v) shown = config_codec::shownChoice(param, *v, m_language).value_or(Json(v->toStdString()));
      } else if (type == QLatin1String("checkbox")) {
        if (v) shown = config_codec::checkboxValue(param, *v, m_language);
      } else if (config_codec::isSwitchType(type)) {
        shown = Json(config_codec::switchState(v.value_or(param.defaultVal.value_or(QString()))).toStdString());
      } else {
        // A parameter the file does not cover shows its default, or nothing when it has none.
        shown = Json(v.value_or(param.defaultVal.value_or(QString())).toStdString());
      }
      if (shown) recorded[QString::number(*param.id).toStdString()] = *shown;
    }
  }
  diag(QStringLiteral("Current config page UI values: ") + json::dump(recorded));
  m_formValues = recorded;
  putValuesIntoSections(recorded);
  m_baselineValues = recorded;
  if (recorded.empty()) diag(QStringLiteral("Failed to parse any instruction parameters"));
  // A new list object, so the form is built anew with the file's values.
  setSections(*m_sections);
}

void BaseConfigPageState::saveDefaultConfigToFile() {
  const ConfigurationFilePtr file = m_device ? m_device->configFile() : nullptr;
  if (!file || file->path.isEmpty()) {
    ToastService::showError(kNoFilePath);
    return;
  }
  try {
    CommandList commands;
    for (auto type = m_instructionsByType.cbegin(); type != m_instructionsByType.cend(); ++type) {
      Json defaults = Json::object();
      for (const InstructionDetailVO& instruction : *type) {
        for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
          if (!param.id) continue;
          const QString key = QStringLiteral("cmd_") + idText(instruction.id) + QLatin1Char('_') + QString::number(*param.id);
          defaults[key.toStdString()] = param.defaultVal.value_or(QString()).toStdString();
        }
      }
      for (const Json& map : _generateCommands(defaults, *type)) commands << configCommandOf(map, type.key());
    }
    if (!QFileInfo::exists(file->path)) {
      ToastService::showError(QStringLiteral("配置文件不存在: ") + file->path);
      return;
    }
    QString error;
    if (!ConfigFileManager::instance().replaceConfigCommands(file->path, commands, &error)) {
      ToastService::showError(QStringLiteral("保存配置文件失败: ") + error);
    }
  } catch (const std::exception& error) {
    ToastService::showError(QStringLiteral("保存配置文件失败: ") + QString::fromUtf8(error.what()));
  }
}

CommandConfig BaseConfigPageState::configCommandOf(const Json& generated, std::optional<qint64> typeId) const {
  CommandConfig command;
  const QString key = json::stringOr(generated, "commandKey");
  command.name = key;
  command.command = json::stringOr(generated, "commandContent");
  command.description = key + QStringLiteral(" auto generated");
  command.commandKey = key;
  command.isConfigCommand = true;
  command.configType = m_title;
  command.configTypeId = typeId;
  const Json sort = generated.value("sort", Json(0));
  command.sort = sort.is_number_integer() ? sort.get<qint64>() : 0;
  const Json needsReply = generated.value("isNeedResponse", Json(true));
  command.isNeedResponse = !needsReply.is_boolean() || needsReply.get<bool>();
  for (const Json& flag : generated.value("executeFlags", Json::array())) command.executeFlags << valueText(flag);
  return command;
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
  // A mutable object behind the const view: a parse replaces sections inside the same list object.
  m_sections = std::make_shared<QList<ConfigSection>>(std::move(sections));
  emit changed();
}

void BaseConfigPageState::showError(const QString& key) const { ToastService::showError(translateOrKey(m_language, key)); }

void BaseConfigPageState::showSuccess(const QString& key) const {
  ToastService::showSuccess(translateOrKey(m_language, key));
}
