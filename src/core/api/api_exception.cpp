/*
 * Turns a failed server call into the message and optional code that the caller gets, and into
 * readable text. Errors enter at fromError, which passes client failures to fromClientError and
 * hands any other error on with its text and code unchanged. fromClientError picks a translated
 * sentence by the kind of failure. A bad response that carries its reply goes on to
 * fromBadResponse, where the server's own message and code come before the HTTP status.
 */
#include "core/api/api_exception.h"

#include "core/api/root_text.h"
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

// The order of keys is their priority, and a null value counts as absent: {"message": null, "msg":
// "Full"} looked up with "message", "msg" gives "Full". The pointer leads into object, so it must
// not outlive it.
const Json* firstPresent(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = object.find(key);
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

ApiException fromBadResponse(const ApiReply& reply, AppRoot* root) {
  const QString statusText =
      reply.statusMessage.isEmpty() ? rootText(root, QStringLiteral("gui_unknownError")) : reply.statusMessage;
  if (!reply.body.is_object()) return ApiException{statusText, reply.statusCode};
  const Json* message = firstPresent(reply.body, {"message", "msg", "error", "errorMessage"});
  const Json* code = firstPresent(reply.body, {"code", "errorCode", "status"});
  QString problem;
  if (message && !message->is_string()) problem = QStringLiteral("message is not a text: ") + json::dump(*message);
  if (code && !code->is_number_integer()) problem = QStringLiteral("code is not an integer: ") + json::dump(*code);
  // One value of the wrong type discards both: {"message": "Full", "code": "E7"} with status 507
  // gives the translated server error for 507 and not "Full".
  if (!problem.isEmpty()) {
    diag(QStringLiteral("Failed to parse error response: ") + problem);
    return ApiException{rootText(root, QStringLiteral("gui_serverError"), {QString::number(reply.statusCode)}),
                        reply.statusCode};
  }
  // Whatever the body leaves out comes from the HTTP reply: {"msg": "Full"} with status 507 gives
  // "Full" and 507, while {} gives the status text and 507.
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
  // Both values go into a single arg call, so a "%2" inside message stays as text and is not
  // replaced by the code.
  return QStringLiteral("ApiException: %1 (code: %2)")
      .arg(message, code ? QString::number(*code) : QStringLiteral("null"));
}

ApiException ApiException::fromClientError(const ClientError& error, AppRoot* root) {
  switch (error.kind) {
    case ClientErrorKind::connectionTimeout:
      return {rootText(root, QStringLiteral("gui_connectionTimedOut")), std::nullopt};
    case ClientErrorKind::sendTimeout: return {rootText(root, QStringLiteral("gui_sendTimedOut")), std::nullopt};
    case ClientErrorKind::receiveTimeout: return {rootText(root, QStringLiteral("gui_receiveTimedOut")), std::nullopt};
    case ClientErrorKind::badResponse:
      if (error.response) return fromBadResponse(*error.response, root);
      return {rootText(root, QStringLiteral("gui_unknownError")), std::nullopt};
    case ClientErrorKind::cancel: return {rootText(root, QStringLiteral("gui_requestCancelled")), std::nullopt};
    case ClientErrorKind::connectionError:
      return {rootText(root, QStringLiteral("gui_networkConnectError")), std::nullopt};
    case ClientErrorKind::badCertificate:
    case ClientErrorKind::unknown: break;
  }
  return {rootText(root, QStringLiteral("gui_networkRequestError")), std::nullopt};
}

ApiException ApiException::fromError(const ApiError& error, AppRoot* root) {
  if (error.client) return fromClientError(*error.client, root);
  return {error.text, error.code};
}
