#pragma once
#include <qcoro/qcorotask.h>
#include <QWidget>
#include <functional>

#include "core/debug/debug_page_state.h"

class AppTitleBar;
class CommonButton;
class CycleSendPanel;
class DebugLogView;
class FunctionBar;
class QuickCommandPanel;
class QLabel;
class QLineEdit;
class QToolButton;

// The raw console of the connected device (route "/debug"): the title bar with the back arrow, the header with the
// device's name and the log actions, the log, and the input area (a slot for the function bar, the command input
// and the send button); the right of the work area is kept for the side panels. The logic is DebugPageState's.
class DebugPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kInputAreaHeight = 164;

  explicit DebugPage(const AppServices& services, QString language = QStringLiteral("en"),
                     std::function<void(const QString&)> onLanguageChange = {}, QWidget* parent = nullptr);
  ~DebugPage() override;

  DebugPageState& state() { return m_state; }
  AppTitleBar* titleBar() const { return m_titleBar; }
  QLabel* headerTitle() const { return m_headerTitle; }
  DebugLogView* logView() const { return m_log; }
  QLineEdit* input() const { return m_input; }
  CommonButton* sendButton() const { return m_send; }
  CommonButton* saveLogsButton() const { return m_saveLogs; }
  CommonButton* clearButton() const { return m_clear; }
  CommonButton* historyButton() const { return m_history; }
  QToolButton* autoScrollButton() const { return m_autoScroll; }
  // Where the function bar and the side panels go.
  QWidget* functionBarSlot() const { return m_functionBarSlot; }
  QWidget* sidePanelSlot() const { return m_sidePanelSlot; }
  FunctionBar* functionBar() const { return m_functionBar; }
  QuickCommandPanel* quickCommandPanel() const { return m_quickPanel; }
  CycleSendPanel* cycleSendPanel() const { return m_cyclePanel; }
  // The tab at the log's top right that hides or brings back the side panel.
  QToolButton* collapseTab() const { return m_collapse; }

  // The history dialog (after the check for saved logs).
  QCoro::Task<void> openHistory();
  // The title bar's logout: flags reset, login size without centring, link disconnected, "/login" alone.
  QCoro::Task<void> logout();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildWidgets();
  void sendInput();
  void updateAutoScrollButton();
  void placeAutoScrollButton();
  void buildTools();
  void updateSidePanel();
  void openManager(bool asPage);

  AppServices m_services;
  DebugPageState m_state;
  QString m_language;
  std::function<void(const QString&)> m_onLanguageChange;
  bool m_opened = false;
  AppTitleBar* m_titleBar = nullptr;
  QLabel* m_headerTitle = nullptr;
  CommonButton* m_saveLogs = nullptr;
  CommonButton* m_clear = nullptr;
  CommonButton* m_history = nullptr;
  QWidget* m_logColumn = nullptr;
  DebugLogView* m_log = nullptr;
  QToolButton* m_autoScroll = nullptr;
  QWidget* m_functionBarSlot = nullptr;
  QLineEdit* m_input = nullptr;
  CommonButton* m_send = nullptr;
  QWidget* m_sidePanelSlot = nullptr;
  FunctionBar* m_functionBar = nullptr;
  QuickCommandPanel* m_quickPanel = nullptr;
  CycleSendPanel* m_cyclePanel = nullptr;
  QToolButton* m_collapse = nullptr;
};
