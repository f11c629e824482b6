/*
 * Requests the texts of one language and the list of supported languages. The texts take the
 * shared route of the base class, while the language list has its own coroutine, which logs the
 * answer, treats an empty one apart and reads the "data" object itself. Both run under
 * safeApiCall, and the instance must first be created by initInstance.
 */
#include "core/api/language_api_service.h"

#include "core/api/api_client.h"
#include "core/app/diagnostics.h"
#include "core/util/service_slot.h"
#include "core/util/web_address.h"

namespace {
ServiceSlot<LanguageApiService> g_languageApiService("LanguageApiService");
}  // namespace

void LanguageApiService::initInstance(const AppServices& services) {
  g_languageApiService.create(new LanguageApiService(services));
}

void LanguageApiService::freeInstance() { g_languageApiService.free(); }

LanguageApiService& LanguageApiService::instance() { return g_languageApiService.get(); }

QCoro::Task<ApiResponse<QList<LanguageItem>>> LanguageApiService::queryLanguageKeys(const QString& lang) {
  const QString path = QStringLiteral("/lang/queryKey");
  Json body = Json::object();
  body["lang"] = lang.toStdString();
  return safeApiCall<QList<LanguageItem>>([this, path, body] { return postAndReadDataList<LanguageItem>(path, body); },
                                          path);
}

QCoro::Task<ApiResponse<LanguageSupportLists>> LanguageApiService::queryLanguageSupportList() {
  return safeApiCall<LanguageSupportLists>([this] { return requestLanguageSupportList(); },
                                           QStringLiteral("/lang/queryLang"));
}

// Runs inside safeApiCall. A failed post is passed on unchanged, and only an object body gets as
// far as the reader.
QCoro::Task<ApiResult<LanguageSupportLists>> LanguageApiService::requestLanguageSupportList() {
  ApiResult<ApiReply> reply = co_await apiClient().post(QStringLiteral("/lang/queryLang"));
  if (!reply.ok()) co_return reply.error();
  const Json& body = reply.value().body;
  // A text body is logged quoted; any other JSON has its secrets masked before it is dumped.
  diag(QStringLiteral("Language list response: ") +
       (body.is_string() ? web_address::quoted(QString::fromStdString(body.get<std::string>()))
                         : json::dump(ApiClient::maskSecrets(body))));
  if (body.is_null()) {
    // An empty answer reads as an empty list, which is nothing to keep for offline use.
    ApiResult<LanguageSupportLists> empty(LanguageSupportLists{});
    // This return skips judged, so the verdict is set by hand here.
    empty.setVerdict({std::nullopt, false});
    co_return empty;
  }
  if (!body.is_object()) co_return parseFailure(bodyTypeError(body));
  // An object without "data" also yields an empty list, but that one does go through judged.
  co_return judged(readLanguageSupportList(body), body);
}

ApiResult<LanguageSupportLists> LanguageApiService::readLanguageSupportList(const Json& body) const {
  const Json* data = record_json::present(body, "data");
  if (!data) return LanguageSupportLists();
  if (!data->is_object()) {
    return parseFailure(QStringLiteral("expected an object as data, got ") + record_json::typeName(*data));
  }
  // fromJson reports an unreadable record by throwing; turning that into a parse failure means one
  // bad record refuses the whole list rather than shortening it.
  try {
    return LanguageSupportLists::fromJson(*data);
  } catch (const record_json::RecordReadError& e) {
    return parseFailure(e.text());
  }
}
