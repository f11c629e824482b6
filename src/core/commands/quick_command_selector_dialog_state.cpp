/*
 * Holds the search text and the ticked rows, and works out the shown commands from the store each
 * time they are asked for. Ticks are positions in that filtered list, so confirm turns them into
 * commands before it does anything else. It then either hands these to the callback and ends at
 * once, or awaits a copy into the store with the busy flag set. Changes of the state and of the
 * store both reach the view through the one changed signal.
 */
#include "core/commands/quick_command_selector_dialog_state.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

#include "core/api/root_text.h"
#include "core/app/toast_service.h"
#include "core/commands/tracked_command.h"
#include "core/config/config_manager.h"

QuickCommandSelectorDialogState::QuickCommandSelectorDialogState(SelectedCallback onCommandsSelected, QObject* parent)
    : QObject(parent), m_onCommandsSelected(std::move(onCommandsSelected)) {
  connect(&ConfigManager::instance(), &ConfigManager::changed, this, &QuickCommandSelectorDialogState::changed);
}

void QuickCommandSelectorDialogState::setSearchText(const QString& text) {
  m_searchText = text;
  emit changed();
}

CommandList QuickCommandSelectorDialogState::shownCommands() const {
  const QString needle = m_searchText.toLower();
  CommandList shown;
  for (const CommandConfig& command : *ConfigManager::instance().currentQuickCommands()) {
    // Both sides are in lower case, so the search ignores case.
    if (needle.isEmpty() || command.name.toLower().contains(needle) || command.command.toLower().contains(needle)) {
      shown.append(command);
    }
  }
  return shown;
}

void QuickCommandSelectorDialogState::setRowTicked(int row, bool ticked) {
  // Appending keeps the ticking order, and the check keeps a row ticked twice from being handed
  // over twice.
  if (ticked && !m_selectedIndices.contains(row)) m_selectedIndices.append(row);
  if (!ticked) m_selectedIndices.removeAll(row);
  emit changed();
}

bool QuickCommandSelectorDialogState::isHeaderTicked() const {
  const qsizetype shown = shownCommands().size();
  return shown > 0 && m_selectedIndices.size() == shown;
}

void QuickCommandSelectorDialogState::setHeaderTicked(bool ticked) {
  m_selectedIndices.clear();
  if (ticked) {
    // Only the rows that pass the filter are ticked, and their order becomes that of the list,
    // whatever was ticked before.
    const qsizetype shown = shownCommands().size();
    for (int row = 0; row < shown; ++row) m_selectedIndices.append(row);
  }
  emit changed();
}

QString QuickCommandSelectorDialogState::confirmText() const {
  const QString count = m_selectedIndices.isEmpty()
                            ? QString()
                            : QStringLiteral("(") + QString::number(m_selectedIndices.size()) + QStringLiteral(")");
  return rootText(QStringLiteral("gui_confirmAddCommand"), {count});
}

QCoro::Task<bool> QuickCommandSelectorDialogState::confirm() {
  if (m_busy || m_selectedIndices.isEmpty()) co_return false;
  const CommandList shown = shownCommands();
  CommandList chosen;
  for (int row : std::as_const(m_selectedIndices)) {
    // The list can be shorter than when the row was ticked: with ticks on 0 and 4 and two rows
    // shown, only row 0 is taken.
    if (row >= 0 && row < shown.size()) chosen.append(shown.at(row));
  }
  if (m_onCommandsSelected) {
    m_onCommandsSelected(chosen);
    co_return true;
  }
  // The dialog's state can be destroyed while the copy is awaited, so members are touched
  // afterwards only if it still exists. copyToCustom is static and owns its list, so it can run on
  // without it.
  QPointer<QuickCommandSelectorDialogState> self(this);
  m_busy = true;
  emit changed();
  co_await copyToCustom(std::move(chosen));
  if (self) {
    m_busy = false;
    emit changed();
  }
  co_return true;
}

QCoro::Task<void> QuickCommandSelectorDialogState::copyToCustom(CommandList chosen) {
  ConfigManager& store = ConfigManager::instance();
  QStringList errors;
  QList<QStringList> namesByError;
  for (const CommandConfig& command : chosen) {
    // Its position in the unfiltered list now: earlier copies may have re-read the lists.
    const int at = TrackedCommand{static_cast<int>(store.currentQuickCommands()->indexOf(command)), command}.locateInStore(
        *store.currentQuickCommands());
    const QString error = co_await store.copyQuickCommandToCustom(at);
    if (error.isEmpty()) continue;
    // Commands that failed with the same error share one toast; errors and namesByError run in
    // parallel, slot for slot.
    qsizetype slot = errors.indexOf(error);
    if (slot < 0) {
      errors.append(error);
      namesByError.append(QStringList());
      slot = errors.size() - 1;
    }
    namesByError[slot].append(command.name);
  }
  if (errors.isEmpty()) {
    ToastService::showSuccess(rootText(QStringLiteral("gui_commandsAddedToCustom")));
    co_return;
  }
  for (qsizetype i = 0; i < errors.size(); ++i) {
    // Spaces the toasts out, with no wait before the first: three different errors take two
    // pauses.
    if (i > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(kToastGapMs));
    QString text = rootText(errors[i]) + QStringLiteral(": ") + namesByError[i].join(QStringLiteral(", "));
    if (text.contains(QStringLiteral("Exception:"))) text.remove(QStringLiteral("Exception: "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    ToastService::showError(text);
  }
}
