#include "core/api/api_exception.h"

#include "core/app/diagnostics.h"

namespace {

QString kindName(ClientErrorKind kind) {
  switch (kind) {
    case ClientErrorKind::connectionTimeout: return QStringLiteral("connection timeout");
    case ClientErrorKind::sendTimeout: return QStringLiteral("send timeout");
    case ClientErrorKind::receiveTimeout: return QStringLiteral("receive timeout");
    case ClientErrorKind::badCertificate: return QStringLiteral("bad certificate");
    case ClientErrorKind::badResponse: return QStringLiteral("bad response");
    case ClientErrorKind::cancel: return QStringLiteral("request cancelled");
    case ClientErrorKind::connectionError: return QStringLiteral("connection error");
    case ClientErrorKind::unknown: break;
  }
  return QStringLiteral("unknown");
}

const Json* firstPresent(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = object.find(key);
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

ApiException fromBadResponse(const ApiReply& reply) {
  const QString statusText = reply.statusMessage.isEmpty() ? QStringLiteral("未知错误") : reply.statusMessage;
  if (!reply.body.is_object()) return ApiException{statusText, reply.statusCode};
  const Json* message = firstPresent(reply.body, {"message", "msg", "error", "errorMessage"});
  const Json* code = firstPresent(reply.body, {"code", "errorCode", "status"});
  QString problem;
  if (message && !message->is_string()) problem = QStringLiteral("message is not a text: ") + json::dump(*message);
  if (code && !code->is_number_integer()) problem = QStringLiteral("code is not an integer: ") + json::dump(*code);
  if (!problem.isEmpty()) {
    diag(QStringLiteral("Failed to parse error response: ") + problem);
    return ApiException{QStringLiteral("服务器错误 (%1)").arg(reply.statusCode), reply.statusCode};
  }
  return ApiException{message ? QString::fromStdString(message->get<std::string>()) : statusText,
                      code ? code->get<qint64>() : qint64(reply.statusCode)};
}

}  // namespace

QString ClientError::toString() const {
  QString text = QStringLiteral("ClientError [%1]: %2").arg(kindName(kind), message);
  if (!innerError.isEmpty()) text += QStringLiteral(" (") + innerError + QLatin1Char(')');
  return text;
}

QString ApiException::toString() const {
  return QStringLiteral("ApiException: %1 (code: %2)")
      .arg(message, code ? QString::number(*code) : QStringLiteral("null"));
}

ApiException ApiException::fromClientError(const ClientError& error) {
  switch (error.kind) {
    case ClientErrorKind::connectionTimeout: return {QStringLiteral("连接超时"), std::nullopt};
    case ClientErrorKind::sendTimeout: return {QStringLiteral("发送超时"), std::nullopt};
    case ClientErrorKind::receiveTimeout: return {QStringLiteral("接收超时"), std::nullopt};
    case ClientErrorKind::badResponse:
      if (error.response) return fromBadResponse(*error.response);
      return {QStringLiteral("未知错误"), std::nullopt};
    case ClientErrorKind::cancel: return {QStringLiteral("请求已取消"), std::nullopt};
    case ClientErrorKind::connectionError: return {QStringLiteral("网络连接错误"), std::nullopt};
    case ClientErrorKind::badCertificate:
    case ClientErrorKind::unknown: break;
  }
  return {QStringLiteral("网络请求错误"), std::nullopt};
}

ApiException ApiException::fromError(const ApiError& error) {
  if (error.client) return fromClientError(*error.client);
  return {error.text, std::nullopt};
}
