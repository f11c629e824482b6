/*
 * Keeps server answers on disk for use in offline mode. A save turns the endpoint and its
 * parameters into a cache key, the key into a file name, and the JSON into base64, a dot and an
 * HMAC-SHA-256 tag. A read builds the same name, splits the content and compares the tag before it
 * hands out the text, which getCachedResponse then parses. File names and contents are tagged with
 * the same key from the preferences, so a save and a later read must see the same value there.
 */
#include "core/api/cache_offline/offline_cache_service.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <algorithm>

#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/util/atomic_file.h"
#include "core/util/regular_file.h"
#include "core/util/safe_file_name.h"
#include "core/util/service_slot.h"

namespace {

// Replaces character by character, so the length stays the same and different texts can give the
// same result.
QString sanitize(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
    if (!keep) c = QLatin1Char('_');
  }
  return out;
}

bool isPlainWord(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// Texts the key rule maps one to one: path segments of letters and digits, and parameters whose names and
// text values are letters and digits (numbers only whole and not negative). Within these every "_" of a key
// stands for one known separator; any other character ("-", "_", a blank) could share a key with another.
bool isPlain(const QString& endpoint, const Json& sortedParameters) {
  // A leading slash gives an empty first segment: "/model/list" splits into "", "model" and
  // "list". Without that slash, or with an empty segment later on as in "/model//list", the
  // endpoint is not plain.
  const QStringList segments = endpoint.split(QLatin1Char('/'));
  if (segments.size() < 2 || !segments.first().isEmpty()) return false;
  for (qsizetype i = 1; i < segments.size(); ++i) {
    if (!isPlainWord(segments.at(i).toStdString())) return false;
  }
  for (auto it = sortedParameters.begin(); it != sortedParameters.end(); ++it) {
    const Json& value = it.value();
    const bool plainValue = value.is_null() || value.is_boolean() || value.is_number_unsigned() ||
                            (value.is_number_integer() && value.get<qint64>() >= 0) ||
                            (value.is_string() && isPlainWord(value.get_ref<const std::string&>()));
    if (!isPlainWord(it.key()) || !plainValue) return false;
  }
  return true;
}

QByteArray tag(const QByteArray& bytes, const QByteArray& key) {
  return QMessageAuthenticationCode::hash(bytes, key, QCryptographicHash::Sha256).toHex();
}

ServiceSlot<OfflineCacheService> g_offlineCacheService("OfflineCacheService");
}  // namespace

void OfflineCacheService::initInstance(const AppServices& services) {
  g_offlineCacheService.create(new OfflineCacheService(*services.preferences));
}

void OfflineCacheService::freeInstance() { g_offlineCacheService.free(); }

OfflineCacheService& OfflineCacheService::instance() { return g_offlineCacheService.get(); }

const QStringList& OfflineCacheService::noCacheEndpoints() {
  static const QStringList endpoints = {
      QStringLiteral("/user/login"),           QStringLiteral("/user/logout"),
      QStringLiteral("/file/upload"),          QStringLiteral("/shortcuts/addOrUpdate"),
      QStringLiteral("/shortcuts/delete"),     QStringLiteral("/file/list"),
      QStringLiteral("/file/configFile/list"), QStringLiteral("/file/capacity"),
      QStringLiteral("/lang/queryKey"),        QStringLiteral("/shortcuts/list"),
      QStringLiteral("/file/remove")};
  return endpoints;
}

// Both saving and reading ask this, so a listed endpoint is not answered from a file even if one
// exists. The match is on the whole text: "/file/list/1" is not covered by "/file/list".
bool OfflineCacheService::shouldCache(const QString& endpoint) { return !noCacheEndpoints().contains(endpoint); }

// The key goes into file names as well as tags, so once the preference changes, copies written
// under the earlier value are no longer found.
QString OfflineCacheService::cacheTagKey() const {
  const auto stored = m_preferences.getString(QString::fromLatin1(kTagKeyPreference));
  return stored && !stored->isEmpty() ? *stored : QString::fromLatin1(kDefaultTagKey);
}

// The names are sorted so that the order in which a caller gives them does not matter, and null
// parameters give the same key as an empty object. "/model/list" without parameters becomes
// "_model_list". "/model/a-b" becomes "_model_a_b" with a suffix made from the original text,
// because "/model/a_b" sanitizes to the same key.
QString OfflineCacheService::cacheKey(const QString& endpoint, const Json& parameters) {
  Json sorted = Json::object();
  if (parameters.is_object()) {
    std::vector<std::pair<QString, const Json*>> entries;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
      entries.emplace_back(QString::fromStdString(it.key()), &it.value());
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, value] : entries) sorted[name.toStdString()] = *value;
  }
  QString key = sanitize(endpoint);
  if (!sorted.empty()) key += QLatin1Char('_') + sanitize(json::dump(sorted));
  if (isPlain(endpoint, sorted)) return key;
  // "Kqs600-Lite" and "Kqs600_Lite" would share a file: the original text tells them apart.
  return key + originSuffix(json::dump(Json::array({endpoint.toStdString(), sorted})));
}

