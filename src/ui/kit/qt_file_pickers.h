#pragma once
#include "core/app/file_pickers.h"

// The platform's own file dialogs over the active window; the documents folder from QStandardPaths.
class QtFilePickers : public FilePickers {
 public:
  QString pickOpenFile(const QString& title, const QString& startFolder, const QList<FileTypeGroup>& types) override;
  QString pickSaveFile(const QString& title, const QString& suggestedPath, const QList<FileTypeGroup>& types) override;
  QString pickFolder(const QString& title, const QString& startFolder) override;
  std::optional<QString> documentsFolder(QString* error) override;
};
