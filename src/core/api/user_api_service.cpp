#include "core/api/user_api_service.h"

UserApiService& UserApiService::instance() {
  static UserApiService service;
  return service;
}

QCoro::Task<ApiResponse<LoginResponse>> UserApiService::login(const LoginRequest& request) {
  const QString path = QStringLiteral("/user/login");
  Json body = request.toJson();
  return safeApiCall<LoginResponse>([this, path, body] { return postAndParse<LoginResponse>(path, body); }, path);
}

QCoro::Task<ApiResponse<LoginResponse>> UserApiService::loginWithPassword(const QString& account,
                                                                          const QString& password) {
  LoginRequest request;
  request.account = account;
  request.password = password;
  request.type = LoginType::password;
  return login(request);
}
