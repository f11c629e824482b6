#include "core/api/api_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <qcoro/qcoronetworkreply.h>

#include "core/api/api_config.h"
#include "core/api/token_manager.h"
#include "core/app/diagnostics.h"

namespace {

bool isJsonContentType(const QString& contentType) {
  const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  return mime == QLatin1String("application/json") || mime == QLatin1String("text/json") ||
         mime.endsWith(QLatin1String("+json"));
}

Json decodeBody(const QByteArray& bytes, const QString& contentType) {
  if (bytes.isEmpty()) return nullptr;
  if (isJsonContentType(contentType)) {
    QString error;
    Json value = json::parse(bytes, &error);
    if (!value.is_discarded()) return value;
  }
  return Json(bytes.toStdString());
}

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

QString headersText(const QList<QPair<QByteArray, QByteArray>>& headers) {
  Json object = Json::object();
  for (const auto& [name, value] : headers) object[name.toStdString()] = value.toStdString();
  return json::dump(ApiClient::maskSecrets(object));
}

// A body as the trace shows it: JSON masked; a text that parses as JSON masked the same way.
QString bodyText(const Json& body) {
  if (body.is_string()) {
    QString error;
    const Json parsed = json::parse(QByteArray::fromStdString(body.get<std::string>()), &error);
    if (!parsed.is_discarded() && parsed.is_structured()) return json::dump(ApiClient::maskSecrets(parsed));
    return QString::fromStdString(body.get<std::string>());
  }
  return json::dump(ApiClient::maskSecrets(body));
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
    case QNetworkReply::ProxyNotFoundError:
      return ClientErrorKind::connectionError;
    case QNetworkReply::SslHandshakeFailedError:
      return ClientErrorKind::badCertificate;
    case QNetworkReply::OperationCanceledError:
      return ClientErrorKind::cancel;
    default:
      return ClientErrorKind::unknown;
  }
}

