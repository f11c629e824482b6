#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>

class QFile;
struct stat;

// Files the tool opens are regular files, and only those: opening a FIFO waits for its other side for ever,
// reading a device (the zero device) never ends, and a link may lead out of the folder the file belongs to.
namespace regular_file {

// follow: a link is followed to the file it names. refuse: a link in the file's place is refused, for files that
// must lie inside their own folder (saved logs, cached images, unpacked drivers).
enum class Links { follow, refuse };

// No size limit: for files that are only written to.
inline constexpr qint64 kNoLimit = -1;

// A lock file as QLockFile writes it holds a process id and the application's and host's names: a few hundred
// bytes. QLockFile reads the whole of a lock file it finds, so a larger file in its place is refused unread.
inline constexpr qint64 kMaxLockBytes = 64 * 1024;

// Opens path for mode (ReadOnly; or WriteOnly with Append or Truncate, creating a missing file) without ever
// waiting: anything but a regular file (a FIFO, a device, a socket, a folder) is refused before it is opened, and
// what was opened is judged again, so nothing swapped in meanwhile gets through. A file of more than maxBytes
// (unless kNoLimit) is refused too. false with *error (why, then the path) otherwise.
bool open(QFile& file, const QString& path, QIODevice::OpenMode mode, qint64 maxBytes, QString* error = nullptr,
          Links links = Links::follow);

// The whole content of a regular file of at most maxBytes bytes (one that grows past it while read is refused
// too), opened as open() does; maxBytes is a limit, never kNoLimit. nullopt with *error otherwise.
std::optional<QByteArray> read(const QString& path, qint64 maxBytes, QString* error = nullptr,
                               Links links = Links::follow);

// Why path cannot be used as a file of the tool's own (a lock file): it exists and is not a regular file, is a
// link, or holds more than maxBytes (unless kNoLimit). nullopt when it is a regular file within the limit or is
// missing. Looks without opening.
std::optional<QString> notPlainFile(const QString& path, qint64 maxBytes = kNoLimit);
#ifdef Q_OS_UNIX
// The same judgement of a status already taken (lstat of path, or fstat of what was opened there).
std::optional<QString> notPlainFile(const struct stat& status, const QString& path, qint64 maxBytes);
#endif

// Whether anything at all stands at path, a link that leads nowhere included (QFileInfo::exists follows links).
bool standsAt(const QString& path);

}  // namespace regular_file
