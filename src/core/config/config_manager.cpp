/*
 * Keeps the custom and quick command lists of the current device, edits them and brings them in
 * line with the server. m_store holds the lists and writes their files, m_sync talks to the
 * server, and changed() tells listeners to read the lists again. Adding, updating or removing a
 * single command first asks unknownDeviceRefusal, then either edits the stored list (offline,
 * configuration commands, commands without an id) or goes to the server and reads the list back.
 * Results are texts, empty for success, except that a finished import returns a message.
 * initInstance has to run before instance() is used.
 */
#include "core/config/config_manager.h"

#include <qcoro/qcorosignal.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

#include "core/api/api_config.h"
#include "core/api/instruction_api_service.h"
#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/app/setting.h"
#include "core/config/command_list_rules.h"
#include "core/config/command_store_rewrite.h"
#include "core/config/configuration_file_layout.h"
#include "core/config/device_identity.h"
#include "core/util/empty_folder.h"
#include "core/util/service_slot.h"

namespace {

using Outcome = CommandServerSync::Outcome;

// Treats an absent text and an empty one alike, which matters for IMEIs and command keys: both
// count as not set.
bool hasText(const std::optional<QString>& value) { return value && !value->isEmpty(); }

// The device of the last session, whose commands are loaded again at the next start.
struct LastDevice {
  // Only binds the two preference keys, so a short-lived object is enough for each read or write.
  explicit LastDevice(Preferences& preferences)
      : model(preferences, QStringLiteral("last_device_model"), QString()),
        imei(preferences, QStringLiteral("last_device_imei"), QString()) {}

  Setting<QString> model;
  Setting<QString> imei;
};

}  // namespace

ConfigManager::ConfigManager(const ApiConfig& apiConfig, InstructionApiService& instructionApiService,
                             Preferences& preferences)
    : m_apiConfig(apiConfig), m_instructionApiService(instructionApiService), m_preferences(preferences) {}

// Asked anew at each use, so a change of mode takes effect with the next operation.
bool ConfigManager::offline() const { return m_apiConfig.offlineMode(); }

bool ConfigManager::keptByStartupRewrite(const Json& element) {
  return command_store_rewrite::keptByStartupRewrite(element);
}

namespace {
ServiceSlot<ConfigManager> g_configManager("ConfigManager");
// The device link of the process's services, made before this store and freed after it.
const CommunicationManager* g_link = nullptr;

// "gui_deviceNotIdentified" while the device on the link has not said who it is since the link came back: it may not
// be the one whose model and IMEI the lists are kept under, so the technician's edits wait for it. Else "".
QString unknownDeviceRefusal(const CommandStore& store) {
  // Without a link there is nothing to identify, and edits go ahead.
  if (!g_link || device_identity::known(*g_link)) return QString();
  diag(QStringLiteral("The device on the link has not said who it is: the commands of ") +
       store.model().value_or(QStringLiteral("null")) + QStringLiteral(" / ") +
       store.imei().value_or(QStringLiteral("null")) + QStringLiteral(" are left as they are"));
  return QStringLiteral("gui_deviceNotIdentified");
}
}  // namespace

// The services for the API, the instructions and the preferences are dereferenced here and must
// exist; the link may be null, which turns the identity check off.
void ConfigManager::initInstance(const AppServices& services) {
  g_link = services.link;
  g_configManager.create(new ConfigManager(*services.apiConfig, *services.instructionApi, *services.preferences));
}

// The store goes first and the link pointer is cleared after it, so the pointer stays valid for as
// long as the store exists.
void ConfigManager::freeInstance() {
  g_configManager.free();
  g_link = nullptr;
}

ConfigManager& ConfigManager::instance() { return g_configManager.get(); }

// ---- Folders, files and start-up

