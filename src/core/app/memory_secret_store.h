#pragma once
#include <QHash>

#include "core/app/secret_store.h"

// Secrets in memory only (tests). A failure text, when set, makes every operation fail with it.
class MemorySecretStore : public SecretStore {
 public:
  QCoro::Task<SecretReadResult> readSecret(const QString& key) override;
  QCoro::Task<QString> writeSecret(const QString& key, const QString& value) override;
  QCoro::Task<QString> deleteSecret(const QString& key) override;

  bool contains(const QString& key) const { return m_secrets.contains(key); }
  QString value(const QString& key) const { return m_secrets.value(key); }
  void setFailure(const QString& failure) { m_failure = failure; }

 private:
  QHash<QString, QString> m_secrets;
  QString m_failure;
};
