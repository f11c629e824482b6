/*
 * Keeps a device's command lists in step with the server through coroutines that send, fetch and
 * merge. A push sends the commands without an id, then fetches the server's custom commands,
 * compares them by id and sends the changed and lost ones. The two sync methods fetch a list,
 * merge it with the store's list and save the result, which is how a sent command gets its id. All
 * paths share m_onItsWay: send marks a command without id there, and a later fetch that shows the
 * command clears the mark. send, remove and pullCompareCommands do not look at offline mode
 * themselves, so their callers must.
 */
#include "core/config/command_server_sync.h"

#include <QHash>

#include "core/api/api_config.h"
#include "core/api/instruction_api_service.h"
#include "core/app/diagnostics.h"
#include "core/config/command_list_rules.h"
#include "core/config/command_store.h"

namespace {

// An empty IMEI counts as missing, the same reading CommandStore::customKey uses when it falls
// back to "default".
bool isGiven(const std::optional<QString>& value) { return value && !value->isEmpty(); }

// A template, so that the answers to adding and to deleting are read by one rule; R only needs a
// code and a msg.
template <typename R>
CommandServerSync::Outcome judge(const ApiResponse<R>& response) {
  using Outcome = CommandServerSync::Outcome;
  // A successful status without data is still a failure, since there is no record whose code could
  // be read.
  if (response.status != ApiStatus::success || !response.data) {
    return {Outcome::failed, response.message.value_or(QStringLiteral("the server call failed"))};
  }
  if (response.data->code == 0) return {Outcome::accepted, QString()};
  if (!response.data->msg.isEmpty()) return {Outcome::refused, response.data->msg};
  // With no msg the refusal still needs a text: a response code of 500 gives "500".
  return {Outcome::refused, response.code ? QString::number(*response.code) : QStringLiteral("null")};
}

}  // namespace

// The three are held by reference and used again after each wait, so they must outlive this object
// and its running coroutines.
CommandServerSync::CommandServerSync(const ApiConfig& apiConfig, InstructionApiService& api, CommandStore& store)
    : m_apiConfig(apiConfig), m_api(api), m_store(store) {}

bool CommandServerSync::inOfflineMode() const { return m_apiConfig.offlineMode(); }

// Only a missing model gives none. The IMEI may be absent in the result, so work on the custom
// list has to check it separately.
std::optional<CommandServerSync::Lists> CommandServerSync::current() const {
  if (!m_store.model()) return std::nullopt;
  return Lists{*m_store.model(), m_store.imei()};
}

// The separator keeps neighbouring fields apart: name "ab" with text "c" and name "a" with text
// "bc" would otherwise give the same key. A missing IMEI becomes an empty field, as for quick
// commands.
QString CommandServerSync::sentKey(InstructionType type, const std::optional<QString>& imei, const QString& name,
                                   const QString& content) {
  const QChar separator(0x1f);
  return QString::number(instruction_type::number(type)) + separator + imei.value_or(QString()) + separator + name +
         separator + content;
}

// The IMEI is the one the list was asked for, not one read from the answer, so it has to be the
// same value the command was sent with or the mark stays.
void CommandServerSync::shownByServer(InstructionType type, const std::optional<QString>& imei,
                                      const QList<Instruction>& server) {
  if (m_onItsWay.isEmpty()) return;
  for (const Instruction& instruction : server)
    m_onItsWay.remove(sentKey(type, imei, instruction.instructionName, instruction.content));
}

