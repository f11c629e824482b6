#include "core/app/memory_secret_store.h"

QCoro::Task<SecretReadResult> MemorySecretStore::readSecret(const QString& key) {
  SecretReadResult result;
  if (!m_failure.isEmpty()) {
    result.ok = false;
    result.error = m_failure;
  } else if (m_secrets.contains(key)) {
    result.found = true;
    result.value = m_secrets.value(key);
  }
  co_return result;
}

QCoro::Task<QString> MemorySecretStore::writeSecret(const QString& key, const QString& value) {
  if (m_failure.isEmpty()) m_secrets.insert(key, value);
  co_return m_failure;
}

QCoro::Task<QString> MemorySecretStore::deleteSecret(const QString& key) {
  if (m_failure.isEmpty()) m_secrets.remove(key);
  co_return m_failure;
}
