#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/config/command_config.h"
#include "core/debug/tracked_command.h"

class AppRoot;
class ConfigManager;
class CoreUi;

// The custom command editor without its window: adds one command, or edits or deletes the one given with its
// index in the page's full list. Without callbacks it works on ConfigManager (device mode); with them the page
// writes its configuration file and reports on its own.
class CommandEditorDialogState : public QObject {
  Q_OBJECT
 public:
  // The page's file writes. Each shows the page's toasts; true when the change was written everywhere. After a
  // false the editor shows nothing more.
  using SaveCallback = std::function<bool(const CommandConfig& command, std::optional<int> commandIndex)>;
  using DeleteCallback = std::function<bool(int commandIndex)>;

  struct Options {
    QString title;  // already translated
    std::optional<CommandConfig> command;
    std::optional<int> commandIndex;
    SaveCallback onSave;
    DeleteCallback onDelete;
  };

  CommandEditorDialogState(ConfigManager& store, AppRoot* root, CoreUi* ui, Options options, QObject* parent = nullptr);

  const Options& options() const { return m_options; }
  bool isEditMode() const { return m_options.command && m_options.commandIndex; }
  const QString& name() const { return m_name; }
  const QString& commandText() const { return m_commandText; }
  void setName(const QString& name);
  void setCommandText(const QString& text);
  // Both fields hold something; blanks count.
  bool canSave() const { return !m_name.isEmpty() && !m_commandText.isEmpty(); }
  // A save or delete is waiting: both buttons are inert.
  bool isBusy() const { return m_busy; }

  // The command a save stores: the edited one's id, description, prefix, suffix and key; reply flag set, no flags.
  CommandConfig buildCommand() const;
  // true when the dialog is done (saved or failed, reported either way); false when the press is ignored.
  QCoro::Task<bool> save();
  // Edit mode only; true when the dialog is done.
  QCoro::Task<bool> deleteCommand();
  // How this dialog changed the page's list, for the page's selection.
  const ListChange& change() const { return m_change; }

 signals:
  void changed();

 private:
  QCoro::Task<QString> saveToStore(CommandConfig command);
  // Static: a removal runs on after the dialog closes.
  static QCoro::Task<void> removeFromStore(ConfigManager& store, AppRoot* root, CoreUi* ui, int index);

  ConfigManager& m_store;
  AppRoot* m_root;
  CoreUi* m_ui;
  Options m_options;
  QString m_name;
  QString m_commandText;
  bool m_busy = false;
  ListChange m_change;
};
