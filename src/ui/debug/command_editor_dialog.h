#pragma once
#include <qcoro/qcorotask.h>

#include "core/debug/command_editor_dialog_state.h"
#include "ui/debug/command_dialog_frame.h"

class AppRoot;
class CommonButton;
class CoreUi;
class QLabel;
class QLineEdit;

// Adds one custom command, or edits or deletes the given one (with its index in the custom command page's full
// list). Without callbacks it stores through ConfigManager; the page passes callbacks in configuration-file mode.
// Closes itself after a save or a delete.
class CommandEditorDialog : public CommandDialogFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 550;

  CommandEditorDialog(ConfigManager& store, AppRoot* root, CoreUi* ui, CommandEditorDialogState::Options options,
                      QWidget* context);

  // Opens it over context's window; completes when it has closed with how it changed the list.
  static QCoro::Task<ListChange> show(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                      CommandEditorDialogState::Options options, QWidget* context);

  CommandEditorDialogState& state() { return m_state; }
  QLineEdit* nameField() const { return m_nameField; }
  QLineEdit* commandField() const { return m_commandField; }
  CommonButton* saveButton() const { return m_save; }
  // nullptr outside edit mode.
  CommonButton* deleteButton() const { return m_delete; }
  CommonButton* cancelButton() const { return m_cancel; }

 private:
  QCoro::Task<void> saveCommand();
  QCoro::Task<void> deleteCommand();
  void refresh();

  AppRoot* m_root;
  CommandEditorDialogState m_state;
  QLineEdit* m_nameField;
  QLineEdit* m_commandField;
  CommonButton* m_save;
  CommonButton* m_delete = nullptr;
  CommonButton* m_cancel;
};
