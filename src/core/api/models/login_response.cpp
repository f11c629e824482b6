/*
 * Reads the login reply into a user and a token, accepting more than one spelling and layout, and
 * picks the token that counts as a session. The user is also written back to JSON.
 */
#include "core/api/models/login_response.h"

#include "core/api/models/record_json.h"

using namespace record_json;

User User::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("User"));
  User u;
  u.id = optInt(json, "id");
  u.username = optString(json, "username");
  // toJson writes only "username", so a name read from "account" comes back under the other key.
  if (!u.username) u.username = optString(json, "account");
  u.email = optString(json, "email");
  u.phone = optString(json, "phone");
  u.avatar = optString(json, "avatar");
  u.token = optString(json, "token");
  return u;
}

Json User::toJson() const {
  Json j = Json::object();
  j["id"] = record_json::toJson(id);
  j["username"] = record_json::toJson(username);
  j["email"] = record_json::toJson(email);
  j["phone"] = record_json::toJson(phone);
  j["avatar"] = record_json::toJson(avatar);
  j["token"] = record_json::toJson(token);
  return j;
}

LoginResponse LoginResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("LoginResponse"));
  // "success" is not read here: the envelope's verdict (BaseApiService) judges it with "code", in any shape.
  LoginResponse r;
  r.msg = optString(json, "msg");
  if (!r.msg) r.msg = optString(json, "message");
  r.code = optInt(json, "code");
  const Json* data = present(json, "data");
  if (!data) return r;
  // When data is not an object, the user's fields are looked for beside it: {"data":1,"token":"t"}
  // gives the token t from the reply itself. When data is an object, a token outside it is not
  // read.
  const Json& source = data->is_object() ? *data : json;
  r.data = User::fromJson(source);
  r.token = optString(source, "token");
  return r;
}

std::optional<QString> LoginResponse::sessionToken() const {
  const auto usable = [](const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); };
  if (usable(token)) return token;
  if (data && usable(data->token)) return data->token;
  return std::nullopt;
}
