#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/api/models/instruction_detail_vo.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_service.h"
#include "core/config/command_config.h"
#include "core/config/config_changes.h"
#include "core/config/config_codec.h"
#include "core/config/config_file_commands.h"
#include "core/config/config_page_file.h"
#include "core/config/config_section.h"
#include "core/link/device_item.h"
#include "core/link/link_lease.h"
#include "core/util/json.h"

class CurrentDeviceProvider;
class InstructionDetailViewModel;
class LanguageProvider;

// The configuration page of one instruction type and its engine: loads the type's instructions from the
// configuration server, builds the form's sections, and reads the device's current values (a forced query
// sends the model's log-enable command first on a serial link; a soft query answers from the page cache in
// CommonFlagProvider when that still covers the page's parameters). Lives as long as its page is shown.
//
// Replies are parsed into form values and captured as configuration commands of the device (model, IMEI);
// edits are compared with the baseline, turned into commands by filling the instructions' templates and
// applied through the command runner's progress dialog. The rules themselves are plain functions (config_codec,
// config_changes, config_form_values); this object holds the flow and the page's values.
class BaseConfigPageState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kInstructionPollMs = 200;
  static constexpr int kInstructionPolls = 10;
  static constexpr int kLogEnablePauseMs = 300;
  static constexpr int kWakeUpPauseMs = 500;
  static constexpr int kDialogWatchMs = 500;
  static constexpr int kRunWaitPollMs = 50;
  // A device read refused for another run is made again after it, this many times in all.
  static constexpr int kReadAttempts = 3;

  // title: the menu row's translated name; id: its instruction type id. services: the window's, with its root.
  BaseConfigPageState(const AppServices& services, QString title, std::optional<qint64> id, QObject* parent = nullptr);
  ~BaseConfigPageState() override;

  // The page's first show.
  void start();
  // The host shows the page for another menu row (or the language was switched). reselected: its row was
  // selected again; the page then loads and reads as when first shown, unless a load or read is under way.
  void retarget(const QString& title, std::optional<qint64> id, bool reselected = false);

  QString title() const { return m_title; }
  std::optional<qint64> id() const { return m_id; }
  std::optional<QString> modelCode() const { return m_modelCode; }
  bool isOffline() const { return m_isOffline; }
  bool isLoading() const { return m_isLoading; }
  // Never null; replaced (a new object) whenever the form must be built anew.
  ConfigSectionList sections() const { return m_sections; }
  const QList<InstructionDetailVO>& instructions() const { return m_instructions; }
  const QMap<qint64, QList<InstructionDetailVO>>& instructionsByType() const { return m_instructionsByType; }
  const QStringList& paramIds() const { return m_paramIds; }
  bool initialQueryScheduled() const { return m_initialQueryScheduled; }
  bool configApplied() const { return m_configApplied; }
  void setConfigApplied(bool value) { m_configApplied = value; }
  const Json& formValues() const { return m_formValues; }
  const Json& baselineValues() const { return m_baselineValues; }
  const Json& pendingValues() const { return m_pendingValues; }
  // The form's top-bar time: the page's last query time, or now.
  QString updateTime() const;
  // Whether the form edits a configuration file (no refresh, no apply).
  bool isConfigFileMode() const;

  // Loads the page; true on success.
  QCoro::Task<bool> _loadData(bool syncLanguage);
  // The form's refresh: the load before its forced read. From here until that read ends the page shows its
  // spinner and refuses an apply: the sections built anew hold the catalogue's defaults, not the device's values.
  QCoro::Task<bool> reloadForRead(bool syncLanguage);
  // The page is shown again (after the console, for one): it reads the device when something other than a
  // configuration page wrote to it meanwhile.
  void resume();
  // A device read of this page is asked for or running: an apply is refused meanwhile.
  bool isReading() const {
    return m_isLoading || m_runActive || (m_readTarget && m_readTarget == m_target) ||
           (m_refreshTarget && m_refreshTarget == m_target);
  }
  // Fetches the instructions of the page's type and builds the sections and parameter ids.
  QCoro::Task<void> _loadInstructionData();
  // Reads the device's values: forced from the form's refresh, soft on first show and after an apply.
  QCoro::Task<void> queryDeviceConfig(bool forced);

  // Replies (or the page cache when fromCache) into form values.
  virtual QCoro::Task<void> _parseResponseAndUpdateUI(QMap<QString, QString> replies,
                                                      QList<InstructionDetailVO> instructions, bool fromCache);
  // The form reports an edit with its whole value table.
  virtual void _onConfigValueChanged(const Json& values);
  // The form's apply of all values and of one section.
  virtual void _applyConfig(const Json& values);
  virtual void _applySingalConfig(const Json& values) { _applyConfig(values); }
  // File mode: the configuration file's configuration commands into the form; a file without any first gets
  // every instruction type's defaults. False (and the form as it was) when the file cannot be read.
  bool _parseConfigFileAndUpdateUI();
  // Stored commands into a value table in item form, each by the instruction of instructionsByType it sets.
  Json parseCommandsToFormValues(const CommandList& commands) const {
    return config_file_commands::readCommands(commands, m_instructionsByType).values;
  }
  // command with the template's commas filled up and its trailing literal put back.
  static QString normalizeCommand(const QString& templateText, const QString& command) {
    return config_file_commands::normalizeCommand(templateText, command);
  }
  // A value table in item form into the page's items, formValues and the baseline; the form is built anew.
  void _parseCommandAndUpdataUI(const Json& values);
  // The defaults of every instruction type of instructionsByType written before the file's custom commands.
  void saveDefaultConfigToFile() { config_page_file::saveDefaults(filePage(), m_instructionsByType); }
  // File mode: the pending values written into the file at once (one read, one write); an explicit save
  // (autosave false) then publishes the file (ConfigFilePublisher).
  virtual QCoro::Task<void> saveCurrentConfigToFile(bool autosave = true) {
    return config_page_file::save(filePage(), generateCommands(m_pendingValues, m_instructions), m_instructionsByType,
                                  autosave, m_editedInstructions);
  }

  // A reply text without echo, trailing lines, "#" tail and line ends.
  static QString _cleanResponseText(const QString& text) { return config_codec::cleanResponseText(text); }
  // Records the values (parameter id → value) as the device's configuration commands; one store write. answered: the
  // instructions (ids) whose query's own reply was judged; a queried setting without a command loses the stored one
  // only when it is among them (all of them when none is given).
  QCoro::Task<void> _saveGeneratedCommands(Json values, std::optional<QSet<QString>> answered = std::nullopt);

  // Change tracking against the baseline.
  bool _hasConfigChanged(const Json& values);
  bool _isNeedCheckChanged(const QString& key) const { return config_changes::isNeedCheckChanged(key, m_instructions); }
  Json _getChangedConfigValues(const Json& values) {
    return config_changes::valuesToApply(values, _convertToCommandKeyFormat(m_baselineValues, m_instructions),
                                         m_instructions);
  }
  // A table in parameter form (parameter id → value) in item form ("cmd_" + instruction + "_" + parameter).
  static Json _convertToCommandKeyFormat(const Json& values, const QList<InstructionDetailVO>& instructions) {
    return config_codec::toItemForm(values, instructions);
  }
  // One command per instruction template that received values; none without a current device. An
  // instruction whose template keeps a placeholder without a value, or an empty one where a value is needed,
  // gives no command (see generateCommands).
  QList<config_codec::GeneratedCommand> _generateCommands(const Json& values,
                                                          const QList<InstructionDetailVO>& instructions) const {
    return generateCommands(values, instructions).commands;
  }

 signals:
  void changed();

 private:
  // The commands of values with the instructions left out and why; nothing without a current device.
  config_codec::GeneratedCommands generateCommands(const Json& values,
                                                   const QList<InstructionDetailVO>& instructions) const;
  // queryDeviceConfig's flow; queryDeviceConfig settles the completion owed after it, whichever way it ended.
  QCoro::Task<void> query(bool forced, quint64 target);
  // The device read itself (ConfigDeviceRead): the wake-ups, "CHECK" for a device not known, the run, its retries.
  QCoro::Task<void> readDevice(bool forced, quint64 target);
  friend class ConfigDeviceRead;
  // Ends a read's hold on the flag "querying", unless a later read holds it.
  void releaseQuerying(quint64 target) {
    if (m_queryTarget == target) m_queryTarget = 0;
    if (m_flags && !m_queryTarget) m_flags->setIsQuerying(false);
  }
  QCoro::Task<void> applyConfig(Json values);
  void watchDialogClose();
  QCoro::Task<void> rereadAfterApply();
  // The list object stays the same (the form is keyed by it); its sections are replaced by copies.
  QList<ConfigSection>& shownSections() { return const_cast<QList<ConfigSection>&>(*m_sections); }
  // At the end of an apply: the values of the commands the device took become the baseline; the next soft query
  // shows them from the page cache, where they were recorded as the device accepted them.
  void takeAppliedValues(const Json& values, const QList<config_codec::GeneratedCommand>& commands, bool succeeded);
  bool cacheCoversParamIds() const;
  config_page_file::Page filePage() const;
  // The page caches for the current device: another device's values are dropped before they are used.
  void claimCache();
  // The form's values into the page cache, in the device's terms.
  void keepInCache();
  // The device's identity (model and IMEI) for the page caches; empty without a current device. A device that has
  // not said who it is since the link's stream last started afresh is that stream's unknown one.
  QString deviceIdentity() const;
  // Nothing shown is the device's: the form's values go unread and the baseline empty.
  void dropShownValues();
  // An imported command of this page's type that the device accepted: its values into the form, the baseline and
  // the page cache.
  void takeAcceptedCommand(qint64 typeId, const QString& commandKey, const QString& commandText);
  // A generated command as the configuration command this page stores (typeId: its instruction type).
  CommandConfig configCommandOf(const config_codec::GeneratedCommand& generated, std::optional<qint64> typeId) const {
    return config_codec::configCommandOf(generated, m_title, typeId);
  }
  // The completion pulse the sidebar's Save as waits for, once per group shown (see m_completionOwed), with why the
  // page's read did not take place when it did not.
  void sendCompletion();
  void settleCompletion() {
    if (m_completionOwed) sendCompletion();
  }
  void setLoading(bool value) {
    if (m_isLoading == value) return;
    m_isLoading = value;
    emit changed();
  }
  // A mutable object behind the const view: a parse replaces sections inside the same list object.
  void setSections(QList<ConfigSection> sections) {
    m_sections = std::make_shared<QList<ConfigSection>>(std::move(sections));
    emit changed();
  }
  // The text of key, translated, in a toast of the kind show gives (ToastService::showError, showInfo, showSuccess).
  void toast(void (*show)(CoreUi*, const QString&), const QString& key) const;
  void showError(const QString& key) const { toast(&ToastService::showError, key); }
  void showInfo(const QString& key) const { toast(&ToastService::showInfo, key); }
  void showSuccess(const QString& key) const { toast(&ToastService::showSuccess, key); }

  AppServices m_services;
  LanguageProvider* m_language;
  CurrentDeviceProvider* m_device;
  CommonFlagProvider* m_flags;
  InstructionDetailViewModel* m_viewModel;

  QString m_title;
  std::optional<qint64> m_id;
  std::optional<QString> m_modelCode;
  bool m_isOffline = true;

  bool m_isLoading = true;
  ConfigSectionList m_sections;
  // The type the shown sections were built for.
  std::optional<qint64> m_sectionsTypeId;
  Json m_formValues = Json::object();
  Json m_baselineValues = Json::object();
  bool m_initialQueryScheduled = false;
  bool m_configApplied = false;
  // A group shown (first show, re-target, the row shown selected again) owes the sidebar's Save as one
  // completion pulse: sent when the page stores what it read, or else when its load or read ends whatever the
  // outcome (no commands, nothing to query, no instructions, a failed query or load, no device). A page that
  // never ends leaves the sidebar to its 10 s wait.
  bool m_completionOwed = false;
  // Why the page's last read read nothing (link busy, the device not identified or changed, a failure), translated;
  // empty when it read or had nothing to read. Sent with the completion pulse.
  QString m_readFailure;
  // The instructions whose query the read being parsed got a judged reply for (ConfigDeviceRead); none: all of them.
  std::optional<QSet<QString>> m_answeredQueries;
  // Each group shown (first show, re-target) is a new target. Work begun for an earlier one (a load waiting for
  // the server, a device read) ends without touching the page: its instructions, replies and completion belong to
  // a group no longer shown, and would otherwise be stored or reported as this one's.
  quint64 m_target = 0;
  // The target whose first device read is scheduled or running (0: none): a reload meanwhile leaves the loading
  // state and the completion to that read.
  quint64 m_readTarget = 0;
  // The target whose refresh (its reload, then its forced read) is under way (0: none): the page keeps loading.
  quint64 m_refreshTarget = 0;
  // Something other than this page wrote to the device since the page read it: shown again, it reads afresh.
  bool m_valuesStale = false;
  // The device (deviceIdentity) the shown values were read from.
  QString m_valuesDevice;
  // The target whose device read holds the flag "querying" (0: none).
  quint64 m_queryTarget = 0;
  // A device read of this page is running, perhaps an earlier target's: the runner takes one run at a time, so the
  // next read waits for it rather than being refused.
  bool m_runActive = false;
  // An apply of this page is under way, from its press until its run has ended (or never started).
  bool m_applyActive = false;
  // File mode: every type's instructions are being fetched.
  bool m_loadingAllInstructions = false;
  Json m_pendingValues = Json::object();
  // In file mode, the instructions the last edit changed: one of them the file cannot take is told at once.
  QSet<qint64> m_editedInstructions;
  QList<InstructionDetailVO> m_instructions;
  QMap<qint64, QList<InstructionDetailVO>> m_instructionsByType;
  // The item id of each parameter of the page ("cmd_" + instruction + "_" + parameter): the page cache's keys.
  QStringList m_paramIds;
};
