#include "core/apply/bluetooth_batch_apply.h"

#include <QDir>
#include <QPointer>

#include "core/api/json_file_download.h"
#include "core/api/language_provider.h"
#include "core/app/diagnostics.h"
#include "core/apply/config_command_plan.h"
#include "core/apply/execution_records.h"
#include "core/files/configuration_file_operations.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_run.h"
#include "core/util/json.h"

namespace {
bool isCloudPath(const QString &path) {
  return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

std::optional<CommandRunResult> failed(const QString &error) {
  diag(QStringLiteral("Profile application failed: ") + error);
  return std::nullopt;
}
}  // namespace

CommandRunSettings BluetoothBatchApply::settingsFor(const QString &modelCode) {
  CommandRunSettings settings = CommandRunSettings::standard();
  if (modelCode.toUpper().contains(QLatin1String("QS600"))) {
    settings.commandSendInterval = 300;
    settings.responseTimeWindow = 5;
  }
  return settings;
}

QCoro::Task<std::optional<CommandRunResult>> BluetoothBatchApply::applyConfigFile(ConfigurationFilePtr file,
                                                                                  QObject *context,
                                                                                  LanguageProvider *language) {
  QPointer<QObject> screen(context);
  const QString title = translateOrKey(language, QStringLiteral("gui_commandSendingTitle"));
  QString source = file->path;
  if (isCloudPath(file->path)) {
    const QString folder = file_ops::cloudFolder();
    if (!QDir().mkpath(folder)) co_return failed(QStringLiteral("cannot create ") + folder);
    source = QDir(folder).filePath(QStringLiteral("temp_") + file_ops::cloudCopyName(file->name));
    const QString error = co_await downloadJsonFile(file->path, source, JsonShape::Object);
    if (!error.isEmpty()) co_return failed(error);
  }
  QString error;
  const Json document = json::readFile(source, &error);
  if (document.is_discarded()) co_return failed(error);
  const std::optional<config_command_plan::Plan> plan =
      config_command_plan::fromDocument(document, config_command_plan::Variant::bluetooth, &error);
  if (!plan) co_return failed(error);
  if (!plan->hasConfigCommands) {
    diag(QStringLiteral("No configuration commands found in profile"));
    co_return std::nullopt;
  }
  for (const QString &line : plan->log) diag(line);
  if (!screen) co_return failed(QStringLiteral("the page has gone"));
  const std::shared_ptr<CommandRun> run = CommandProgressDialogManager::instance().show(
      plan->items, screen,
      [](bool succeeded) {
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
                                               const QString &alertText) {
  ::showExecutionRecords(context, records, title, alertTitle, alertText);
}
