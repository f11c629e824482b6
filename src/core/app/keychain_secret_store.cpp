/*
 * Reads, writes and deletes secrets through QtKeychain, with one fresh job per call. Each method
 * sets its job up, waits in run() until the job has finished, then turns the job's error code into
 * a result. The coroutine owns the job through JobPtr, so it outlives the wait.
 */
#include "core/app/keychain_secret_store.h"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroSignal>
#include <QTimer>
#include <memory>

namespace {
// The coroutine can resume inside the job's own finished signal, so the job is deleted later from
// the event loop, not while it is still emitting.
struct LaterDelete {
  void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename J>
using JobPtr = std::unique_ptr<J, LaterDelete>;

// Starts the job from the event loop, so its finished signal cannot pass before it is awaited.
QCoro::Task<void> run(QKeychain::Job* job) {
  // By default a job deletes itself after finishing, but the callers still read its error and
  // data, and JobPtr deletes it.
  job->setAutoDelete(false);
  QTimer::singleShot(0, job, [job] { job->start(); });
  co_await qCoro(job, &QKeychain::Job::finished);
}
}  // namespace

KeychainSecretStore::KeychainSecretStore(const QString& service) : m_service(service) {}

QCoro::Task<SecretReadResult> KeychainSecretStore::readSecret(const QString& key) {
  JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
  job->setKey(key);
  co_await run(job.get());
  SecretReadResult result;
  if (job->error() == QKeychain::NoError) {
    result.found = true;
    result.value = job->textData();
  } else if (job->error() != QKeychain::EntryNotFound) {
    // Any error but a missing entry; that one leaves ok true and found false.
    result.ok = false;
    result.error = job->errorString();
  }
  co_return result;
}

QCoro::Task<QString> KeychainSecretStore::writeSecret(const QString& key, const QString& value) {
  JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
  job->setKey(key);
  job->setTextData(value);
  co_await run(job.get());
  co_return job->error() == QKeychain::NoError ? QString() : job->errorString();
}

QCoro::Task<QString> KeychainSecretStore::deleteSecret(const QString& key) {
  JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
  job->setKey(key);
  co_await run(job.get());
  const auto error = job->error();
  co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound ? QString() : job->errorString();
}
