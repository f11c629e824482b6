#include "core/api/language_api_service.h"

#include "core/app/diagnostics.h"
#include "core/util/service_slot.h"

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

QCoro::Task<ApiResult<LanguageSupportLists>> LanguageApiService::requestLanguageSupportList() {
  ApiResult<ApiReply> reply = co_await apiClient().post(QStringLiteral("/lang/queryLang"));
  if (!reply.ok()) co_return reply.error();
  const Json& body = reply.value().body;
  diag(QStringLiteral("Language list response: ") +
       (body.is_string() ? QString::fromStdString(body.get<std::string>()) : json::dump(body)));
  if (body.is_null()) co_return LanguageSupportLists();
  if (!body.is_object()) co_return parseFailure(bodyTypeError(body));
  const Json* data = record_json::present(body, "data");
  if (!data) co_return LanguageSupportLists();
  if (!data->is_object())
    co_return parseFailure(QStringLiteral("expected an object as data, got ") + record_json::typeName(*data));
  try {
    co_return LanguageSupportLists::fromJson(*data);
  } catch (const record_json::RecordReadError& e) {
    co_return parseFailure(e.text());
  }
}
