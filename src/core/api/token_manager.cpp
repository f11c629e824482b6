/*
 * Keeps the one TokenManager in a slot; initInstance() has to come before instance().
 */
#include "core/api/token_manager.h"

#include "core/app/diagnostics.h"
#include "core/util/service_slot.h"

namespace {
ServiceSlot<TokenManager> g_tokenManager("TokenManager");
}  // namespace

void TokenManager::initInstance() { g_tokenManager.create(new TokenManager()); }

void TokenManager::freeInstance() { g_tokenManager.free(); }

TokenManager& TokenManager::instance() { return g_tokenManager.get(); }

void TokenManager::setToken(const QString& token) {
  m_token = token;
  // The log gets a fixed text, never the token itself.
  diag(QStringLiteral("Token 已设置: 有效"));
}

void TokenManager::clearToken() { m_token.reset(); }
