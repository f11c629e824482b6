#pragma once
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <optional>

// The way clear for a QLockFile at a path: QLockFile reads the whole of a lock file it finds (a FIFO there never
// answers, a huge file holds the caller while it is read) and waits for a holder it cannot name.
namespace lock_file {

// QLockFile writes its holder's name right after creating the file (holding it locked from the start): a lock that
// names no holder and is not held, for longer than this, will never be written.
inline constexpr qint64 kNamelessLockMs = 2000;

// Keeps aside (set_aside, as "<path>.bad", or the first free ".bad.<n>") whatever stands at path, or at the
// path + ".rmlock" QLockFile uses while it takes over a stale lock, and cannot serve as a lock file: anything but a
// regular file (a folder, FIFO, device; a link moves as the link, what it leads to is never touched), a file
// beyond regular_file::kMaxLockBytes, and one that names no holder while nobody holds it (left by a process
// stopped between creating and writing it, or by something else). The lock of a holder, live or gone, stays for
// QLockFile to judge. What is moved is what was judged, even when several starts clear the same path at once: the
// verdict is read from the file itself (a regular file is opened and locked as a holder locks it, until it is
// moved), and the rename happens under a lock on the folder and only while the path still names that same file
// (device and inode); otherwise whatever stands there now is judged afresh, so a fresh lock another start took
// meanwhile is never moved. nullopt when the way is clear, else why not; *kept gets "<new path> (<why>)" of each
// file kept aside.
std::optional<QString> clearUnusable(const QString& path, QStringList* kept);

// Why QLockFile could not create the lock file at path, for an error other than LockFailedError (which is a lock
// held by another): no right to, or the system's words for what stopped the write ("No space left on device" on a
// full disk), found by writing a probe beside it. QLockFile itself tells only "unknown".
QString whyNotCreated(const QString& path, QLockFile::LockError error);

}  // namespace lock_file
