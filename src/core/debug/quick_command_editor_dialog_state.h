#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <optional>

#include "core/config/command_config.h"

class AppRoot;
class ConfigManager;
class CoreUi;

// The quick command editor without its window: adds a quick command of the current model (its name made unique)
// or edits the one at index of ConfigManager::currentQuickCommands(). An error keeps the dialog open.
class QuickCommandEditorDialogState : public QObject {
  Q_OBJECT
 public:
  QuickCommandEditorDialogState(ConfigManager& store, AppRoot* root, CoreUi* ui, std::optional<CommandConfig> command,
                                std::optional<int> index, QObject* parent = nullptr);

  bool isEditMode() const { return m_command && m_index; }
  const QString& name() const { return m_name; }
  const QString& content() const { return m_content; }
  const QString& description() const { return m_description; }
  void setName(const QString& text);
  void setContent(const QString& text);
  void setDescription(const QString& text);
  // The description field shows once asked for, or when the edited command has a description.
  bool showsDescription() const;
  void showDescription();
  // Name and content hold something; blanks count.
  bool canSave() const { return !m_name.isEmpty() && !m_content.isEmpty(); }
  bool isBusy() const { return m_busy; }

  // true when saved (the dialog closes); false when ignored or refused (the error toast shown, the dialog stays).
  QCoro::Task<bool> save();

 signals:
  void changed();

 private:
  ConfigManager& m_store;
  AppRoot* m_root;
  CoreUi* m_ui;
  std::optional<CommandConfig> m_command;
  std::optional<int> m_index;
  QString m_name;
  QString m_content;
  QString m_description;
  bool m_showDescription = false;
  bool m_busy = false;
};
