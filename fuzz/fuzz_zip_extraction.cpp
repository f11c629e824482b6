// The driver packages' zip extraction: whatever the zip holds (names climbing out, absolute names, links, broken
// archives, links already in the folder), nothing is written outside the folder it is unpacked into, and no link is
// made.
#include <qcoro/qcorotask.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "core/connection/driver_package.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {
// Every path below dir, links not followed.
QSet<QString> listing(const QString& dir) {
  QSet<QString> paths;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) paths.insert(it.next());
  return paths;
}

// A zip of the input's entries: name, a byte whose low bits pick a plain file, a folder or a link, and content.
void writeZip(const QString& path, fuzzsupport::InputPieces& parts) {
  QuaZip zip(path);
  check(zip.open(QuaZip::mdCreate), QStringLiteral("cannot create ") + path);
  while (!parts.atEnd()) {
    const QString name = QString::fromUtf8(parts.next());
    const int kind = parts.choose(3);
    const QByteArray content = parts.next();
    QuaZipNewInfo info(kind == 1 && !name.endsWith(QLatin1Char('/')) ? name + QLatin1Char('/') : name);
    info.externalAttr = (kind == 2 ? 0120777u : kind == 1 ? 0040755u : 0100644u) << 16;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, info)) continue;
    if (kind != 1) file.write(content);
    file.close();
  }
  zip.close();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  const QString root = fuzzsupport::workDir();
  const QString sandbox = root + QStringLiteral("/zip");
  const QString folder = sandbox + QStringLiteral("/drivers/out");
  QDir(sandbox).removeRecursively();
  QDir().mkpath(sandbox + QStringLiteral("/drivers"));
  fuzzsupport::InputPieces parts(data, size);
  const int mode = parts.choose(4);
  const bool fresh = mode & 1;
  const QString zipPath = sandbox + QStringLiteral("/package.zip");
  if (mode & 2) {
    fuzzsupport::writeFile(zipPath, parts.next());
  } else {
    writeZip(zipPath, parts);
  }
  // An earlier driver folder, kept in place or replaced.
  fuzzsupport::writeFile(folder + QStringLiteral("/old.inf"), "old");
  // Links left in it, to a folder and a file outside: nothing is written through them.
  fuzzsupport::writeFile(sandbox + QStringLiteral("/outside/file.inf"), "outside");
  QFile::link(sandbox + QStringLiteral("/outside"), folder + QStringLiteral("/sub"));
  QFile::link(sandbox + QStringLiteral("/outside/file.inf"), folder + QStringLiteral("/linked.inf"));
  const QSet<QString> before = listing(root);
  QCoro::waitFor(driver_package::unpack(zipPath, folder, fresh));
  const QSet<QString> after = listing(root);
  for (const QString& path : after - before) {
    check(path.startsWith(folder + QLatin1Char('/')), QStringLiteral("written outside the folder: ") + path);
    check(!QFileInfo(path).isSymLink(), QStringLiteral("a link was made: ") + path);
  }
  QFile linked(sandbox + QStringLiteral("/outside/file.inf"));
  check(linked.open(QIODevice::ReadOnly) && linked.readAll() == "outside", QStringLiteral("written through a link"));
  for (const QString& path : before - after) {
    check(path.startsWith(folder + QLatin1Char('/')), QStringLiteral("removed outside the folder: ") + path);
  }
  return 0;
}
