#pragma once
#include <QCoro/QCoroTask>
#include <QString>

// What a read of the protected store gives: ok with the value (found or not), or the failure.
struct SecretReadResult {
  bool ok = true;
  bool found = false;
  QString value;
  QString error;
};

// The user's protected per-user storage of secrets (the remembered password). Secrets never go to the
// preference file or the log. Writes and deletes give "" or the failure text; deleting an absent secret
// succeeds.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual QCoro::Task<SecretReadResult> readSecret(const QString& key) = 0;
  virtual QCoro::Task<QString> writeSecret(const QString& key, const QString& value) = 0;
  virtual QCoro::Task<QString> deleteSecret(const QString& key) = 0;
};
