/*
 * Judges update feeds and downloaded installers without keeping state between calls. findNewer
 * answers whether an update exists and is strict, ending with an error at a bad item that concerns
 * the caller; newestItem picks the item to show and passes over what it cannot compare. Both take
 * their list from itemsOf and rank by compareVersions, so they agree on what counts as a greater
 * version.
 */
#include "core/update/update_feed.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "core/app/diagnostics.h"
#include "core/util/regular_file.h"
#include "core/util/safe_file_name.h"

namespace update_feed {
namespace {
// A part with any other text in it, or too large for 64 bits, counts 0, so "1.3-beta" compares
// like "1.0".
qint64 versionPart(const QString& text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  return ok ? value : 0;
}

// The type is tested before the value is read, because reading a non-text as a string throws. The
// match is exact in letter case.
bool isText(const Json& item, const char* key, const QString& expected) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string() && QString::fromStdString(it->get<std::string>()) == expected;
}

QString invalidItem(const char* key, const char* what) {
  return QStringLiteral("Invalid update item: \"") + QLatin1String(key) + QStringLiteral("\" is not ") +
         QLatin1String(what);
}

// The items of a feed, or why they cannot be read.
const Json* itemsOf(const Json& feed, QString* error) {
  // Static, so that the pointer returned for a feed without items outlives the call; a null
  // pointer is kept for errors alone.
  static const Json kNone = Json::array();
  if (!feed.is_object()) {
    *error = QStringLiteral("The update feed is not a JSON object");
    return nullptr;
  }
  const auto items = feed.find("items");
  if (items == feed.end() || items->is_null()) return &kNone;
  if (!items->is_array()) {
    *error = QStringLiteral("The update feed's \"items\" is not a list");
    return nullptr;
  }
  // Points into the caller's feed, so it is valid only while that feed lives unchanged.
  return &*items;
}
}  // namespace

int compareVersions(const QString& a, const QString& b) {
  const QStringList left = a.split(QLatin1Char('.'));
  const QStringList right = b.split(QLatin1Char('.'));
  const qsizetype length = std::max(left.size(), right.size());
  for (qsizetype i = 0; i < length; ++i) {
    // Parts compare as numbers, not as text: "1.10" is above "1.9", and "1.2" equals "1.2.0".
    const qint64 x = i < left.size() ? versionPart(left[i]) : 0;
    const qint64 y = i < right.size() ? versionPart(right[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Spaces around the number are dropped: " 42 " gives 42, while "42a" or a number too large for int
// gives 0.
int buildNumber(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  return ok ? value : 0;
}

CheckResult findNewer(const Json& feed, const QString& platform, const QString& channel, const QString& version,
                      int build) {
  CheckResult result;
  const Json* items = itemsOf(feed, &result.error);
  if (!items) return result;
  for (const Json& item : *items) {
    if (!item.is_object()) {
      result.error = QStringLiteral("Invalid update item: not a JSON object");
      return result;
    }
    // Comes before the checks below, so a malformed item of another platform or channel does not
    // spoil the result.
    if (!isText(item, "platform", platform) || !isText(item, "updateChannel", channel)) continue;
    const Json itemVersion = item.value("version", Json());
    if (!itemVersion.is_string()) {
      result.error = invalidItem("version", "a text");
      return result;
    }
    const int order = compareVersions(QString::fromStdString(itemVersion.get<std::string>()), version);
    if (order < 0) continue;
    if (order == 0) {
      const Json shortVersion = item.value("shortVersion", Json());
      if (!shortVersion.is_number()) {
        result.error = invalidItem("shortVersion", "a number");
        return result;
      }
      // With 1.4.0 build 20 running, an item 1.4.0 with 20 is passed over and one with 21 counts.
      if (shortVersion.get<double>() <= build) continue;
    }
    // The loop goes on after a hit, so a later bad item can still set the error beside hasUpdate;
    // look at the error first.
    result.hasUpdate = true;
  }
  return result;
}

Json newestItem(const Json& feed, const QString& platform, const QString& channel) {
  QString error;
  const Json* items = itemsOf(feed, &error);
  if (!items) return nullptr;
  const Json* newest = nullptr;
  const auto shortVersionOf = [](const Json& item) {
    // A missing or non-number value ranks as -1, below a build of 0, instead of ruling the item
    // out.
    const Json value = item.value("shortVersion", Json());
    return value.is_number() ? value.get<double>() : -1.0;
  };
  for (const Json& item : *items) {
    if (!item.is_object() || !isText(item, "platform", platform) || !isText(item, "updateChannel", channel)) continue;
    const auto version = item.find("version");
    if (version == item.end() || !version->is_string()) continue;
    if (!newest) {
      newest = &item;
      continue;
    }
    const int order = compareVersions(QString::fromStdString(version->get<std::string>()),
                                      QString::fromStdString((*newest)["version"].get<std::string>()));
    // Strictly greater, so a tie keeps the earlier item. From 1.2 (5), 1.3 (1) and 1.3 (4) the
    // last one wins.
    if (order > 0 || (order == 0 && shortVersionOf(item) > shortVersionOf(*newest))) newest = &item;
  }
  return newest ? *newest : Json(nullptr);
}

QString installerFileName(const QString& url) {
  // Decoding comes before the split, so an encoded slash also separates: "a%2Fb.exe" gives
  // "b.exe". A query is not part of the path.
  const QString path = QUrl(url).path(QUrl::FullyDecoded);
  const QString segment = path.section(QLatin1Char('/'), -1);
  return segment.isEmpty() ? QString() : safeFileName(segment);
}

bool checkFile(const QString& path, const QString& expected) {
  if (!QFileInfo(path).isFile()) {
    diag(QStringLiteral("File does not exist: ") + path);
    return false;
  }
  QFile file;
  QString why;
  QCryptographicHash hash(QCryptographicHash::Md5);
  // isFile above accepts a link to a file; it is this open that refuses one. Hashing runs only
  // after a successful open and reads through the device.
  if (!regular_file::open(file, path, QIODevice::ReadOnly, regular_file::kNoLimit, &why, regular_file::Links::refuse) ||
      !hash.addData(&file)) {
    // An empty reason means the open worked and the reading failed, so the file's own error is
    // used.
    diag(QStringLiteral("Error verifying file checksum: ") + (why.isEmpty() ? file.errorString() : why));
    return false;
  }
  const QString actual = QString::fromLatin1(hash.result().toHex());
  diag(QStringLiteral("Expected checksum: ") + expected);
  diag(QStringLiteral("Actual checksum: ") + actual);
  // The hex digest is already lower case, so only expected is converted. An empty expected
  // checksum fails the check.
  return !expected.isEmpty() && actual == expected.toLower();
}

}  // namespace update_feed
