/*
 * Opens Qt's static file dialogs, which block until the user has chosen and return an empty string
 * on cancel. The open and save dialogs turn their file types into Qt's filter syntax first. Each
 * dialog belongs to the active window, or to none if the application has no active one.
 */
#include "ui/kit/qt_file_pickers.h"

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>

namespace {
// "JSON (*.json);;Text (*.txt *.log)"
QString filterText(const QList<FileTypeGroup>& types) {
  // Extensions are expected without a dot: "json" becomes "*.json". An empty list of types gives
  // an empty text, which sets no filter.
  QStringList groups;
  for (const FileTypeGroup& type : types) {
    QStringList patterns;
    for (const QString& extension : type.extensions) patterns.append(QStringLiteral("*.") + extension);
    groups.append(type.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
  }
  return groups.join(QStringLiteral(";;"));
}
}  // namespace

QString QtFilePickers::pickOpenFile(const QString& title, const QString& startFolder,
                                    const QList<FileTypeGroup>& types) {
  return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, startFolder, filterText(types));
}

QString QtFilePickers::pickSaveFile(const QString& title, const QString& suggestedPath,
                                    const QList<FileTypeGroup>& types) {
  return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, suggestedPath, filterText(types));
}

QString QtFilePickers::pickFolder(const QString& title, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, startFolder);
}

std::optional<QString> QtFilePickers::documentsFolder(QString* error) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // An empty location is reported as a failure, so callers never get an empty path; `error` may be
  // null.
  if (folder.isEmpty()) {
    if (error) *error = QStringLiteral("the system names no documents folder");
    return std::nullopt;
  }
  return folder;
}
