/*
 * Sends the login request and strips the user and token from a refused answer before callers see
 * it.
 */
#include "core/api/user_api_service.h"

#include "core/util/service_slot.h"

namespace {
ServiceSlot<UserApiService> g_userApiService("UserApiService");
}  // namespace

void UserApiService::initInstance(const AppServices& services) {
  g_userApiService.create(new UserApiService(services));
}

void UserApiService::freeInstance() { g_userApiService.free(); }

UserApiService& UserApiService::instance() { return g_userApiService.get(); }

QCoro::Task<ApiResponse<LoginResponse>> UserApiService::login(const LoginRequest& request) {
  const QString path = QStringLiteral("/user/login");
  Json body = request.toJson();
  // The lambda owns copies of path and body: login() returns its task at once, and the caller's
  // request need not outlive that.
  return safeApiCall<LoginResponse>([this, path, body] { return postLogin(path, body); }, path);
}

QCoro::Task<ApiResult<LoginResponse>> UserApiService::postLogin(QString path, Json body) {
  ApiResult<LoginResponse> result = co_await postAndParse<LoginResponse>(path, std::move(body));
  // Only a parsed answer has a record to change; other failures pass through untouched.
  if (result.ok() && result.verdict().failure) {
    result.value().data.reset();
    result.value().token.reset();
    result.value().refused = true;
  }
  co_return result;
}

QCoro::Task<ApiResponse<LoginResponse>> UserApiService::loginWithPassword(const QString& account,
                                                                          const QString& password) {
  LoginRequest request;
  request.account = account;
  request.password = password;
  request.type = LoginType::password;
  // The local request may end here, as login() turns it into JSON before it returns the task.
  return login(request);
}
