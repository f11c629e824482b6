/*
 * Moves configuration commands between a page and the working file that the device provider names.
 * load reads the file and, when it holds no commands, calls the page's writeDefaults once and
 * reads it again. save turns generated commands into stored ones, writes them together, updates
 * the file's unwrittenEdits, and only then publishes if the save was explicit. load, saveDefaults
 * and save each begin by asking for the file and give up when it is null or its path is empty.
 */
#include "core/config/config_page_file.h"

#include <QFileInfo>

#include "core/api/language_provider.h"
#include "core/api/view_models/instruction_detail_view_model.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_file_publisher.h"
#include "core/config/config_form_values.h"
#include "core/config/current_device_provider.h"

namespace config_page_file {

// page and modelCode are taken by value because a coroutine keeps its own copies across the wait.
// details is only a reference, so after the wait it is reached through the QPointer alone.
QCoro::Task<QMap<qint64, QList<InstructionDetailVO>>> loadAllInstructions(Page page,
                                                                          InstructionDetailViewModel& details,
                                                                          QString modelCode) {
  // The type ids are taken before the wait, so the result is grouped by the menu as it stood when
  // the load began. Without flags the list is empty.
  const QList<qint64> typeIds = page.flags ? config_form_values::menuTypeIds(page.flags->cacheMenu()) : QList<qint64>();
  // The view model belongs to the page, which outlives this wait only while it is shown.
  QPointer<InstructionDetailViewModel> model(&details);
  co_await details.fetchInstructionDetail(modelCode);
  if (!model) co_return {};
  if (model->hasError()) {
    diag(QStringLiteral("Failed to load all instruction details: ") + model->errorMessage().value_or(QString()));
    co_return {};
  }
  co_return config_form_values::byType(model->instructions(), typeIds);
}

std::optional<CommandList> load(const Page& page, const std::function<void()>& writeDefaults) {
  const ConfigurationFilePtr file = page.device ? page.device->configFile() : nullptr;
  if (!file || file->path.isEmpty()) {
    diag(QStringLiteral("Configuration file path not found"));
    return std::nullopt;
  }
  const ConfigFileManager& files = *page.services.configFiles;
  QString error;
  std::optional<CommandList> commands = files.loadConfigCommands(file->path, &error);
  // Only a list that is present but empty calls for defaults; nullopt skips them. The second read
  // picks up what writeDefaults left on disk. It is not repeated, so a file that still has no
  // commands gives an empty list rather than a loop.
  if (commands && commands->isEmpty()) {
    writeDefaults();
    commands = files.loadConfigCommands(file->path, &error);
  }
  // An error text outranks the list: with one set, the caller gets nullopt even if commands holds
  // something. nullopt without an error text is taken as a missing file.
  if (!error.isEmpty()) {
    diag(QStringLiteral("Failed to parse configuration file and update UI: ") + error);
    return std::nullopt;
  }
  if (!commands) diag(QStringLiteral("Configuration file does not exist: ") + file->path);
  return commands;
}

void saveDefaults(const Page& page, const QMap<qint64, QList<InstructionDetailVO>>& instructionsByType) {
  const ConfigurationFilePtr file = page.device ? page.device->configFile() : nullptr;
  if (!file || file->path.isEmpty()) {
    ToastService::showError(page.services.ui,
                            translateOrKey(page.language, QStringLiteral("gui_configFilePathMissing")));
    return;
  }
  try {
    // No commands without a current device, as for every generation of this page.
    const bool device = page.device && page.device->currentDevice();
    // Without a current device the list is empty, yet the steps below still run with it, including
    // the existence check and fillWorkingCopy.
    const CommandList commands =
        device ? config_codec::defaultConfigCommands(instructionsByType, page.language, page.title) : CommandList();
    // A path that no longer exists gets its own message, and nothing is written to it.
    if (!QFileInfo::exists(file->path)) {
      ToastService::showError(
          page.services.ui,
          translateOrKey(page.language, QStringLiteral("gui_configFileNotExist")) + QStringLiteral(": ") + file->path);
      return;
    }
    QString error;
    if (!page.services.configFiles->fillWorkingCopy(*file, commands, &error)) {
      ToastService::showError(
          page.services.ui,
          translateOrKey(page.language, QStringLiteral("gui_saveConfigFileFailed")) + QStringLiteral(": ") + error);
    }
  } catch (const std::exception& error) {
    ToastService::showError(page.services.ui,
                            translateOrKey(page.language, QStringLiteral("gui_saveConfigFileFailed")) +
                                QStringLiteral(": ") + QString::fromUtf8(error.what()));
  }
}

QCoro::Task<void> save(Page page, config_codec::GeneratedCommands generated,
                       QMap<qint64, QList<InstructionDetailVO>> instructionsByType, bool autosave,
                       QSet<qint64> edited) {
  const ConfigurationFilePtr file = page.device ? page.device->configFile() : nullptr;
  if (!file || file->path.isEmpty()) {
    ToastService::showError(page.services.ui,
                            translateOrKey(page.language, QStringLiteral("gui_configFilePathMissing")));
    co_return;
  }
  diag(QStringLiteral("Generated command list:"));
  CommandList commands;
  for (const config_codec::GeneratedCommand& command : generated.commands) {
    diag(QStringLiteral("commandKey: ") + command.commandKey + QStringLiteral(", commandContent: ") +
         command.commandContent);
    commands << config_codec::configCommandOf(command, page.title, page.id);
  }
  // One read and one write of the file for the whole page, before anything is awaited.
  QString error;
  // A failed write returns before unwrittenEdits is touched, so the earlier marks stay as they
  // were and nothing is published.
  if (!page.services.configFiles->updateInstructionCommands(file->path, commands, instructionsByType, &error)) {
    diag(QStringLiteral("Failed to write the configuration commands: ") + error);
    ToastService::showError(
        page.services.ui,
        translateOrKey(page.language, QStringLiteral("gui_saveConfigFileFailed")) + QStringLiteral(": ") + error);
    co_return;
  }
  // An edit left out keeps what the file held before: it is told as it happens (once, not at every later edit
  // while it stays out), and leaving asks until it is written. An instruction the technician did not touch that
  // cannot be written (the file's own command is kept) is no lost edit.
  for (const config_codec::GeneratedCommand& command : generated.commands)
    file->unwrittenEdits.remove(command.commandId);
  // This runs after the written ids were unmarked above, so an id that becomes writable and later
  // fails again is told anew. Example: with 7 in edited and incomplete, the first autosave inserts
  // 7 and shows its text; the next one finds 7 already marked and moves on.
  for (qsizetype i = 0; i < generated.incomplete.size(); ++i) {
    diag(QStringLiteral("Not written: ") + generated.incomplete[i]);
    // value() gives 0 instead of reading out of range should there be fewer ids than texts.
    const qint64 id = generated.incompleteIds.value(i);
    if (!edited.contains(id) || file->unwrittenEdits.contains(id)) continue;
    file->unwrittenEdits.insert(id);
    // An explicit save shows no message here, because the same texts are handed to publish below.
    if (autosave) ToastService::showError(page.services.ui, generated.incomplete[i]);
  }
  // An autosave ends here for every kind of file: both branches only log, and publishing is left
  // to an explicit save.
  if (autosave) {
    if (file->isCloud) {
      diag(QStringLiteral("current file path: ") + file->path + QStringLiteral(" file.id: ") +
           QString::number(file->id));
    } else if (file->isTemp && !file->originFilePath.isEmpty()) {
      diag(QStringLiteral("Is temporary file, locally created, should do nothing"));
    }
    co_return;
  }
  // A cloud file goes back under the name it is listed with.
  co_await ConfigFilePublisher(*page.services.configFiles, *page.services.userFileListApi, page.device, page.flags,
                               page.language, page.services.ui)
      .publish(file->name, generated.incomplete);
}

}  // namespace config_page_file
