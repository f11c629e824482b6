#pragma once
#include <qcoro/qcorotask.h>
#include <optional>

#include "core/debug/quick_command_editor_dialog_state.h"
#include "ui/debug/command_dialog_frame.h"

class AppRoot;
class CommonButton;
class CoreUi;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Adds a quick command of the current model, or edits the one at index of ConfigManager's quick list. 550 px wide;
// closes after a successful save, stays open with its fields after an error.
class QuickCommandEditorDialog : public CommandDialogFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 550;

  QuickCommandEditorDialog(ConfigManager& store, AppRoot* root, CoreUi* ui, std::optional<CommandConfig> command,
                           std::optional<int> index, QWidget* context);

  // Opens it over context's window; completes when it has closed.
  static QCoro::Task<void> show(ConfigManager& store, AppRoot* root, CoreUi* ui, std::optional<CommandConfig> command,
                                std::optional<int> index, QWidget* context);

  QuickCommandEditorDialogState& state() { return m_state; }
  QLineEdit* nameField() const { return m_nameField; }
  QLineEdit* contentField() const { return m_contentField; }
  QPlainTextEdit* descriptionField() const { return m_descriptionField; }
  // The "gui_addDescription" link, shown until the description field is.
  CommonButton* addDescriptionLink() const { return m_addDescription; }
  CommonButton* saveButton() const { return m_save; }
  CommonButton* cancelButton() const { return m_cancel; }

 private:
  void refresh();
  QCoro::Task<void> saveCommand();

  AppRoot* m_root;
  QuickCommandEditorDialogState m_state;
  QLineEdit* m_nameField;
  QLineEdit* m_contentField;
  CommonButton* m_addDescription;
  QLabel* m_descriptionLabel;
  QPlainTextEdit* m_descriptionField;
  CommonButton* m_save;
  CommonButton* m_cancel;
};
