#include "core/api/base_api_service.h"

#include "core/api/network_error_hook.h"
#include "core/api/server_reachability.h"
#include "core/app/diagnostics.h"

const QStringList& BaseApiService::dialogExemptEndpoints() {
  static const QStringList endpoints = {QStringLiteral("/user/login"), QStringLiteral("/user/logout"),
                                        QStringLiteral("/lang/queryKey")};
  return endpoints;
}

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

ApiError BaseApiService::parseFailure(const QString& failure) {
  diag(QStringLiteral("Failed to parse response: ") + failure);
  return ApiError::other(ApiException{QStringLiteral("解析响应失败: ") + failure, std::nullopt}.toString());
}

ApiError BaseApiService::deserializeFailure(const QString& failure) {
  diag(QStringLiteral("Deserialization failed: ") + failure);
  return ApiError::other(ApiException{QStringLiteral("反序列化失败: ") + failure, std::nullopt}.toString());
}

QString BaseApiService::offlineFailure(const ApiError& error) {
  diag(QStringLiteral("Cache data deserialization failed: ") + error.toString());
  return QStringLiteral("缓存数据反序列化失败: ") + error.toString();
}

QString BaseApiService::bodyTypeError(const Json& body) {
  const QString message = body.is_array() ? QStringLiteral("响应数据类型错误: 期望 Map，实际为 List")
                                          : QStringLiteral("响应数据类型错误: ") + record_json::typeName(body);
  return ApiException{message, std::nullopt}.toString();
}

QString BaseApiService::dataListProblem(const Json& body, const Json** list) {
  *list = nullptr;
  if (!body.is_object()) return bodyTypeError(body);
  const Json* data = record_json::present(body, "data");
  if (!data) return {};
  if (!data->is_array()) {
    return ApiException{QStringLiteral("响应数据类型错误: 期望 List，实际为 ") + record_json::typeName(*data),
                        std::nullopt}
        .toString();
  }
  for (const Json& element : *data) {
    if (!element.is_object()) {
      return ApiException{
          QStringLiteral("响应数据类型错误: 列表元素期望 Map，实际为 ") + record_json::typeName(element), std::nullopt}
          .toString();
    }
  }
  *list = data;
  return {};
}

void BaseApiService::storeInCache(const QString& endpoint, const QByteArray& json, const Json& parameters) {
  const QString error = OfflineCacheService::instance().saveResponse(endpoint, json, parameters);
  // The server answered: a cache that cannot be written costs the offline copy, not this answer.
  if (!error.isEmpty()) diag(QStringLiteral("Failed to write offline cache for %1: %2").arg(endpoint, error));
}

QCoro::Task<ApiException> BaseApiService::handleFailure(ApiError error, QString endpoint) {
  diag(QStringLiteral("API request error: ") + error.toString());
  const ApiException failure = ApiException::fromError(error);
  if (isNetworkError(error) && !dialogExemptEndpoints().contains(endpoint)) {
    if (NetworkErrorHook* hook = NetworkErrorHook::current()) {
      co_await hook->showNetworkErrorDialog(&server_reachability::checkServerReachable);
    }
  }
  co_return failure;
}
