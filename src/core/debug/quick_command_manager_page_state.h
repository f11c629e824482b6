#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>

#include "core/config/command_config.h"

class AppRoot;
class ConfigManager;
class CoreUi;

// The quick command manager without its window: the current model's quick commands searched by name, command
// text or description, ten to a page. Rows carry their position in the unfiltered store list, which edits and
// deletions address. Redraws on every change of ConfigManager.
class QuickCommandManagerPageState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 10;

  struct Row {
    int storeIndex = -1;  // position in ConfigManager::currentQuickCommands()
    CommandConfig command;
  };

  QuickCommandManagerPageState(ConfigManager& store, AppRoot* root, CoreUi* ui, QObject* parent = nullptr);

  const QString& searchText() const { return m_searchText; }
  // Back to the first page.
  void setSearchText(const QString& text);
  int currentPage() const { return m_currentPage; }
  int pageCount() const;
  QList<Row> rows() const;
  // "current / count"
  QString pagerText() const;
  bool canGoBack() const { return m_currentPage > 1; }
  bool canGoForward() const { return m_currentPage < pageCount(); }
  void previousPage();
  void nextPage();
  bool isBusy() const { return m_busy; }

  // Removes the row's command (no confirmation); "gui_deleteCommandFailed" when the store still lists it afterwards.
  QCoro::Task<void> deleteCommand(Row row);

 signals:
  void changed();

 private:
  QList<Row> matching() const;

  ConfigManager& m_store;
  AppRoot* m_root;
  CoreUi* m_ui;
  QString m_searchText;
  int m_currentPage = 1;
  bool m_busy = false;
};
