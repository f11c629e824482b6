#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "core/api/models/instruction_detail_vo.h"
#include "core/app/app_services.h"
#include "core/config/command_config.h"
#include "core/config/config_codec.h"

class CommonFlagProvider;
class InstructionDetailViewModel;
class CurrentDeviceProvider;
class LanguageProvider;

// A configuration page's work on the configuration file it edits (the file of CurrentDeviceProvider): reading its
// configuration commands, writing the defaults of every instruction type into a file without any, and writing the
// page's commands back (an explicit save then publishes the file). Failures are told as the page tells them.
namespace config_page_file {

struct Page {
  AppServices services;
  QPointer<CurrentDeviceProvider> device;
  QPointer<CommonFlagProvider> flags;
  QPointer<LanguageProvider> language;
  QString title;
  std::optional<qint64> id;
};

// Every instruction of the model by the instruction types of the sidebar's menu; empty after a failure (logged).
QCoro::Task<QMap<qint64, QList<InstructionDetailVO>>> loadAllInstructions(Page page,
                                                                          InstructionDetailViewModel& details,
                                                                          QString modelCode);
// The file's configuration commands; a file without any first gets writeDefaults. nullopt when there is no file or
// it cannot be read (logged).
std::optional<CommandList> load(const Page& page, const std::function<void()>& writeDefaults);
// The defaults of every instruction type of instructionsByType written before the file's custom commands.
void saveDefaults(const Page& page, const QMap<qint64, QList<InstructionDetailVO>>& instructionsByType);
// The page's commands into the file at once (one read, one write); an explicit save (autosave false) then
// publishes the file. An instruction of edited (the ids the edit changed) that cannot be written is told at once
// and kept in the file's unwrittenEdits, so that leaving asks, until a later save writes it.
QCoro::Task<void> save(Page page, config_codec::GeneratedCommands generated,
                       QMap<qint64, QList<InstructionDetailVO>> instructionsByType, bool autosave,
                       QSet<qint64> edited = {});

}  // namespace config_page_file
