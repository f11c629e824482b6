#include "core/apply/config_file_apply.h"

#include <QPointer>
#include <exception>

#include "core/api/language_provider.h"
#include "core/app/diagnostics.h"
#include "core/apply/config_command_plan.h"
#include "core/files/configuration_file_operations.h"
#include "core/link/device_item.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_run.h"
#include "core/runner/run_writes.h"
#include "core/util/json.h"

namespace {

struct Source {
  QString path;
  bool folderFailed = false;
};

// Where the file's commands are read from: a cloud file is downloaded again into the system's temporary folder,
// under a name made safe, so whatever name the server gives stays inside that folder.
QCoro::Task<Source> sourceOf(ConfigurationFile file) {
  if (!file_ops::isServerAddress(file)) co_return Source{file.path};
  const file_ops::CloudCopy copy = co_await file_ops::downloadCloudCopy(file.path, file.name);
  if (!copy.error.isEmpty()) diag(QStringLiteral("Cloud file download failed: ") + copy.error);
  co_return Source{copy.path, copy.folderFailed};
}

CommandRunSettings runSettings(const QString& modelCode) {
  const bool qs600 = DeviceItem::isQs600Family(modelCode);
  CommandRunSettings settings = CommandRunSettings::strict();
  settings.commandSendInterval = qs600 ? 300 : 200;
  settings.responseTimeWindow = qs600 ? 5 : 3;
  return settings;
}

}  // namespace

QCoro::Task<ConfigFileApplyOutcome> applyConfigFile(CommandProgressDialogManager& dialogs, ConfigurationFilePtr file,
                                                    QObject* context, LanguageProvider* language) {
  ConfigFileApplyOutcome outcome;
  if (!file) {
    diag(QStringLiteral("Apply: no configuration file"));
    co_return outcome;
  }
  QPointer<QObject> screen(context);
  QPointer<LanguageProvider> texts(language);
  const ConfigurationFile entry = *file;
  try {
    const Source source = co_await sourceOf(entry);
    if (source.path.isEmpty()) {
      outcome.cloudFolderFailed = source.folderFailed;
      co_return outcome;
    }
    QString error;
    const Json document = json::readFile(source.path, &error);
    if (!error.isEmpty() || !document.is_object()) {
      diag(QStringLiteral("Apply: the configuration file cannot be read: ") + error);
      co_return outcome;
    }
    const std::optional<config_command_plan::Plan> plan =
        config_command_plan::fromDocument(document, config_command_plan::Variant::serial, &error);
    if (!plan) {
      diag(QStringLiteral("Apply: the configuration file cannot be read: ") + error);
      co_return outcome;
    }
    for (const QString& line : plan->log) diag(line);
    // Custom commands alone are never applied.
    if (!plan->hasConfigCommands) {
      diag(QStringLiteral("Apply: the file holds no configuration command"));
      co_return outcome;
    }
    CommandProgressDialogManager::ShowOptions options;
    options.settings = runSettings(entry.modelCode);
    options.enableAutoClose = true;
    // The dialog reports again when it closes; only the run's own result counts as the device's record.
    const std::shared_ptr<CommandRun> run = dialogs.show(
        plan->items, screen, nullptr, translateOrKey(texts, QStringLiteral("gui_commandSendingTitle")), options);
    const CommandRunResult result = co_await *run;
    // A run that wrote no command (refused, the link never taken) told the device nothing: it keeps its record.
    if (run_writes::wroteNothing(result)) {
      diag(QStringLiteral("Apply: the command run did not start or wrote no command"));
      co_return outcome;
    }
    outcome.succeeded = result.succeeded();
    outcome.record = result.items;
    for (const QString& line : config_command_plan::recordLines(result.items)) diag(line);
  } catch (const std::exception& escaped) {
    diag(QStringLiteral("Apply: ") + QString::fromUtf8(escaped.what()));
    outcome = ConfigFileApplyOutcome{};
  }
  co_return outcome;
}