QCoro::Task<QString> ConfigManager::init(QString keepInTemp) {
  // The root folder comes first because the lists of the last device are loaded from it; if it
  // fails, start-up ends here with the error.
  const QString error = co_await initConfigDir();
  if (!error.isEmpty()) co_return error;
  co_await _loadLastDeviceModel();
  const QString notEmptied =
      empty_folder::emptyFolder(QDir::current().absoluteFilePath(QStringLiteral("temp")), keepInTemp);
  // Left-over temporary files don't stop the start: the failure is logged and init still reports
  // success.
  if (!notEmptied.isEmpty()) diag(QStringLiteral("temp not emptied: ") + notEmptied);
  co_return QString();
}

QCoro::Task<QString> ConfigManager::initConfigDir() { co_return m_store.initRoot(); }

// Without a stored model nothing is loaded, and a stored IMEI is then ignored too.
QCoro::Task<void> ConfigManager::_loadLastDeviceModel() {
  const auto model = LastDevice(m_preferences).model.stored();
  if (!hasText(model)) co_return;
  // Has to precede setCurrentDeviceModel, which writes the store's IMEI back to the preferences
  // and loads the lists, and the custom commands are filed by model and IMEI together.
  m_store.restoreImei(LastDevice(m_preferences).imei.stored());
  co_await setCurrentDeviceModel(*model);
}

// Without a model the result is a message for display and not a path, so a caller can't open it
// unchecked.
QString ConfigManager::configFilePath() const {
  if (!m_store.model()) return QStringLiteral("未初始化或未设置设备型号");
  return m_store.customCommandsFilePath(*m_store.model(), m_store.imei());
}

CommandListPtr ConfigManager::currentCustomCommands() const { return m_store.currentCustomCommands(); }

CommandListPtr ConfigManager::currentQuickCommands() const { return m_store.currentQuickCommands(); }

// Switches the store to the model, remembers the device for the next start and loads the model's
// lists. A failure to save the preferences is only logged, since the lists can be used in this
// session all the same.
QCoro::Task<void> ConfigManager::setCurrentDeviceModel(QString modelCode) {
  m_store.setModel(modelCode);
  bool saved = LastDevice(m_preferences).model.write(modelCode);
  // The write stands to the left of && so that it runs even if saving the model failed; the other
  // way round, a false saved would skip it.
  if (m_store.imei()) saved = LastDevice(m_preferences).imei.write(*m_store.imei()) && saved;
  if (!saved) diag(QStringLiteral("Error saving device information: ") + m_preferences.lastError());
  m_store.loadModel(modelCode);
  emit changed();
  co_return;
}

// Listeners are told only if the store reports a real switch, so setting the same IMEI again
// needn't redraw anything.
void ConfigManager::setCurrentDeviceImei(const QString& imei) {
  if (m_store.switchImei(imei)) emit changed();
}

// ---- Custom-command edits

QCoro::Task<QString> ConfigManager::addCustomCommand(CommandConfig command) {
  // Takes one of three ways: offline, any command is appended here; online, a configuration
  // command replaces the one with its key or is appended; an ordinary command goes to the server
  // and reaches the list when that is read back. The first two share the save at the end.
  const QString refusal = unknownDeviceRefusal(m_store);
  if (!refusal.isEmpty()) co_return refusal;
  if (!m_store.model()) {
    diag(QStringLiteral("Failed to add command: currentDeviceModelCode is Null"));
    co_return QStringLiteral("Current DeviceModelCode is empty");
  }
  const QString model = *m_store.model();
  const std::optional<QString> imei = m_store.imei();
  const CommandListPtr list = m_store.customListFor(m_store.currentCustomKey());
  command.deviceModelCode = model;
  if (offline()) {
    list->append(command);
  } else if (command.isConfigCommand) {
    // A command without a key matches nothing and is appended, so two configuration commands
    // without keys stand side by side instead of replacing each other.
    const auto same = std::find_if(list->begin(), list->end(), [&](const CommandConfig& c) {
      return hasText(command.commandKey) && c.commandKey == command.commandKey;
    });
    if (same != list->end()) {
      diag(QStringLiteral("Found command with same commandKey, updating instead of adding: ") + *command.commandKey);
      // The stored entry's id survives the replacement; if it has none, the id the new command
      // came with stays.
      if (same->id) command.id = same->id;
      *same = command;
    } else {
      list->append(command);
    }
  } else {
    // Without an IMEI the command would be neither stored nor sent: say so instead of reporting success.
    if (!hasText(imei)) {
      // Nothing was stored on this way, but listeners still get the signal and show the list as it
      // is.
      emit changed();
      co_return QStringLiteral("current device IMEI not set");
    }
    co_return co_await _uploadCustomCommand(command, *imei, QStringLiteral("Error uploading custom command: "),
                                            QStringLiteral("Successfully uploaded custom command: "));
  }
  const QString saveError = m_store.saveCustomCommands(model, imei);
  emit changed();
  co_return saveError;
}

