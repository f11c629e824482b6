#pragma once
#include <QWidget>
#include <functional>

#include "core/debug/debug_page_state.h"

class AppRoot;
class CommonButton;
class QLabel;
class QVBoxLayout;
class TintedIconButton;

namespace quick_command_panel {

// One quick command: name over command text; the whole row drags; the send icon shows only under the mouse and is
// the only part that sends.
class CommandListItem : public QWidget {
  Q_OBJECT
 public:
  CommandListItem(const QuickCommand& item, int index, std::function<void()> onTap,
                  std::function<void(QPoint)> onDropped, QWidget* parent = nullptr);

  TintedIconButton* sendButton() const { return m_send; }
  bool isHovered() const { return m_hovered; }
  int index() const { return m_index; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_index;
  std::function<void(QPoint)> m_onDropped;
  bool m_hovered = false;
  QPoint m_pressedAt;
  bool m_pressed = false;
  TintedIconButton* m_send = nullptr;
};

}  // namespace quick_command_panel

// The rows of the quick commands; a row dropped elsewhere calls onReorder(oldIndex, newIndex) with newIndex the gap
// before which it was dropped, counted before the move.
class ReorderableCommandList : public QWidget {
  Q_OBJECT
 public:
  ReorderableCommandList(const QList<QuickCommand>& commands, std::function<void(int)> onTap,
                         std::function<void(int, int)> onReorder, QWidget* parent = nullptr);
  QList<quick_command_panel::CommandListItem*> rows() const { return m_rows; }

 private:
  void dropped(int from, QPoint globalPos);

  std::function<void(int, int)> m_onReorder;
  QList<quick_command_panel::CommandListItem*> m_rows;
};

// The quick-command side panel: a header with "gui_manage", then the list, or the empty picture with
// "gui_addNew". It keeps no state: the page hands it the list and the callbacks.
class QuickCommandPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 334;
  struct Callbacks {
    std::function<void(int)> onTap;
    std::function<void()> onManage;
    std::function<void()> onAddNew;
    std::function<void(int, int)> onReorder;
  };

  QuickCommandPanel(AppRoot* root, Callbacks callbacks, QWidget* parent = nullptr);

  void setCommands(const QList<QuickCommand>& commands);
  ReorderableCommandList* list() const { return m_list; }
  CommonButton* manageButton() const { return m_manage; }
  // The empty panel's link, or nullptr while rows show.
  QLabel* addNewLink() const { return m_addNew; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppRoot* m_root;
  Callbacks m_callbacks;
  QVBoxLayout* m_body = nullptr;
  QWidget* m_content = nullptr;
  ReorderableCommandList* m_list = nullptr;
  CommonButton* m_manage = nullptr;
  QLabel* m_addNew = nullptr;
};
