/*
 * Keeps secrets in a hash and runs each operation in the same order: copy the arguments, wait if a
 * delay is set, then report the failure or touch the hash.
 */
#include "core/app/memory_secret_store.h"

#include "core/util/pause.h"

QCoro::Task<SecretReadResult> MemorySecretStore::readSecret(const QString& key) {
  const QString name = key;
  if (m_delayMs >= 0) co_await clock_source::pause(m_delayMs);
  SecretReadResult result;
  // Looked at after the wait, so a failure set while a read is pending still hits it.
  if (!m_failure.isEmpty()) {
    result.ok = false;
    result.error = m_failure;
  } else if (m_secrets.contains(name)) {
    result.found = true;
    result.value = m_secrets.value(name);
  }
  co_return result;
}

QCoro::Task<QString> MemorySecretStore::writeSecret(const QString& key, const QString& value) {
  const QString name = key;
  const QString secret = value;
  if (m_delayMs >= 0) co_await clock_source::pause(m_delayMs);
  // With a failure set the hash stays as it was.
  if (m_failure.isEmpty()) m_secrets.insert(name, secret);
  co_return m_failure;
}

QCoro::Task<QString> MemorySecretStore::deleteSecret(const QString& key) {
  const QString name = key;
  if (m_delayMs >= 0) co_await clock_source::pause(m_delayMs);
  if (m_failure.isEmpty()) m_secrets.remove(name);
  co_return m_failure;
}
