#pragma once
#include <QList>
#include <QString>

#include "core/runner/command_item.h"

class CommandProgressDialogManager;
class ConnectionUi;
class QObject;

// A device's stored records shown again: dialogs' progress dialog in its finished form over context (titled title,
// one row per record, total and completed both their number, no countdown; closing it does nothing more), or,
// without records, alerts' alert alertTitle / alertText with one button okText (none without alerts).
void showExecutionRecords(CommandProgressDialogManager& dialogs, ConnectionUi* alerts, QObject* context,
                          const QList<CommandItem>& items, const QString& title, const QString& alertTitle,
                          const QString& alertText, const QString& okText);
