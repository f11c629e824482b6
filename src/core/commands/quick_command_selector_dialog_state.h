#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "core/config/command_config.h"

// The quick command selector without its window: the current model's quick commands filtered by name or command
// text, ticked by their position in the shown list (in ticking order), handed to the opener or copied into the
// custom commands of the current model and IMEI. Redraws on every change of ConfigManager.
class QuickCommandSelectorDialogState : public QObject {
  Q_OBJECT
 public:
  // Receives the ticked commands in ticking order: the store's entries with all their fields.
  using SelectedCallback = std::function<void(const CommandList& commands)>;
  // The pause between two error toasts of a copy.
  static constexpr int kToastGapMs = 1000;

  explicit QuickCommandSelectorDialogState(SelectedCallback onCommandsSelected = {}, QObject* parent = nullptr);

  const QString& searchText() const { return m_searchText; }
  // The ticks stay on their positions.
  void setSearchText(const QString& text);
  CommandList shownCommands() const;

  const QList<int>& selectedIndices() const { return m_selectedIndices; }
  bool isRowTicked(int row) const { return m_selectedIndices.contains(row); }
  void setRowTicked(int row, bool ticked);
  // Ticked when as many rows are ticked as are shown, and some are shown.
  bool isHeaderTicked() const;
  void setHeaderTicked(bool ticked);
  // translate("gui_confirmAddCommand") with "(n)", or "" with nothing ticked.
  QString confirmText() const;
  bool isBusy() const { return m_busy; }

  // true when the dialog closes; false with nothing ticked (or while a copy runs).
  QCoro::Task<bool> confirm();

 signals:
  void changed();

 private:
  static QCoro::Task<void> copyToCustom(CommandList chosen);

  SelectedCallback m_onCommandsSelected;
  QString m_searchText;
  QList<int> m_selectedIndices;
  bool m_busy = false;
};
