#pragma once
#include <QByteArray>
#include <QString>

// Where the calculator keeps its files: the folder "CalcConfig" of the working directory, with the default
// assets packaged with the tool (":/assets/config/...", ":/assets/lang/...").
namespace calc_files {

// Working directory joined with "CalcConfig" and the relative path.
QString localPath(const QString& relative = QString());
// Beside "CalcConfig" while the backup's copy of the records is one the calculator's records descend from, as the
// last move of the folder left them (see calc_config_backup).
inline constexpr char kRecordsInStepMark[] = ".calc_records_in_step";
// The text of a default asset (path as "assets/config/config.json"); empty and *error set when missing.
QByteArray readAsset(const QString& assetPath, QString* error);
// "deviceCalculation_" + language + ".json" when language is a plain language code (letters, digits, "_", "-",
// at most 20 characters); an empty text otherwise, so a code such as "../x" names no file.
QString labelFileName(const QString& language);

}  // namespace calc_files
