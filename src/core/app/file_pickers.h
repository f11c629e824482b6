#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One entry of a picker's type list: a label and the extensions it admits (without dots).
struct FileTypeGroup {
  QString label;
  QStringList extensions;
};

// The platform's file and folder pickers and the user's documents folder, behind one interface so that tests hand
// in paths. Every picker is modal and gives "" when the user cancels.
class FilePickers {
 public:
  virtual ~FilePickers() = default;

  virtual QString pickOpenFile(const QString& title, const QString& startFolder, const QList<FileTypeGroup>& types) = 0;
  virtual QString pickSaveFile(const QString& title, const QString& suggestedPath,
                               const QList<FileTypeGroup>& types) = 0;
  virtual QString pickFolder(const QString& title, const QString& startFolder) = 0;
  // nullopt and *error when the platform gives the user no documents folder.
  virtual std::optional<QString> documentsFolder(QString* error) = 0;
};
