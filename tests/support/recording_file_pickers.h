#pragma once
// The pickers for tests: each picker answers the next of its given paths ("" once they run out: a cancel) and
// records what it was asked; the documents folder is a given path or a failure.
#include <QStringList>

#include "core/app/file_pickers.h"

namespace testsupport {

class RecordingFilePickers : public FilePickers {
 public:
  QStringList openAnswers;
  QStringList saveAnswers;
  QStringList folderAnswers;
  std::optional<QString> documents;  // nullopt: the platform has none
  QString documentsError = QStringLiteral("no documents folder here");

  struct Call {
    QString kind;  // "open", "save" or "folder"
    QString title;
    QString start;
    QList<FileTypeGroup> types;
  };
  QList<Call> calls;

  QString pickOpenFile(const QString& title, const QString& startFolder, const QList<FileTypeGroup>& types) override {
    calls.append({QStringLiteral("open"), title, startFolder, types});
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
  }
  QString pickSaveFile(const QString& title, const QString& suggestedPath, const QList<FileTypeGroup>& types) override {
    calls.append({QStringLiteral("save"), title, suggestedPath, types});
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
  }
  QString pickFolder(const QString& title, const QString& startFolder) override {
    calls.append({QStringLiteral("folder"), title, startFolder, {}});
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
  }
  std::optional<QString> documentsFolder(QString* error) override {
    if (!documents && error) *error = documentsError;
    return documents;
  }
};

}  // namespace testsupport