// The arguments are taken by value because the coroutine still needs them after it has been
// suspended. An empty key means the instruction has an id and bypasses the marks.
QCoro::Task<CommandServerSync::Outcome> CommandServerSync::send(Instruction instruction, QString failureLog,
                                                                QString refusedLog) {
  // A new command is sent once; an edit of a held one (with its id) may go any number of times.
  const QString key =
      instruction.id ? QString()
                     : sentKey(instruction.type, instruction.imei, instruction.instructionName, instruction.content);
  if (!key.isEmpty()) {
    // The caller sees this as accepted although nothing goes out, so a second path does not report
    // an error for a command the first one is handling.
    if (m_onItsWay.contains(key)) {
      diag(QStringLiteral("Already sent to the server, not sent again: ") + instruction.instructionName);
      co_return Outcome{Outcome::accepted, QString()};
    }
    // Marked before the wait: another coroutine can run while the server answers and must already
    // find the key.
    m_onItsWay.insert(key);
  }
  const Outcome outcome = judge(co_await m_api.addOrUpdateInstruction(instruction));
  // Only a command the server took stays marked: a refused or unanswered one may be sent again.
  if (!key.isEmpty() && outcome.kind != Outcome::accepted) m_onItsWay.remove(key);
  if (outcome.kind == Outcome::failed) diag(failureLog + outcome.text);
  if (outcome.kind == Outcome::refused && !refusedLog.isEmpty()) diag(refusedLog + instruction.instructionName);
  co_return outcome;
}

QCoro::Task<void> CommandServerSync::remove(CommandConfig entry, QString failureLog) {
  if (!entry.id) {
    diag(QStringLiteral("Deleted command has no ID, syncing data from server"));
    co_return;
  }
  const QList<qint64> ids{*entry.id};
  const Outcome outcome = judge(co_await m_api.deleteInstructions(ids));
  if (outcome.kind != Outcome::accepted) diag(failureLog + outcome.text);
}

// The model and IMEI are fixed before the first wait, and everything after it uses those copies,
// not the store's current ones.
QCoro::Task<QString> CommandServerSync::syncCustomCommands(bool reportFetchFailure, std::optional<Lists> lists) {
  if (inOfflineMode()) {
    diag(QStringLiteral("Skipping custom command server sync in offline mode"));
    co_return QString();
  }
  if (!lists) lists = current();
  if (!lists || !isGiven(lists->imei)) {
    diag(QStringLiteral("Failed to sync custom commands: current device IMEI not set"));
    co_return QString();
  }
  const QString model = lists->model;
  const std::optional<QString> imei = lists->imei;
  const auto response = co_await m_api.getInstructions(InstructionType::custom, imei);
  if (response.status != ApiStatus::success || !response.data) {
    const QString failure = QStringLiteral("Error syncing custom commands: ") + response.message.value_or(QString());
    diag(failure);
    // On a failed fetch the held list and its file stay as they were; the caller hears of it only
    // if it asked to.
    co_return reportFetchFailure ? failure : QString();
  }
  // Marks go just before the merge, with no wait in between, so no other path can see a cleared
  // mark beside a held entry that still has no id.
  shownByServer(InstructionType::custom, imei, *response.data);
  CommandList server;
  for (const Instruction& instruction : *response.data)
    server.append(CommandConfig::fromInstruction(instruction, model));
  const QString key = CommandStore::customKey(model, imei);
  // Read after the wait, so commands added locally while the server answered take part in the
  // merge.
  const CommandListPtr local = m_store.customList(key);
  // With local A and B, both without id, and a server that holds the same A under id 7, the new
  // list is A with id 7, then B.
  m_store.setCustomList(
      key, std::make_shared<CommandList>(command_list_rules::mergeWithServer(local ? *local : CommandList(), server)));
  co_return m_store.saveCustomCommands(model, imei);
}

