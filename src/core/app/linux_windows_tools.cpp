/*
 * Answers the driver store, signature and elevation calls with a fixed refusal; only showing a
 * file starts a process. The onCompleted callback is dropped uncalled.
 */
#include "core/app/linux_windows_tools.h"

#include <QFileInfo>
#include <QProcess>

QCoro::Task<ToolRun> LinuxWindowsTools::runDriverStore(QStringList) {
  co_return ToolRun{-1, {}, notSupported().toUtf8()};
}

QCoro::Task<SignatureCheck> LinuxWindowsTools::verifySignature(QString) {
  co_return SignatureCheck{false, notSupported()};
}

QString LinuxWindowsTools::startElevated(const QString&, std::function<void(int)>) { return notSupported(); }

// No portable way to select the file: the desktop opens its folder.
void LinuxWindowsTools::revealInFileManager(const QString& path) {
  // A folder is opened itself; for the file /tmp/a.txt it is /tmp.
  const QFileInfo info(path);
  QProcess::startDetached(QStringLiteral("xdg-open"), {info.isDir() ? info.absoluteFilePath() : info.absolutePath()});
}
