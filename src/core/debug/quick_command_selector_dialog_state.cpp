/*
 * Lets the user tick quick commands in a searchable list and hands the ticked ones to a callback
 * or, without one, copies them to the custom commands. Ticks are kept by position in the
 * unfiltered store list together with the command itself, while the view speaks in filtered row
 * numbers, which shownPositions() translates. Each store change moves the ticks to the commands'
 * new positions before the view redraws. confirm() does so once more before it reads the store.
 */
#include "core/debug/quick_command_selector_dialog_state.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "core/api/root_text.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/debug/tracked_command.h"

QuickCommandSelectorDialogState::QuickCommandSelectorDialogState(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                                                 SelectedCallback onCommandsSelected, QObject* parent)
    : QObject(parent), m_store(store), m_root(root), m_ui(ui), m_onCommandsSelected(std::move(onCommandsSelected)) {
  connect(&m_store, &ConfigManager::changed, this, [this] {
    // Must come before the signal, or listeners would read ticks at positions of the old list.
    reconcile();
    emit changed();
  });
}

void QuickCommandSelectorDialogState::setSearchText(const QString& text) {
  m_searchText = text;
  emit changed();
}

QList<int> QuickCommandSelectorDialogState::shownPositions() const {
  const QString needle = m_searchText.toLower();
  const CommandList& all = *m_store.currentQuickCommands();
  QList<int> positions;
  for (int i = 0; i < all.size(); ++i) {
    const CommandConfig& command = all.at(i);
    // Descriptions are not searched here.
    if (needle.isEmpty() || command.name.toLower().contains(needle) || command.command.toLower().contains(needle)) {
      positions.append(i);
    }
  }
  return positions;
}

CommandList QuickCommandSelectorDialogState::shownCommands() const {
  const CommandListPtr all = m_store.currentQuickCommands();
  CommandList shown;
  for (int position : shownPositions()) shown.append(all->at(position));
  return shown;
}

QList<int> QuickCommandSelectorDialogState::selectedIndices() const { return m_selection.indices(); }

bool QuickCommandSelectorDialogState::isRowTicked(int row) const {
  const QList<int> positions = shownPositions();
  // Row numbers count only the matches: with matches at positions 1 and 4, row 1 is position 4.
  return row >= 0 && row < positions.size() && m_selection.contains(positions.at(row));
}

QList<bool> QuickCommandSelectorDialogState::rowTicks() const {
  QList<bool> ticks;
  for (int position : shownPositions()) ticks.append(m_selection.contains(position));
  return ticks;
}

void QuickCommandSelectorDialogState::setRowTicked(int row, bool ticked) {
  const QList<int> positions = shownPositions();
  if (row < 0 || row >= positions.size()) return;
  const int position = positions.at(row);
  if (ticked) {
    // The command is kept beside its position so that reconcile() can find it after the list
    // changes.
    m_selection.add(position, m_store.currentQuickCommands()->at(position));
  } else {
    m_selection.remove(position);
  }
  emit changed();
}

bool QuickCommandSelectorDialogState::isHeaderTicked() const {
  const QList<int> positions = shownPositions();
  // all_of is true for an empty range, so without the first test a search with no match would tick
  // the header.
  return !positions.isEmpty() && std::all_of(positions.begin(), positions.end(),
                                             [this](int position) { return m_selection.contains(position); });
}

void QuickCommandSelectorDialogState::setHeaderTicked(bool ticked) {
  const CommandListPtr all = m_store.currentQuickCommands();
  const QList<int> positions = shownPositions();
  if (ticked) {
    // Only the shown rows change; ticks hidden by the search stay and still count in confirm().
    for (int position : positions) m_selection.add(position, all->at(position));
  } else {
    m_selection.remove(QSet<int>(positions.begin(), positions.end()));
  }
  emit changed();
}

void QuickCommandSelectorDialogState::reconcile() {
  const CommandList& all = *m_store.currentQuickCommands();
  m_selection.relocate(all, [&all](const TrackedCommand& tracked) { return tracked.locateInStore(all); });
}

QString QuickCommandSelectorDialogState::confirmText() const {
  // Three ticked commands give "(3)"; none gives an empty argument, so the button text carries no
  // number.
  const QString count = m_selection.isEmpty()
                            ? QString()
                            : QStringLiteral("(") + QString::number(m_selection.size()) + QStringLiteral(")");
  return rootText(m_root, QStringLiteral("gui_confirmAddCommand"), {count});
}

QCoro::Task<bool> QuickCommandSelectorDialogState::confirm() {
  if (m_busy || m_selection.isEmpty()) co_return false;
  // The tracked indices are used with at() below, so they must fit the list read next.
  reconcile();
  const CommandListPtr all = m_store.currentQuickCommands();
  CommandList chosen;
  for (const TrackedCommand& tracked : m_selection.commands()) chosen.append(all->at(tracked.index));
  // Ticked commands may have left the store, so the selection can be empty now although it passed
  // the first test.
  if (chosen.isEmpty()) {
    emit changed();
    co_return false;
  }
  // The callback takes over completely: nothing is copied and the busy flag stays unset.
  if (m_onCommandsSelected) {
    m_onCommandsSelected(chosen);
    co_return true;
  }
  QPointer<QuickCommandSelectorDialogState> self(this);
  m_busy = true;
  emit changed();
  // The copy works on its arguments, so it can go on after this dialog is destroyed; only the busy
  // flag needs the check below.
  co_await copyToCustom(m_store, m_root, m_ui, std::move(chosen));
  if (self) {
    m_busy = false;
    emit changed();
  }
  // True even when copies failed, as copyToCustom() reports those errors itself.
  co_return true;
}

QCoro::Task<void> QuickCommandSelectorDialogState::copyToCustom(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                                                CommandList chosen) {
  // Two parallel lists, where slot i holds one error and the names that met it. If A and C fail
  // with one error and B with another, two toasts follow: one naming "A, C", one naming "B".
  QStringList errors;
  QList<QStringList> namesByError;
  for (const CommandConfig& command : chosen) {
    // Its position in the unfiltered list now: earlier copies may have re-read the lists.
    const int at =
        TrackedCommand{static_cast<int>(store.currentQuickCommands()->indexOf(command)), command}.locateInStore(
            *store.currentQuickCommands());
    const QString error = co_await store.copyQuickCommandToCustom(at);
    // A failed copy does not stop the rest; each command is tried in turn.
    if (error.isEmpty()) continue;
    qsizetype slot = errors.indexOf(error);
    if (slot < 0) {
      errors.append(error);
      namesByError.append(QStringList());
      slot = errors.size() - 1;
    }
    namesByError[slot].append(command.name);
  }
  if (errors.isEmpty()) {
    ToastService::showSuccess(ui, rootText(root, QStringLiteral("gui_commandsAddedToCustom")));
    co_return;
  }
  for (qsizetype i = 0; i < errors.size(); ++i) {
    // The pause separates successive toasts; the first one appears at once.
    if (i > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(kToastGapMs));
    QString text = rootText(root, errors[i]) + QStringLiteral(": ") + namesByError[i].join(QStringLiteral(", "));
    if (text.contains(QStringLiteral("Exception:"))) text.remove(QStringLiteral("Exception: "));
    // Line feeds become spaces so the toast text stays on one line.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    ToastService::showError(ui, text);
  }
}
