#pragma once
#include <QString>

namespace empty_folder {

// Deletes every entry directly in folder: files one by one, folders with all their contents, links as links
// (never what they point to). A failure on one entry is ignored and the next is tried. keep, when set, is a file
// somewhere below folder that survives with the folders leading to it; their other contents still go.
// A folder that is itself a link is left alone (emptying it would delete what lies where it leads): "" when
// emptied (or missing), else why not.
QString emptyFolder(const QString& folder, const QString& keep = QString());

}  // namespace empty_folder