// Follows the same steps as syncCustomCommands, but quick commands belong to the model alone, so
// no IMEI is required.
QCoro::Task<QString> CommandServerSync::syncQuickCommands(bool reportFetchFailure, std::optional<Lists> lists) {
  if (inOfflineMode()) {
    diag(QStringLiteral("Skipping shortcut command server sync in offline mode"));
    co_return QString();
  }
  if (!lists) lists = current();
  if (!lists) co_return QString();
  const QString model = lists->model;
  const auto response = co_await m_api.getInstructions(InstructionType::shortcut);
  diag(QStringLiteral("Syncing shortcut commands"));
  if (response.status != ApiStatus::success || !response.data) {
    const QString failure = QStringLiteral("Error syncing quick commands: ") + response.message.value_or(QString());
    diag(failure);
    co_return reportFetchFailure ? failure : QString();
  }
  diag(QStringLiteral("Cloud quick commands count: %1 items").arg(response.data->size()));
  // Quick commands are sent without an IMEI, so the keys to clear are built without one too.
  shownByServer(InstructionType::shortcut, std::nullopt, *response.data);
  CommandList server;
  for (const Instruction& instruction : *response.data)
    server.append(CommandConfig::fromInstruction(instruction, model));
  const CommandListPtr local = m_store.quickList(model);
  m_store.setQuickList(model, std::make_shared<CommandList>(
                                  command_list_rules::mergeWithServer(local ? *local : CommandList(), server)));
  co_return m_store.saveQuickCommands(model);
}

// Works in two passes: first the commands without id, each read back at once, then the comparison
// by id. Refused names collect in failed while the walk goes on; a call without a record ends it.
QCoro::Task<QString> CommandServerSync::pushCustomCommandsToServer() {
  if (inOfflineMode()) {
    diag(QStringLiteral("Not pushing custom commands to server in offline mode"));
    co_return QString();
  }
  if (!m_store.model() || !isGiven(m_store.imei())) {
    co_return QStringLiteral("_currentDeviceModelCode _currentDeviceImei is null");
  }
  const std::optional<QString> imei = m_store.imei();
  // Synchronising after each one means the accepted commands can have their ids before the
  // comparison below, which skips entries without an id.
  const SendResult unsent = co_await sendUnsentCommands(InstructionType::custom, true);
  QString failed = unsent.failed;
  if (unsent.ended) co_return failed;
  const CommandUpdateResult compared = co_await pullCompareCommands();
  // The reference points into compared, which lives in the coroutine's frame and so stays valid
  // across the waits in the loop.
  struct Batch {
    const CommandList& commands;
    QString done;
    QString refused;
  };
  const Batch batches[] = {
      {compared.toUpdate, QStringLiteral("Successfully updated custom command: "),
       QStringLiteral("Failed to update custom command: ")},
      {compared.toAdd, QStringLiteral("Successfully added new custom command: "),
       QStringLiteral("Failed to add new custom command: ")},
  };
  for (const Batch& batch : batches) {
    for (const CommandConfig& c : batch.commands) {
      const Outcome outcome = co_await send(c.toInstruction(InstructionType::custom, imei),
                                            QStringLiteral("Error uploading custom command: "), batch.refused);
      // If A and B were refused and the next call fails with "timeout", the result is
      // "A,B,timeout".
      if (outcome.kind == Outcome::failed) co_return failed + outcome.text;
      if (outcome.kind == Outcome::refused) {
        failed += c.name + QLatin1Char(',');
      } else {
        diag(batch.done + c.name);
      }
    }
  }
  // Reads the list back so that commands added again get their new ids; it runs even when some
  // were refused.
  if (!compared.toUpdate.isEmpty() || !compared.toAdd.isEmpty()) co_await syncCustomCommands();
  co_return failed;
}

