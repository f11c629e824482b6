#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

#include "core/api/api_exception.h"
#include "core/api/api_reply.h"
#include "core/util/json.h"
#include "core/util/transfer_deadline.h"

class ApiConfig;
class QNetworkAccessManager;
class QNetworkRequest;
class TokenManager;
struct AppServices;

// One part of a multipart form: a text field, or a file (filePath set) sent under its last path component.
struct MultipartField {
  QString name;
  QString value;
  QString filePath;
};
using MultipartForm = QList<MultipartField>;
// No body, a JSON body (map or list), or a multipart form.
using RequestBody = std::variant<std::monostate, Json, MultipartForm>;

// The values applyNewConfig takes, each optional.
struct ApiClientConfig {
  std::optional<QString> apiPrefix = std::nullopt;
  std::optional<QString> baseUrl = std::nullopt;
  std::optional<int> connectTimeout = std::nullopt;
  std::optional<int> receiveTimeout = std::nullopt;
  std::optional<bool> enableLogging = std::nullopt;
  std::optional<bool> debugMode = std::nullopt;
};

// The one client of the configuration server (one per process, made by the start-up owner). Every request is a POST
// to base URL + prefix + path. The settings in force are taken from ApiConfig when the client is built and
// patched by the update operations; a request keeps the settings it started with.
class ApiClient {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static ApiClient& instance();
  // services: the owner's bundle (the server's settings, the token store, and the root whose language the
  // refusals are in, read when used).
  explicit ApiClient(const AppServices& services);
  ~ApiClient();

  // The raw reply of a status from 200 to 299, or the client's failure (a file that cannot be opened is another
  // error). queryParameters: a JSON object whose entries become the URL query.
  QCoro::Task<ApiResult<ApiReply>> post(const QString& path, RequestBody data = {}, Json queryParameters = nullptr);

  void setToken(const QString& token);

  // Each given value goes to its ApiConfig setter (base URL, prefix, time-outs, logging, debug mode); a refusal
  // stops there and is returned. With at least one value the client is built again.
  QString applyNewConfig(const ApiClientConfig& config);
  QString updateBaseUrl(const QString& url);
  QString updateConnectTimeout(int ms);
  QString updateReceiveTimeout(int ms);
  void updateLoggingEnabled(bool on);

  // The live client's settings.
  QString baseAddress() const { return m_settings.baseAddress; }
  int connectTimeout() const { return m_settings.connectTimeout; }
  int receiveTimeout() const { return m_settings.receiveTimeout; }
  bool traceEnabled() const { return m_settings.trace; }

  // The most objects (records once read) one JSON answer may hold; a larger one is refused unread. A catalogue of
  // 5,000 instructions of three parameters holds about 80,000.
  static constexpr qsizetype kMaxAnswerRecords = 200000;
  // Every call ends within this time (a named duration) or connect + receive time-out if longer, however its
  // answer trickles in.
  static constexpr int kCallDeadlineMs = TransferDeadline::kBaseMs;
  static int callDeadlineMs(int connectTimeout, int receiveTimeout);

  // A reply body as the client hands it on: JSON decoded when its content type says so, else text (JSON that is
  // not valid stays text as well). JSON beyond the reader's limits (kMaxAnswerRecords, json's values, depth and keys)
  // is refused: nothing, *refusal says why for the log and *shown in the user's language.
  std::optional<Json> decodeBody(const QByteArray& bytes, const QString& contentType, QString* refusal,
                                 QString* shown) const;

  // Base address and path joined as text; a doubled "/" after the scheme part becomes one.
  static QString joinUrl(const QString& baseAddress, const QString& path);
  // A copy of value whose "password", "token" and "Authorization" entries (at any depth) read "***", and whose
  // texts name their addresses without user name and password (web_address::shownValue).
  static Json maskSecrets(const Json& value);

 private:
  // Run on every request before it is sent, in order (the authentication hook).
  using RequestHook = std::function<void(QNetworkRequest&)>;
  struct Settings {
    QString baseAddress;
    int connectTimeout = 0;
    int receiveTimeout = 0;
    bool trace = false;
    QList<RequestHook> requestHooks;
  };

  void initClient();
  void setupInterceptors();

  const AppServices* m_services;
  ApiConfig& m_config;
  TokenManager& m_tokens;
  std::unique_ptr<QNetworkAccessManager> m_manager;
  Settings m_settings;
};
