#pragma once
// The Windows tools for tests: canned driver-store answers and signature verdicts, every call recorded, and an
// elevated start that completes after a chosen delay (or never).
#include <QTimer>
#include <stdexcept>

#include "core/app/windows_tools.h"

class RecordingWindowsTools : public WindowsTools {
 public:
  bool driverStore = true;
  ToolRun driverStoreRun{0, {}, {}};
  SignatureCheck signature{true, {}};
  QString driverStoreThrows;  // "" answers with driverStoreRun, else the listing throws this text
  QString startRefusal;       // "" accepts the start request
  int completionDelayMs = 0;  // < 0: the request never completes
  int completionCode = 0;

  QList<QStringList> driverStoreCalls;  // program then arguments
  QStringList verified;
  QStringList started;
  QStringList revealed;

  bool hasDriverStore() const override { return driverStore; }
  QCoro::Task<ToolRun> runDriverStore(QStringList arguments) override {
    driverStoreCalls.append(QStringList{QStringLiteral("pnputil")} + arguments);
    if (!driverStoreThrows.isEmpty()) throw std::runtime_error(driverStoreThrows.toStdString());
    ToolRun run = driverStoreRun;  // QCoro moves what co_return names
    co_return run;
  }
  QCoro::Task<SignatureCheck> verifySignature(QString path) override {
    verified.append(path);
    SignatureCheck check = signature;
    co_return check;
  }
  QString startElevated(const QString& path, std::function<void(int)> onCompleted) override {
    if (!startRefusal.isEmpty()) return startRefusal;
    started.append(path);
    if (completionDelayMs >= 0) {
      QTimer::singleShot(completionDelayMs, [onCompleted, code = completionCode] { onCompleted(code); });
    }
    return {};
  }
  void revealInFileManager(const QString& path) override { revealed.append(path); }
};
