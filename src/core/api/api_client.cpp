#include "core/api/api_client.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <QFileInfo>
#include <QFuture>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstring>

#include "core/api/api_config.h"
#include "core/api/root_text.h"
#include "core/api/token_manager.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/util/clock.h"
#include "core/util/log_line.h"
#include "core/util/regular_file.h"
#include "core/util/service_slot.h"
#include "core/util/transfer_deadline.h"
#include "core/util/web_address.h"

namespace {

bool isJsonContentType(const QString& contentType) {
  const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  return mime == QLatin1String("application/json") || mime == QLatin1String("text/json") ||
         mime.endsWith(QLatin1String("+json"));
}

}  // namespace

std::optional<Json> ApiClient::decodeBody(const QByteArray& bytes, const QString& contentType, QString* refusal,
                                          QString* shown) const {
  if (bytes.isEmpty()) return Json(nullptr);
  if (isJsonContentType(contentType)) {
    json::ParseFailure failure = json::ParseFailure::none;
    QString error;
    // Values and records are counted on the bytes before anything is built of them.
    Json value = json::parse(bytes, &error, &failure, {.maxObjects = ApiClient::kMaxAnswerRecords});
    if (failure == json::ParseFailure::tooMany) {
      *refusal = QStringLiteral("Response too large: ") + error;
      *shown = rootText(m_services->root, QStringLiteral("gui_serverReplyTooLarge"));
      return std::nullopt;
    }
    if (failure == json::ParseFailure::limit) {
      *refusal = QStringLiteral("Failed to parse response: ") + error;
      *shown = rootText(m_services->root, QStringLiteral("gui_parseServerReplyFailed"), {error});
      return std::nullopt;
    }
    if (!value.is_discarded()) return value;
  }
  return Json(bytes.toStdString());
}

namespace {

// What the trace writes of a body: its first kTraceBodyChars characters, and its whole length when cut.
constexpr qsizetype kTraceBodyChars = 4096;
QString traceCut(const QString& text, qsizetype totalBytes) { return log_line::cut(text, kTraceBodyChars, totalBytes); }

// A name inside a quoted header parameter, with the characters that would end it escaped as browsers do.
QByteArray quotedName(const QString& name) {
  QByteArray bytes = name.toUtf8();
  bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
  return '"' + bytes + '"';
}

QString queryValueText(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : json::dump(value);
}

bool isSecretKey(const std::string& key) {
  const QString k = QString::fromStdString(key).toLower();
  return k == QLatin1String("password") || k == QLatin1String("token") || k == QLatin1String("authorization");
}

// A text that holds an address (a record's "imageUrl", a driver package, a message naming one) without the
// address's user part, whatever its shape.
void showAddress(Json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().find("//") == std::string::npos) return;
  value = web_address::shownValue(QString::fromStdString(value.get<std::string>())).toStdString();
}

QString headersText(const QList<QPair<QByteArray, QByteArray>>& headers) {
  Json object = Json::object();
  for (const auto& [name, value] : headers) object[name.toStdString()] = value.toStdString();
  return json::dump(ApiClient::maskSecrets(object));
}

// A body as the trace shows it: JSON masked; a text that parses as JSON masked the same way; cut to its start.
QString bodyText(const Json& body, qsizetype totalBytes) {
  if (body.is_string()) {
    const QByteArray bytes = QByteArray::fromStdString(body.get<std::string>());
    const Json parsed = json::parse(bytes);
    if (!parsed.is_discarded() && parsed.is_structured()) {
      return traceCut(json::dump(ApiClient::maskSecrets(parsed)), totalBytes);
    }
    return traceCut(web_address::shownValue(QString::fromUtf8(bytes)), totalBytes);
  }
  return traceCut(json::dump(ApiClient::maskSecrets(body)), totalBytes);
}