// The connect time-out runs until the request has gone out (the connection stands); the receive time-out then
// runs between the events of the reply. Either one aborts the reply and names its kind.
class ReplyTimeouts {
 public:
  ReplyTimeouts(QNetworkReply* reply, int connectMs, int receiveMs) : m_reply(reply), m_receiveMs(receiveMs) {
    m_connect.setSingleShot(true);
    m_receive.setSingleShot(true);
    QObject::connect(&m_connect, &QTimer::timeout, reply, [this] { fire(ClientErrorKind::connectionTimeout); });
    QObject::connect(&m_receive, &QTimer::timeout, reply, [this] { fire(ClientErrorKind::receiveTimeout); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &m_connect, [this](qint64 sent, qint64) {
      if (sent > 0) m_connect.stop();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &m_connect, [this] { received(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_connect, [this] { received(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &m_connect, [this] { received(); });
    QObject::connect(reply, &QNetworkReply::finished, &m_connect, [this] {
      m_connect.stop();
      m_receive.stop();
    });
    m_connect.start(connectMs);
  }

  std::optional<ClientErrorKind> fired() const { return m_fired; }
  int limitMs(ClientErrorKind kind, int connectMs) const {
    return kind == ClientErrorKind::receiveTimeout ? m_receiveMs : connectMs;
  }

 private:
  void received() {
    m_connect.stop();
    m_receive.start(m_receiveMs);
  }
  void fire(ClientErrorKind kind) {
    if (m_fired) return;
    m_fired = kind;
    // Queued: the abort finishes the reply, which may end this object's owner while the timer still signals.
    QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
  }

  QNetworkReply* m_reply;
  int m_receiveMs;
  QTimer m_connect;
  QTimer m_receive;
  std::optional<ClientErrorKind> m_fired;
};

}  // namespace

ApiClient& ApiClient::instance() {
  static ApiClient client;
  return client;
}

ApiClient::ApiClient() {
  m_manager = new QNetworkAccessManager(QCoreApplication::instance());
  initClient();
}

void ApiClient::initClient() {
  const ApiConfig& config = ApiConfig::instance();
  m_settings.baseAddress = config.apiUrl();
  m_settings.connectTimeout = config.connectTimeout();
  m_settings.receiveTimeout = config.receiveTimeout();
  setupInterceptors();
  diag(QStringLiteral("ApiClient: base address ") + m_settings.baseAddress);
}

void ApiClient::setupInterceptors() {
  m_settings.trace = ApiConfig::instance().enableLogging();
  if (m_settings.trace) diag(QStringLiteral("ApiClient: Log interceptor added"));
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
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      out[it.key()] = (isSecretKey(it.key()) && !it.value().is_null()) ? Json("***") : maskSecrets(it.value());
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(maskSecrets(element));
    return out;
  }
  return value;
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

  QNetworkRequest request(url);
  // A redirect is a status outside 200 to 299 like any other: a POST is never sent on elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("Accept", "application/json");
  if (!std::holds_alternative<MultipartForm>(data)) request.setRawHeader("Content-Type", "application/json");
  if (TokenManager::instance().hasToken()) request.setRawHeader("Authorization", TokenManager::instance().token()->toUtf8());

  QNetworkReply* reply = nullptr;
  QString traceBody;
  if (const auto* form = std::get_if<MultipartForm>(&data)) {
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // Text fields go first, files after them.
    for (const MultipartField& field : *form) {
      if (!field.filePath.isEmpty()) continue;
      QHttpPart part;
      part.setRawHeader("Content-Disposition", "form-data; name=" + quotedName(field.name));
      part.setBody(field.value.toUtf8());
      multiPart->append(part);
    }
    for (const MultipartField& field : *form) {
      if (field.filePath.isEmpty()) continue;
      auto* file = new QFile(field.filePath, multiPart);
      if (!file->open(QIODevice::ReadOnly)) {
        const QString error = QStringLiteral("Cannot open file, path = '%1' (%2)").arg(field.filePath, file->errorString());
        delete multiPart;
        co_return ApiError::other(error);
      }
      QHttpPart part;
      part.setRawHeader("Content-Disposition", "form-data; name=" + quotedName(field.name) +
                                                   "; filename=" + quotedName(QFileInfo(field.filePath).fileName()));
      part.setRawHeader("Content-Type", "application/octet-stream");
      part.setBodyDevice(file);
      multiPart->append(part);
    }
    reply = m_manager->post(request, multiPart);
    multiPart->setParent(reply);
    traceBody = formText(*form);
  } else if (const auto* body = std::get_if<Json>(&data)) {
    reply = m_manager->post(request, QByteArray::fromStdString(body->dump(-1, ' ', false, Json::error_handler_t::replace)));
    traceBody = json::dump(maskSecrets(*body));
  } else {
    reply = m_manager->post(request, QByteArray());
  }

  if (settings.trace) {
    diag(QStringLiteral("[request] POST ") + url.toString(QUrl::FullyEncoded));
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray& name : request.rawHeaderList()) headers.append({name, request.rawHeader(name)});
    diag(QStringLiteral("[request headers] ") + headersText(headers));
    if (!traceBody.isEmpty()) diag(QStringLiteral("[request body] ") + traceBody);
  }

  ReplyTimeouts timeouts(reply, settings.connectTimeout, settings.receiveTimeout);
  co_await reply;
  reply->deleteLater();

  ApiReply result;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  result.statusCode = status.toInt();
  result.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  result.headers = reply->rawHeaderPairs();
  result.body = decodeBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString());

  std::optional<ClientError> failure;
  if (const auto kind = timeouts.fired()) {
    const int limit = timeouts.limitMs(*kind, settings.connectTimeout);
    failure = ClientError{*kind, QStringLiteral("The request took longer than %1 ms").arg(limit), std::nullopt, {}};
  } else if (status.isValid() && (result.statusCode < 200 || result.statusCode > 299)) {
    failure = ClientError{ClientErrorKind::badResponse,
                          QStringLiteral("The request failed with status code %1").arg(result.statusCode), result, {}};
  } else if (!status.isValid() || reply->error() != QNetworkReply::NoError) {
    failure = ClientError{kindOf(reply->error()), reply->errorString(), std::nullopt, {}};
  }

  if (settings.trace) {
    if (status.isValid()) {
      diag(QStringLiteral("[response] %1 %2").arg(result.statusCode).arg(url.toString(QUrl::FullyEncoded)));
      diag(QStringLiteral("[response headers] ") + headersText(result.headers));
      diag(QStringLiteral("[response body] ") + bodyText(result.body));
    }
    if (failure) diag(QStringLiteral("[error] ") + failure->toString());
  }
  if (failure) {
    diag(QStringLiteral("API Error: ") + (failure->message.isEmpty() ? QStringLiteral("null") : failure->message));
    co_return ApiError::fromClient(*failure);
  }
  co_return result;
}

void ApiClient::setToken(const QString& token) { TokenManager::instance().setToken(token); }

QString ApiClient::applyNewConfig(const ApiClientConfig& config) {
  ApiConfig& api = ApiConfig::instance();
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
  const QString error = ApiConfig::instance().setBaseUrl(url);
  if (!error.isEmpty()) return error;
  m_settings.baseAddress = ApiConfig::instance().apiUrl();
  diag(QStringLiteral("ApiClient: baseUrl updated to ") + m_settings.baseAddress);
  return {};
}

QString ApiClient::updateConnectTimeout(int ms) {
  const QString error = ApiConfig::instance().setConnectTimeout(ms);
  if (!error.isEmpty()) return error;
  m_settings.connectTimeout = ms;
  diag(QStringLiteral("ApiClient: connectTimeout updated to %1 ms").arg(ms));
  return {};
}

QString ApiClient::updateReceiveTimeout(int ms) {
  const QString error = ApiConfig::instance().setReceiveTimeout(ms);
  if (!error.isEmpty()) return error;
  m_settings.receiveTimeout = ms;
  diag(QStringLiteral("ApiClient: receiveTimeout updated to %1 ms").arg(ms));
  return {};
}

void ApiClient::updateLoggingEnabled(bool on) {
  ApiConfig::instance().setEnableLogging(on);
  setupInterceptors();
}
