#pragma once
#include <qcoro/qcorotask.h>
#include <QSet>
#include <QString>
#include <optional>

#include "core/api/models/instruction.h"
#include "core/config/command_config.h"

class CommandStore;
class ApiConfig;
class InstructionApiService;

// The command lists' mirror on the configuration server: custom commands are instructions of type 2 with the
// IMEI, quick commands of type 1; configuration commands never leave the computer. A read of the server's list
// replaces the held list of the model (and IMEI) it started for by command_list_rules::mergeWithServer and writes
// it, so a switch of device while the server answers never files one device's commands under another. Offline
// nothing is read or sent. A command without id is sent once: while it is on its way, and once the server took it
// until a read of the server's list shows it, no other path sends it again (a send that got no answer may be
// tried again).
class CommandServerSync {
 public:
  // Whose lists a step works on: a model's quick list and its custom list of an IMEI.
  struct Lists {
    QString model;
    std::optional<QString> imei;
  };
  // How the server took a write: accepted (code 0), refused (its msg, else the response's code, "null" without
  // one), or failed (no record: the call's own message).
  struct Outcome {
    enum Kind { accepted, refused, failed } kind;
    QString text;
  };
  struct SendResult {
    QString failed;      // the names refused, each followed by ","; then the text of a call without a record
    bool ended = false;  // a call failed without a record: the walk stopped there
  };
  // Local commands whose server copy differs, and local commands the server does not know (id cleared).
  struct CommandUpdateResult {
    CommandList toUpdate;
    CommandList toAdd;
  };

  CommandServerSync(const ApiConfig& apiConfig, InstructionApiService& api, CommandStore& store);

  // Sends one command; a call that failed without a record is logged as failureLog + its text, a refusal (when
  // refusedLog is given) as refusedLog + the command's name.
  QCoro::Task<Outcome> send(Instruction instruction, QString failureLog, QString refusedLog = QString());
  // Removes a command from the server (one without id is only logged); the caller synchronises afterwards,
  // whatever the answer.
  QCoro::Task<void> remove(CommandConfig entry, QString failureLog);

  // The server's list of the model and IMEI in use (or of lists) merged into the held one; "" or the save error,
  // with reportFetchFailure also the failure of the server's list. Without an IMEI the custom list is not read
  // (the server would answer with the custom commands of every device).
  QCoro::Task<QString> syncCustomCommands(bool reportFetchFailure = false, std::optional<Lists> lists = {});
  QCoro::Task<QString> syncQuickCommands(bool reportFetchFailure = false, std::optional<Lists> lists = {});
  // Sends the ordinary commands of the list that have no id (shortcut: the quick list) and are not already on
  // their way; each accepted one is then read back with its id by a synchronisation (syncEach: after each one,
  // else once at the end).
  QCoro::Task<SendResult> sendUnsentCommands(InstructionType type, bool syncEach, std::optional<Lists> lists = {});
  // sendUnsentCommands of the custom list, then every command whose server copy differs or that the server lost;
  // the names refused (each followed by ","), then the text of a call that failed without a record.
  QCoro::Task<QString> pushCustomCommandsToServer();
  QCoro::Task<CommandUpdateResult> pullCompareCommands();

 private:
  bool inOfflineMode() const;
  // The model and IMEI in use; none without a model.
  std::optional<Lists> current() const;
  // A command without id as the server would hold it.
  static QString sentKey(InstructionType type, const std::optional<QString>& imei, const QString& name,
                         const QString& content);
  // Drops the marks of the commands a read of the server's list shows.
  void shownByServer(InstructionType type, const std::optional<QString>& imei, const QList<Instruction>& server);

  const ApiConfig& m_apiConfig;
  InstructionApiService& m_api;
  CommandStore& m_store;
  // sentKey of each command without id on its way to the server, or taken by it and not yet seen in its list.
  QSet<QString> m_onItsWay;
};
