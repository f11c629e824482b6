#pragma once
#include <qcoro/qcorotask.h>

#include "core/api/models/login_response.h"
#include "core/api/view_models/view_model.h"

// The login of the login page.
class UserViewModel : public ViewModel {
  Q_OBJECT
 public:
  explicit UserViewModel(QObject* parent = nullptr);

  const ApiResponse<LoginResponse>& loginResponse() const { return m_loginResponse; }

  // A reply without a user becomes an error with the server's msg and code; a failed call the error "登录失败".
  QCoro::Task<void> loginWithPassword(QString account, QString password);

 private:
  ApiResponse<LoginResponse> m_loginResponse;
};
