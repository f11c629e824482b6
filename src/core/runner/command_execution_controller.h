#pragma once
#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/runner/command_run.h"
#include "core/util/json.h"

class CommunicationManager;
class CurrentDeviceSource;
class LanguageProvider;

// The one command runner of the process. A run is a CommandRun: it holds its commands, its settings, its replies
// and its reports, and is awaited for its result. The runner lets one run go at a time (a run that starts while
// another is in progress is refused), registers the link's data listener "CommandExecution" for the run in progress
// and hands it the received chunks, and holds the current run: the one last prepared or started, whose items and
// replies the pages read back.
//
// The operations below other than init act on the current run and on nothing beyond it: a setting given to one
// run never reaches the next.
class CommandExecutionController {
 public:
  using StateCallback = CommandRun::StateCallback;
  using CompleteCallback = CommandRun::CompleteCallback;
  using ExecutionResult = CommandRunResult;

  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static CommandExecutionController& instance();

  // Prepares a run with its own settings (the standard ones unless given) and makes it the current run; the run
  // before it is retired and both reply maps are emptied. co_await the run (or startExecution) to run it.
  std::shared_ptr<CommandRun> init(QList<CommandItem> items, CommunicationManager* communicationManager,
                                   CurrentDeviceSource* currentDeviceProvider, LanguageProvider* languageProvider,
                                   CompleteCallback onComplete, bool isBackgroundExecution = false,
                                   CommandRunSettings settings = CommandRunSettings::standard());

  // The current run's settings; values outside the bounds are ignored.
  void configureExecution(std::optional<int> commandSendInterval = std::nullopt,
                          std::optional<int> responseMatchingStrictness = std::nullopt,
                          std::optional<int> responseTimeWindow = std::nullopt);
  void setCommandSendInterval(int milliseconds);
  void setResponseTimeWindow(int seconds);
  void setResponseMatchingStrictness(int level);
  // {"responseMatchingStrictness", "responseTimeWindow", "commandSendInterval", "recentResponsesCount"}
  Json getCurrentConfig() const;
  void applyStandardConfig();
  void applyStrictConfig();

  // Runs the current run; completes when it has ended, at once when it is refused (a run in progress, the current
  // run already started, no commands, or no link).
  QCoro::Task<ExecutionResult> startExecution();
  // Stops the current run (it reports failure).
  void stopExecution();
  // Stops the current run without a report and forgets it: the current run is an empty one again.
  void dialogClosed();
  // The data listener "CommandExecution" on the device link: passes the chunk to the current run.
  void handleReceivedData(const QByteArray& bytes);

  // The run in progress takes the runner: it becomes the current run and gets the link's data. Called by the
  // run itself when it starts and when it ends or is retired.
  void enter(const std::shared_ptr<CommandRun>& run);
  void leave(CommandRun* run);

  void setOnStateChanged(StateCallback callback) { m_run->setOnStateChanged(std::move(callback)); }

  const std::shared_ptr<CommandRun>& currentRun() const { return m_run; }
  const QList<CommandItem>& items() const { return m_run->items(); }
  int currentIndex() const { return m_run->currentIndex(); }
  int totalCommands() const { return m_run->totalCommands(); }
  // A run is in progress (the current one).
  bool isExecuting() const { return m_executing != nullptr; }
  bool isBackgroundExecution() const { return m_run->isBackgroundExecution(); }
  bool isProcessingResponse() const { return m_run->isProcessingResponse(); }
  std::optional<int> waitingIndex() const { return m_run->waitingIndex(); }
  int responseMatchingStrictness() const { return m_run->settings().responseMatchingStrictness; }
  int responseTimeWindow() const { return m_run->settings().responseTimeWindow; }
  int commandSendInterval() const { return m_run->settings().commandSendInterval; }
  QStringList recentResponses() const { return m_run->recentResponses(); }
  // The current run's replies (a copy).
  QMap<QString, QString> responseData() const { return m_run->responseData(); }
  // One entry of the current run's replies (the reply map writes through this).
  void putResponseData(const QString& key, const QString& value) { m_run->putResponseData(key, value); }
  CommunicationManager* communicationManager() const { return m_run->communicationManager(); }

 private:
  CommandExecutionController() = default;
  // What the runner holds before its first run and after dialogClosed: no commands, the standard settings.
  static std::shared_ptr<CommandRun> emptyRun();

  std::shared_ptr<CommandRun> m_run = emptyRun();
  std::shared_ptr<CommandRun> m_executing;
};
