/*
 * Runs driver store commands, checks file signatures, starts programs elevated and reveals files,
 * on Windows only. runDriverStore suspends while its process works, whereas verifySignature awaits
 * nothing and holds up its caller until the check is done. startElevated returns at once and
 * reports through its callback.
 */
#include "core/app/win32_windows_tools.h"

#ifdef Q_OS_WIN
#include <qcoro/qcoroprocess.h>
#include <QDir>
#include <QProcess>
#include <QTimer>
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <softpub.h>
#include <wintrust.h>
// clang-format on

QCoro::Task<ToolRun> Win32WindowsTools::runDriverStore(QStringList arguments) {
  // Lives in the coroutine's frame, so it lasts through both waits.
  QProcess process;
  process.setProgram(QStringLiteral("pnputil"));
  process.setArguments(arguments);
  co_await qCoro(process).start();
  co_await qCoro(process).waitForFinished(std::chrono::minutes(2));
  ToolRun run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.standardOutput = process.readAllStandardOutput();
  run.standardError = process.readAllStandardError();
  // A program that never started has written nothing, so the reason is added to the error output.
  if (process.error() == QProcess::FailedToStart) run.standardError += process.errorString().toUtf8();
  co_return run;
}

QCoro::Task<SignatureCheck> Win32WindowsTools::verifySignature(QString path) {
  // fileInfo points into this string, which must therefore outlive both WinVerifyTrust calls.
  const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verify call leaves state data behind in data; a second call with the same structure
  // releases it. The verdict stays in status, untouched by this call's result.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (status == ERROR_SUCCESS) co_return SignatureCheck{true, {}};
  // The cast prints the code unsigned: -2146762496 appears as 0x800b0100.
  co_return SignatureCheck{false, QStringLiteral("signature of %1 not valid (0x%2)")
                                      .arg(path)
                                      .arg(static_cast<quint32>(status), 8, 16, QLatin1Char('0'))};
}

// ShellExecuteEx returns once the consent prompt is answered; it runs from the event loop after this call so the
// caller's waits start at the request.
QString Win32WindowsTools::startElevated(const QString& path, std::function<void(int)> onCompleted) {
  const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
  // Captures its own copies, as path and onCompleted are gone when the event loop runs this.
  QTimer::singleShot(0, [file, onCompleted = std::move(onCompleted)] {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    // 0 means started; otherwise the system error, such as 1223 when the user declines the prompt.
    // It is read at once, before another call can replace it.
    const int code = ShellExecuteExW(&info) ? 0 : static_cast<int>(GetLastError());
    if (onCompleted) onCompleted(code);
  });
  // The outcome is not known yet; it reaches the caller through onCompleted.
  return {};
}

void Win32WindowsTools::revealInFileManager(const QString& path) {
  QProcess::startDetached(QStringLiteral("explorer.exe"),
                          {QStringLiteral("/select,") + QDir::toNativeSeparators(path)});
}
#endif
