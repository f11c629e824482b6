#pragma once
#include <QString>
#include <optional>

// The login token, in memory only; a later login replaces it, nothing clears it.
class TokenManager {
 public:
  static TokenManager& instance();

  void setToken(const QString& token);
  std::optional<QString> token() const { return m_token; }
  bool hasToken() const { return m_token && !m_token->isEmpty(); }

 private:
  TokenManager() = default;
  std::optional<QString> m_token;
};
