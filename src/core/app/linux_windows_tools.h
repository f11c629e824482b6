#pragma once
#include "core/app/windows_tools.h"

// Linux has no driver store and no elevated installer start: drivers count as installed, installs are refused.
class LinuxWindowsTools : public WindowsTools {
 public:
  static QString notSupported() { return QStringLiteral("not supported on this platform"); }

  bool hasDriverStore() const override { return false; }
  QCoro::Task<ToolRun> runDriverStore(QStringList arguments) override;
  QCoro::Task<SignatureCheck> verifySignature(QString path) override;
  QString startElevated(const QString& path, std::function<void(int resultCode)> onCompleted) override;
  void revealInFileManager(const QString& path) override;
};
