#pragma once
#include <qcoro/qcorotask.h>
#include <QDialog>

#include "core/debug/history_log_page_state.h"

class AppRoot;
class CommonButton;
class CoreUi;
class LogFileList;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class WindowsTools;

// The saved logs of the device open in the debug console, as a modal card over the dimmed window: the list on the
// left (batch mode with check boxes, a row menu to reveal or delete), the selected log on the right with sent lines
// in blue, and a divider to widen the list. Closes itself when the device has no log left.
class HistoryLogPage : public QDialog {
  Q_OBJECT
 public:
  HistoryLogPage(AppRoot* root, CoreUi* ui, WindowsTools& tools, QWidget* window);

  // Opens it over context's window (the platform's Windows tools) and completes when it has closed.
  static QCoro::Task<void> showOver(AppRoot* root, CoreUi* ui, QWidget* context);

  HistoryLogPageState& state() { return m_state; }
  QWidget* card() const { return m_card; }
  LogFileList* fileList() const { return m_list; }
  QPlainTextEdit* content() const { return m_content; }
  QLabel* contentTitle() const { return m_title; }
  CommonButton* batchButton() const { return m_batch; }
  CommonButton* batchDeleteButton() const { return m_batchDelete; }
  CommonButton* deleteButton() const { return m_delete; }
  QWidget* divider() const { return m_divider; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void refresh();
  void layoutCard();
  static QCoro::Task<bool> confirmDelete(AppRoot* root, QWidget* context);

  AppRoot* m_root;
  HistoryLogPageState m_state;
  QWidget* m_card = nullptr;
  QWidget* m_left = nullptr;
  LogFileList* m_list = nullptr;
  QLabel* m_listTitle = nullptr;
  CommonButton* m_batch = nullptr;
  CommonButton* m_batchDelete = nullptr;
  CommonButton* m_batchClose = nullptr;
  QWidget* m_divider = nullptr;
  QLabel* m_placeholder = nullptr;
  QWidget* m_contentHeader = nullptr;
  QLabel* m_title = nullptr;
  CommonButton* m_delete = nullptr;
  QPlainTextEdit* m_content = nullptr;
};
