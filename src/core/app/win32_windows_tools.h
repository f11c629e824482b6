#pragma once
#include "core/app/windows_tools.h"

#ifdef Q_OS_WIN
// The real tools: "pnputil" without a shell, WinVerifyTrust for signatures, ShellExecuteEx "runas" for the
// elevated start and Explorer's "/select," for the reveal.
class Win32WindowsTools : public WindowsTools {
 public:
  bool hasDriverStore() const override { return true; }
  QCoro::Task<ToolRun> runDriverStore(QStringList arguments) override;
  QCoro::Task<SignatureCheck> verifySignature(QString path) override;
  QString startElevated(const QString& path, std::function<void(int resultCode)> onCompleted) override;
  void revealInFileManager(const QString& path) override;
};
#endif
