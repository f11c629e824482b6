/*
 * Keeps the sidebar's width, menu and selection, reads all configuration pages in turn and sends
 * an imported configuration. Menu rows are pointers shared with CommonFlagProvider, so a field
 * changed here changes there too. A chosen row leaves through m_onSelect, and the pages answer
 * through the provider's flags and its changed signal. Full reads and imports first call
 * knowDevice, because both depend on which device is on the link. An import is taken out of the
 * store, sent as one run and given back if that run wrote nothing.
 */
#include "core/device/left_sidebar_state.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/api/language_provider.h"
#include "core/api/view_models/instruction_detail_view_model.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/accepted_command_recorder.h"
#include "core/config/command_list_rules.h"
#include "core/config/config_file_commands.h"
#include "core/config/config_manager.h"
#include "core/config/config_run_items.h"
#include "core/config/current_device_provider.h"
#include "core/config/device_identity.h"
#include "core/device/device_panel_models.h"
#include "core/link/communication_manager.h"
#include "core/link/timed_wait.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/run_writes.h"
#include "core/util/clock.h"

namespace {
// The instruction type of an imported command's instruction, whose page shows what the device took.
std::optional<qint64> importedTypeId(const InstructionDetailVO& instruction) {
  bool number = false;
  // The conversion reports failure for an empty text as well as for a malformed one, so a missing
  // type id and a bad one both give nullopt.
  const qint64 id = instruction.typeId.value_or(QString()).toLongLong(&number);
  return number ? std::optional<qint64>(id) : std::nullopt;
}

// Tests the pointer first, so a null row counts as no item; header rows are told apart by their
// type.
bool isMenuItem(const CommonFlagProvider::MenuRow& row) { return row && row->value("type", "") == "item"; }

QString joined(const QStringList& texts) { return QStringLiteral("[") + texts.join(QStringLiteral(", ")) + "]"; }

// Runs detached after the progress run and may outlive the sidebar, so the provider is held weakly
// and tested again after the wait. Listeners are told only after the synchronisation, when the
// store is up to date.
QCoro::Task<void> afterImportedRun(bool success, QPointer<CurrentDeviceProvider> devices, ConfigManager& store) {
  if (!success) {
    diag(QStringLiteral("Execution failed"));
    co_return;
  }
  if (devices) co_await devices->syncDeviceToConfigManager(store);
  diag(QStringLiteral("Execution successful"));
  if (devices) devices->notifyListenersCon();
}
}  // namespace

// Turns a stored command into a row of the run. The row is named by commandKey, or by name where
// there is no key. A command without an id gets key "0", so keys need not be unique.
CommandItem LeftSidebarState::commandItemOf(const CommandConfig& command, const InstructionDetailVO* instruction) {
  CommandItem item;
  item.commandContent = command.command;
  config_run_items::judgeAsConfigCommand(item, command, instruction);
  item.isQueryCommand = false;
  item.key = command.id ? QString::number(*command.id) : QStringLiteral("0");
  item.name = command.commandKey.value_or(command.name);
  item.responseText = QString();
  item.status = CommandStatus::pending;
  return item;
}

// services must carry config, progressDialogs and a root that has CommonFlagProvider, since these
// are used without a test. The device and language providers may be absent.
LeftSidebarState::LeftSidebarState(const AppServices& services, int navIndex, std::function<void(int)> onSelect,
                                   DiscardQuestion askDiscard, QObject* parent)
    : QObject(parent),
      m_store(*services.config),
      m_link(services.link),
      m_progressDialogs(*services.progressDialogs),
      m_instructionDetails(services.instructionDetailApi),
      m_ui(services.ui),
      m_flags(services.root->get<CommonFlagProvider>()),
      m_devices(services.root->get<CurrentDeviceProvider>()),
      m_language(services.root->get<LanguageProvider>()),
      m_navIndex(navIndex),
      m_onSelect(std::move(onSelect)),
      m_askDiscard(std::move(askDiscard)),
      m_menuItems(DevicePanelModels::allMenuItems()),
      m_currentDevice(m_devices ? m_devices->currentDevice() : nullptr) {
  // A new menu (a language change rebuilds it) is taken over; every flag change redraws.
  connect(m_flags, &CommonFlagProvider::changed, this, [this] {
    // isSharedWith compares the storage of the two lists, not their rows, so the test is cheap on
    // each flag change. A list that has merely detached is simply taken over again.
    if (!m_flags->cacheMenu().isSharedWith(m_menuItems)) m_menuItems = m_flags->cacheMenu();
    emit changed();
  });
  if (m_language) connect(m_language, &LanguageProvider::changed, this, &LeftSidebarState::refresh);
  if (m_devices) connect(m_devices, &CurrentDeviceProvider::changed, this, &LeftSidebarState::refresh);
  refresh();
}

