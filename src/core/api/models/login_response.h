#pragma once
#include <QString>
#include <optional>

#include "core/util/json.h"

// The logged-in user.
struct User {
  std::optional<qint64> id;
  std::optional<QString> username;  // "username", or "account" when that is absent
  std::optional<QString> email;
  std::optional<QString> phone;
  std::optional<QString> avatar;
  std::optional<QString> token;

  static User fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const User&) const = default;
};

// The reply of "/user/login". Without "data" there is neither user nor token; nor in an answer that reports a
// failure (UserApiService).
struct LoginResponse {
  std::optional<QString> token;
  std::optional<User> data;
  std::optional<QString> msg;
  std::optional<qint64> code;
  // The server refused the login: its answer reported a failure (not read from the JSON; UserApiService sets it).
  bool refused = false;

  static LoginResponse fromJson(const Json& json);
  // The token that logs in: the reply's own, else its user's; a blank one (empty or only white space) is none.
  std::optional<QString> sessionToken() const;
  bool operator==(const LoginResponse&) const = default;
};
