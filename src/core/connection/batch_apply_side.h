#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config/configuration_file.h"
#include "core/runner/command_item.h"

class LanguageProvider;
class QObject;
struct CommandRunResult;

// What the Bluetooth tab's configuration mode needs of the configuration-file side, which builds on this folder
// and so is reached through this interface (core/apply implements it).
class BatchApplySide {
 public:
  virtual ~BatchApplySide() = default;

  // Runs the file over the current device link in the progress dialog shown over context. The run's result once
  // it has ended; none when no run took place (the reason is logged).
  virtual QCoro::Task<std::optional<CommandRunResult>> applyConfigFile(ConfigurationFilePtr file, QObject* context,
                                                                       LanguageProvider* language) = 0;
  // One diagnostic line per record.
  virtual QStringList recordLines(const QList<CommandItem>& records) const = 0;
  // The records in the finished progress dialog titled title, or, without records, the alert with its button okText.
  virtual void showExecutionRecords(QObject* context, const QList<CommandItem>& records, const QString& title,
                                    const QString& alertTitle, const QString& alertText, const QString& okText) = 0;
};
