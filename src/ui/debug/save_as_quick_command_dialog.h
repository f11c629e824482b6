#pragma once
#include <qcoro/qcorotask.h>

#include "ui/debug/command_dialog_frame.h"

class DebugPageState;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Turns a sent command of the debug log into a quick command of the device's model: name, content (the command)
// and, once asked for, a description. 550 px wide; closes after a save, stays open with its fields after an error.
class SaveAsQuickCommandDialog : public CommandDialogFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 550;

  SaveAsQuickCommandDialog(DebugPageState& state, const QString& command, QWidget* context);
  static QCoro::Task<void> show(DebugPageState& state, QString command, QWidget* context);

  QLineEdit* nameField() const { return m_name; }
  QLineEdit* contentField() const { return m_content; }
  QPlainTextEdit* descriptionField() const { return m_description; }
  CommonButton* addDescriptionLink() const { return m_addDescription; }
  CommonButton* saveButton() const { return m_save; }

 private:
  QCoro::Task<void> save();

  DebugPageState& m_state;
  QLineEdit* m_name;
  QLineEdit* m_content;
  CommonButton* m_addDescription;
  QLabel* m_descriptionLabel;
  QPlainTextEdit* m_description;
  CommonButton* m_save;
  bool m_busy = false;
};
