#pragma once
#include <QString>
#include <optional>

#include "core/util/json.h"

// The kind of a login.
enum class LoginType { password };

namespace login_type {
QString name(LoginType type);  // "LoginType.password"
}

// The body of "/user/login".
struct LoginRequest {
  QString account;
  QString password;
  LoginType type = LoginType::password;  // always sent as "1"
  std::optional<QString> phone;
  std::optional<QString> email;
  std::optional<QString> smsCode;

  static LoginRequest fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const LoginRequest&) const = default;
};