// Maps a wished width to an allowed one. 20 or less snaps to collapsed; anything above is raised
// to at least kNarrowMin, so no width between the two comes out. Past kNarrowMax the wide range
// applies, capped at kWideMax.
double LeftSidebarState::widthForDrag(double x) {
  if (x <= 20) return kCollapsedWidth;
  if (x <= kNarrowMax) return std::clamp(x, kNarrowMin, kNarrowMax);
  return std::clamp(x, kNarrowMax, kWideMax);
}

LeftSidebarState::WidthClass LeftSidebarState::widthClassOf(double width) {
  // Exact comparison of doubles works here because a collapsed width is the constant itself,
  // returned unchanged by widthForDrag.
  if (width == kCollapsedWidth) return WidthClass::collapsed;
  if (width > kCollapsedWidth && width <= kNarrowMax) return WidthClass::narrow;
  return WidthClass::wide;
}

void LeftSidebarState::dragStart(double globalX) {
  m_isDragging = true;
  m_dragStartWidth = m_sidebarWidth;
  m_dragStartX = globalX;
  emit changed();
}

void LeftSidebarState::dragUpdate(double globalX) {
  // Moves that arrive before a start or after the end are ignored.
  if (!m_isDragging) return;
  // Measured from the start of the drag, not from the last move: a pointer 30 to the right asks
  // for the start width plus 30, even if earlier moves were clamped.
  m_sidebarWidth = widthForDrag(m_dragStartWidth + (globalX - m_dragStartX));
  emit changed();
}

void LeftSidebarState::dragEnd() {
  m_isDragging = false;
  emit changed();
}

void LeftSidebarState::expand() {
  m_sidebarWidth = kWideMax;
  m_isDragging = false;
  emit changed();
}

void LeftSidebarState::refresh() {
  _searchMenuInfo();
  m_currentDevice = m_devices ? m_devices->currentDevice() : nullptr;
  if (m_currentDevice) {
    diag(QStringLiteral("Device status updated: network=") + m_currentDevice->network.value_or(QString()) +
         QStringLiteral(", battery=") + m_currentDevice->battery.value_or(QString()));
  }
  emit changed();
}

void LeftSidebarState::_searchMenuInfo() {
  m_menuItems = m_flags->cacheMenu();
  emit changed();
}

void LeftSidebarState::setSelectedIndex(int index) {
  if (m_selectedIndex == index) return;
  m_selectedIndex = index;
  emit changed();
}

// Blocks taps for two reasons: the short lock after a selection, and a page that is still
// querying. Selections made from code do not ask this.
bool LeftSidebarState::isBlocked() const { return m_isSelectionLocked || m_flags->isQuerying(); }

void LeftSidebarState::tapHeader() {
  if (isBlocked()) return;
  // Clears the marks in the shared rows, so the provider's menu shows them cleared too.
  // m_selectedIndex is not touched here; setSelectedIndex changes it.
  for (const auto& row : m_menuItems) {
    if (isMenuItem(row)) (*row)["isSelected"] = false;
  }
  if (m_onSelect) m_onSelect(-1);
}