// The list position decides which command is meant, and the id stored there decides the way: local
// for offline work and configuration commands, upload as new without an id, update on the server
// with one. In that last case the stored entry is left alone until the server has accepted, so a
// refused update changes nothing here.
QCoro::Task<QString> ConfigManager::updateCustomCommand(int index, CommandConfig command) {
  const QString refusal = unknownDeviceRefusal(m_store);
  if (!refusal.isEmpty()) co_return refusal;
  // The list may be missing even with a model set; both cases give the same error text.
  const CommandListPtr list = m_store.customList(m_store.currentCustomKey());
  if (!m_store.model() || !list) co_return QStringLiteral("currentDeviceModelCode is Null");
  if (index < 0 || index >= list->size()) co_return QStringLiteral("index is error");
  const QString model = *m_store.model();
  const std::optional<QString> imei = m_store.imei();
  // The id is taken from the stored entry whatever the caller passed, so an edit can't detach the
  // command from its server copy or point it at another one.
  command.id = list->at(index).id;
  command.deviceModelCode = model;
  if (offline() || command.isConfigCommand) {
    (*list)[index] = command;
    const QString saveError = m_store.saveCustomCommands(model, imei);
    emit changed();
    co_return saveError;
  }
  if (!command.id) {
    // The server has never held it: the edit is stored here, and the command goes to the server as a new one.
    (*list)[index] = command;
    const QString saveError = m_store.saveCustomCommands(model, imei);
    emit changed();
    // Without an IMEI there is no device to upload for, so the local save alone counts as success.
    if (!saveError.isEmpty() || !hasText(imei)) co_return saveError;
    diag(QStringLiteral("Updated command missing ID, uploading it as a new command"));
    co_return co_await _uploadCustomCommand(command, *imei, QStringLiteral("Error updating custom command: "),
                                            QStringLiteral("Successfully uploaded custom command: "));
  }
  if (!hasText(imei)) co_return QStringLiteral("current device IMEI not set");
  co_return co_await _uploadCustomCommand(command, *imei, QStringLiteral("Error updating custom command: "),
                                          QStringLiteral("Successfully updated custom command: "));
}

// An ordinary custom command goes to the server; once accepted, the store is read back from it.
QCoro::Task<QString> ConfigManager::_uploadCustomCommand(CommandConfig command, QString imei, QString failureLog,
                                                         QString successLog) {
  // The instruction carries the IMEI because custom commands belong to one device, unlike the
  // quick commands, which are sent without one.
  const Outcome outcome = co_await m_sync.send(command.toInstruction(InstructionType::custom, imei), failureLog);
  if (outcome.kind != Outcome::accepted) co_return outcome.text;
  diag(successLog + command.name);
  // The list is not touched by hand after an upload: this read brings the command in as the server
  // holds it. An error here therefore means that the command was accepted but reading or storing
  // the list failed.
  const QString saveError = co_await m_sync.syncCustomCommands();
  emit changed();
  co_return saveError;
}

