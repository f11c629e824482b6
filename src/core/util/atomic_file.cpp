#include "core/util/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>

#include "core/util/process_runs.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace atomic_file {
namespace {
const QString kTemporaryPrefix = QStringLiteral(".korvane-save-");

const QRegularExpression& temporaryName() {
  static const QRegularExpression name(QStringLiteral("^\\.korvane-save-(\\d{1,10})-[0-9a-f]{8}$"));
  return name;
}

// The file a save through path replaces: a link is followed, as an editor saving through it would.
QString finalTarget(const QString& path) {
  QFileInfo info(path);
  for (int depth = 0; depth < 128 && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
  return info.isSymLink() ? path : info.filePath();
}

bool syncToDisk(QFile& file) {
#ifdef Q_OS_WIN
  // Where Qt gives no C runtime descriptor the rename alone still keeps the file whole.
  const int descriptor = file.handle();
  return descriptor < 0 || _commit(descriptor) == 0;
#else
  return fsync(file.handle()) == 0;
#endif
}

bool fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}
}  // namespace

bool write(const QString& path, const QByteArray& content, QString* error) {
  const QString target = finalTarget(path);
  const QFileInfo info(target);
  const QString folder = info.absolutePath();
  if (!QDir().mkpath(folder)) return fail(error, QStringLiteral("cannot create folder %1").arg(folder));
  if (info.exists() && !info.isWritable()) return fail(error, QStringLiteral("%1 is not writable").arg(target));

  QFile temporary;
  for (int attempt = 0; attempt < 8 && !temporary.isOpen(); ++attempt) {
    temporary.setFileName(folder + QLatin1Char('/') + kTemporaryPrefix +
                          QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                          QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0')));
    // NewOnly: never into a file that exists. Unbuffered: a buffered flush that stops short (disk full,
    // file-size limit) would go unnoticed; an unbuffered write reports the short count.
    temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
  }
  if (!temporary.isOpen()) return fail(error, temporary.errorString());

  QString failure;
  if (temporary.write(content) != content.size()) {
    failure = temporary.errorString();
  } else if (!syncToDisk(temporary)) {
    failure = QStringLiteral("cannot flush %1 to the disk").arg(temporary.fileName());
  }
  if (failure.isEmpty() && info.exists()) temporary.setPermissions(QFile::permissions(target));
  temporary.close();
  if (failure.isEmpty()) {
    std::error_code code;
    // Replaces an existing file in one step (rename on POSIX, MoveFileEx with replace on Windows).
    std::filesystem::rename(QFileInfo(temporary.fileName()).filesystemFilePath(), info.filesystemFilePath(), code);
    if (!code) return true;
    failure = QStringLiteral("cannot replace %1: %2").arg(target, QString::fromLocal8Bit(code.message()));
  }
  temporary.remove();
  return fail(error, failure);
}

QStringList removeStaleTemporaries(const QString& folder, bool recursive) {
  QStringList removed;
  QDirIterator it(folder, {kTemporaryPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System,
                  recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) {
    const QString path = it.next();
    const QRegularExpressionMatch match = temporaryName().match(it.fileName());
    if (!match.hasMatch()) continue;
    const qint64 pid = match.captured(1).toLongLong();
    // A running process (this one, or a main window of another folder writing beside the executable) may be
    // about to rename it.
    if (pid == QCoreApplication::applicationPid() || processRuns(pid)) continue;
    if (QFile::remove(path)) removed << path;
  }
  return removed;
}

}  // namespace atomic_file
