/*
 * Filters the store's quick commands by the search text and cuts the matches into pages. Nothing
 * is cached: rows, page count and pager text are worked out from the store's current list at each
 * call, so a store change only needs to be signalled. Deletion finds the row's command again in
 * that list, awaits the removal and then looks once more to learn whether it worked.
 */
#include "core/debug/quick_command_manager_page_state.h"

#include <QPointer>

#include "core/api/root_text.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/debug/tracked_command.h"

QuickCommandManagerPageState::QuickCommandManagerPageState(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                                           QObject* parent)
    : QObject(parent), m_store(store), m_root(root), m_ui(ui) {
  connect(&m_store, &ConfigManager::changed, this, &QuickCommandManagerPageState::changed);
}

void QuickCommandManagerPageState::setSearchText(const QString& text) {
  m_searchText = text;
  // The old page number may lie beyond the end of the new matches.
  m_currentPage = 1;
  emit changed();
}

QList<QuickCommandManagerPageState::Row> QuickCommandManagerPageState::matching() const {
  const QString needle = m_searchText.toLower();
  const CommandList all = *m_store.currentQuickCommands();
  QList<Row> rows;
  for (int i = 0; i < all.size(); ++i) {
    const CommandConfig& command = all.at(i);
    const bool passes = needle.isEmpty() || command.name.toLower().contains(needle) ||
                        command.command.toLower().contains(needle) ||
                        (command.description && command.description->toLower().contains(needle));
    // The unfiltered position goes with the row, so filtering does not change what a deletion
    // addresses.
    if (passes) rows.append({i, command});
  }
  return rows;
}

int QuickCommandManagerPageState::pageCount() const {
  const auto count = static_cast<int>(matching().size());
  // Rounds up: 11 matches give (11 + 9) / 10 = 2 pages, and no match gives 0.
  return (count + kPageSize - 1) / kPageSize;
}

QList<QuickCommandManagerPageState::Row> QuickCommandManagerPageState::rows() const {
  const QList<Row> all = matching();
  const int first = (m_currentPage - 1) * kPageSize;
  // Page 2 starts at match 10, so with ten matches or fewer it is empty.
  if (first >= all.size()) return {};
  return all.mid(first, kPageSize);
}

QString QuickCommandManagerPageState::pagerText() const {
  return QString::number(m_currentPage) + QStringLiteral(" / ") + QString::number(pageCount());
}

void QuickCommandManagerPageState::previousPage() {
  if (!canGoBack()) return;
  --m_currentPage;
  emit changed();
}

void QuickCommandManagerPageState::nextPage() {
  if (!canGoForward()) return;
  ++m_currentPage;
  emit changed();
}

QCoro::Task<void> QuickCommandManagerPageState::deleteCommand(Row row) {
  if (m_busy) co_return;
  ConfigManager& store = m_store;
  AppRoot* root = m_root;
  CoreUi* ui = m_ui;
  // The list may have changed since the row was drawn, so its index is only a starting point. A
  // command no longer found ends the call without a toast.
  const TrackedCommand target{row.storeIndex, row.command};
  const int at = target.locateInStore(*store.currentQuickCommands());
  if (at < 0) co_return;
  QPointer<QuickCommandManagerPageState> self(this);
  m_busy = true;
  emit changed();
  co_await store.removeQuickCommand(at);
  // The store reports nothing: a refused or failed removal online leaves the command listed after its re-read.
  const bool stillListed =
      TrackedCommand{at, row.command}.locateInStore(*store.currentQuickCommands(), ListChange::removed(at)) >= 0;
  if (stillListed) {
    diag(QStringLiteral("Failed to delete shortcut: ") + row.command.name + QStringLiteral(" is still listed"));
    ToastService::showError(ui, rootText(root, QStringLiteral("gui_deleteCommandFailed")));
  } else {
    ToastService::showSuccess(ui, rootText(root, QStringLiteral("gui_commandDeleted")));
  }
  // The toasts above use only locals and appear even when the page is gone; the busy flag needs
  // the page alive.
  if (!self) co_return;
  m_busy = false;
  emit changed();
}