QString OfflineCacheService::encrypt(const QString& text) const { return QString::fromLatin1(tagged(text.toUtf8())); }

QByteArray OfflineCacheService::tagged(const QByteArray& bytes) const {
  return bytes.toBase64() + '.' + tag(bytes, cacheTagKey().toUtf8());
}

// Works on the file's bytes, decoded where they lie: the cached answers can be large, and every fresh buffer
// costs a first read its pages.
std::optional<OfflineCacheService::Split> OfflineCacheService::split(QByteArray&& content) {
  // Neither base64 nor a hexadecimal tag contains a dot, so content with no dot or more than one
  // is refused. "e30=.ab" splits into the text "{}" and the tag "ab". The tag is copied out before
  // truncate drops it, and comparing it is left to getCachedText.
  const qsizetype dot = content.indexOf('.');
  if (dot < 0 || content.indexOf('.', dot + 1) >= 0) return std::nullopt;
  QByteArray fileTag = content.sliced(dot + 1);
  content.truncate(dot);
  auto decoded = QByteArray::fromBase64Encoding(std::move(content), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    consoleLine(QStringLiteral("Decryption error: invalid base64 text"));
    return std::nullopt;
  }
  return Split{std::move(*decoded), std::move(fileTag)};
}

// The working directory is read at each call, so changing it while the program runs moves the
// cache to another folder.
QString OfflineCacheService::localPath() const { return QDir::currentPath() + QStringLiteral("/dataCache"); }

QString OfflineCacheService::cacheFile(const QString& endpoint, const Json& parameters) const {
  return localPath() + QLatin1Char('/') + encrypt(cacheKey(endpoint, parameters)) + QStringLiteral(".json");
}

// An empty result means either that the copy was written or that the endpoint is not cacheable;
// any other result says why writing failed.
QString OfflineCacheService::saveResponse(const QString& endpoint, const QByteArray& json, const Json& parameters) {
  if (!shouldCache(endpoint)) return {};
  // A copy the reader would refuse is never written: the earlier copy stays readable instead.
  if (json.size() > json::kMaxBytes) {
    return QStringLiteral("cache copy larger than %1 bytes (%2 bytes)").arg(json::kMaxBytes).arg(json.size());
  }
  QString error;
  if (!atomic_file::write(cacheFile(endpoint, parameters), tagged(json), &error)) return error;
  return {};
}

// Gives nothing for an endpoint that is not cacheable, a missing or unreadable file, malformed
// content or a tag that does not match. The caller cannot tell these cases apart.
std::optional<QByteArray> OfflineCacheService::getCachedText(const QString& endpoint, const Json& parameters) {
  if (!shouldCache(endpoint)) return std::nullopt;
  QDir().mkpath(localPath());
  const QString path = cacheFile(endpoint, parameters);
  if (!QFileInfo::exists(path)) return std::nullopt;
  QString readError;
  std::optional<QByteArray> read = regular_file::read(path, kMaxFileBytes, &readError);
  if (!read) {
    consoleLine(QStringLiteral("Error reading cache: ") + readError);
    return std::nullopt;
  }
  std::optional<Split> parts = split(std::move(*read));
  if (!parts) return std::nullopt;
  const QString tagKey = cacheTagKey();
  // Text and tag both as checked before: the tag still matches.
  if (const auto known = m_readTexts.constFind(path); known != m_readTexts.cend() && known->tagKey == tagKey &&
                                                      known->tag == parts->tag && known->text == parts->text) {
    return known->text;
  }
  // The tag is computed over the decoded text, with the key as it is now. Only text that passes is
  // remembered, so an entry in m_readTexts stands for a finished check.
  if (tag(parts->text, tagKey.toUtf8()) != parts->tag) return std::nullopt;
  // A new path that finds the map full empties it whole, which bounds the memory held. A path
  // already in it just replaces its own entry.
  if (m_readTexts.size() >= kReadTextsKept && !m_readTexts.contains(path)) m_readTexts.clear();
  m_readTexts.insert(path, ReadText{parts->tag, tagKey, parts->text});
  return std::move(parts->text);
}

// Null stands both for no usable text and for text that is not valid JSON. The text may come from
// memory, but it is parsed anew at each call.
std::shared_ptr<const Json> OfflineCacheService::getCachedResponse(const QString& endpoint, const Json& parameters) {
  const std::optional<QByteArray> text = getCachedText(endpoint, parameters);
  if (!text) return nullptr;
  QString error;
  auto value = std::make_shared<const Json>(json::parse(*text, &error));
  if (value->is_discarded()) {
    consoleLine(QStringLiteral("Error reading cache: ") + error);
    return nullptr;
  }
  return value;
}
