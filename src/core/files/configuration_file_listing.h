#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/api/models/user_config_file.h"
#include "core/config/configuration_file.h"
#include "core/util/json.h"

// The rules of the configuration-file list as plain functions: the cloud entry of a server record, the local
// scan of the "configs" folder, the search and the date of a cloud file.
namespace file_listing {

// A count of milliseconds since the epoch (a number or a text holding one) as local "y-MM-dd HH:mm", the year
// in full without added zeros. Missing, null or not an integer: "". Out of the range of times: its own text.
QString formatCreateTime(const Json& createTime);
QString formatCreateTime(std::optional<qint64> createTime);

// The list entry of one of the user's cloud files; its model code comes from models by modelId, or by
// businessId when the record has no modelId ("" when neither is there).
ConfigurationFile cloudEntry(const UserConfigFile& record, const ConfigurationFile::ModelCodeMap& models);

struct LocalScan {
  QList<ConfigurationFile> files;
  // Set when the folder could not be listed; files is then empty.
  std::optional<QString> error;
};
// The ".json" files directly in folder, then those directly in each of its sub-folders, by name; names
// holding "custom_commands" or "quick_commands" are left out, as are files that cannot be read or hold no JSON
// object or array (each logged).
// A missing folder gives no entries (logged). path is folder + "/" + ... as given.
LocalScan scanLocalFiles(const QString& folder, const ConfigurationFile::ModelCodeMap& models);

// The entries whose name or model code contains search as typed (case-sensitive); all of them when search is
// blank.
QList<ConfigurationFile> filterFiles(const QList<ConfigurationFile>& files, const QString& search);

// The keys of a row's "more" menu, in order: a cloud file's "open", "download" (and "delete" in debug mode); a
// local file's "open", "open_file_location", "upload_cloud" (not offline), "delete", "rename".
QStringList moreMenuKeys(bool isCloud, bool offline, bool debug);
// The keys of a row's apply menu.
QStringList applyMenuKeys();

// What a row shows as the file's name: a cloud file's name, a local file's file name with its extension.
QString displayName(const ConfigurationFile& file);

}  // namespace file_listing
