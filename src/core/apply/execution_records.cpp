/*
 * Shows stored records through the progress dialog by building a state that is already complete,
 * or falls back to an alert when there are none.
 */
#include "core/apply/execution_records.h"

#include "core/app/diagnostics.h"
#include "core/connection/connection_ui.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"

void showExecutionRecords(CommandProgressDialogManager& dialogs, ConnectionUi* alerts, QObject* context,
                          const QList<CommandItem>& items, const QString& title, const QString& alertTitle,
                          const QString& alertText, const QString& okText) {
  if (items.isEmpty()) {
    if (alerts) alerts->showAlert(context, alertTitle, alertText, okText);
    return;
  }
  CommandProgressDialogState::Data data;
  data.titlePrefix = title;
  data.totalCommands = static_cast<int>(items.size());
  // Equal counts plus isCompleted make the state finished from the start: three records give 3 of
  // 3.
  data.completedCommands = data.totalCommands;
  data.commands = items;
  data.isCompleted = true;
  data.completeText = dialogs.completeText();
  // Still owned here until open accepts it: without a presenter, or when open returns false, it is
  // deleted below.
  auto* state = new CommandProgressDialogState(std::move(data), [] {});
  CommandProgressPresenter* presenter = dialogs.presenter();
  if (!presenter || !presenter->open(context, state)) {
    diag(QStringLiteral("Execution records cannot be shown: there is no window for them"));
    delete state;
  }
}
