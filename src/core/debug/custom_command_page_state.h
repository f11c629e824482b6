#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>

#include "core/app/app_services.h"
#include "core/config/command_config.h"
#include "core/config/configuration_file.h"
#include "core/debug/tracked_command.h"
#include "core/runner/command_item.h"

class CurrentDeviceProvider;

// The custom command page without its window. The mode is read again at every call from the window root's
// CurrentDeviceProvider (none without a root): device mode works on ConfigManager's list of the current model and IMEI,
// configuration- file mode on the custom commands of CurrentDeviceProvider::configFile() (and its origin copy). Indices
// are positions in the full list of the mode, never in the shown list.
//
// While a store call waits (busy), the operations that change the list ignore further requests.
class CustomCommandPageState : public QObject {
  Q_OBJECT
 public:
  struct ShownCommand {
    int index = -1;  // position in fullList()
    CommandConfig command;
  };

  explicit CustomCommandPageState(const AppServices& services, QObject* parent = nullptr);

  bool isConfigFileMode() const;
  // Device mode: the stored list, configuration commands included. File mode: the file's custom commands.
  CommandList fullList() const;
  // Device mode without configuration commands; then the search (name or command text, case-blind, untrimmed).
  QList<ShownCommand> shownCommands() const;

  const QString& searchText() const { return m_searchText; }
  void setSearchText(const QString& text);

  // The selected indices in the order they were selected.
  QList<int> selectedIndices() const;
  bool isSelected(int index) const;
  bool hasSelection() const { return !m_selection.isEmpty(); }
  void toggleSelect(int index);
  // Ticked when the shown list is not empty and as many indices are selected as commands are shown.
  bool isAllSelected() const;
  // Adds (or removes) every shown command; hidden ones keep their state.
  void setAllSelected(bool selected);
  void clearSelection();
  // A dialog changed the list: each selected command is found again (or dropped) and the page redraws.
  void listChanged(const ListChange& change = {});

  bool isBusy() const { return m_busy; }

  // Device mode: runs one command, or the selection in the order it was made, in the progress dialog.
  void executeCommand(const CommandConfig& command, QObject* context);
  void applyCustomCommands(QObject* context);
  QList<CommandItem> generateSelectCommandList() const;
  // Deletes the selected commands (device: each found again just before its removal), clears the selection.
  QCoro::Task<void> deleteSelectedCommands();
  // Device mode: clears search and selection, then synchronises with the server; "gui_refreshSuccess" only
  // when the synchronisation succeeded, else "gui_refreshFailed".
  QCoro::Task<void> refresh();

  // Configuration-file mode: the dialogs' callbacks. Each change goes to the origin copy (when it is an existing
  // file) and then to the file, once each, and counts only when both were written (a failed file write puts the
  // origin copy back); the page's toasts report it. The selection follows at the dialog's close (listChanged).
  bool addToFile(const CommandConfig& command);
  bool editInFile(const CommandConfig& command, int index);
  bool deleteFromFile(int index);
  bool addQuickCommandsToFile(const CommandList& commands);

 signals:
  void changed();

 private:
  struct FileTargets {
    QString file;
    QString origin;  // empty when the file has no origin copy
  };
  CurrentDeviceProvider* device() const;
  bool isShown(const CommandConfig& command, bool fileMode) const;
  // The targets, or nullopt after the error toast when there is no file path.
  std::optional<FileTargets> fileTargets() const;
  // Applies write to the origin copy, then to the file; puts the origin copy back when the file fails.
  bool writeBoth(const FileTargets& targets, const std::function<bool(const QString&)>& write) const;
  void setBusy(bool busy);
  void reconcile(const ListChange& change);
  bool deleteSelectedInFile(const FileTargets& targets);

  AppServices m_services;
  QString m_searchText;
  TrackedSelection m_selection;
  bool m_busy = false;
};
