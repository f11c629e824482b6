/*
 * Judges server answers and turns the failures of a call into what its caller is told. judgeAnswer
 * reads the envelope of an answer, and its verdict decides in safeApiCall whether the answer may
 * replace the offline copy. A call that fails ends in handleFailure, which logs the error,
 * converts it to an ApiException and may wait for the network-error dialog. The remaining helpers
 * check the shape of a body or word a failure, mostly with the raw detail logged beside the
 * translated sentence.
 */
#include "core/api/base_api_service.h"

#include "core/api/network_error_hook.h"
#include "core/api/root_text.h"
#include "core/api/server_reachability.h"
#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/util/web_address.h"

namespace {
// A present "success" says the call went well only as true, the text "true" (any letter case, blanks around it)
// or the number 1; any other value (false, "false ", 0, "0", "no", "", a list, ...) is a failure. An absent or
// null flag says nothing: most answers carry only "code", which then decides alone.
bool flagSaysFailure(const Json& success) {
  if (success.is_boolean()) return !success.get<bool>();
  // Numbers compare by value whatever their type, so 1.0 passes as 1 does.
  if (success.is_number()) return success != Json(1);
  if (success.is_string()) {
    return QString::fromStdString(success.get<std::string>())
               .trimmed()
               .compare(QLatin1String("true"), Qt::CaseInsensitive) != 0;
  }
  return true;
}
}  // namespace

// The configuration, client and cache are dereferenced here and must exist already. The root and
// the screen are read through m_services at each use, so they may be set later.
BaseApiService::BaseApiService(const AppServices& services)
    : m_services(&services), m_config(*services.apiConfig), m_client(*services.api), m_cache(*services.offlineCache) {}

const QStringList& BaseApiService::dialogExemptEndpoints() {
  static const QStringList endpoints = {QStringLiteral("/user/login"), QStringLiteral("/user/logout"),
                                        QStringLiteral("/lang/queryKey")};
  return endpoints;
}

// For a client failure the kind decides first. The kinds not listed, such as a send or receive
// timeout, count only when innerError names a SocketException, and the error's text is not looked
// at. For other errors the text is searched, with letter case significant.
bool BaseApiService::isNetworkError(const ApiError& error) {
  if (error.client) {
    switch (error.client->kind) {
      case ClientErrorKind::connectionTimeout:
      case ClientErrorKind::connectionError:
      case ClientErrorKind::unknown: return true;
      default: return error.client->innerError.contains(QLatin1String("SocketException"));
    }
  }
  return error.text.contains(QLatin1String("SocketException")) ||
         error.text.contains(QLatin1String("Network is unreachable"));
}

QString BaseApiService::segmentRefusal(const QString& segment) {
  if (!segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..")) return {};
  return QStringLiteral("Invalid path segment: \"%1\"").arg(segment);
}

QString BaseApiService::unexpectedFailure(const std::exception& failure) {
  return QStringLiteral("Unexpected failure: ") + QString::fromUtf8(failure.what());
}

ApiError BaseApiService::parseFailure(const QString& failure) const {
  diag(QStringLiteral("Failed to parse response: ") + failure);
  return ApiError::other(rootText(m_services->root, QStringLiteral("gui_parseServerReplyFailed"), {failure}));
}

AnswerVerdict BaseApiService::judgeAnswer(const Json& body) const {
  AnswerVerdict verdict;
  if (!body.is_object()) return verdict;
  verdict.hasData = record_json::present(body, "data") != nullptr;
  const Json* code = record_json::present(body, "code");
  const Json* success = record_json::present(body, "success");
  // Only an integer code is judged: "500" as text leaves number empty and cannot fail the answer
  // by itself. The flag can still do so: {"code": 200, "success": false, "msg": "Full"} is
  // reported as "Full" with code 200.
  const std::optional<qint64> number =
      code && code->is_number_integer() ? std::optional<qint64>(code->get<qint64>()) : std::nullopt;
  const bool codeFails = number && *number != 0 && *number != 200;
  const bool flagFails = success && flagSaysFailure(*success);
  if (!codeFails && !flagFails) return verdict;
  QString message;
  for (const char* key : {"msg", "message"}) {
    const Json* text = record_json::present(body, key);
    if (text && text->is_string() && !text->get<std::string>().empty()) {
      message = QString::fromStdString(text->get<std::string>());
      break;
    }
  }
  if (message.isEmpty()) message = rootText(m_services->root, QStringLiteral("gui_serverReportedError"));
  verdict.failure = ApiError::reported(message, number);
  return verdict;
}

ApiError BaseApiService::deserializeFailure(const QString& failure) {
  diag(QStringLiteral("Deserialization failed: ") + failure);
  return ApiError::other(QStringLiteral("deserialization failed: ") + failure);
}

QString BaseApiService::offlineFailure(const ApiError& error) const {
  diag(QStringLiteral("Cache data deserialization failed: ") + error.toString());
  return rootText(m_services->root, QStringLiteral("gui_offlineCacheUnreadable"), {error.toString()});
}

// The details below are read in the log and after the reply-unreadable sentence, in English in every language.
QString BaseApiService::bodyTypeError(const Json& body) {
  return QStringLiteral("expected an object, got ") + record_json::typeName(body);
}

// There are three outcomes: a non-empty text is the problem found, an empty text with a null *list
// means there is no data, and an empty text with *list set means that each element is an object.
// *list is set last, so a caller never gets a partly checked list, and it points into body, which
// must outlive it.
QString BaseApiService::dataListProblem(const Json& body, const Json** list) {
  *list = nullptr;
  if (!body.is_object()) return bodyTypeError(body);
  const Json* data = record_json::present(body, "data");
  if (!data) return {};
  if (!data->is_array()) return QStringLiteral("expected a list as data, got ") + record_json::typeName(*data);
  for (const Json& element : *data) {
    if (!element.is_object()) {
      return QStringLiteral("expected objects in the data list, got ") + record_json::typeName(element);
    }
  }
  *list = data;
  return {};
}

void BaseApiService::storeInCache(const QString& endpoint, const QByteArray& json, const Json& parameters) {
  const QString error = m_cache.saveResponse(endpoint, json, parameters);
  // The server answered: a cache that cannot be written costs the offline copy, not this answer.
  if (!error.isEmpty()) diag(QStringLiteral("Failed to write offline cache for %1: %2").arg(endpoint, error));
}

// error and endpoint are taken by value because they must last while the coroutine is suspended.
// The dialog is awaited, so the caller gets its failure only after showNetworkErrorDialog has
// finished; without a hook the failure is returned at once.
QCoro::Task<ApiException> BaseApiService::handleFailure(ApiError error, QString endpoint, NetworkErrorBox dialog) {
  diag(QStringLiteral("API request error: ") + web_address::quoted(error.toString()));
  const ApiException failure = ApiException::fromError(error, m_services->root);
  if (dialog == NetworkErrorBox::shown && isNetworkError(error) && !dialogExemptEndpoints().contains(endpoint)) {
    CoreUi* ui = m_services->ui;
    if (NetworkErrorHook* hook = CoreUi::lookup(ui, &CoreUi::networkErrorHook)) {
      co_await hook->showNetworkErrorDialog(server_reachability::reachabilityCheck(m_config));
    }
  }
  co_return failure;
}
