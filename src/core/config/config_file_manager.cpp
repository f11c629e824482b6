/*
 * Reads, edits, compares and creates configuration files, JSON objects whose "commands" list mixes
 * configuration entries with custom ones. Edits of that list go through rewriteCommands, which
 * reads the whole file, lets a lambda change the list in memory and writes the result back, so a
 * refused or failed change leaves the file as it was. Custom commands are addressed by their
 * position among the custom entries, configuration commands by name or by the instruction their
 * text sets. A new working copy is made under the temp folder, may be filled by fillWorkingCopy,
 * and is later held against its origin by workingCopyChanged to tell whether there are edits to
 * lose.
 */
#include "core/config/config_file_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "core/api/json_file_download.h"
#include "core/app/diagnostics.h"
#include "core/config/configuration_file_layout.h"
#include "core/util/atomic_file.h"
#include "core/util/clock.h"
#include "core/util/free_file_name.h"
#include "core/util/safe_file_name.h"
#include "core/util/service_slot.h"

namespace {

// Both folders are relative, so they depend on the process's current directory. Working copies are
// written to the first; the second is where newFileName looks for names already taken.
const QString kTempConfigs = QStringLiteral("./temp/configs");
const QString kConfigs = QStringLiteral("./configs");

// The file's JSON object; nullopt for an empty path, a missing file, unreadable text or another JSON value.
std::optional<Json> readObject(const QString& path, QString* error = nullptr) {
  // Callers that need no reason pass no error, hence the null check; the result is nullopt either
  // way.
  const auto fail = [error](const QString& why) -> std::optional<Json> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (path.isEmpty()) return fail(QStringLiteral("empty path"));
  if (!QFileInfo::exists(path)) return fail(QStringLiteral("no such file: ") + path);
  QString readError;
  Json value = json::readFile(path, &readError);
  if (value.is_discarded()) return fail(readError);
  if (!value.is_object()) return fail(QStringLiteral("not a JSON object: ") + path);
  // A missing "commands" is accepted, one of another type is not. Code after this can therefore
  // walk the list as an array without checking it again.
  if (value.contains("commands") && !value["commands"].is_array())
    return fail(QStringLiteral("\"commands\" is not a list"));
  return value;
}

// "commands", or an empty list when the file has none.
const Json& commandsIn(const Json& file) {
  // Static because a reference is returned: a local empty list would be gone before the caller
  // reads it. In the other case the reference points into file, which the caller must keep alive
  // while using it.
  static const Json none = Json::array();
  const auto it = file.find("commands");
  return it == file.end() ? none : *it;
}

using configuration_file_layout::EntryKind;
using configuration_file_layout::entryKind;

bool isCustom(const Json& entry) { return entryKind(entry) == EntryKind::custom; }

// New entries as addCustomCommand writes them: the other entries, the custom commands, then the new ones.
void appendAfterCustom(Json& entries, Json appended) {
  // With nothing to add, the list keeps its present order; the regrouping below happens only when
  // an entry is really appended.
  if (appended.empty()) return;
  Json rebuilt = Json::array();
  // Two passes over the list, first for entries that are not custom, then for the custom ones,
  // each keeping file order. From custom A, configuration B, custom C and a new N comes B, A, C,
  // N.
  for (const bool custom : {false, true}) {
    for (const Json& entry : entries) {
      if (isCustom(entry) == custom) rebuilt.push_back(entry);
    }
  }
  for (Json& entry : appended) rebuilt.push_back(std::move(entry));
  entries = std::move(rebuilt);
}

// The id of the instruction a configuration entry sets; 0 when it sets none or cannot be read.
qint64 instructionSet(const Json& entry, const config_file_commands::InstructionsByType& instructions) {
  // An entry that CommandConfig::fromJson throws on counts as setting nothing, so one bad entry
  // does not stop the rewrite of the others. Zero is free to mean "none" because instructionOf
  // never matches an instruction whose id is missing or 0.
  try {
    const InstructionDetailVO* instruction =
        config_file_commands::instructionOf(CommandConfig::fromJson(entry), instructions);
    return instruction ? instruction->id.value_or(0) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Positions of the custom commands in "commands".
QList<int> customPositions(const Json& commands) {
  // Maps an index among the custom commands to one in the whole list: for configuration, custom,
  // configuration, custom the result is 1, 3, so custom command 1 is entry 3.
  QList<int> positions;
  for (int i = 0; i < static_cast<int>(commands.size()); ++i) {
    if (isCustom(commands[i])) positions.append(i);
  }
  return positions;
}

// Reads the file, lets change edit its "commands" (false: nothing to write), writes it back with two-space indent.
template <typename Change>
bool rewriteCommands(const QString& path, Change change, QString* error = nullptr) {
  // The try also covers change, so an exception from it becomes error and false. Writing comes
  // last, hence nothing has reached the disk by then.
  try {
    std::optional<Json> file = readObject(path, error);
    if (!file) return false;
    if (!file->contains("commands")) (*file)["commands"] = Json::array();
    // A refusal by change leaves error untouched: the caller gets false without a reason.
    if (!change((*file)["commands"])) return false;
    return configuration_file_layout::writeIndented(path, *file, error);
  } catch (const std::exception& e) {
    if (error) *error = QString::fromUtf8(e.what());
    return false;
  }
}

// The first entry named name, or nullptr. Text names compare without a conversion: a page's write looks up
// each of its commands among all of the file's.
Json* firstNamed(Json& entries, const QString& name) {
  // Converted once, ahead of the loop. The pointer returned leads into entries and is good only
  // until that array grows or is rebuilt, so callers assign through it at once.
  const std::string wanted = name.toStdString();
  for (Json& entry : entries) {
    if (!entry.is_object()) continue;
    const auto it = entry.find("name");
    if (it == entry.end()) continue;
    if (it->is_string() ? it->get_ref<const std::string&>() == wanted : json::stringOr(entry, "name") == name) {
      return &entry;
    }
  }
  return nullptr;
}

// The custom commands in file order; nullopt when the file or one of them cannot be read.
std::optional<CommandList> readCustomCommands(const QString& path) {
  try {
    const std::optional<Json> file = readObject(path);
    if (!file) return std::nullopt;
    CommandList commands;
    for (const Json& entry : commandsIn(*file)) {
      if (isCustom(entry)) commands.append(CommandConfig::fromJson(entry));
    }
    return commands;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// No separators here, since the date becomes part of a file name; the file's meta gets its date
// with hyphens instead.
QString today() { return clock_source::now().date().toString(QStringLiteral("yyyyMMdd")); }

// model_date_config.json, or model_date_config(N).json with N above every numbered name in "./configs".
QString newFileName(const QString& modelCode) {
  const QString stem = safeFileName(modelCode) + QLatin1Char('_') + today() + QStringLiteral("_config");
  return free_file_name::pick(kConfigs, stem + QStringLiteral(".json"), free_file_name::Numbering::aboveLargest);
}

}  // namespace

namespace {
// initInstance fills this slot and freeInstance frees it, so calls to instance belong between the
// two.
ServiceSlot<ConfigFileManager> g_configFileManager("ConfigFileManager");
}  // namespace

void ConfigFileManager::initInstance() { g_configFileManager.create(new ConfigFileManager()); }

void ConfigFileManager::freeInstance() { g_configFileManager.free(); }

ConfigFileManager& ConfigFileManager::instance() { return g_configFileManager.get(); }

// An unreadable file and one without custom commands both give an empty list here. Code that must
// tell them apart, as addCustomCommand does, calls readCustomCommands itself.
CommandList ConfigFileManager::loadCustomCommands(const QString& path) const {
  return readCustomCommands(path).value_or(CommandList());
}

// Replaces the whole set of custom commands: those not in commands are gone, and an empty list
// removes them all. The other entries keep their order and now stand before the custom ones.
bool ConfigFileManager::saveCustomCommands(const QString& path, const CommandList& commands) const {
  return rewriteCommands(path, [&commands](Json& entries) {
    Json kept = Json::array();
    for (const Json& entry : entries) {
      if (!isCustom(entry)) kept.push_back(entry);
    }
    for (const CommandConfig& command : commands) kept.push_back(command.toJson());
    entries = std::move(kept);
    return true;
  });
}

int ConfigFileManager::addCustomCommand(const QString& path, const CommandConfig& command) const {
  // A custom command that cannot be read would be lost by writing the list back.
  std::optional<CommandList> commands = readCustomCommands(path);
  if (!commands) return -1;
  // The new command goes last, so the count before appending is its index, the one
  // editCustomCommand and deleteCustomCommand take.
  const int index = static_cast<int>(commands->size());
  commands->append(command);
  return saveCustomCommands(path, *commands) ? index : -1;
}

bool ConfigFileManager::editCustomCommand(const QString& path, int index, const CommandConfig& command) const {
  return rewriteCommands(path, [index, &command](Json& entries) {
    // Positions are worked out from the file as it is now, so index must come from its current
    // state; after a deletion, each later custom command has moved down by one.
    const QList<int> positions = customPositions(entries);
    if (index < 0 || index >= positions.size()) return false;
    // The entry keeps its place in the list. The new command must itself be of the custom kind,
    // otherwise customPositions no longer counts it and the indexes after it shift.
    entries[positions[index]] = command.toJson();
    return true;
  });
}

bool ConfigFileManager::deleteCustomCommand(const QString& path, int index) const {
  return rewriteCommands(path, [index](Json& entries) {
    const QList<int> positions = customPositions(entries);
    if (index < 0 || index >= positions.size()) return false;
    entries.erase(entries.begin() + positions[index]);
    return true;
  });
}

bool ConfigFileManager::updateCommandByName(const QString& path, const QString& name,
                                            const CommandConfig& command) const {
  // Without this check an empty name could hit an entry whose stored name is empty.
  if (name.isEmpty()) return false;
  return rewriteCommands(path, [&name, &command](Json& entries) {
    // Searches entries of every kind and replaces only the first of that name. The replacement may
    // carry another name, which makes this a rename too.
    Json* named = firstNamed(entries, name);
    if (!named) return false;
    *named = command.toJson();
    return true;
  });
}

bool ConfigFileManager::updateCommandsByName(const QString& path, const CommandList& commands, QString* error) const {
  // Nothing to write counts as success without opening the file, so a missing or broken file goes
  // unnoticed here.
  if (commands.isEmpty()) return true;
  return rewriteCommands(
      path,
      [&commands](Json& entries) {
        // New commands are gathered apart from entries, because appendAfterCustom must put them
        // behind the custom commands in one go.
        Json appended = Json::array();
        for (const CommandConfig& command : commands) {
          Json* named = command.name.isEmpty() ? nullptr : firstNamed(entries, command.name);
          // A name that occurs twice among the new commands yields one entry holding the later
          // text: X=1 followed by X=2 appends only X=2. Commands without a name are each appended.
          if (!named && !command.name.isEmpty()) named = firstNamed(appended, command.name);
          if (named)
            *named = command.toJson();
          else
            appended.push_back(command.toJson());
        }
        appendAfterCustom(entries, std::move(appended));
        return true;
      },
      error);
}

// Matches by what a command's text sets, so an entry stored under another name is still replaced
// rather than joined by a second one for the same instruction.
bool ConfigFileManager::updateInstructionCommands(const QString& path, const CommandList& commands,
                                                  const config_file_commands::InstructionsByType& instructions,
                                                  QString* error) const {
  if (commands.isEmpty()) return true;
  return rewriteCommands(
      path,
      [&commands, &instructions](Json& entries) {
        // The instruction each configuration entry sets (0: none).
        std::vector<qint64> sets(entries.size(), 0);
        // Worked out once, before entries are overwritten below. Custom entries stay at 0 and so
        // are never replaced through their instruction, even when their text would fit one.
        for (std::size_t i = 0; i < entries.size(); ++i) {
          if (entryKind(entries[i]) == EntryKind::config) sets[i] = instructionSet(entries[i], instructions);
        }
        // Marks superseded copies instead of erasing them at once, which keeps the positions in
        // sets, dropped and entries in step until all commands are placed.
        std::vector<bool> dropped(entries.size(), false);
        Json appended = Json::array();
        for (const CommandConfig& command : commands) {
          const InstructionDetailVO* own = config_file_commands::instructionOf(command, instructions);
          const qint64 id = own ? own->id.value_or(0) : 0;
          bool placed = false;
          // With sets 7, 0, 7 and a command of instruction 7, entry 0 takes the command, entry 1
          // stays and entry 2 is marked dropped. A second command of instruction 7 would take
          // entry 0 again, so the later one wins.
          for (std::size_t i = 0; id != 0 && i < entries.size(); ++i) {
            if (sets[i] != id) continue;
            // The first copy takes the command; the others would send an older value after it.
            if (!placed) entries[i] = command.toJson();
            dropped[i] = placed;
            placed = true;
          }
          if (placed) continue;
          // A command of an instruction not among instructions goes by its name, as updateCommandsByName writes.
          Json* named = id != 0 || command.name.isEmpty() ? nullptr : firstNamed(entries, command.name);
          // The name is used only when no instruction was found. A command of a known instruction
          // that has no entry yet is appended even if its name is in use, since the entry of that
          // name does not set this instruction.
          if (!named && id == 0 && !command.name.isEmpty()) named = firstNamed(appended, command.name);
          if (named)
            *named = command.toJson();
          else
            appended.push_back(command.toJson());
        }
        Json kept = Json::array();
        for (std::size_t i = 0; i < entries.size(); ++i) {
          if (!dropped[i]) kept.push_back(std::move(entries[i]));
        }
        entries = std::move(kept);
        appendAfterCustom(entries, std::move(appended));
        return true;
      },
      error);
}

std::optional<CommandList> ConfigFileManager::loadConfigCommands(const QString& path, QString* error) const {
  // A missing file gives nullopt with error untouched, whereas a file that is there but unreadable
  // sets error; the caller can tell the two apart by that.
  if (!QFileInfo::exists(path)) return std::nullopt;
  const auto fail = [error](const QString& why) -> std::optional<CommandList> {
    if (error) *error = why;
    return std::nullopt;
  };
  QString readError;
  const Json content = json::readFile(path, &readError);
  if (content.is_discarded()) return fail(readError);
  if (!content.is_object()) return fail(QStringLiteral("the file is not a JSON object"));
  const Json meta = content.value("meta", Json::object());
  if (!meta.is_object() && !meta.is_null()) return fail(QStringLiteral("\"meta\" is not an object"));
  // The meta texts are not returned, yet a wrong type in one of them refuses the whole file. Null
  // and missing values pass.
  for (const char* key : {"name", "description", "modelCode", "imei"}) {
    if (meta.is_object() && meta.contains(key) && !meta[key].is_string() && !meta[key].is_null()) {
      return fail(QStringLiteral("meta \"%1\" is not a text").arg(QLatin1String(key)));
    }
  }
  // A missing list reads as empty, but an explicit null is no array and is refused.
  const Json entries = content.value("commands", Json::array());
  if (!entries.is_array()) return fail(QStringLiteral("\"commands\" is not a list"));
  CommandList commands;
  // One configuration entry that cannot be read fails the whole load, so the caller never gets a
  // list with silent gaps.
  try {
    for (const Json& entry : entries) {
      if (entryKind(entry) == EntryKind::config) commands << CommandConfig::fromJson(entry);
    }
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
  return commands;
}

bool ConfigFileManager::replaceConfigCommands(const QString& path, const CommandList& commands, QString* error) const {
  return rewriteCommands(
      path,
      [&commands](Json& entries) {
        // The given commands come first, then the entries of other kinds in their old order.
        // Configuration entries missing from commands are removed, unlike in the update methods,
        // which leave them in place.
        Json rebuilt = command_list::toJson(commands);
        for (const Json& entry : entries) {
          if (entryKind(entry) != EntryKind::config) rebuilt.push_back(entry);
        }
        entries = std::move(rebuilt);
        return true;
      },
      error);
}

bool ConfigFileManager::modConfigMeta(const QString& path, const QString& name, QString* error) const {
  try {
    std::optional<Json> file = readObject(path, error);
    if (!file) return false;
    // Indexing creates a null "meta" when the file has none, and the next line turns that, or a
    // value of another type, into an empty object. Other keys of an existing object are kept.
    Json& meta = (*file)["meta"];
    if (!meta.is_object()) meta = Json::object();
    meta["name"] = name.toStdString();
    return configuration_file_layout::writeCompact(path, *file, error);
  } catch (const std::exception& e) {
    if (error) *error = QString::fromUtf8(e.what());
    return false;
  }
}

bool ConfigFileManager::fillWorkingCopy(ConfigurationFile& file, const CommandList& commands, QString* error) const {
  if (!replaceConfigCommands(file.path, commands, error)) return false;
  // Read back from the file rather than taken from commands, so that workingCopyChanged later
  // compares two results of the same reading. If this reading fails, no filled state is known and
  // a difference from the origin counts as an edit.
  file.filledCommands = configCommandTexts(file.path);
  return true;
}

bool ConfigFileManager::compareConfigCommands(const QString& path, const QString& otherPath) const {
  // True means nothing would be lost by leaving. Without an origin there is nothing to compare
  // with, and this is decided before path is looked at.
  if (otherPath.isEmpty()) return true;
  if (path.isEmpty()) return false;
  // A working copy that is gone holds no edits; an origin that is gone no longer holds them, so leaving would
  // lose them unasked.
  if (!QFile::exists(path)) return true;
  if (!QFile::exists(otherPath)) {
    diag(QStringLiteral("compareConfigCommands: the origin file is gone: ") + otherPath);
    return false;
  }
  // Only the texts of the configuration entries are compared, in file order. A changed name, sort
  // or custom command goes unnoticed, while two swapped commands count as a difference.
  QStringList texts[2];
  const QString paths[2] = {path, otherPath};
  for (int i = 0; i < 2; ++i) {
    QString error;
    const std::optional<QStringList> read = configCommandTexts(paths[i], &error);
    if (!read) {
      diag(QStringLiteral("compareConfigCommands exception: ") + error);
      // A file that cannot be read counts as different, which errs on the side of reporting edits.
      return false;
    }
    texts[i] = *read;
  }
  if (texts[0].size() != texts[1].size()) {
    diag(QStringLiteral("配置指令数量不同: file1=%1, file2=%2").arg(texts[0].size()).arg(texts[1].size()));
    return false;
  }
  for (int i = 0; i < texts[0].size(); ++i) {
    if (texts[0][i] != texts[1][i]) {
      diag(QStringLiteral("第%1条指令内容不同: file1='%2', file2='%3'").arg(i + 1).arg(texts[0][i], texts[1][i]));
      return false;
    }
  }
  return true;
}

// What the editor filled in itself is no edit: leaving such a working copy loses nothing the technician made.
bool ConfigFileManager::workingCopyChanged(const ConfigurationFile& file) const {
  // If the editor filled in A and B, a copy still reading A, B is unchanged even when its origin
  // holds only A; once B is altered it counts as changed. An unreadable copy gives nullopt, which
  // differs from the filled texts and so counts as changed too.
  if (compareConfigCommands(file.path, file.originFilePath)) return false;
  return !file.filledCommands || configCommandTexts(file.path) != file.filledCommands;
}

std::optional<QStringList> ConfigFileManager::configCommandTexts(const QString& path, QString* error) const {
  try {
    const std::optional<Json> file = readObject(path, error);
    if (!file) return std::nullopt;
    QStringList texts;
    for (const Json& entry : commandsIn(*file)) {
      if (entryKind(entry) == EntryKind::config) texts.append(json::stringOr(entry, "command"));
    }
    return texts;
  } catch (const std::exception& e) {
    if (error) *error = QString::fromUtf8(e.what());
    return std::nullopt;
  }
}

// The parameters are taken by value because the coroutine is suspended during the download, when
// references to the caller's arguments might no longer hold.
QCoro::Task<ConfigFileManager::NewFile> ConfigFileManager::createConfigFileWithRule(
    std::optional<QString> defaultFileUrl, QString modelCode, ConfigurationFile::ModelCodeMap models) const {
  // modelCode is looked for among the map's values, not its keys, and an unknown one is refused
  // before a folder is made or a download begun.
  const bool known = std::any_of(models.cbegin(), models.cend(),
                                 [&modelCode](const auto& model) { return model.second == modelCode; });
  if (!known) co_return NewFile{std::nullopt, QStringLiteral("unknown model code: ") + modelCode};
  if (!QDir().mkpath(kTempConfigs) || !QDir().mkpath(kConfigs)) {
    co_return NewFile{std::nullopt,
                      QStringLiteral("cannot create ") + kTempConfigs + QStringLiteral(" or ") + kConfigs};
  }
  const auto workingCopy = [&models](const QString& path) {
    ConfigurationFile file = ConfigurationFile::fromFile(path, models);
    // Set after fromFile has built the object, so both ways of making the file end in the same
    // marks.
    file.isTemp = true;
    file.isNew = true;
    return NewFile{file, QString()};
  };

  if (defaultFileUrl && !defaultFileUrl->isEmpty()) {
    const QString target = kTempConfigs + QLatin1Char('/') + newFileName(modelCode);
    diag(QStringLiteral("Getting default config file modeCodeId: ") + modelCode);
    const QString error = co_await downloadJsonFile(*defaultFileUrl, target, JsonShape::Object);
    // An empty text means success. A failed download is only logged, and control goes on to the
    // locally made file below.
    if (error.isEmpty()) {
      diag(QStringLiteral("Download successful: ") + target);
      co_return workingCopy(target);
    }
    diag(QStringLiteral("Failed to download default config file: ") + error +
         QStringLiteral(", will use default value logic"));
  }

  diag(QStringLiteral("Not assigned or download failed, filling with default value set by background command"));
  // Picked anew instead of reusing the name from above: during the download the day or the files
  // in the configs folder may have changed.
  const QString name = newFileName(modelCode);
  const QString target = kTempConfigs + QLatin1Char('/') + name;
  configuration_file_layout::Meta meta;
  meta.name = name;
  meta.modelCode = modelCode;
  meta.imei = QString();
  meta.createtimestamp = clock_source::now().date().toString(QStringLiteral("yyyy-MM-dd"));
  QString error;
  // There is no further way to fall back on, so a failure here is returned to the caller.
  if (!configuration_file_layout::writeIndented(target, configuration_file_layout::make(meta, {}), &error)) {
    co_return NewFile{std::nullopt, error};
  }
  co_return workingCopy(target);
}

// nullopt means the name may be used; otherwise the result is a code, "illegal" or "too_long", not
// a text to show as it stands.
std::optional<QString> checkFileName(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("illegal");
    // File systems count a name's length in their own units: UTF-16 units on Windows, bytes elsewhere (a
    // Chinese character is three bytes of UTF-8).
#ifdef Q_OS_WIN
  const qsizetype length = name.size();
#else
  // A name of 100 Chinese characters has 100 UTF-16 units but 300 bytes in UTF-8, so it is refused
  // here although it would pass on Windows.
  const qsizetype length = QFile::encodeName(name).size();
#endif
  if (name.size() > 255 || length > 255) return QStringLiteral("too_long");
  // Bidirectional controls (U+202E and its kin) make a name show otherwise than it is ("exe.txt" as "txt.exe");
  // the device names include COM0, LPT0 and the superscript ones (COM¹ to COM³), which Windows reserves too.
  static const QRegularExpression forbidden(
      QStringLiteral(R"([\\/:*?"<>|\p{Cc}\x{061C}\x{200E}\x{200F}\x{202A}-\x{202E}\x{2066}-\x{2069}])"));
  // Besides the characters Windows forbids, this refuses both path separators, so the name cannot
  // point into another folder, and control characters such as a line break.
  if (name.contains(forbidden)) return QStringLiteral("illegal");
  // The folder itself and its parent: a file of that name cannot be made.
  if (name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("illegal");
  // Built once, on the first call that gets this far: 4 fixed names plus COM and LPT with each of
  // 13 digits, 30 in all.
  static const QStringList reserved = [] {
    QStringList names{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
    for (const QString& digit :
         {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
          QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
          QStringLiteral("¹"), QStringLiteral("²"), QStringLiteral("³")}) {
      names << QStringLiteral("COM") + digit << QStringLiteral("LPT") + digit;
    }
    return names;
  }();
  // The list is in capitals, so the name is raised to match: "con" and "Lpt1" are refused as well.
  if (reserved.contains(name.toUpper())) return QStringLiteral("illegal");
  return std::nullopt;
}