// Listeners are told even when saving fails, because the list in memory may already have been
// changed by the caller.
QString ConfigManager::saveCurrentCustomCommands() {
  if (!m_store.model()) return QStringLiteral("Current DeviceModelCode is empty");
  const QString error = m_store.saveCustomCommands(*m_store.model(), m_store.imei());
  emit changed();
  return error;
}

// Edits through the pointer from currentCustomCommands and then saves without naming a list, so
// that pointer has to be the store's own list. Without a model the save returns an error.
QString ConfigManager::mergeConfigCommands(const CommandList& commands) {
  command_list_rules::mergeConfigCommands(*currentCustomCommands(), commands);
  return saveCurrentCustomCommands();
}

// Meant for one configuration command at a time; like mergeConfigCommands it edits the current
// list in place and saves it straight after.
QString ConfigManager::recordImportedConfigCommand(const CommandConfig& command) {
  command_list_rules::takeImportedConfigCommand(*currentCustomCommands(), command);
  return saveCurrentCustomCommands();
}

// Gives no result: a refusal, a missing model or list and a bad index are logged and leave the
// list as it is. The position must be the one in the current custom list.
QCoro::Task<void> ConfigManager::removeCustomCommand(int index) {
  if (!unknownDeviceRefusal(m_store).isEmpty()) co_return;
  if (!m_store.model()) {
    diag(QStringLiteral("Delete command failed: currentDeviceModelCode is Null"));
    co_return;
  }
  const CommandListPtr list = m_store.customList(m_store.currentCustomKey());
  if (!list) {
    diag(QStringLiteral("Failed to delete command: command list is empty"));
    co_return;
  }
  if (index < 0 || index >= list->size()) {
    diag(QStringLiteral("Failed to delete command: index out of bounds %1 (list length: %2)")
             .arg(index)
             .arg(list->size()));
    co_return;
  }
  // A copy, because removeAt and the later read from the server both change the list the entry
  // came from.
  const CommandConfig entry = list->at(index);
  // A command the server does not hold is only here: removing it is a local change.
  if (offline() || entry.isConfigCommand || !entry.id) {
    if (offline()) diag(QStringLiteral("Offline mode: deleting command directly from local"));
    list->removeAt(index);
    m_store.saveCustomCommands(*m_store.model(), m_store.imei());
    // An ordinary command without an id may have reached the server without its id having come
    // back, so the list is read again; for configuration commands and offline this is not needed.
    if (!offline() && !entry.isConfigCommand) {
      diag(QStringLiteral("Deleted command has no ID, syncing data from server"));
      co_await m_sync.syncCustomCommands();
    }
    emit changed();
    co_return;
  }
  co_await m_sync.remove(entry, QStringLiteral("Error deleting custom command from server: "));
  // The read follows whatever remove achieved: if the server still has the command, the list goes
  // on showing it instead of hiding a failed deletion.
  co_await m_sync.syncCustomCommands();
  emit changed();
}

// Clears configuration commands from the local list alone and sends nothing to the server.
// Ordinary commands keep their order. A missing or empty list ends it early, without a save or a
// signal.
void ConfigManager::removeAllLocalConfigCommands() {
  if (!m_store.model()) {
    diag(QStringLiteral("Failed to delete configuration command: currentDeviceModelCode is Null"));
    return;
  }
  const QString key = m_store.currentCustomKey();
  const CommandListPtr list = m_store.customList(key);
  if (!list || list->isEmpty()) return;
  // Filled separately, so the list is not shortened while the loop walks over it.
  auto kept = std::make_shared<CommandList>();
  for (const CommandConfig& c : *list) {
    if (!c.isConfigCommand) kept->append(c);
  }
  m_store.setCustomList(key, kept);
  m_store.saveCustomCommands(*m_store.model(), m_store.imei());
  emit changed();
}

// ---- Quick-command edits

