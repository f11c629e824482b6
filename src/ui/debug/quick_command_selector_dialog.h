#pragma once
#include <qcoro/qcorotask.h>

#include "core/debug/quick_command_selector_dialog_state.h"
#include "ui/debug/command_dialog_frame.h"

class AppRoot;
class CommonButton;
class CoreUi;
class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// Ticks quick commands of the current model (with a search) and hands them to the opener's callback, or without
// one copies them into the custom commands of the current model and IMEI. 1100 × 660 px.
class QuickCommandSelectorDialog : public CommandDialogFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1100;
  static constexpr int kHeight = 660;

  QuickCommandSelectorDialog(ConfigManager& store, AppRoot* root, CoreUi* ui,
                             QuickCommandSelectorDialogState::SelectedCallback onCommandsSelected, QWidget* context);

  // Opens it over context's window; completes when it has closed.
  static QCoro::Task<void> show(ConfigManager& store, AppRoot* root, CoreUi* ui,
                                QuickCommandSelectorDialogState::SelectedCallback onCommandsSelected, QWidget* context);

  QuickCommandSelectorDialogState& state() { return m_state; }
  QLineEdit* searchBox() const { return m_search; }
  QCheckBox* headerBox() const { return m_header; }
  // The check box of a shown row, or nullptr.
  QCheckBox* rowBox(int row) const;
  int rowCount() const;
  CommonButton* confirmButton() const { return m_confirm; }
  CommonButton* cancelButton() const { return m_cancel; }
  // The empty-list text, or nullptr while rows show.
  QLabel* emptyText() const;

 private:
  void refresh();
  QCoro::Task<void> confirm();

  AppRoot* m_root;
  QuickCommandSelectorDialogState m_state;
  QLineEdit* m_search;
  QCheckBox* m_header;
  QWidget* m_rows;
  QVBoxLayout* m_rowColumn;
  QList<QCheckBox*> m_rowBoxes;
  QLabel* m_emptyText = nullptr;
  CommonButton* m_confirm;
  CommonButton* m_cancel;
};
