/*
 * Applies a configuration file over Bluetooth in one coroutine: it gets a local copy if the file
 * is on a server, reads the JSON, turns it into a command plan and runs that plan in the progress
 * dialog. Each step needs the one before it, and a step that cannot go on logs why and ends with
 * no result. The caller gets a result only when a run was shown and has been awaited.
 */
#include "core/apply/bluetooth_batch_apply.h"

#include <QPointer>

#include "core/api/language_provider.h"
#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/apply/config_command_plan.h"
#include "core/apply/execution_records.h"
#include "core/files/configuration_file_operations.h"
#include "core/link/device_item.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_run.h"
#include "core/util/json.h"

namespace {
// Returning the empty optional lets each caller log the reason and leave in a single co_return.
std::optional<CommandRunResult> failed(const QString &error) {
  diag(QStringLiteral("Profile application failed: ") + error);
  return std::nullopt;
}
}  // namespace

CommandRunSettings BluetoothBatchApply::settingsFor(const QString &modelCode) {
  CommandRunSettings settings = CommandRunSettings::standard();
  if (DeviceItem::isQs600Family(modelCode)) {
    settings.commandSendInterval = 300;
    settings.responseTimeWindow = 5;
  }
  return settings;
}

QCoro::Task<std::optional<CommandRunResult>> BluetoothBatchApply::applyConfigFile(ConfigurationFilePtr file,
                                                                                  QObject *context,
                                                                                  LanguageProvider *language) {
  // The context may be destroyed while the download is awaited; this pointer then turns null,
  // which is checked before the dialog is shown over it.
  QPointer<QObject> screen(context);
  const QString title = translateOrKey(language, QStringLiteral("gui_commandSendingTitle"));
  QString source = file->path;
  if (file_ops::isServerAddress(*file)) {
    const file_ops::CloudCopy copy = co_await file_ops::downloadCloudCopy(file->path, file->name);
    if (!copy.error.isEmpty()) co_return failed(copy.error);
    source = copy.path;
  }
  QString error;
  const Json document = json::readFile(source, &error);
  if (document.is_discarded()) co_return failed(error);
  const std::optional<config_command_plan::Plan> plan =
      config_command_plan::fromDocument(document, config_command_plan::Variant::bluetooth, &error);
  if (!plan) co_return failed(error);
  // A file of custom commands alone ends here too, because the plan leaves its items empty in that
  // case.
  if (!plan->hasConfigCommands) {
    diag(QStringLiteral("No configuration commands found in profile"));
    co_return std::nullopt;
  }
  for (const QString &line : plan->log) diag(line);
  if (!screen) co_return failed(QStringLiteral("the page has gone"));
  // The local shared pointer keeps the run alive while this coroutine is suspended on it.
  const std::shared_ptr<CommandRun> run =
      m_dialogs.show(plan->items, screen,
                     [](bool succeeded) {
                       // This callback only logs; the result returned to the caller comes from
                       // awaiting the run.
                       diag(QStringLiteral("Configuration execution completed, successful: ") +
                            (succeeded ? QStringLiteral("true") : QStringLiteral("false")));
                     },
                     title, {settingsFor(file->modelCode), true});
  co_return co_await *run;
}

QStringList BluetoothBatchApply::recordLines(const QList<CommandItem> &records) const {
  return config_command_plan::recordLines(records);
}

void BluetoothBatchApply::showExecutionRecords(QObject *context, const QList<CommandItem> &records,
                                               const QString &title, const QString &alertTitle,
                                               const QString &alertText, const QString &okText) {
  ::showExecutionRecords(m_dialogs, CoreUi::lookup(m_screen, &CoreUi::connectionUi), context, records, title,
                         alertTitle, alertText, okText);
}