QCoro::Task<QString> ConfigManager::addQuickCommand(CommandConfig command) {
  // Offline the command is appended and saved here; online it is only uploaded and appears in the
  // list once that is read back. Unlike a custom command it needs no IMEI.
  const QString refusal = unknownDeviceRefusal(m_store);
  if (!refusal.isEmpty()) co_return refusal;
  if (!m_store.model()) co_return QStringLiteral("Current DeviceModelCode is empty");
  const QString model = *m_store.model();
  // Quick commands are filed by model alone, so all devices of a model share them.
  const CommandListPtr list = m_store.quickListFor(model);
  command.deviceModelCode = model;
  if (offline()) {
    list->append(command);
    const QString saveError = m_store.saveQuickCommands(model);
    emit changed();
    co_return saveError;
  }
  co_return co_await _uploadQuickCommand(command);
}

// A quick command goes to the server as a new one; once accepted, the list is read back from it.
QCoro::Task<QString> ConfigManager::_uploadQuickCommand(CommandConfig command) {
  const Outcome outcome = co_await m_sync.send(command.toInstruction(InstructionType::shortcut, std::nullopt),
                                               QStringLiteral("Error uploading shortcut command: "),
                                               QStringLiteral("Failed to upload shortcut command to server: "));
  // On a refusal the local list has not been changed, so there is nothing to undo.
  if (outcome.kind != Outcome::accepted) co_return outcome.text;
  diag(QStringLiteral("Quick command uploaded successfully: ") + command.name);
  const QString saveError = co_await m_sync.syncQuickCommands();
  emit changed();
  co_return saveError;
}

// Follows updateCustomCommand in its three ways, without the configuration-command case and
// without needing an IMEI. With an id, the server is asked first and the local entry replaced only
// after it accepted.
QCoro::Task<QString> ConfigManager::updateQuickCommand(int index, CommandConfig command) {
  const QString refusal = unknownDeviceRefusal(m_store);
  if (!refusal.isEmpty()) co_return refusal;
  // The model is checked before it is used as the key; without one the list counts as missing and
  // one test covers both.
  const CommandListPtr list = m_store.model() ? m_store.quickList(*m_store.model()) : nullptr;
  if (!list) co_return QStringLiteral("currentDeviceModelCode is Null");
  if (index < 0 || index >= list->size()) co_return QStringLiteral("index is Error");
  const QString model = *m_store.model();
  // As with custom commands, the stored id wins over the one passed in.
  command.id = list->at(index).id;
  command.deviceModelCode = model;
  if (offline()) {
    (*list)[index] = command;
    const QString saveError = m_store.saveQuickCommands(model);
    emit changed();
    co_return saveError;
  }
  if (!command.id) {
    // Never held by the server: stored here, then sent as a new command.
    (*list)[index] = command;
    const QString saveError = m_store.saveQuickCommands(model);
    emit changed();
    // A command that could not be stored is not sent either, so the caller gets the save error and
    // can try again.
    if (!saveError.isEmpty()) co_return saveError;
    diag(QStringLiteral("Updated command has no ID, uploading it as a new command"));
    co_return co_await _uploadQuickCommand(command);
  }
  const Outcome outcome = co_await m_sync.send(command.toInstruction(InstructionType::shortcut, std::nullopt),
                                               QStringLiteral("Error updating shortcut command: "),
                                               QStringLiteral("Failed to update shortcut command on server: "));
  if (outcome.kind != Outcome::accepted) co_return outcome.text;
  diag(QStringLiteral("Successfully updated shortcut command: ") + command.name);
  // The list may have been replaced or shortened while the server answered.
  if (index < list->size() && list->at(index).id == command.id) (*list)[index] = command;
  // The accepted edit is saved before the list is read back, so it is on disk even if that read
  // fails.
  QString saveError = m_store.saveQuickCommands(model);
  const QString syncError = co_await m_sync.syncQuickCommands();
  // The save error comes first; the error of the read is reported only if saving went well.
  if (saveError.isEmpty()) saveError = syncError;
  emit changed();
  co_return saveError;
}