QString formText(const MultipartForm& form) {
  QStringList parts;
  for (const MultipartField& field : form) {
    if (!field.filePath.isEmpty()) {
      parts << field.name + QStringLiteral("=<file ") + QFileInfo(field.filePath).fileName() + QLatin1Char('>');
    } else {
      const bool secret = isSecretKey(field.name.toStdString());
      parts << field.name + QLatin1Char('=') + (secret ? QStringLiteral("***") : field.value);
    }
  }
  return QStringLiteral("multipart {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

ClientErrorKind kindOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError: return ClientErrorKind::connectionError;
    case QNetworkReply::SslHandshakeFailedError: return ClientErrorKind::badCertificate;
    case QNetworkReply::OperationCanceledError: return ClientErrorKind::cancel;
    default: return ClientErrorKind::unknown;
  }
}

// A request body that goes out once. Qt sends a request again on its own when a kept-alive connection closes
// before the answer; the server may then have done it twice. It starts over only by resetting its body, so this
// body refuses to start over once anything of it was taken, and an empty one (the whole request is its header)
// never does: Qt then reports the closed connection instead.
class OneShotBody : public QIODevice {
 public:
  explicit OneShotBody(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  qint64 size() const override { return m_bytes.size(); }
  qint64 bytesAvailable() const override { return m_bytes.size() - m_taken + QIODevice::bytesAvailable(); }
  bool atEnd() const override { return m_taken >= m_bytes.size() && QIODevice::bytesAvailable() == 0; }
  bool reset() override { return !m_bytes.isEmpty() && m_taken == 0; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 count = qMin(maxSize, m_bytes.size() - m_taken);
    std::memcpy(data, m_bytes.constData() + m_taken, size_t(count));
    m_taken += count;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray m_bytes;
  qint64 m_taken = 0;
};

// A multipart form encoded as browsers send it: text fields first, then files (read when the request is made).
struct EncodedForm {
  QByteArray body;
  QByteArray contentType;
};
std::optional<EncodedForm> encodeMultipart(const MultipartForm& form, QString* error) {
  const QByteArray boundary = "korvane-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                              QByteArray::number(QRandomGenerator::global()->generate64(), 16);
  QByteArray body;
  auto appendPart = [&](const QByteArray& headers, const QByteArray& content) {
    body += "--" + boundary + "\r\n" + headers + "\r\n" + content + "\r\n";
  };
  for (const MultipartField& field : form) {
    if (!field.filePath.isEmpty()) continue;
    appendPart("Content-Disposition: form-data; name=" + quotedName(field.name) + "\r\n", field.value.toUtf8());
  }
  for (const MultipartField& field : form) {
    if (field.filePath.isEmpty()) continue;
    // The files sent are configuration files: read as the tool reads them (a regular file within the JSON limit).
    QString readError;
    const std::optional<QByteArray> content = regular_file::read(field.filePath, json::kMaxBytes, &readError);
    if (!content) {
      *error = QStringLiteral("Cannot open file, path = '%1' (%2)").arg(field.filePath, readError);
      return std::nullopt;
    }
    appendPart("Content-Disposition: form-data; name=" + quotedName(field.name) + "; filename=" +
                   quotedName(QFileInfo(field.filePath).fileName()) + "\r\nContent-Type: application/octet-stream\r\n",
               *content);
  }
  body += "--" + boundary + "--\r\n";
  return EncodedForm{body, "multipart/form-data; boundary=\"" + boundary + '"'};
}

// The connect time-out runs until the connection stands; the receive time-out then runs between the events of
// the reply. Either one aborts the reply and names its kind. A request with a body shows its connection by
// sending it; one without a body shows nothing until the answer, so a connect of our own to the same host and
// port (made with the request) marks it. The whole call has a deadline as well (a receive time-out): an answer
// that keeps dripping never lets the receive time-out run out.
class ReplyTimeouts {
 public:
  ReplyTimeouts(QNetworkReply* reply, const QUrl& url, bool withoutBody, int connectMs, int receiveMs, int deadlineMs)
      : m_reply(reply), m_connectMs(connectMs), m_receiveMs(receiveMs), m_deadline(reply, deadlineMs) {
    m_connect.setSingleShot(true);
    m_receive.setSingleShot(true);
    QObject::connect(&m_connect, &QTimer::timeout, reply,
                     [this] { fire(ClientErrorKind::connectionTimeout, m_connectMs); });
    QObject::connect(&m_receive, &QTimer::timeout, reply,
                     [this] { fire(ClientErrorKind::receiveTimeout, m_receiveMs); });
    QObject::connect(&m_deadline, &TransferDeadline::ranOut, reply,
                     [this] { fire(ClientErrorKind::receiveTimeout, int(m_deadline.limitMs())); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &m_connect, [this](qint64 sent, qint64) {
      if (sent > 0) connected();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &m_connect, [this] { connected(); });
    QObject::connect(reply, &QNetworkReply::encrypted, &m_connect, [this] { connected(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_connect, [this] { received(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &m_connect, [this] { received(); });
    QObject::connect(reply, &QNetworkReply::finished, &m_connect, [this] {
      m_connect.stop();
      m_receive.stop();
      m_probe.abort();
    });
    m_connect.start(connectMs);
    if (withoutBody) {
      QObject::connect(&m_probe, &QTcpSocket::connected, &m_connect, [this] {
        m_probe.abort();
        connected();
      });
      const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
      m_probe.connectToHost(url.host(), quint16(url.port(https ? 443 : 80)));
    }
  }

  std::optional<ClientErrorKind> fired() const { return m_fired; }
  // The limit that ran out.
  int firedLimitMs() const { return m_firedLimitMs; }

 private:
  void connected() {
    if (!m_connect.isActive()) return;
    m_connect.stop();
    m_receive.start(m_receiveMs);
  }
  void received() {
    m_connect.stop();
    m_receive.start(m_receiveMs);
  }
  void fire(ClientErrorKind kind, int limitMs) {
    if (m_fired) return;
    m_fired = kind;
    m_firedLimitMs = limitMs;
    // Queued: the abort finishes the reply, which may end this object's owner while the timer still signals.
    QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
  }

  QNetworkReply* m_reply;
  int m_connectMs;
  int m_receiveMs;
  QTimer m_connect;
  QTimer m_receive;
  TransferDeadline m_deadline;
  QTcpSocket m_probe;
  std::optional<ClientErrorKind> m_fired;
  int m_firedLimitMs = 0;
};

// Aborts a reply whose body passes maxBytes (or whose header announces more), so that it is never held whole.
class ReplySizeLimit {
 public:
  ReplySizeLimit(QNetworkReply* reply, qint64 maxBytes) {
    QObject::connect(reply, &QNetworkReply::downloadProgress, &m_context,
                     [this, reply, maxBytes](qint64 received, qint64 total) {
                       if (m_exceeded || (received <= maxBytes && total <= maxBytes)) return;
                       m_exceeded = true;
                       QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                     });
  }
  bool exceeded() const { return m_exceeded; }

 private:
  QObject m_context;
  bool m_exceeded = false;
};

// Qt loads its whole TLS stack (its TLS plugin, libssl and libcrypto: megabytes) as soon as an https request is
// made, before it looks the host up. So an https request that goes straight to its host (no proxy) looks the host
// up first and fails as Qt would when it does not resolve: a server name that cannot be reached (no network, a
// wrong address) loads no TLS. Qt keeps the answer, so the request's own look-up costs nothing more.
QCoro::Task<std::optional<ClientError>> unresolvedHost(const QUrl& url, int connectTimeoutMs) {
  if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) co_return std::nullopt;
  const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
  if (proxies.isEmpty() || proxies.first().type() != QNetworkProxy::NoProxy) co_return std::nullopt;
  struct Lookup {
    QPromise<void> done;
    std::optional<QHostInfo> answer;
  };
  auto lookup = std::make_shared<Lookup>();
  lookup->done.start();
  const QFuture<void> done = lookup->done.future();
  QObject context;
  QHostInfo::lookupHost(url.host(), &context, [lookup](const QHostInfo& answer) {
    if (!lookup->answer) lookup->answer = answer;
    lookup->done.finish();
  });
  QTimer::singleShot(connectTimeoutMs, &context, [lookup] { lookup->done.finish(); });
  co_await done;
  if (!lookup->answer) {
    co_return ClientError{ClientErrorKind::connectionTimeout,
                          QStringLiteral("The request took longer than %1 ms").arg(connectTimeoutMs),
                          std::nullopt,
                          {}};
  }
  if (!lookup->answer->addresses().isEmpty()) co_return std::nullopt;
  co_return ClientError{
      ClientErrorKind::connectionError, QStringLiteral("Host %1 not found").arg(url.host()), std::nullopt, {}};
}

// A failed call as the log shows it.
ApiError failedCall(const ClientError& failure, bool trace) {
  // A network error's text quotes the address and the server's reason phrase.
  if (trace) diag(QStringLiteral("[error] ") + web_address::quoted(failure.toString()));
  diag(QStringLiteral("API Error: ") +
       (failure.message.isEmpty() ? QStringLiteral("null") : web_address::quoted(failure.message)));
  return ApiError::fromClient(failure);
}

ServiceSlot<ApiClient> g_apiClient("ApiClient");
}  // namespace

int ApiClient::callDeadlineMs(int connectTimeout, int receiveTimeout) {
  return std::max(clock_source::scaledMs(kCallDeadlineMs), connectTimeout + receiveTimeout);
}

void ApiClient::initInstance(const AppServices& services) { g_apiClient.create(new ApiClient(services)); }

void ApiClient::freeInstance() { g_apiClient.free(); }

ApiClient& ApiClient::instance() { return g_apiClient.get(); }

ApiClient::ApiClient(const AppServices& services)
    : m_services(&services),
      m_config(*services.apiConfig),
      m_tokens(*services.tokens),
      m_manager(std::make_unique<QNetworkAccessManager>()) {
  initClient();
}

// The network manager goes with the client, freed by its owner while the application is whole (its worker
// thread may still deliver a socket's last events).
ApiClient::~ApiClient() = default;

void ApiClient::initClient() {
  m_settings.baseAddress = m_config.apiUrl();
  m_settings.connectTimeout = m_config.connectTimeout();
  m_settings.receiveTimeout = m_config.receiveTimeout();
  setupInterceptors();
  diag(QStringLiteral("ApiClient: base address ") + web_address::shown(m_settings.baseAddress));
}

void ApiClient::setupInterceptors() {
  m_settings.requestHooks.clear();
  m_settings.trace = m_config.enableLogging();
  if (m_settings.trace) diag(QStringLiteral("ApiClient: Log interceptor added"));
  // The token is read at each request, so a login needs no new set-up.
  m_settings.requestHooks.append([&tokens = m_tokens](QNetworkRequest& request) {
    if (tokens.hasToken()) request.setRawHeader("Authorization", tokens.token()->toUtf8());
  });
  diag(QStringLiteral("ApiClient: Authentication interceptor added"));
}

QString ApiClient::joinUrl(const QString& baseAddress, const QString& path) {
  QString url = baseAddress + path;
  const qsizetype scheme = url.indexOf(QLatin1String("://"));
  const qsizetype start = scheme < 0 ? 0 : scheme + 3;
  QString rest = url.mid(start);
  while (rest.contains(QLatin1String("//"))) rest.replace(QLatin1String("//"), QLatin1String("/"));
  return url.left(start) + rest;
}

Json ApiClient::maskSecrets(const Json& value) {
  // Masked in place in a copy, walking with a list of its own rather than recursing: no new keys are inserted,
  // so a wide object costs no key searches.
  Json out = value;
  std::vector<Json*> pending{&out};
  while (!pending.empty()) {
    Json* current = pending.back();
    pending.pop_back();
    if (current->is_object()) {
      for (auto it = current->begin(); it != current->end(); ++it) {
        if (isSecretKey(it.key()) && !it->is_null()) {
          *it = "***";
        } else if (it->is_structured()) {
          pending.push_back(&*it);
        } else {
          showAddress(*it);
        }
      }
    } else if (current->is_array()) {
      for (Json& element : *current) {
        if (element.is_structured()) {
          pending.push_back(&element);
        } else {
          showAddress(element);
        }
      }
    }
  }
  return out;
}

QCoro::Task<ApiResult<ApiReply>> ApiClient::post(const QString& path, RequestBody data, Json queryParameters) {
  const Settings settings = m_settings;
  QUrl url(joinUrl(settings.baseAddress, path));
  if (queryParameters.is_object() && !queryParameters.empty()) {
    QUrlQuery query;
    for (auto it = queryParameters.begin(); it != queryParameters.end(); ++it) {
      query.addQueryItem(QString::fromStdString(it.key()), queryValueText(it.value()));
    }
    url.setQuery(query);
  }

  QByteArray body;
  QByteArray contentType = "application/json";
  QString traceBody;
  if (const auto* form = std::get_if<MultipartForm>(&data)) {
    QString error;
    const std::optional<EncodedForm> encoded = encodeMultipart(*form, &error);
    if (!encoded) co_return ApiError::other(error);
    body = encoded->body;
    contentType = encoded->contentType;
    traceBody = formText(*form);
  } else if (const auto* json = std::get_if<Json>(&data)) {
    body = QByteArray::fromStdString(json->dump(-1, ' ', false, Json::error_handler_t::replace));
    traceBody = traceCut(json::dump(maskSecrets(*json)), body.size());
  }

  QNetworkRequest request(url);
  // A redirect is a status outside 200 to 299 like any other: a POST is never sent on elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Content-Type", contentType);
  for (const RequestHook& hook : settings.requestHooks) hook(request);
  // The body streams from a device that goes out once (see OneShotBody); Qt needs its length for that. HTTP/1.1
  // only: the rule above is about how Qt's HTTP/1.1 channel sends a request again.
  request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());

  if (settings.trace) {
    diag(QStringLiteral("[request] POST ") + web_address::shown(url.toString(QUrl::FullyEncoded)));
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray& name : request.rawHeaderList()) headers.append({name, request.rawHeader(name)});
    diag(QStringLiteral("[request headers] ") + headersText(headers));
    if (!traceBody.isEmpty()) diag(QStringLiteral("[request body] ") + traceBody);
  }
  if (const std::optional<ClientError> unresolved = co_await unresolvedHost(url, settings.connectTimeout)) {
    co_return failedCall(*unresolved, settings.trace);
  }
  auto* device = new OneShotBody(body);
  QNetworkReply* reply = m_manager->post(request, device);
  device->setParent(reply);

  ReplyTimeouts timeouts(reply, url, body.isEmpty(), settings.connectTimeout, settings.receiveTimeout,
                         callDeadlineMs(settings.connectTimeout, settings.receiveTimeout));
  ReplySizeLimit sizeLimit(reply, json::kMaxBytes);
  co_await reply;
  reply->deleteLater();

  ApiReply result;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  result.statusCode = status.toInt();
  result.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  result.headers = reply->rawHeaderPairs();
  // An answer beyond the reader's limits is refused: too large unread, too deep or too wide undecoded.
  QString refusal;
  QString refusalShown;  // the translated sentence the user reads
  qsizetype bodyBytes = 0;
  if (sizeLimit.exceeded()) {
    refusal = QStringLiteral("Response too large: larger than %1 bytes").arg(json::kMaxBytes);
    refusalShown = rootText(m_services->root, QStringLiteral("gui_serverReplyTooLarge"));
  } else {
    result.bytes = reply->readAll();
    bodyBytes = result.bytes.size();
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    std::optional<Json> decoded = decodeBody(result.bytes, contentType, &refusal, &refusalShown);
    if (decoded) result.body = std::move(*decoded);
  }

  std::optional<ClientError> failure;
  if (const auto kind = timeouts.fired()) {
    failure = ClientError{
        *kind, QStringLiteral("The request took longer than %1 ms").arg(timeouts.firedLimitMs()), std::nullopt, {}};
  } else if (!refusal.isEmpty()) {
    // Refused whatever the status: a failure's message would come from the body just refused.
  } else if (status.isValid() && (result.statusCode < 200 || result.statusCode > 299)) {
    failure = ClientError{ClientErrorKind::badResponse,
                          QStringLiteral("The request failed with status code %1").arg(result.statusCode),
                          result,
                          {}};
  } else if (!status.isValid() || reply->error() != QNetworkReply::NoError) {
    failure = ClientError{kindOf(reply->error()), reply->errorString(), std::nullopt, {}};
  }

  if (settings.trace) {
    if (status.isValid()) {
      diag(QStringLiteral("[response] %1 %2")
               .arg(result.statusCode)
               .arg(web_address::shown(url.toString(QUrl::FullyEncoded))));
      diag(QStringLiteral("[response headers] ") + headersText(result.headers));
      diag(QStringLiteral("[response body] ") +
           (refusal.isEmpty() ? bodyText(result.body, bodyBytes) : QStringLiteral("(refused) ") + refusal));
    }
  }
  if (failure) co_return failedCall(*failure, settings.trace);
  if (!refusal.isEmpty()) {
    diag(QStringLiteral("API Error: ") + refusal);
    co_return ApiError::other(refusalShown);
  }
  co_return result;
}

void ApiClient::setToken(const QString& token) { m_tokens.setToken(token); }

QString ApiClient::applyNewConfig(const ApiClientConfig& config) {
  ApiConfig& api = m_config;
  QString error;
  if (config.baseUrl && !(error = api.setBaseUrl(*config.baseUrl)).isEmpty()) return error;
  if (config.apiPrefix && !(error = api.setApiPrefix(*config.apiPrefix)).isEmpty()) return error;
  if (config.connectTimeout && !(error = api.setConnectTimeout(*config.connectTimeout)).isEmpty()) return error;
  if (config.receiveTimeout && !(error = api.setReceiveTimeout(*config.receiveTimeout)).isEmpty()) return error;
  if (config.enableLogging) api.setEnableLogging(*config.enableLogging);
  if (config.debugMode) api.setDebugMode(*config.debugMode);
  const bool any = config.apiPrefix || config.baseUrl || config.connectTimeout || config.receiveTimeout ||
                   config.enableLogging || config.debugMode;
  if (!any) return {};
  initClient();
  diag(QStringLiteral("ApiClient: Applied new configuration"));
  return {};
}

QString ApiClient::updateBaseUrl(const QString& url) {
  const QString error = m_config.setBaseUrl(url);
  if (!error.isEmpty()) return error;
  m_settings.baseAddress = m_config.apiUrl();
  diag(QStringLiteral("ApiClient: baseUrl updated to ") + web_address::shown(m_settings.baseAddress));
  return {};
}

QString ApiClient::updateConnectTimeout(int ms) {
  const QString error = m_config.setConnectTimeout(ms);
  if (!error.isEmpty()) return error;
  m_settings.connectTimeout = ms;
  diag(QStringLiteral("ApiClient: connectTimeout updated to %1 ms").arg(ms));
  return {};
}

QString ApiClient::updateReceiveTimeout(int ms) {
  const QString error = m_config.setReceiveTimeout(ms);
  if (!error.isEmpty()) return error;
  m_settings.receiveTimeout = ms;
  diag(QStringLiteral("ApiClient: receiveTimeout updated to %1 ms").arg(ms));
  return {};
}

void ApiClient::updateLoggingEnabled(bool on) {
  m_config.setEnableLogging(on);
  setupInterceptors();
}
