#pragma once
// Small file fixtures for tests that work in their temporary working directory.
#include <QByteArray>
#include <QString>

namespace testsupport {

// Writes content to path (relative to the working directory), creating its folders; fails the test when it cannot.
void writeFile(const QString& path, const QByteArray& content);
// The whole file, or "<missing>" when it cannot be read.
QByteArray readFile(const QString& path);

}  // namespace testsupport