// Does what removeCustomCommand does, but a missing model, a missing list or a bad index ends it
// without a log entry.
QCoro::Task<void> ConfigManager::removeQuickCommand(int index) {
  if (!unknownDeviceRefusal(m_store).isEmpty()) co_return;
  const CommandListPtr list = m_store.model() ? m_store.quickList(*m_store.model()) : nullptr;
  if (!list || index < 0 || index >= list->size()) co_return;
  // Copied before the list changes, since the entry is still needed for the request to the server.
  const CommandConfig entry = list->at(index);
  if (offline() || !entry.id) {
    list->removeAt(index);
    m_store.saveQuickCommands(*m_store.model());
    if (!offline()) {
      diag(QStringLiteral("Deleted command has no ID, syncing data from server"));
      co_await m_sync.syncQuickCommands();
    }
    emit changed();
    co_return;
  }
  co_await m_sync.remove(entry, QStringLiteral("Error deleting quick command from server: "));
  co_await m_sync.syncQuickCommands();
  emit changed();
}

// Builds a new custom command from the quick one and passes it to addCustomCommand, which does the
// identity check, the storing or the upload.
QCoro::Task<QString> ConfigManager::copyQuickCommandToCustom(int index) {
  const CommandListPtr quick = m_store.model() ? m_store.quickList(*m_store.model()) : nullptr;
  if (!quick) co_return QStringLiteral("CurrentDeviceModelCode is null");
  if (index < 0 || index >= quick->size()) co_return QStringLiteral("quick Command Index error");
  const CommandConfig& source = quick->at(index);
  // Fields are copied one by one so that the id is left out: it belongs to the quick command, and
  // the copy has to start without one.
  CommandConfig copy;
  copy.deviceModelCode = m_store.model();
  // The name is made unique among the custom commands, as the copy will stand in that list; the
  // quick command keeps its own name.
  copy.name = generateUniqueCommandName4Cust(source.name);
  copy.command = source.command;
  copy.description = source.description;
  copy.prefix = source.prefix;
  copy.suffix = source.suffix;
  copy.commandKey = source.commandKey;
  co_return co_await addCustomCommand(copy);
}

// Without a model or a custom list there is nothing to clash with, and the name comes back as it
// is.
QString ConfigManager::generateUniqueCommandName4Cust(const QString& name) const {
  const CommandListPtr list = m_store.customList(m_store.currentCustomKey());
  if (!m_store.model() || !list) return name;
  return command_list_rules::uniqueName(*list, name, false, QStringLiteral("Found command with numeric suffix: "));
}

// Compares with the quick commands of the current model only; the same name among the custom
// commands doesn't count.
QString ConfigManager::generateUniqueCommandName4Quick(const QString& name) const {
  const CommandListPtr list = m_store.model() ? m_store.quickList(*m_store.model()) : nullptr;
  if (!list) return name;
  return command_list_rules::uniqueName(*list, name, true,
                                        QStringLiteral("Found shortcut command with numeric suffix: "));
}

// ---- Synchronisation

