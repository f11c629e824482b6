#include "core/api/view_models/user_view_model.h"

#include "core/api/api_client.h"
#include "core/api/user_api_service.h"

UserViewModel::UserViewModel(UserApiService& users, ApiClient& client, QObject* parent)
    : ViewModel(parent), m_users(users), m_client(client) {}

QCoro::Task<void> UserViewModel::loginWithPassword(QString account, QString password) {
  m_loginResponse = ApiResponse<LoginResponse>::loading();
  m_loginRefused = false;
  emit changed();
  QPointer<UserViewModel> self(this);
  ApiResponse<LoginResponse> response = co_await m_users.loginWithPassword(account, password);
  if (!self) co_return;
  // A key: the login page shows it translated.
  const QString failed = QStringLiteral("gui_loginFailed");
  if (response.status != ApiStatus::success || !response.data) {
    m_loginResponse = ApiResponse<LoginResponse>::error(failed);
    emit changed();
    co_return;
  }
  const LoginResponse& login = *response.data;
  if (login.refused || !login.data) {
    // Refused, or no user (and then no token either): the server's words, or ours when it sent none.
    const bool worded = login.msg && !login.msg->trimmed().isEmpty();
    m_loginResponse = ApiResponse<LoginResponse>::error(worded ? *login.msg : failed, login.code);
    m_loginRefused = login.refused;
    emit changed();
    co_return;
  }
  // An answer of success without a token (none, empty or blank) logs nobody in.
  const std::optional<QString> token = login.sessionToken();
  if (!token) {
    m_loginResponse = ApiResponse<LoginResponse>::error(failed, login.code);
    emit changed();
    co_return;
  }
  m_client.setToken(*token);
  m_loginResponse = std::move(response);
  emit changed();
}
