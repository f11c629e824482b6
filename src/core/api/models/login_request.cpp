/*
 * Builds and reads the login body; account and password become empty text when absent, while
 * phone, email and smsCode stay null.
 */
#include "core/api/models/login_request.h"

#include "core/api/models/record_json.h"

using namespace record_json;

namespace login_type {
QString name(LoginType) { return QStringLiteral("LoginType.password"); }
}  // namespace login_type

LoginRequest LoginRequest::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("LoginRequest"));
  LoginRequest r;
  r.account = optString(json, "account").value_or(QString());
  r.password = optString(json, "password").value_or(QString());
  optString(json, "type");
  r.phone = optString(json, "phone");
  r.email = optString(json, "email");
  r.smsCode = optString(json, "smsCode");
  return r;
}

Json LoginRequest::toJson() const {
  Json j = Json::object();
  j["account"] = record_json::toJson(account);
  j["password"] = record_json::toJson(password);
  // Fixed text, not derived from the type member: a second LoginType would need its own value here
  // and in login_type::name().
  j["type"] = "1";
  j["phone"] = record_json::toJson(phone);
  j["email"] = record_json::toJson(email);
  j["smsCode"] = record_json::toJson(smsCode);
  return j;
}
