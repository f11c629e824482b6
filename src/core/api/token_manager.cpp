#include "core/api/token_manager.h"

#include "core/app/diagnostics.h"

TokenManager& TokenManager::instance() {
  static TokenManager manager;
  return manager;
}

void TokenManager::setToken(const QString& token) {
  m_token = token;
  diag(QStringLiteral("Token 已设置: 有效"));
}