QCoro::Task<QString> ConfigManager::syncWithServer() {
  // Being offline counts as success, so callers needn't treat it as an error.
  if (offline()) {
    diag(QStringLiteral("Skipping server sync in offline mode"));
    co_return QString();
  }
  if (!m_store.model()) {
    diag(QStringLiteral("Failed to sync commands: currentDeviceModelCode is Null"));
    co_return QStringLiteral("currentDeviceModelCode is Null");
  }
  // Model and IMEI are fixed at the time of the call. If the device changes while the turn waits,
  // the sync still works on the lists it was asked for.
  const CommandServerSync::Lists lists{*m_store.model(), m_store.imei()};
  // Two syncs at once would both send every command the server does not hold yet. One asked for while another
  // runs goes after it (so that what changed meanwhile is sent too), joining one that already waits for the same
  // lists.
  const auto same = std::find_if(m_waitingSyncs.cbegin(), m_waitingSyncs.cend(), [&lists](const auto& waiting) {
    return waiting->lists.model == lists.model && waiting->lists.imei == lists.imei;
  });
  // A running turn has already left m_waitingSyncs, so it can't be joined. With one sync running,
  // a second request for the same lists waits as a new turn and a third joins that one: two runs
  // serve three callers.
  std::shared_ptr<SyncTurn> turn = same != m_waitingSyncs.cend() ? *same : nullptr;
  if (!turn) {
    turn = std::make_shared<SyncTurn>(SyncTurn{lists});
    m_waitingSyncs.append(turn);
    if (m_syncRunning) diag(QStringLiteral("A server sync is under way: the next one follows it"));
  }
  // The turns run bound to this service, not to the caller, which may go before they end.
  if (!m_syncRunning) detachTask(this, "ConfigManager::runSyncTurns", runSyncTurns());
  while (!turn->done) co_await qCoro(this, &ConfigManager::syncEnded);
  // syncEnded is sent after each turn, so a caller wakes for other turns too and waits on until
  // its own is done. The shared turn keeps the result readable for all callers that joined it.
  co_return turn->result;
}

// Works off the waiting turns one after another, including those added while it runs.
// m_syncRunning is set before the first wait, which keeps a second loop from being started.
QCoro::Task<void> ConfigManager::runSyncTurns() {
  // The service may be freed during a sync; the guarded pointer shows this after the wait, before
  // a member is touched again.
  QPointer<ConfigManager> self(this);
  m_syncRunning = true;
  while (!m_waitingSyncs.isEmpty()) {
    // Held by a shared pointer of its own, so the result can be stored even when neither the
    // service nor a caller is left.
    const std::shared_ptr<SyncTurn> turn = m_waitingSyncs.takeFirst();
    turn->result = co_await syncLists(turn->lists);
    if (!self) co_return;
    // Set before the signal, because the woken callers test it and would otherwise go back to
    // waiting.
    turn->done = true;
    emit syncEnded();
  }
  m_syncRunning = false;
}

// Handles the quick commands and then the custom ones, each by reading and then sending. A failure
// with the quick commands doesn't keep the custom ones from being synced; the first error is the
// one returned.
QCoro::Task<QString> ConfigManager::syncLists(CommandServerSync::Lists lists) {
  // Each list is first read (so that a command an earlier sync sent but could not read back is not sent twice),
  // then what only this computer holds is sent.
  QString error = co_await m_sync.syncQuickCommands(true, lists);
  // If reading failed, nothing is sent, because it is unknown which commands the server already
  // holds.
  if (error.isEmpty()) {
    const CommandServerSync::SendResult sent =
        co_await m_sync.sendUnsentCommands(InstructionType::shortcut, false, lists);
    error = sent.failed;
  }
  // Custom commands need an IMEI; without one only the quick commands are synced and the result is
  // an error, unless an earlier one stands already.
  if (!hasText(lists.imei)) {
    diag(QStringLiteral("Failed to sync custom commands: current device IMEI not set"));
    if (error.isEmpty()) error = QStringLiteral("current device IMEI not set");
  } else {
    QString customError = co_await m_sync.syncCustomCommands(true, lists);
    if (customError.isEmpty()) {
      const CommandServerSync::SendResult sent =
          co_await m_sync.sendUnsentCommands(InstructionType::custom, false, lists);
      customError = sent.failed;
    }
    if (error.isEmpty()) error = customError;
  }
  if (!error.isEmpty()) diag(QStringLiteral("Error syncing commands: ") + error);
  // Sent after a failure as well, since one of the two lists may have been renewed.
  emit changed();
  co_return error;
}

CommandList ConfigManager::_mergeCommands(const CommandList& local, const CommandList& server) {
  return command_list_rules::mergeWithServer(local, server);
}

// ---- Import and upload

