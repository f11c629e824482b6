#include "core/app/memory_secret_store.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace {
QCoro::Task<void> pause(int delayMs) {
  if (delayMs < 0) co_return;
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delayMs);
  co_await timer;
}
}  // namespace

QCoro::Task<SecretReadResult> MemorySecretStore::readSecret(const QString& key) {
  const QString name = key;
  co_await pause(m_delayMs);
  SecretReadResult result;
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
  co_await pause(m_delayMs);
  if (m_failure.isEmpty()) m_secrets.insert(name, secret);
  co_return m_failure;
}

QCoro::Task<QString> MemorySecretStore::deleteSecret(const QString& key) {
  const QString name = key;
  co_await pause(m_delayMs);
  if (m_failure.isEmpty()) m_secrets.remove(name);
  co_return m_failure;
}
