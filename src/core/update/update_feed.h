#pragma once
#include <QString>

#include "core/util/json.h"

// The rules over the update feed: {"items": [{"platform", "updateChannel", "version", "shortVersion", "date",
// "mandatory", "changes", "url", "checksum"}]}.
namespace update_feed {

// The platform whose items count.
inline constexpr const char* kPlatform = "windows";

// Dotted versions part by part (a part that is not a decimal number counts 0, the shorter padded with zeros):
// -1, 0 or 1.
int compareVersions(const QString& a, const QString& b);

// A build number from its text; one that is not a whole number counts 0.
int buildNumber(const QString& text);

struct CheckResult {
  QString error;  // "" when the feed could be read
  bool hasUpdate = false;
};
// Whether the feed holds an item of the platform and channel newer than the running version and build: a greater
// version, or the same version with a greater "shortVersion". A feed without "items" holds none. An item of the
// platform and channel whose version is not a text, or whose "shortVersion" must be compared and is not a number,
// makes the feed unreadable.
CheckResult findNewer(const Json& feed, const QString& platform, const QString& channel, const QString& version,
                      int build);

// The item the update card shows: the newest of the platform and channel (greater version, then greater
// "shortVersion", then the first listed); null when none. Items it cannot compare are passed over.
Json newestItem(const Json& feed, const QString& platform, const QString& channel);

// The file name an installer address gives: its last path segment made safe for the file system; "" when the
// address has none (it ends in "/" or has no path).
QString installerFileName(const QString& url);

// Whether the file's MD5 (lower-case hexadecimal) equals expected in any letter case; writes what it compared.
// A link in path's place is not followed, and only a regular file is read.
bool checkFile(const QString& path, const QString& expected);

}  // namespace update_feed
