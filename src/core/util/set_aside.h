#pragma once
#include <QString>
#include <optional>

// Keeping a file the tool cannot use (an unreadable store, a lock file it cannot take) beside itself, so that
// nothing the user had is lost when the tool starts afresh in its place.
namespace set_aside {

// Renames path by one rename (a link as the link, a folder whole; never a copy) to the first free name of
// path + suffix, path + suffix + ".1", path + suffix + ".2", …: a name where nothing at all stands, not even a
// link that leads nowhere. Never over anything, so an earlier kept copy stays. The new path, or nullopt with
// *error (why, with the paths).
std::optional<QString> toFreeName(const QString& path, const QString& suffix, QString* error);

}  // namespace set_aside
