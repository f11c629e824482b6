#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "core/api/language_provider.h"
#include "support/harness.h"

namespace testsupport {

void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
  QCOMPARE(file.write(content), content.size());
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void useBuiltInTexts(LanguageProvider& language, const QString& code) {
  language.setLanguageTable(code, json::parse(readFile(sourcePath(QStringLiteral("src/core/api/lang/%1.json").arg(code)))));
  language.setCurrentLanguageCode(code);
}

void useServerTexts(LanguageProvider& language, const QString& code) {
  Json table = json::parse(readFile(sourcePath(QStringLiteral("src/core/api/lang/%1.json").arg(code))));
  const Json server = json::parse(readFile(sourcePath(QStringLiteral("tests/fixtures/server/instruction_texts.json"))));
  table.update(server.value(code.toStdString(), Json::object()));
  language.setLanguageTable(code, table);
  language.setCurrentLanguageCode(code);
}

}  // namespace testsupport
