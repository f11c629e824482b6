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

  // A refused reply becomes an error with the server's msg and code; a failed call, or an answer without a user or
  // without a usable token (a blank one is none), the error "gui_loginFailed". Only a usable token reaches the
  // client.
  QCoro::Task<void> loginWithPassword(QString account, QString password);
  // The last login ended in the server's refusal (its answer reported a failure), not in a failure to reach or
  // read it.
  bool loginRefused() const { return m_loginRefused; }

 private:
  UserApiService& m_users;
  ApiClient& m_client;
  ApiResponse<LoginResponse> m_loginResponse;
  bool m_loginRefused = false;
};