QCoro::Task<QString> ConfigManager::importCustomCommands(QString path) {
  // Only a finished import hands its configuration commands on.
  m_importedConfig.reset();
  // Reads the file, joins its new ordinary commands to the stored list, saves and pushes them, and
  // sets new configuration commands aside in m_importedConfig. A non-empty result doesn't mean
  // failure here: success returns a message with the number of filtered commands.
  if (!m_store.model()) co_return QStringLiteral("currentDeviceModelCode is Null");
  if (!QFileInfo::exists(path)) co_return QStringLiteral("文件不存在");
  const QString model = *m_store.model();
  const std::optional<QString> imei = m_store.imei();
  const QString key = m_store.currentCustomKey();

  QString error;
  const Json value = json::readFile(path, &error);
  std::optional<CommandList> imported;
  // Two failures are told apart for the message: text that is no JSON, and JSON without a command
  // list. Either way the stored list is untouched.
  if (value.is_discarded()) {
    error = QStringLiteral("The file is not valid JSON: ") + error;
  } else {
    imported = configuration_file_layout::commandsOf(value, &error);
    if (!imported) error = QStringLiteral("The file holds no command list: ") + error;
  }
  if (!imported) {
    diag(QStringLiteral("Error importing custom command: ") + error);
    co_return error;
  }

  const CommandListPtr storedList = m_store.customList(key);
  // Works on a copy, with an empty list standing in for a missing one, so a first import takes the
  // same way as later ones.
  const CommandList stored = storedList ? *storedList : CommandList();
  diag(QStringLiteral("当前已有的指令: ") + command_list_rules::names(stored));
  QStringList texts;
  for (const CommandConfig& c : *imported) texts.append(c.command);
  diag(QStringLiteral("要导入的指令: [") + texts.join(QStringLiteral(", ")) + QLatin1Char(']'));

  const command_list_rules::ImportMerge merge = command_list_rules::mergeImported(stored, *imported);
  if (!merge.unchanged.isEmpty()) m_unchangedImported = merge.unchanged;
  // The store keeps what it held, configuration commands included (they are what the device holds); the imported
  // ordinary commands join it, the imported configuration commands wait for the device to take them.
  auto merged = std::make_shared<CommandList>(stored);
  CommandList importedConfig;
  // The newly added commands are the last merge.added entries of the merged list: with 5 entries
  // and 2 added, sliced(3) gives the entries at 3 and 4.
  for (CommandConfig c : merge.merged.sliced(merge.merged.size() - merge.added)) {
    c.deviceModelCode = model;
    if (c.isConfigCommand) {
      importedConfig << c;
    } else {
      *merged << c;
    }
  }
  // Stored commands get the current model too, so the whole list carries one model code.
  for (CommandConfig& c : *merged) c.deviceModelCode = model;
  m_store.setCustomList(key, merged);
  diag(QStringLiteral("合并后的已有的指令: ") + command_list_rules::names(*merged));
  const QString saveError = m_store.saveCustomCommands(model, imei);
  // Stops before the push: what could not be saved here is not sent, and m_importedConfig stays
  // empty.
  if (!saveError.isEmpty()) {
    emit changed();
    co_return saveError;
  }
  // Without an IMEI the import stays on this computer and still counts as finished.
  if (hasText(imei)) {
    const QString failed = co_await m_sync.pushCustomCommandsToServer();
    if (!failed.isEmpty()) {
      diag(QStringLiteral("Error importing custom command: ") + failed);
      emit changed();
      co_return failed;
    }
  }
  diag(QStringLiteral("同步后的已有的指令: ") + command_list_rules::names(*currentCustomCommands()));
  // Set only now, after saving and pushing went through, so a failed import leaves no
  // configuration commands for the device.
  m_importedConfig = importedConfig;
  emit changed();
  // What was not added counts as a duplicate: 6 commands in the file and 2 added give 4.
  // Configuration commands set aside count as added.
  co_return QStringLiteral("导入成功，过滤了") + QString::number(imported->size() - merge.added) +
      QStringLiteral("个重复指令");
}
