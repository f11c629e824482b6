#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/runner/command_status.h"

// One command of a run: the one value in which a command travels from the page through the progress dialog to
// the runner and the port. Immutable: a status change builds a new item (withStatus) that keeps every other field.
class CommandItem {
 public:
  QString name;
  QString responseText;
  CommandStatus status = CommandStatus::pending;
  std::optional<QStringList> executeFlags;
  bool isNeedResponse = true;
  std::optional<QString> commandContent;
  std::optional<QString> responseFormat;
  std::optional<QString> responseSplitter;
  bool isQueryCommand = false;
  std::optional<QString> key;
  bool showQueryCmd = false;
  std::optional<QDateTime> sentTime;
  // Why a row without a command has none (a setting left without its value): the run fails the row with it.
  std::optional<QString> refusal;

  // A copy with a new status and status line; sentTime given only by the change to running.
  CommandItem withStatus(CommandStatus newStatus, const QString& newResponseText,
                         std::optional<QDateTime> newSentTime = std::nullopt) const;
};