QCoro::Task<CommandServerSync::SendResult> CommandServerSync::sendUnsentCommands(InstructionType type, bool syncEach,
                                                                                 std::optional<Lists> lists) {
  const bool custom = type == InstructionType::custom;
  SendResult result;
  if (!lists) lists = current();
  // Having nothing to work on is not an error: the result is empty and not ended.
  if (inOfflineMode() || !lists || (custom && !isGiven(lists->imei))) co_return result;
  const std::optional<QString> imei = custom ? lists->imei : std::nullopt;
  const CommandListPtr held =
      custom ? m_store.customList(CommandStore::customKey(lists->model, lists->imei)) : m_store.quickList(lists->model);
  // The walk uses its own copy because the waits below let the held list be replaced or edited,
  // not least by the synchronisation after each command.
  const CommandList snapshot = held ? *held : CommandList();
  const QString failureLog = custom ? QStringLiteral("Error uploading custom command: ")
                                    : QStringLiteral("Error uploading shortcut command: ");
  const QString refusedLog = custom ? QString() : QStringLiteral("Failed to upload shortcut command to server: ");
  const QString successLog = custom ? QStringLiteral("Successfully uploaded custom command: ")
                                    : QStringLiteral("Quick command uploaded successfully: ");
  bool sent = false;
  for (const CommandConfig& c : snapshot) {
    // Marked commands are skipped here, since send would answer accepted for them and they would
    // be logged as uploaded and trigger a synchronisation.
    if (c.id || c.isConfigCommand || m_onItsWay.contains(sentKey(type, imei, c.name, c.command))) continue;
    const Outcome outcome = co_await send(c.toInstruction(type, imei), failureLog, refusedLog);
    if (outcome.kind == Outcome::failed) {
      result.failed += outcome.text;
      result.ended = true;
      break;
    }
    if (outcome.kind == Outcome::refused) {
      result.failed += c.name + QLatin1Char(',');
      continue;
    }
    diag(successLog + c.name);
    sent = true;
    if (!syncEach) continue;
    if (custom) {
      // The same lists are passed on, so a switch of device during the walk does not redirect the
      // synchronisation.
      co_await syncCustomCommands(false, lists);
    } else {
      co_await syncQuickCommands(false, lists);
    }
  }
  // Also runs when a later call ended the walk, because the commands accepted before it still need
  // their ids.
  if (sent && !syncEach) {
    QString syncError;
    if (custom) {
      syncError = co_await syncCustomCommands(true, lists);
    } else {
      syncError = co_await syncQuickCommands(true, lists);
    }
    // Refused names or a call's failure take precedence; the synchronisation's error is reported
    // only when there are none.
    if (result.failed.isEmpty()) result.failed = syncError;
  }
  co_return result;
}

// With local ids 3 and 5 and a server that holds only 3, with another text, 3 goes to toUpdate and
// 5 to toAdd. Local commands without an id are left to sendUnsentCommands.
QCoro::Task<CommandServerSync::CommandUpdateResult> CommandServerSync::pullCompareCommands() {
  CommandUpdateResult result;
  // Read without a check, so a caller must make sure a model is set, as pushCustomCommandsToServer
  // does.
  const QString model = *m_store.model();
  const auto response = co_await m_api.getInstructions(InstructionType::custom, m_store.imei());
  // A failed fetch must yield an empty result; going on with no server entries would make every
  // command with an id look lost and be sent again.
  if (response.status != ApiStatus::success || !response.data) co_return result;
  QHash<qint64, CommandConfig> server;
  for (const Instruction& instruction : *response.data) {
    if (instruction.id) server.insert(*instruction.id, CommandConfig::fromInstruction(instruction, model));
  }
  for (CommandConfig& c : *m_store.currentCustomCommands()) {
    if (!c.id) continue;
    const auto found = server.constFind(*c.id);
    if (found == server.constEnd()) {
      // c refers to the held entry itself, so the stale id is gone from the store's list as well.
      // The copy in toAdd then goes out as a new command, under the send-once rule.
      c.id.reset();
      result.toAdd.append(c);
    } else if (command_list_rules::isCommandDifferent(c, *found)) {
      result.toUpdate.append(c);
    }
  }
  if (!result.toUpdate.isEmpty()) diag(QStringLiteral("Found %1 commands to update").arg(result.toUpdate.size()));
  if (!result.toAdd.isEmpty()) diag(QStringLiteral("Found %1 new commands to add").arg(result.toAdd.size()));
  co_return result;
}
