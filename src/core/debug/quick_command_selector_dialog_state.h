#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "core/config/command_config.h"
#include "core/debug/tracked_command.h"

class AppRoot;
class ConfigManager;
class CoreUi;

// The quick command selector without its window: the current model's quick commands filtered by name or command
// text, ticked in ticking order, handed to the opener or copied into the custom commands of the current model and
// IMEI. A tick belongs to the command, not to the row it was on: a change of the search, or of the store's list,
// moves it with its command. Redraws on every change of ConfigManager.
class QuickCommandSelectorDialogState : public QObject {
  Q_OBJECT
 public:
  // Receives the ticked commands in ticking order: the store's entries with all their fields.
  using SelectedCallback = std::function<void(const CommandList& commands)>;
  // The pause between two error toasts of a copy.
  static constexpr int kToastGapMs = 1000;

  QuickCommandSelectorDialogState(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                  SelectedCallback onCommandsSelected = {}, QObject* parent = nullptr);

  const QString& searchText() const { return m_searchText; }
  // The ticks stay on their commands, shown or not.
  void setSearchText(const QString& text);
  CommandList shownCommands() const;

  // The ticked commands' positions in the store's unfiltered list, in ticking order.
  QList<int> selectedIndices() const;
  bool isRowTicked(int row) const;
  // Whether each shown row is ticked, in shown order.
  QList<bool> rowTicks() const;
  void setRowTicked(int row, bool ticked);
  // Ticked when every shown row is ticked, and some are shown.
  bool isHeaderTicked() const;
  // Ticks (in shown order) or clears the shown rows; ticks of hidden commands stay.
  void setHeaderTicked(bool ticked);
  // translate("gui_confirmAddCommand") with "(n)", or "" with nothing ticked.
  QString confirmText() const;
  bool isBusy() const { return m_busy; }

  // true when the dialog closes; false with nothing ticked (or while a copy runs).
  QCoro::Task<bool> confirm();

 signals:
  void changed();

 private:
  // Static: a copy runs on after the dialog closes.
  static QCoro::Task<void> copyToCustom(ConfigManager& store, AppRoot* root, CoreUi* ui, CommandList chosen);
  // The store's positions of the shown rows.
  QList<int> shownPositions() const;
  // Follows the ticked commands into the store's list as it stands; a command no longer there loses its tick.
  void reconcile();

  ConfigManager& m_store;
  AppRoot* m_root;
  CoreUi* m_ui;
  SelectedCallback m_onCommandsSelected;
  QString m_searchText;
  TrackedSelection m_selection;
  bool m_busy = false;
};
