#pragma once
#include "core/api/base_api_service.h"
#include "core/api/models/login_request.h"
#include "core/api/models/login_response.h"

// "/user/login".
class UserApiService : public BaseApiService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static UserApiService& instance();

  // An answer whose flag or code reports a failure is a refused login whatever its "data" holds: its record
  // keeps the server's message and code, and neither user nor token.
  QCoro::Task<ApiResponse<LoginResponse>> login(const LoginRequest& request);
  QCoro::Task<ApiResponse<LoginResponse>> loginWithPassword(const QString& account, const QString& password);

 private:
  explicit UserApiService(const AppServices& services) : BaseApiService(services) {}
  QCoro::Task<ApiResult<LoginResponse>> postLogin(QString path, Json body);
};
