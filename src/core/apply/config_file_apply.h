#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <optional>

#include "core/config/configuration_file.h"
#include "core/runner/command_item.h"

class CommandProgressDialogManager;
class LanguageProvider;
class QObject;

// What one device's run of the configuration file came to.
struct ConfigFileApplyOutcome {
  // No command failed or timed out.
  bool succeeded = false;
  // Every command with its status and reply, as the run ended; none when no command ran, so the device keeps the
  // record it had.
  std::optional<QList<CommandItem>> record;
  // A cloud file could not be fetched for a reason of this machine (its folder), not of the server.
  bool cloudFolderFailed = false;
};

// Applies the file to the device on the link: a cloud file is fetched again, its commands go through the serial
// command rule, and they run in the progress dialog over context with strict reply matching, 300 ms / 5 s for
// the QS600 family and 200 ms / 3 s for every other model, closing itself when done (dialogs' progress dialog). The
// runner is left on its standard settings. Never throws.
QCoro::Task<ConfigFileApplyOutcome> applyConfigFile(CommandProgressDialogManager& dialogs, ConfigurationFilePtr file,
                                                    QObject* context, LanguageProvider* language);
