#pragma once
// Driver packages built by tests: zips with INF files, installers and hostile entries.
#include <QByteArray>
#include <QList>
#include <QString>

namespace testsupport {

struct ZipEntry {
  QString name;        // as stored (UTF-8, may hold a zero); a trailing "/" makes a folder entry
  QByteArray content;  // for a link entry: its target
  bool link = false;
};

// Writes a zip of these entries in this order; fails the test when it cannot.
void writeZip(const QString& path, const QList<ZipEntry>& entries);

}  // namespace testsupport
