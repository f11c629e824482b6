#include "support/driver_packages.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace testsupport {

void writeZip(const QString& path, const QList<ZipEntry>& entries) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QuaZip zip(path);
  if (!zip.open(QuaZip::mdCreate)) QFAIL(qPrintable(QStringLiteral("cannot create ") + path));
  for (const ZipEntry& entry : entries) {
    QuaZipNewInfo info(entry.name);
    // Unix mode in the high half: a symbolic link or a plain file.
    info.externalAttr = (entry.link ? 0120777u : 0100644u) << 16;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, info)) QFAIL(qPrintable(QStringLiteral("cannot add ") + entry.name));
    file.write(entry.content);
    file.close();
  }
  zip.close();
}

}  // namespace testsupport
