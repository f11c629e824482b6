#pragma once
#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "core/app/app_services.h"
#include "core/debug/cycle_task_controller.h"
#include "core/debug/debug_log.h"
#include "core/debug/function_bar_state.h"
#include "core/debug/time_stamp_split_controller.h"
#include "core/debug/timer_send_controller.h"
#include "core/link/device_item.h"
#include "core/link/link_lease.h"
#include "core/runner/reply_assembler.h"

class CommandAnswer;
class CommonFlagProvider;

// One row of the quick-command side panel; a tap sends command through executeQuickCommand.
struct QuickCommand {
  QString name;
  QString command;
};

// The debug console without its window: the log, sending, receiving with the time-stamp split, the binding of the
// device link's data, the quick-command list, and the log view's state (filler rows, auto-scroll), saving and the
// save-as-quick-command step. The services come with the window's bundle (CommunicationManager, ConfigManager) and
// its root (CurrentDeviceProvider, CommonFlagProvider; none without a root).
//
// open() at the page's first show, firstFrame() after its first paint, leave() when the page goes (the destructor
// leaves too). Sends never wait for the link: one that finds it held by another conversation (a command run, a
// status poll) is refused at once.
class DebugPageState : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kListenerLabel = "调试下发";
  static constexpr int kRowHeight = 24;
  // The most bytes one time-stamp split group holds, as the Bluetooth text waiting for a "#": past it they are
  // shown as a line before the timeout.
  static constexpr qsizetype kMaxSplitBytes = ReplyAssembler::kMaxChars;

  explicit DebugPageState(const AppServices& services, QObject* parent = nullptr);
  ~DebugPageState() override;

  // The window's root, whose language the page's texts are in.
  AppRoot* root() const { return m_services.root; }

  // The opening steps: split off, the opening lines, the binding.
  void open();
  // Log-enable command (once, unlogged), the store's server sync, then PageId::debug.
  QCoro::Task<void> firstFrame();
  // Removes only this page's data listener, sets PageId::devicePanel, drops its subscriptions and a pending split
  // group (unlogged). Runs once.
  void leave();
  bool isShown() const { return m_opened && !m_left; }

  // The current device, or nullptr.
  DeviceItemPtr device() const;
  // The current device's IMEI once the device on the link has said who it is; none before.
  std::optional<QString> confirmedImei() const;
  // The device's name, or "testMock" without one.
  QString deviceName() const;

  const DebugLog& log() const { return m_log; }
  void _addLog(const QString& text, bool isSend = false);
  QString _getFormattedTime() const;
  // The send paths log "[SEND] " and the text, then hand it to the link without waiting for it; a line whose
  // command the link refuses (or that has no device to go to) is marked sendFailed when the link answers.
  // The input's text: nothing at all when empty (false); otherwise logged and sent untrimmed.
  bool _sendCommand(const QString& input);
  void _executeQuickCommand(const QString& command);
  // Timer send and cycle send.
  void _sendCommandL(const QString& command);
  // The same, completing with the link's answer: true only when the command went out.
  QCoro::Task<bool> sendForSenders(QString command);
  void _handleDebugReceivedData(const QByteArray& bytes);
  void _initQuickCommands();
  const QList<QuickCommand>& quickCommands() const { return m_quickCommands; }
  TimeStampSplitController& splitController() { return m_split; }
  TimerSendController& timerSend() { return m_timer; }
  CycleTaskController& cycleSend() { return m_cycle; }
  // The side panel and the function bar's looks.
  FunctionBarState& functionBar() { return m_bar; }
  // Moves a quick command in the shown list only; the next rebuild brings back the store's order.
  void reorderQuickCommands(qsizetype oldIndex, qsizetype newIndex);
  // Received Bluetooth text waiting for a "#".
  const std::optional<QString>& pendingBluetoothText() const { return m_pendingBluetooth; }
  // The bytes of the time-stamp split's current group.
  const QByteArray& splitPool() const { return m_splitPool; }

  // Log view.
  bool autoScroll() const { return m_autoScroll; }
  void setAutoScroll(bool on);
  int placeholderCount() const { return m_placeholderCount; }
  // From the log area's laid-out height and the height its lines take there: max(0, ceil((area - lines) / 24)),
  // so that the filler rows end with the area (the lines' rows are 24 high unless their text wraps).
  void _updatePlaceholderCount(int areaHeight, int linesHeight);
  // Empties the log and recounts the filler rows for the last area seen.
  void clear();
  void setHovered(qsizetype index, bool hovered);

  // The log as saved: "[time]   text" per line, joined by "\n", then what is held back for a line of its own (the
  // split's group, Bluetooth text waiting for its "#"), stamped with the time its first byte came: a save keeps
  // everything received until then.
  QString logText() const;
  // Saves through LogHistoryService with the toasts of the outcome.
  void _saveCurrentLogs();
  // The history button: true when the device (or, without one, anybody) has a saved log; else the error toast.
  bool canOpenHistory() const;
  // The save-as-quick-command dialog's save: nothing for an empty name or content (false); else the store's
  // result, its error text as a toast (false, the dialog stays) or "gui_quickCommandSaved" (true).
  QCoro::Task<bool> saveAsQuickCommand(QString name, QString content, std::optional<QString> description);
  // The logout's first steps: the diagnostic line and CommonFlagProvider::resetConfigFlags().
  void resetForLogout();

 signals:
  // Lines were appended at the end (first index, count).
  void linesAppended(qsizetype first, qsizetype count);
  void logCleared();
  void placeholderCountChanged();
  void quickCommandsChanged();
  void autoScrollChanged();
  void rowChanged(qsizetype index);

 private:
  void bind();
  void prepareSenders();
  // byHand: typed or a quick command, whose refusal for a busy link is also said in a toast.
  QCoro::Task<bool> send(QString text, QString diagnosticPrefix, bool byHand);
  // One command written in the console's conversation on the link (prefix and suffix as the device says): true when
  // the link took it; false with *busy set when another conversation has the link or waits for it.
  QCoro::Task<bool> write(QString text, DeviceItemPtr item, bool* busy);
  // Lets go of the link once the device's answer to the console's last command is over.
  void endConversationWhenAnswered();
  // Ends the console's conversation: the link goes at once, or once the answer still due is over.
  void letGoOfTheLink();
  void markSendFailed(qsizetype line, quint64 logGeneration, const QString& text);
  void poolForSplit(const QByteArray& bytes);
  void flushSplitPool();
  void startAfreshOnAnotherStream();
  // A received line stamped with the time its first byte came (milliseconds since midnight).
  void logReceived(const QString& text, int firstByteMsecs);
  // Lines held back from the log, as logReceived would show them now.
  QList<DebugLogItem> heldLines() const;
  void appendLog(int msecsOfDay, const QString& text, bool isSend);
  CommonFlagProvider* flags() const;
  CommunicationManager& link() const;

  AppServices m_services;
  DebugLog m_log;
  // Counts the log's clearings, so a send's late answer never marks a line of the emptied log.
  quint64 m_logGeneration = 0;
  TimeStampSplitController m_split;
  TimerSendController m_timer;
  CycleTaskController m_cycle;
  FunctionBarState m_bar{m_timer, m_cycle};
  QList<QuickCommand> m_quickCommands;
  std::optional<QString> m_pendingBluetooth;
  QByteArray m_splitPool;
  // When the first byte of the pending Bluetooth text and of the split group came (milliseconds since midnight).
  int m_pendingBluetoothSince = 0;
  int m_splitPoolSince = 0;
  // The link's stretch of bytes the split group and the pending Bluetooth text belong to.
  quint64 m_stream = 0;
  QTimer m_splitTimer;
  bool m_opened = false;
  bool m_left = false;
  bool m_subscribedToStore = false;
  QList<QMetaObject::Connection> m_connections;
  // The console's conversation on the link, held from a send until the device's answer to the last one is over
  // (m_answer), so a run never takes an answer meant for the console.
  LinkLease::HoldPtr m_conversation;
  std::shared_ptr<CommandAnswer> m_answer;
  QTimer m_answerWatch;
  bool m_autoScroll = true;
  int m_placeholderCount = 0;
  int m_lastAreaHeight = -1;
};
