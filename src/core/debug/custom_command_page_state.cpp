/*
 * Backs the custom command page in two modes: in device mode the commands come from ConfigManager
 * and can be run, in configuration file mode they are read from and written to a file and, where
 * present, its origin copy. An index here is a position in the full list, not in the searched one,
 * and the selection keeps each index together with a copy of its command. After the list changes,
 * reconcile() moves the selection to the new positions. Store work is awaited under m_busy, while
 * file work finishes within the call.
 */
#include "core/debug/custom_command_page_state.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <memory>

#include "core/api/api_config.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/util/atomic_file.h"

namespace {
// Ignores case and looks in both name and text: "stat" finds a command whose text is "#Status".
bool matchesSearch(const CommandConfig& command, const QString& search) {
  if (search.isEmpty()) return true;
  const QString needle = search.toLower();
  return command.name.toLower().contains(needle) || command.command.toLower().contains(needle);
}

QString joinIndices(const QList<int>& indices) {
  QStringList parts;
  for (int index : indices) parts << QString::number(index);
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The runner reports the end of a run and again the closing of its dialog: the page answers the first only.
CommandProgressDialogManager::CompleteCallback once(std::function<void(bool)> onEnd) {
  // The flag is shared through a pointer because copies of the callback must count as one: a flag
  // held by value would let each copy report once.
  auto reported = std::make_shared<bool>(false);
  return [reported, onEnd = std::move(onEnd)](bool succeeded) {
    if (*reported) return;
    *reported = true;
    // The flag is already set here, so a second report arriving while onEnd runs is dropped as
    // well.
    onEnd(succeeded);
  };
}
}  // namespace

CustomCommandPageState::CustomCommandPageState(const AppServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

CurrentDeviceProvider* CustomCommandPageState::device() const {
  AppRoot* root = m_services.root;
  return root ? root->get<CurrentDeviceProvider>() : nullptr;
}

bool CustomCommandPageState::isConfigFileMode() const {
  const CurrentDeviceProvider* provider = device();
  return provider && provider->isConfigFileMode();
}

// File mode reads the file again on each call, so callers take the list once and reuse it, as
// reconcile() does for its lookup. Without a file or path the list is empty.
CommandList CustomCommandPageState::fullList() const {
  if (!isConfigFileMode()) return *m_services.config->currentCustomCommands();
  const ConfigurationFilePtr file = device()->configFile();
  if (!file || file->path.isEmpty()) return {};
  return m_services.configFiles->loadCustomCommands(file->path);
}

QList<CustomCommandPageState::ShownCommand> CustomCommandPageState::shownCommands() const {
  const bool fileMode = isConfigFileMode();
  const CommandList full = fullList();
  QList<ShownCommand> shown;
  for (int i = 0; i < full.size(); ++i) {
    // Keeps the position in the full list: if only the entries at 1 and 4 match the search, they
    // are shown with indices 1 and 4, not 0 and 1.
    if (isShown(full.at(i), fileMode)) shown.append({i, full.at(i)});
  }
  return shown;
}

bool CustomCommandPageState::isShown(const CommandConfig& command, bool fileMode) const {
  // Commands flagged as configuration commands are hidden in device mode and shown in file mode;
  // the search applies in both.
  return (fileMode || !command.isConfigCommand) && matchesSearch(command, m_searchText);
}

void CustomCommandPageState::setSearchText(const QString& text) {
  if (text == m_searchText) return;
  m_searchText = text;
  emit changed();
}

QList<int> CustomCommandPageState::selectedIndices() const { return m_selection.indices(); }

bool CustomCommandPageState::isSelected(int index) const { return m_selection.contains(index); }

void CustomCommandPageState::toggleSelect(int index) {
  // Removal is tried first and needs no range check, so a selected entry can be unselected even if
  // the list has become shorter. Only an addition has to find its command in the list.
  if (!m_selection.remove(index)) {
    const CommandList full = fullList();
    if (index < 0 || index >= full.size()) return;
    m_selection.add(index, full.at(index));
  }
  emit changed();
}

bool CustomCommandPageState::isAllSelected() const {
  // Counted without copying the shown commands: the page asks at every redraw.
  const bool fileMode = isConfigFileMode();
  const CommandList full = fullList();
  const qsizetype shown =
      std::count_if(full.begin(), full.end(), [&](const CommandConfig& command) { return isShown(command, fileMode); });
  // With nothing shown the answer is false, so an empty list does not appear as fully selected.
  return shown > 0 && m_selection.size() == shown;
}

void CustomCommandPageState::setAllSelected(bool selected) {
  const QList<ShownCommand> shown = shownCommands();
  if (selected) {
    for (const ShownCommand& one : shown) m_selection.add(one.index, one.command);
  } else {
    // Only the shown commands are unselected. With 0, 2 and 5 selected and a search that shows
    // just 2, the selection afterwards is 0 and 5.
    QSet<int> indices;
    indices.reserve(shown.size());
    for (const ShownCommand& one : shown) indices.insert(one.index);
    m_selection.remove(indices);
  }
  emit changed();
}

void CustomCommandPageState::clearSelection() {
  m_selection.clear();
  emit changed();
}

void CustomCommandPageState::listChanged(const ListChange& change) {
  reconcile(change);
  emit changed();
}

// Finds the new position of each selected command. In file mode the position follows from the
// list's new length and the reported change; in device mode the command itself is looked up,
// because the store's list may have been reordered. Call it after the list has changed, since it
// reads the list as it is now.
void CustomCommandPageState::reconcile(const ListChange& change) {
  const bool fileMode = isConfigFileMode();
  const CommandList full = fullList();
  m_selection.relocate(full, [&](const TrackedCommand& tracked) {
    return fileMode ? tracked.locateInFile(static_cast<int>(full.size()), change) : tracked.locateInStore(full, change);
  });
}

void CustomCommandPageState::setBusy(bool busy) {
  m_busy = busy;
  emit changed();
}

void CustomCommandPageState::executeCommand(const CommandConfig& command, QObject* context) {
  // There is no device to run a command on in file mode.
  if (isConfigFileMode()) return;
  CommandItem item;
  item.commandContent = command.command;
  item.isNeedResponse = false;
  item.responseFormat = command.command;
  item.isQueryCommand = false;
  item.executeFlags = command.executeFlags;
  // Read before the run and captured by value, so the end is reported under the mode the run
  // started in.
  const bool offline = m_services.apiConfig->offlineMode();
  if (offline) diag(QStringLiteral("Executing instruction in offline mode: ") + command.name);
  showCommandProgressDialog(*m_services.progressDialogs, {item}, context,
                            once([offline, root = m_services.root, ui = m_services.ui](bool succeeded) {
                              diag(succeeded ? QStringLiteral("Instruction executed successfully")
                                             : QStringLiteral("Instruction execution failed"));
                              if (!offline) return;
                              if (succeeded) {
                                ToastService::showSuccess(ui, rootText(root, QStringLiteral("gui_commandExecuted")));
                              } else {
                                ToastService::showError(ui, rootText(root, QStringLiteral("gui_commandFailed")));
                              }
                            }),
                            rootText(m_services.root, QStringLiteral("gui_customCommandExecutionTitle")));
}

// Works on the store's list, so it is for device mode only. Name and text come from the current
// list, not from the copy in the selection, so a command edited since it was selected runs with
// its new text. The indices must be up to date, which applyCustomCommands() ensures by reconciling
// first.
QList<CommandItem> CustomCommandPageState::generateSelectCommandList() const {
  const CommandList full = *m_services.config->currentCustomCommands();
  QList<CommandItem> items;
  for (const TrackedCommand& tracked : m_selection.commands()) {
    // An index outside the list is left out rather than failing the whole batch.
    if (tracked.index < 0 || tracked.index >= full.size()) continue;
    const CommandConfig& command = full.at(tracked.index);
    CommandItem item;
    item.name = command.name;
    item.commandContent = command.command;
    item.isNeedResponse = false;
    item.isQueryCommand = false;
    items << item;
  }
  return items;
}

void CustomCommandPageState::applyCustomCommands(QObject* context) {
  if (m_busy || isConfigFileMode()) return;
  // No change of its own to report: the empty one just brings the selected indices in line with
  // the present list before they are used.
  reconcile({});
  const QList<CommandItem> items = generateSelectCommandList();
  if (items.isEmpty()) {
    diag(QStringLiteral("No executable instructions available"));
    return;
  }
  showCommandProgressDialog(
      *m_services.progressDialogs, items, context, once([root = m_services.root, ui = m_services.ui](bool succeeded) {
        // Only root and ui are captured, not the page, so the result is still reported if the page
        // has closed meanwhile.
        if (succeeded) {
          diag(QStringLiteral("Batch instruction execution succeeded"));
          ToastService::showSuccess(ui, rootText(root, QStringLiteral("gui_batchCommandsExecuted")));
        } else {
          diag(QStringLiteral("Batch instruction execution failed"));
          ToastService::showError(ui, rootText(root, QStringLiteral("gui_batchCommandsFailed")));
        }
      }),
      rootText(m_services.root, QStringLiteral("gui_customCommandExecutionTitle")));
}

QCoro::Task<void> CustomCommandPageState::deleteSelectedCommands() {
  if (m_busy) co_return;
  CoreUi* ui = m_services.ui;
  // The page can be destroyed during the removals below; this pointer is checked before any member
  // is used again.
  QPointer<CustomCommandPageState> self(this);
  bool deleted = true;
  if (isConfigFileMode()) {
    const std::optional<FileTargets> targets = fileTargets();
    // fileTargets() has already shown the error; the selection is kept so that the deletion can be
    // tried again.
    if (!targets) co_return;
    deleted = deleteSelectedInFile(*targets);
  } else {
    setBusy(true);
    // A copy, so that selecting or clearing on the page during the wait does not alter what is
    // being deleted.
    const QList<TrackedCommand> targets = m_selection.commands();
    // The coroutine gets the store and the list as parameters and captures nothing, so it uses no
    // page member and its removals do not depend on the page.
    deleted = co_await [](ConfigManager& store, QList<TrackedCommand> chosen) -> QCoro::Task<bool> {
      // Highest index first; each one is looked up again just before its removal, since a removal online
      // re-reads the list from the server (reordered, local-only commands gone).
      std::sort(chosen.begin(), chosen.end(),
                [](const TrackedCommand& a, const TrackedCommand& b) { return a.index > b.index; });
      QList<int> order;
      for (const TrackedCommand& tracked : chosen) order << tracked.index;
      diag(QStringLiteral("Batch deleting instructions, index list: ") + joinIndices(order));
      bool allGone = true;
      for (int i = 0; i < chosen.size(); ++i) {
        // Looked up by the command, not just by the old index. A command no longer in the list
        // needs no removal and does not count as a failure.
        const int at = chosen[i].locateInStore(*store.currentCustomCommands());
        if (at < 0) continue;
        diag(QStringLiteral("Deleting instruction, index: ") + QString::number(at));
        co_await store.removeCustomCommand(at);
        const CommandList now = *store.currentCustomCommands();
        const ListChange change = ListChange::removed(at);
        // Starts at i to check the command just removed, then goes on to those still waiting. Say
        // 4 and 2 are chosen: after 4 is removed and the list re-read, the command from 2 may
        // stand at 1, and its index becomes 1 for the next round.
        for (int j = i; j < chosen.size(); ++j) {
          const int moved = chosen[j].locateInStore(now, change);
          if (moved >= 0) chosen[j].index = moved;
          // Finding the command again right after its removal means that the removal did not take
          // effect. The loop still goes on with the others.
          if (j == i && moved >= 0) {
            allGone = false;
            diag(QStringLiteral("Failed to delete custom instruction: ") + chosen[i].command.name +
                 QStringLiteral(" is still listed"));
          }
        }
      }
      co_return allGone;
    }(*m_services.config, targets);
    if (!self) co_return;
    // Set directly instead of through setBusy(), so that the cleared selection and the end of the
    // wait reach the page in one changed().
    m_busy = false;
  }
  m_selection.clear();
  emit changed();
  if (deleted) {
    ToastService::showSuccess(ui, rootText(m_services.root, QStringLiteral("gui_commandsDeleted")));
  } else {
    ToastService::showError(ui, rootText(m_services.root, QStringLiteral("gui_deleteCustomCommandFailed")));
  }
}

bool CustomCommandPageState::deleteSelectedInFile(const FileTargets& targets) {
  ConfigFileManager& files = *m_services.configFiles;
  // Counted in the origin copy when there is one, as writeBoth() writes that one first. Counting
  // once is enough because the deletions run from the end.
  const qsizetype count = files.loadCustomCommands(targets.origin.isEmpty() ? targets.file : targets.origin).size();
  QList<int> indices = selectedIndices();
  // Highest first, so that a deletion does not shift the ones to come: with 1 and 3 selected,
  // deleting 3 leaves 1 in place, whereas deleting 1 first would move 3 to 2.
  std::sort(indices.begin(), indices.end(), std::greater<int>());
  bool allWritten = true;
  for (int index : indices) {
    // An entry beyond the end is already gone, so it is skipped without marking the deletion as
    // failed.
    if (index >= count) continue;
    const bool written =
        writeBoth(targets, [&files, index](const QString& path) { return files.deleteCustomCommand(path, index); });
    // A failed write is remembered but does not stop the loop; the remaining indices stay valid
    // because they are lower.
    if (!written) {
      allWritten = false;
      diag(QStringLiteral("Failed to delete custom instruction: index ") + QString::number(index) +
           QStringLiteral(" not written"));
    }
  }
  return allWritten;
}

QCoro::Task<void> CustomCommandPageState::refresh() {
  if (m_busy) co_return;
  CoreUi* ui = m_services.ui;
  QPointer<CustomCommandPageState> self(this);
  // Search and selection are emptied before setBusy() emits changed(), so the page redraws them
  // together with the busy state. They stay empty even when the sync fails.
  m_searchText.clear();
  m_selection.clear();
  setBusy(true);
  const QString error = co_await m_services.config->syncWithServer();
  if (!self) co_return;
  m_busy = false;
  // A sync that failed leaves the list as it was: the technician must not take it for the server's.
  if (error.isEmpty()) {
    ToastService::showSuccess(ui, rootText(m_services.root, QStringLiteral("gui_refreshSuccess")));
  } else {
    ToastService::showError(ui, rootText(m_services.root, QStringLiteral("gui_refreshFailed")));
  }
  emit changed();
}

// Names the files a change must reach, or shows the error toast itself and returns nothing, so
// callers just stop without a second message.
std::optional<CustomCommandPageState::FileTargets> CustomCommandPageState::fileTargets() const {
  const CurrentDeviceProvider* provider = device();
  const ConfigurationFilePtr file = provider ? provider->configFile() : nullptr;
  if (!file || file->path.isEmpty()) {
    ToastService::showError(m_services.ui, rootText(m_services.root, QStringLiteral("gui_configFilePathNotFound")));
    return std::nullopt;
  }
  FileTargets targets{file->path, QString()};
  // The origin copy takes part only if it still exists as a file; otherwise origin stays empty and
  // writeBoth() writes the working file alone.
  if (!file->originFilePath.isEmpty() && QFileInfo(file->originFilePath).isFile()) {
    targets.origin = file->originFilePath;
  }
  return targets;
}

// Applies the same change to the origin copy and then to the working file, and returns true only
// when both took it. If the origin write fails, the working file has not been touched yet.
bool CustomCommandPageState::writeBoth(const FileTargets& targets,
                                       const std::function<bool(const QString&)>& write) const {
  if (targets.origin.isEmpty()) return write(targets.file);
  QFile origin(targets.origin);
  // The whole content is kept in memory before the change, as it is the only way back if the
  // second write fails. If it could not be read, no restore is attempted.
  const bool hadBytes = origin.open(QIODevice::ReadOnly);
  const QByteArray before = hadBytes ? origin.readAll() : QByteArray();
  origin.close();
  if (!write(targets.origin)) return false;
  if (write(targets.file)) return true;
  // The two would part ways: the origin copy gets its old content back.
  QString error;
  if (hadBytes && !atomic_file::write(targets.origin, before, &error)) {
    diag(QStringLiteral("Origin copy not restored: ") + error);
  }
  return false;
}

bool CustomCommandPageState::addToFile(const CommandConfig& command) {
  const std::optional<FileTargets> targets = fileTargets();
  if (!targets) return false;
  ConfigFileManager& files = *m_services.configFiles;
  // The file manager answers an addition with -1 when it failed; anything else counts as written.
  const bool added = writeBoth(
      *targets, [&files, &command](const QString& path) { return files.addCustomCommand(path, command) != -1; });
  if (!added) {
    ToastService::showError(m_services.ui, rootText(m_services.root, QStringLiteral("gui_addCustomCommandFailed")));
    return false;
  }
  ToastService::showSuccess(m_services.ui, rootText(m_services.root, QStringLiteral("gui_customCommandAdded")));
  emit changed();
  return true;
}

bool CustomCommandPageState::editInFile(const CommandConfig& command, int index) {
  const std::optional<FileTargets> targets = fileTargets();
  if (!targets) return false;
  ConfigFileManager& files = *m_services.configFiles;
  // The index is a position in the full list and is applied to both files alike, so the two must
  // hold their commands in the same order.
  const bool edited = writeBoth(*targets, [&files, &command, index](const QString& path) {
    return files.editCustomCommand(path, index, command);
  });
  if (!edited) {
    ToastService::showError(m_services.ui,
                            rootText(m_services.root, QStringLiteral("gui_customCommandToEditNotFound")));
    return false;
  }
  ToastService::showSuccess(m_services.ui, rootText(m_services.root, QStringLiteral("gui_customCommandSaved")));
  emit changed();
  return true;
}

bool CustomCommandPageState::deleteFromFile(int index) {
  const std::optional<FileTargets> targets = fileTargets();
  if (!targets) return false;
  ConfigFileManager& files = *m_services.configFiles;
  const bool deleted =
      writeBoth(*targets, [&files, index](const QString& path) { return files.deleteCustomCommand(path, index); });
  if (!deleted) {
    ToastService::showError(m_services.ui, rootText(m_services.root, QStringLiteral("gui_deleteCustomCommandFailed")));
    return false;
  }
  ToastService::showSuccess(m_services.ui, rootText(m_services.root, QStringLiteral("gui_customCommandDeleted")));
  // Announces the redraw only; the selected indices are moved separately, when listChanged() is
  // given the change.
  emit changed();
  return true;
}

bool CustomCommandPageState::addQuickCommandsToFile(const CommandList& commands) {
  const std::optional<FileTargets> targets = fileTargets();
  if (!targets) return false;
  ConfigFileManager& files = *m_services.configFiles;
  int added = 0;
  // Each command is written to both files on its own, so one failure undoes only that command and
  // the rest are still tried.
  for (const CommandConfig& command : commands) {
    if (writeBoth(*targets,
                  [&files, &command](const QString& path) { return files.addCustomCommand(path, command) != -1; })) {
      ++added;
    }
  }
  // An empty list counts as not added. With three commands of which two were written, both toasts
  // appear, the success one with the number 2, and the result is false.
  const bool allAdded = added == commands.size() && added > 0;
  if (!allAdded)
    ToastService::showError(m_services.ui, rootText(m_services.root, QStringLiteral("gui_customCommandsNotAdded")));
  if (added > 0) {
    ToastService::showSuccess(
        m_services.ui, rootText(m_services.root, QStringLiteral("gui_customCommandsAdded"), {QString::number(added)}));
    emit changed();
  }
  return allAdded;
}
