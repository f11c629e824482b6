#pragma once
#include <qcoro/qcorotask.h>

#include "core/api/models/login_response.h"
#include "core/api/view_models/view_model.h"

class UserApiService;
class ApiClient;

// The login of the login page.
class UserViewModel : public ViewModel {
  Q_OBJECT
 public:
  UserViewModel(UserApiService& users, ApiClient& client, QObject* parent = nullptr);

  const ApiResponse<LoginResponse>& loginResponse() const { return m_loginResponse; }

  // A reply without a user (a refused one has none) becomes an error with the server's msg and code, and sets no
  // token; a failed call the error "登录失败".
  QCoro::Task<void> loginWithPassword(QString account, QString password);

 private:
  UserApiService& m_users;
  ApiClient& m_client;
  ApiResponse<LoginResponse> m_loginResponse;
};
