#pragma once
#include "core/connection/batch_apply_side.h"
#include "core/runner/command_run_settings.h"

class CommandProgressDialogManager;
class CoreUi;

// The Bluetooth batch's side of a configuration file: the file (a cloud file is
// downloaded again for every device, into the cloud folder under a safe name),
// its commands by the command plan's Bluetooth rule, the run in the progress
// dialog that closes by itself once the run has ended, and the dialog of a
// device's records.
class BluetoothBatchApply : public BatchApplySide {
 public:
  // The runs and the records show in dialogs' progress dialog; the alert of no records on screen's (read when used).
  BluetoothBatchApply(CommandProgressDialogManager &dialogs, CoreUi *screen) : m_dialogs(dialogs), m_screen(screen) {}

  // The QS600 family is paced 300 ms apart with a 5 s reply window; every other
  // model runs at the standard settings.
  static CommandRunSettings settingsFor(const QString &modelCode);

  // The result's outcome is the runner's first completion report.
  QCoro::Task<std::optional<CommandRunResult>> applyConfigFile(ConfigurationFilePtr file, QObject *context,
                                                               LanguageProvider *language) override;
  QStringList recordLines(const QList<CommandItem> &records) const override;
  void showExecutionRecords(QObject *context, const QList<CommandItem> &records, const QString &title,
                            const QString &alertTitle, const QString &alertText, const QString &okText) override;

 private:
  CommandProgressDialogManager &m_dialogs;
  CoreUi *m_screen;
};
