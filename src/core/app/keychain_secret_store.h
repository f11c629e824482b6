#pragma once
#include "core/app/secret_store.h"

// The platform's protected store through QtKeychain (on Windows the credential store, elsewhere the
// desktop's secret service), under one service name.
class KeychainSecretStore : public SecretStore {
 public:
  explicit KeychainSecretStore(const QString& service = QStringLiteral("Korvane"));

  QCoro::Task<SecretReadResult> readSecret(const QString& key) override;
  QCoro::Task<QString> writeSecret(const QString& key, const QString& value) override;
  QCoro::Task<QString> deleteSecret(const QString& key) override;

 private:
  QString m_service;
};
