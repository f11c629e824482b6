/*
 * Builds the disk paths of the calculator's files, reads packaged defaults through Qt's resource
 * system, and turns a language code into the name of its label file.
 */
#include "core/calculator/calc_files.h"

#include <QDir>
#include <QFile>

#include "core/api/language_provider.h"
#include "core/util/safe_file_name.h"

// Kept at global scope because Q_INIT_RESOURCE declares a function, which would not link from
// inside a namespace.
static void registerCalculatorAssets() { Q_INIT_RESOURCE(calculator_assets); }

namespace calc_files {

QString localPath(const QString& relative) {
  const QString folder = QDir::current().filePath(QStringLiteral("CalcConfig"));
  return relative.isEmpty() ? folder : folder + QLatin1Char('/') + relative;
}

QByteArray readAsset(const QString& assetPath, QString* error) {
  // A function-local static, so registration runs once, before the first asset is opened.
  static const bool registered = (registerCalculatorAssets(), true);
  Q_UNUSED(registered);
  QFile file(QStringLiteral(":/") + assetPath);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Unable to load asset: ") + assetPath;
    return QByteArray();
  }
  return file.readAll();
}

QString labelFileName(const QString& language) {
  if (!LanguageProvider::isPlainLanguageCode(language)) return QString();
  return safeFileName(QStringLiteral("deviceCalculation_") + language + QStringLiteral(".json"));
}

}  // namespace calc_files