QCoro::Task<void> LeftSidebarState::tapRow(int index) {
  if (isBlocked()) co_return;
  // With no row selected there is no open page whose edits could be lost, so the question is
  // skipped.
  if (m_selectedIndex != -1 && _checkConfigChanges()) {
    const QPointer<LeftSidebarState> self(this);
    // Without a question to ask, unsaved changes count as a refusal and the current row stays.
    const bool leave = m_askDiscard ? co_await m_askDiscard() : false;
    // The question may stay open for long, and the sidebar may be gone when it is answered.
    if (!self || !leave) co_return;
  }
  _handleConfigSelection(index);
}

// Selects from code: neither a running query nor unsaved changes hold it back. Header rows and
// indexes outside the menu are ignored.
void LeftSidebarState::selectConfigItem(int index) {
  if (index < 0 || index >= m_menuItems.size() || !isMenuItem(m_menuItems[index])) return;
  _handleConfigSelection(index);
}

void LeftSidebarState::_handleConfigSelection(int index) {
  // During a full read the next page can be due before the last lock has run out, so the lock is
  // passed over then.
  if (m_isSelectionLocked && !m_isSelectingAll) return;
  m_isSelectionLocked = true;
  emit changed();
  if (m_onSelect) m_onSelect(index);
  // With this as its context, the timer does not fire once the sidebar has been destroyed.
  QTimer::singleShot(clock_source::scaledMs(kSelectionLockMs), this, [this] {
    m_isSelectionLocked = false;
    emit changed();
  });
}

bool LeftSidebarState::_checkConfigChanges() const {
  // In configuration-file mode leaving a page raises no question, whatever the change flag says.
  if (m_devices && m_devices->isConfigFileMode()) return false;
  return m_flags->hasConfigChanged();
}

// Reads the whole configuration by selecting each page in turn and waiting for its completion
// signal; headers and the custom group are skipped. Returns an empty text on success, else the
// reason for stopping.
QCoro::Task<QString> LeftSidebarState::selectAllConfigItemsWaitFlag() {
  const QPointer<LeftSidebarState> self(this);
  // The stores emptied below and filled again by the reads are those of the device on the link, not of the one last
  // known there.
  const QString unknown = co_await knowDevice();
  if (!self || !unknown.isEmpty()) co_return unknown;
  // What the store holds until every page has read the device: a read that did not take place puts it back.
  const CommandListPtr held = m_store.currentCustomCommands();
  // A copy of the commands, not of the pointer: the store's own list is emptied next and filled
  // again by the pages.
  const CommandList before = held ? *held : CommandList();
  m_store.removeAllLocalConfigCommands();
  // Lets _handleConfigSelection pass its lock for the time of the loop, so it has to be reset once
  // the loop ends.
  m_isSelectingAll = true;
  QString failure;
  // self is tested before the menu is touched, since each round waits and the sidebar may go
  // meanwhile. The size is read anew because the menu may be replaced during a wait.
  for (int index = 0; self && failure.isEmpty() && index < m_menuItems.size(); ++index) {
    const CommonFlagProvider::MenuRow row = m_menuItems[index];
    if (!isMenuItem(row) || json::stringOr(*row, "group") == QLatin1String("custom")) continue;
    diag(QStringLiteral("🎯 开始加载配置项 ") + QString::number(index) + QStringLiteral(": ") +
         json::stringOr(*row, "title"));
    // Listening before the selection: the page may signal while it is being selected.
    auto completion = std::make_unique<TimedWait>(clock_source::scaledMs(kItemCompletionWaitMs), false);
    // The listener captures this pointer by reference, so it finishes whichever wait is current,
    // also after the inner loop has started another.
    TimedWait* waiting = completion.get();
    const QMetaObject::Connection listener =
        connect(m_flags, &CommonFlagProvider::changed, this, [this, index, &waiting, &failure] {
          // changed is emitted for other flags too, so only a completion counts. The isRunning
          // test keeps a second signal from overwriting the failure of a wait that is over.
          if (!m_flags->isConfigItemCompleted() || !waiting->isRunning()) return;
          diag(QStringLiteral("✅ Received completion signal for configuration item ") + QString::number(index));
          failure = m_flags->configItemFailure();
          waiting->finish(true);
        });
    selectConfigItem(index);
    bool completed = co_await completion->wait();
    // A page still reading the device (its wake-ups, a wait for the link) signals once its read has ended.
    while (self && !completed && m_flags->isQuerying()) {
      diag(QStringLiteral("⏳ Configuration item ") + QString::number(index) + QStringLiteral(" still reading"));
      // Each further wait is equally long. A page that needs three and a half such spans sees
      // three waits expire and ends the fourth.
      completion = std::make_unique<TimedWait>(clock_source::scaledMs(kItemCompletionWaitMs), false);
      waiting = completion.get();
      completed = co_await completion->wait();
    }
    // The listener refers to a local of this round, so it must be cut before the round ends.
    disconnect(listener);
    // A timeout alone is no failure: the loop goes on to the next page and the old commands are
    // not put back.
    if (!completed) {
      diag(QStringLiteral("⚠️ Configuration item ") + QString::number(index) +
           QStringLiteral(" timeout, forcing continue"));
    }
    if (!failure.isEmpty()) {
      diag(QStringLiteral("⛔ Configuration item ") + QString::number(index) +
           QStringLiteral(" not read, the store keeps what it held: ") + failure);
      break;
    }
    diag(QStringLiteral("🎉 Configuration item ") + QString::number(index) +
         QStringLiteral(" processed, continuing to next"));
  }
  if (!self) co_return failure;
  m_isSelectingAll = false;
  if (failure.isEmpty()) {
    diag(QStringLiteral("🎊 All configuration items traversal completed"));
    co_return failure;
  }
  // Undoes the whole read: if the third page fails, what the first two stored goes as well.
  // Assigning through the pointer changes the store's own list, and the save follows.
  if (const CommandListPtr list = m_store.currentCustomCommands()) {
    *list = before;
    m_store.saveCurrentCustomCommands();
  }
  co_return failure;
}

