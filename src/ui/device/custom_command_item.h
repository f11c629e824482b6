#pragma once
#include <QWidget>
#include <functional>

#include "core/config/command_config.h"

class QLabel;
class QToolButton;

// One row of the save-as dialog's command list: the name in bold, the command text in grey on one line, and a
// close icon that removes the row's entry.
class CustomCommandItem : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 70;

  CustomCommandItem(const CommandConfig& command, std::function<void()> onDelete, QWidget* parent = nullptr);

  QToolButton* deleteButton() const { return m_delete; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString m_commandText;
  QLabel* m_command;
  QToolButton* m_delete;
};
