#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/runner/command_item.h"
#include "core/util/json.h"

class CommunicationManager;
class CurrentDeviceProvider;
class LanguageProvider;
class ReplySlot;

// The one command runner of the process: sends the commands of a run one by one over the device link,
// waits for each reply, lets the matcher decide whether a received text is that reply and the judge whether
// it means success, keeps one status line per command, and reports whether every command succeeded.
//
// Each run is identified by a token. init, dialogClosed and every accepted start retire the run before
// them: whatever a retired run still does while it unwinds (status changes, counters, maps, listener
// removal, its reports) is dropped, so it can never write into a newer run.
class CommandExecutionController {
 public:
  // (items, completed count, total, isCompleted)
  using StateCallback = std::function<void(const QList<CommandItem>&, int, int, bool)>;
  using CompleteCallback = std::function<void(bool)>;

  // How startExecution ended: started false when the run was refused; error set when an error ended the run.
  struct ExecutionResult {
    bool started = false;
    QString error;
  };

  static constexpr int kMinSendIntervalMs = 0;
  static constexpr int kMaxSendIntervalMs = 5000;
  static constexpr int kMinTimeWindowS = 1;
  static constexpr int kMaxTimeWindowS = 30;
  static constexpr int kNoReplySettleMs = 200;
  // The Bluetooth join buffer of a device that never sends "#" stops growing here.
  static constexpr qsizetype kMaxPartialChars = 64 * 1024;
  static constexpr int kMaxRecentResponses = 10;

  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static CommandExecutionController& instance();

  // Prepares a run. Returns "" or the type error of a command map (then nothing changes).
  QString init(const QList<Json>& commandMaps, CommunicationManager* communicationManager,
               CurrentDeviceProvider* currentDeviceProvider, LanguageProvider* languageProvider,
               CompleteCallback onComplete, bool isBackgroundExecution = false);
  // New items (pending, "W: " + command) from the maps. Returns "" or the type error (nothing changes).
  QString setCommands(const QList<Json>& commandMaps);

  void configureExecution(std::optional<int> commandSendInterval = std::nullopt,
                          std::optional<int> responseMatchingStrictness = std::nullopt,
                          std::optional<int> responseTimeWindow = std::nullopt);
  // Values outside the bounds are ignored.
  void setCommandSendInterval(int milliseconds);
  void setResponseTimeWindow(int seconds);
  void setResponseMatchingStrictness(int level);
  // {"responseMatchingStrictness", "responseTimeWindow", "commandSendInterval", "recentResponsesCount"}
  Json getCurrentConfig() const;
  void applyStandardConfig();
  void applyStrictConfig();

  // Runs the prepared commands; completes when the run has ended, at once when it is refused (a run in
  // progress, no commands, or no link).
  QCoro::Task<ExecutionResult> startExecution();
  void stopExecution();
  // Stops, then forgets the run: callbacks, items, maps, services. The settings stay.
  void dialogClosed();
  // The data listener "CommandExecution" on the device link.
  void handleReceivedData(const QByteArray& bytes);

  void setOnStateChanged(StateCallback callback) { m_onStateChanged = std::move(callback); }

  const QList<CommandItem>& items() const { return m_items; }
  const QList<Json>& commandMaps() const { return m_commandMaps; }
  int currentIndex() const { return m_currentIndex; }
  int totalCommands() const { return m_totalCommands; }
  bool isExecuting() const { return m_isExecuting; }
  bool isBackgroundExecution() const { return m_isBackgroundExecution; }
  bool isProcessingResponse() const { return m_isProcessingResponse; }
  std::optional<int> waitingIndex() const { return m_waitingIndex; }
  int responseMatchingStrictness() const { return m_responseMatchingStrictness; }
  int responseTimeWindow() const { return m_responseTimeWindow; }
  int commandSendInterval() const { return m_commandSendInterval; }
  QStringList recentResponses() const { return m_recentResponses; }
  // The runner's replies of the current run (a copy).
  QMap<QString, QString> responseData() const { return m_responseData; }
  // One entry of the runner's replies (the reply map writes through this).
  void putResponseData(const QString& key, const QString& value) { m_responseData.insert(key, value); }
  CommunicationManager* communicationManager() const { return m_communicationManager; }

 private:
  CommandExecutionController() = default;
  bool live(quint64 token) const { return token == m_runToken; }
  void retireRun();
  QString translate(const QString& key) const;
  void updateStatus(quint64 token, int index, CommandStatus status, const QString& text,
                    std::optional<QDateTime> sentTime = std::nullopt);
  void notifyStateChanged();
  // A stopped run counts as failed.
  void notifyExecutionCompleted(quint64 token, bool stopped);
  QCoro::Task<void> executeCommand(quint64 token, int index);
  QCoro::Task<bool> sendCommand(QString text);
  QCoro::Task<void> waitForResponse(quint64 token, int index, std::shared_ptr<ReplySlot> slot);
  void processCommandResponse(quint64 token, int index, const QString& reply);
  void saveResponseData(int index, const QString& reply);
  bool isValidResponseForCurrentCommand(const QString& candidate);
  void addToRecentResponses(const QString& reply);

  QList<Json> m_commandMaps;
  QList<CommandItem> m_items;
  int m_currentIndex = 0;
  int m_totalCommands = 0;
  bool m_isExecuting = false;
  StateCallback m_onStateChanged;
  CompleteCallback m_onComplete;
  CommunicationManager* m_communicationManager = nullptr;
  QPointer<CurrentDeviceProvider> m_currentDeviceProvider;
  QPointer<LanguageProvider> m_languageProvider;
  QMap<QString, QString> m_responseData;
  bool m_isProcessingResponse = false;
  std::optional<int> m_waitingIndex;
  std::shared_ptr<ReplySlot> m_pendingReply;
  bool m_isBackgroundExecution = false;
  int m_responseMatchingStrictness = 1;
  int m_responseTimeWindow = 5;
  int m_commandSendInterval = 100;
  QStringList m_recentResponses;
  quint64 m_runToken = 0;
};
