#include "support/driver_packages.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace testsupport {

void writeZip(const QString& path, const QList<ZipEntry>& entries) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QuaZip zip(path);
  zip.setUtf8Enabled(true);
  if (!zip.open(QuaZip::mdCreate)) QFAIL(qPrintable(QStringLiteral("cannot create ") + path));
  // The zip writer ends a name at a zero byte: such a name is written with U+0001 in its place and mended in the
  // file's bytes afterwards (the name fields are the only place its bytes occur).
  QList<QPair<QByteArray, QByteArray>> mends;
  for (const ZipEntry& entry : entries) {
    QString name = entry.name;
    if (name.contains(QChar(0))) {
      name.replace(QChar(0), QChar(1));
      mends.append({name.toUtf8(), entry.name.toUtf8()});
    }
    QuaZipNewInfo info(name);
    // Unix mode in the high half: a symbolic link or a plain file.
    info.externalAttr = (entry.link ? 0120777u : 0100644u) << 16;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, info)) QFAIL(qPrintable(QStringLiteral("cannot add ") + entry.name));
    file.write(entry.content);
    file.close();
  }
  zip.close();
  if (mends.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) QFAIL(qPrintable(QStringLiteral("cannot mend ") + path));
  QByteArray bytes = file.readAll();
  for (const auto& [written, meant] : std::as_const(mends)) bytes.replace(written, meant);
  file.seek(0);
  file.write(bytes);
}

}  // namespace testsupport
