#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include "ui/debug/command_dialog_frame.h"

#include "core/debug/cycle_command_item.h"

class AppRoot;
class CommonButton;
class ConfigManager;
class CoreUi;
class CycleTaskController;
class OverflowText;
class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;
class TintedIconButton;
class UnitInputField;

namespace cycle_send_panel {

// One entry of the cycle list: the drag handle, the name, the delay box (usable during a run) and, under the
// mouse, the delete image. A click elsewhere on the row edits the entry's name and command.
class CommandListItem : public QWidget {
  Q_OBJECT
 public:
  struct Callbacks {
    std::function<void()> onDelete;
    std::function<void(CycleCommandItem)> onEdit;
    std::function<void(int)> onIntervalChanged;
    // The handle was dragged and let go at a point of the screen.
    std::function<void(QPoint)> onDropped;
  };
  CommandListItem(AppRoot* root, const CycleCommandItem& item, int index, bool isLast, Callbacks callbacks,
                  QWidget* parent = nullptr);

  // The row shows another state of its entry; the delay box follows a delay changed elsewhere.
  void setItem(const CycleCommandItem& item);
  QLineEdit* delayBox() const { return m_delay; }
  TintedIconButton* deleteButton() const { return m_delete; }
  QWidget* dragHandle() const { return m_handle; }
  bool isHovered() const { return m_hovered; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setHovered(bool hovered);

  AppRoot* m_root;
  CycleCommandItem m_item;
  int m_index;
  bool m_isLast;
  Callbacks m_callbacks;
  bool m_hovered = false;
  QWidget* m_handle = nullptr;
  OverflowText* m_name = nullptr;
  QLineEdit* m_delay = nullptr;
  TintedIconButton* m_delete = nullptr;
};

// Makes a new entry or edits the name and command of one; the delay given is carried through to the result.
class AddCycleCommandDialog : public CommandDialogFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 400;

  AddCycleCommandDialog(AppRoot* root, const QString& name = QString(), const QString& command = QString(),
                        std::optional<int> intervalMs = std::nullopt, QWidget* parent = nullptr);

  QLabel* title() const { return m_title; }

  QLineEdit* nameField() const { return m_name; }
  QLineEdit* commandField() const { return m_command; }
  CommonButton* confirmButton() const { return m_confirm; }
  // Set once confirmed.
  const std::optional<CycleCommandItem>& result() const { return m_result; }
  void confirm();

 private:
  AppRoot* m_root;
  QLabel* m_title = nullptr;
  QLineEdit* m_name = nullptr;
  QLineEdit* m_command = nullptr;
  QString m_delayText;
  CommonButton* m_confirm = nullptr;
  std::optional<CycleCommandItem> m_result;
};

}  // namespace cycle_send_panel

// The cycle-send side panel: execute or end, the progress of a run, the cycle count (locked while running) and the
// list with its add row. The list and the run live in the page's controller; the panel edits them.
class CycleSendPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 334;

  // store: the quick commands the add row picks from.
  CycleSendPanel(CycleTaskController& controller, ConfigManager& store, AppRoot* root, CoreUi* ui,
                 QWidget* parent = nullptr);

  CommonButton* executeButton() const { return m_execute; }
  QLabel* progressLabel() const { return m_progressLabel; }
  QProgressBar* progressBar() const { return m_progressBar; }
  QLineEdit* countField() const;
  CommonButton* addButton() const { return m_add; }
  QList<cycle_send_panel::CommandListItem*> rows() const { return m_rows; }

  void _onStartPressed();
  void _onStopPressed();
  // The list edits; each hands the controller a copy of the list.
  void appendEntry(const QString& name, const QString& command, std::optional<int> intervalMs = std::nullopt);
  void deleteEntry(int index);
  // The entry with the item's id takes its place; nothing when none has it.
  void replaceEntry(CycleCommandItem item);
  void reorder(int from, int to);
  // Choice 1 of the add menu (the entry dialog) and choice 2 (the quick-command selector).
  void addFromDialog();
  void addFromQuickCommands();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void rebuildRows();
  void commit(bool rebuild = true);
  void dropRow(int from, QPoint globalPos);

  QPointer<CycleTaskController> m_controller;
  ConfigManager& m_store;
  AppRoot* m_root;
  CoreUi* m_ui;
  QList<CycleCommandItem> m_items;
  CommonButton* m_execute = nullptr;
  QWidget* m_progress = nullptr;
  QLabel* m_progressLabel = nullptr;
  QProgressBar* m_progressBar = nullptr;
  UnitInputField* m_count = nullptr;
  QWidget* m_listHeader = nullptr;
  QWidget* m_listBody = nullptr;
  QVBoxLayout* m_listLayout = nullptr;
  CommonButton* m_add = nullptr;
  QList<cycle_send_panel::CommandListItem*> m_rows;
};