// An empty answer means the caller may go on: there is no link, the device is already known, or it
// has just named itself. Otherwise the text says why it was not taken.
QCoro::Task<QString> LeftSidebarState::knowDevice() {
  if (!m_link || device_identity::known(*m_link)) co_return QString();
  // A named argument: GCC 12 destroys a conditional temporary inside co_await twice.
  const DeviceItemPtr device = m_devices ? m_devices->currentDevice() : nullptr;
  const device_identity::Asked asked = co_await device_identity::ask(*m_link, device, m_store, nullptr, this);
  co_return asked.outcome == device_identity::Outcome::named ? QString()
                                                             : device_identity::whyNotTaken(asked, m_language);
}

// Learns the device, takes the import out of the store, joins it to the stored commands, drops the
// unchanged ones, judges the rest by their instructions and shows the run. This order matters,
// because each step works on the list the one before it left.
QCoro::Task<void> LeftSidebarState::_applySettingConfig(QObject* context, QString importedFile) {
  const QPointer<LeftSidebarState> self(this);
  // The stored commands sent with the import's are those of the device on the link, not of the one last known there.
  const bool wasKnown = !m_link || device_identity::known(*m_link);
  // wasKnown has to be taken before this wait, because asking may make the device known.
  const QString unknown = co_await knowDevice();
  if (!self) co_return;
  const bool known = unknown.isEmpty();
  if (!known) ToastService::showError(m_ui, unknown);
  // What the import found unchanged was judged by the store of the device last known: a device asked now gets all.
  if (!known || !wasKnown) m_store.setUnchangedImportedConfigCommands(std::nullopt);
  if (!known) {
    m_store.setImportedConfigCommands(std::nullopt);
    // Nothing was sent: the file is offered again.
    if (!importedFile.isEmpty()) m_keptImport = KeptImport{importedFile, unknown};
    co_return;
  }
  ConfigManager& store = m_store;
  // The import's configuration commands serve this apply only; the store takes those the device accepts.
  const std::optional<CommandList> imported = store.importedConfigCommands();
  // Copied before the store's fields are cleared, so that keepImportWhenNotSent can put them back.
  ImportHeld held{importedFile, imported, store.unchangedImportedConfigCommands()};
  store.setImportedConfigCommands(std::nullopt);
  const DeviceItemPtr device = m_devices ? m_devices->currentDevice() : nullptr;
  if (!device) {
    diag(QStringLiteral("Current device is empty"));
    co_return;
  }
  CommandList commands = command_list_rules::configCommandsToApply(*store.currentCustomCommands(), imported);
  // The import's own commands come last.
  QList<bool> isImported(commands.size(), false);
  // With 5 commands of which 2 are imported, i starts at 5 - 2 = 3 and marks 3 and 4. Without an
  // import it starts at the size and marks nothing.
  for (qsizetype i = commands.size() - (imported ? imported->size() : 0); i < commands.size(); ++i)
    isImported[i] = true;
  const QString nothingToSend = translateOrKey(m_language, QStringLiteral("gui_noConfigCommandsNeedExecute"));
  if (commands.isEmpty()) {
    ToastService::showInfo(m_ui, nothingToSend);
    co_return;
  }
  const std::optional<QList<Json>> unchanged = store.unchangedImportedConfigCommands();
  QStringList before;
  for (const CommandConfig& command : commands) before << command.command;
  QStringList unchangedTexts;
  for (const Json& map : unchanged.value_or(QList<Json>())) unchangedTexts << json::stringOr(map, "command");
  diag(QStringLiteral("过滤前需要执行的指令: ") + joined(before));
  diag(QStringLiteral("要过滤掉需要执行的指令: ") + (unchanged ? joined(unchangedTexts) : QStringLiteral("null")));
  // Whole command texts are compared, so a stored command goes as well if its text is listed. The
  // import marks are filtered in the same pass, because both lists are read by the same index
  // later.
  if (unchanged && !unchanged->isEmpty()) {
    const QSet<QString> unchangedSet(unchangedTexts.cbegin(), unchangedTexts.cend());
    CommandList kept;
    QList<bool> keptImported;
    for (qsizetype i = 0; i < commands.size(); ++i) {
      if (unchangedSet.contains(commands[i].command)) continue;
      kept << commands[i];
      keptImported << isImported[i];
    }
    commands = kept;
    isImported = keptImported;
    QStringList after;
    for (const CommandConfig& command : commands) after << command.command;
    diag(QStringLiteral("过滤后需要执行的指令: ") + joined(after));
  }
  // The list serves this apply only; left in place, it would filter a later one. held keeps a
  // copy.
  store.setUnchangedImportedConfigCommands(std::nullopt);
  // Each command is judged by its instruction, whatever the file it came from says (an import's may say nothing).
  config_file_commands::InstructionsByType catalogue;
  if (m_instructionDetails && !commands.isEmpty()) {
    InstructionDetailViewModel details(*m_instructionDetails);
    co_await details.fetchInstructionDetail(device->modelCode);
    if (!self) co_return;
    if (details.hasError()) diag(QStringLiteral("Instructions not loaded, commands judged by their own flags"));
    // The fetch is by model and not by type, so all instructions go under the one key 0.
    catalogue.insert(0, details.instructions());
    // The device may have changed during the fetch, and these commands were gathered for the
    // earlier one. The records are compared by pointer.
    if (m_devices->currentDevice() != device) {
      diag(QStringLiteral("Another device in use: the imported configuration is not sent"));
      co_return;
    }
  }
  const config_file_commands::InstructionIndex instructions(catalogue);
  // Shared, because the callback below needs the recorder for as long as the run can report rows,
  // which is after this coroutine has ended.
  auto recorder = std::make_shared<AcceptedCommandRecorder>(&store, m_link, m_flags, m_devices, std::nullopt, QString(),
                                                            device->modelCode);
  QList<CommandItem> items;
  for (qsizetype i = 0; i < commands.size(); ++i) {
    const InstructionDetailVO* instruction = instructions.instructionOf(commands[i]);
    items << commandItemOf(commands[i], instruction);
    // Stored commands are sent too, but only those of the import are announced to the recorder;
    // the store already holds the others.
    if (!isImported[i]) continue;
    // Stored as its setting's configuration command, so that it replaces the one the device held.
    CommandConfig taken = commands[i];
    // Only a missing or empty key is filled in: instruction id 42 gives "cmd_42", while a key from
    // the file stays.
    if (instruction && instruction->id && taken.commandKey.value_or(QString()).isEmpty())
      taken.commandKey = QStringLiteral("cmd_") + QString::number(*instruction->id);
    recorder->expectImported(items.back(), taken, instruction ? importedTypeId(*instruction) : std::nullopt);
  }

  if (items.isEmpty()) {
    diag(QStringLiteral("No configuration commands need to be executed"));
    ToastService::showInfo(m_ui, nothingToSend);
  } else {
    CommandProgressShowOptions options;
    options.onAccepted = [recorder](const CommandItem& row) { recorder->accepted(row); };
    options.settings = config_run_items::runSettings(device);
    const QPointer<CurrentDeviceProvider> devices(m_devices);
    const QString title = translateOrKey(m_language, QStringLiteral("gui_commandSendingTitle"));
    // Read before the run is shown and the flags are reset, so the snapshot holds the state from
    // before both.
    held.caches = m_flags->cachedPageValues();
    held.queryTimes = m_flags->pageQueryTimes();
    held.cachesDevice = m_flags->pageValuesDevice();
    held.configChanged = m_flags->hasConfigChanged();
    held.menuLoaded = m_flags->isMenuLoadCompleted();
    const std::shared_ptr<CommandRun> run = m_progressDialogs.show(
        items, context,
        [devices, store = &m_store](bool success) {
          detachTask(devices, "afterImportedRun", afterImportedRun(success, devices, *store));
        },
        title, options);
    diag(QStringLiteral("Configuration command executed (success/failure), clearing cache and common flags"));
    m_flags->resetConfigFlags();
    // After the reset: a run refused at once has already ended, and what it took is given back.
    detachTask(this, "LeftSidebarState::keepImportWhenNotSent", keepImportWhenNotSent(run, std::move(held)));
    co_return;
  }
  // Reached only when there was nothing to send; the branch with a run has returned above.
  diag(QStringLiteral("Configuration command executed (success/failure), clearing cache and common flags"));
  m_flags->resetConfigFlags();
}

