#pragma once
#include <QHash>

#include "core/app/secret_store.h"

// Secrets in memory only (tests). A failure text, when set, makes every operation fail with it; a delay makes
// every operation answer from the event loop, as the platform's store does.
class MemorySecretStore : public SecretStore {
 public:
  // Copies the arguments before the first wait: callers may pass temporaries.
  QCoro::Task<SecretReadResult> readSecret(const QString& key) override;
  QCoro::Task<QString> writeSecret(const QString& key, const QString& value) override;
  QCoro::Task<QString> deleteSecret(const QString& key) override;

  bool contains(const QString& key) const { return m_secrets.contains(key); }
  QString value(const QString& key) const { return m_secrets.value(key); }
  void setFailure(const QString& failure) { m_failure = failure; }
  void setDelayMs(int delayMs) { m_delayMs = delayMs; }

 private:
  QHash<QString, QString> m_secrets;
  QString m_failure;
  int m_delayMs = -1;  // -1: answers at once
};
