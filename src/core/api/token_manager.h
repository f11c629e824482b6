#pragma once
#include <QString>
#include <optional>

// The login token, in memory only; a later login replaces it, a logout clears it.
class TokenManager {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static TokenManager& instance();

  void setToken(const QString& token);
  // After a logout no request may still carry the old token.
  void clearToken();
  std::optional<QString> token() const { return m_token; }
  // A blank token is none: no request carries it.
  bool hasToken() const { return m_token && !m_token->trimmed().isEmpty(); }

 private:
  TokenManager() = default;
  std::optional<QString> m_token;
};