// Waits beside the run and decides at its end what becomes of the import. The shared pointer keeps
// the run alive for the wait.
QCoro::Task<void> LeftSidebarState::keepImportWhenNotSent(std::shared_ptr<CommandRun> run, ImportHeld held) {
  const QPointer<LeftSidebarState> self(this);
  if (!run) co_return;
  const CommandRunResult result = co_await *run;
  if (!self) co_return;
  // A run that wrote something counts as sent: nothing is given back, and an import kept from an
  // earlier attempt is dropped.
  if (!run_writes::wroteNothing(result)) {
    m_keptImport.reset();
    co_return;
  }
  // Nothing reached the device: what it holds, and so what the store and the pages knew of it, is unchanged.
  diag(QStringLiteral("Imported configuration not sent (the run wrote no command): the import, the page caches and ") +
       QStringLiteral("the change flag are kept"));
  // The import returns to the store as it was taken out, so a later apply finds the same commands
  // and the same unchanged list.
  m_store.setImportedConfigCommands(held.imported);
  m_store.setUnchangedImportedConfigCommands(held.unchanged);
  m_flags->setCachedPageValues(held.caches);
  m_flags->setPageQueryTimes(held.queryTimes);
  // An empty text means the snapshot's values belonged to no device, so none is claimed.
  if (!held.cachesDevice.isEmpty()) m_flags->claimPageValues(held.cachesDevice);
  m_flags->setHasConfigChanged(held.configChanged);
  m_flags->setIsMenuLoadCompleted(held.menuLoaded);
  // An import that came without a file path cannot be offered again and leaves m_keptImport as it
  // is.
  if (!held.file.isEmpty())
    m_keptImport = KeptImport{held.file, translateOrKey(m_language, QStringLiteral("gui_deviceLinkBusy"))};
}
