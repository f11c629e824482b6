#pragma once
// Small file fixtures for tests that work in their temporary working directory.
#include <QByteArray>
#include <QString>

class LanguageProvider;

namespace testsupport {

// Writes content to path (relative to the working directory), creating its folders; fails the test when it cannot.
void writeFile(const QString& path, const QByteArray& content);
// The whole file, or "<missing>" when it cannot be read.
QByteArray readFile(const QString& path);
// Gives language the tool's built-in texts of code (src/core/api/lang/<code>.json) and makes code current.
void useBuiltInTexts(LanguageProvider& language, const QString& code);
// The texts the fake server gives for code: the built-in ones and those of the fixtures' instruction keys.
void useServerTexts(LanguageProvider& language, const QString& code);

}  // namespace testsupport
