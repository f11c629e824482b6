#pragma once
#include <QString>

#include "core/util/json.h"

// The command stores' rewrite at the first start of a process: every list file keeps only the elements that no
// server holds a copy of (the server's commands come back with the next synchronisation).
namespace command_store_rewrite {

// A list element that the rewrite keeps: an object that is a configuration command, or one without a server id
// (added offline or not accepted yet: only this file holds it).
bool keptByStartupRewrite(const Json& element);
// Prunes one list file to the elements keptByStartupRewrite, written compact and atomically. Returns whether the
// file was a list (and so is processed); anything else stays as it is, and so does a list whose kept elements do
// not load as commands (the store keeps it aside whole). A compact file that keeps every element is not written
// again.
bool pruneListFile(const QString& path);

}  // namespace command_store_rewrite
