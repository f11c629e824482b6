#include "core/api/token_manager.h"

#include "core/app/diagnostics.h"
#include "core/util/service_slot.h"

namespace {
ServiceSlot<TokenManager> g_instance("TokenManager");
}  // namespace

void TokenManager::initInstance() { g_instance.create(new TokenManager()); }

void TokenManager::freeInstance() { g_instance.free(); }

TokenManager& TokenManager::instance() { return g_instance.get(); }

void TokenManager::setToken(const QString& token) {
  m_token = token;
  diag(QStringLiteral("Token 已设置: 有效"));
}

void TokenManager::clearToken() { m_token.reset(); }
