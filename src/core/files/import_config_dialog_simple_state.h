#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class ConfigFileManager;
class CoreUi;
class LanguageProvider;

// The file list's import dialog: one file chosen by a drop or the open-file picker, copied into "configs" under
// a free name that also becomes its meta name. The widget draws it on changed() and closes on finished().
class ImportConfigDialogSimpleState : public QObject {
  Q_OBJECT
 public:
  // Copies from to the new file to; false and *error when it failed.
  using CopyFile = std::function<bool(const QString& from, const QString& to, QString* error)>;

  // onImported runs after a successful import, just before the dialog closes with true. copy: null for
  // copyOnDisk. files: gives the copy its meta name. ui: the window's screen, whose picker chooses the file (none
  // without it).
  ImportConfigDialogSimpleState(ConfigFileManager& files, LanguageProvider* language, CoreUi* ui,
                                std::function<void()> onImported, CopyFile copy = {}, QObject* parent = nullptr);

  const QString& selectedFilePath() const { return _selectedFilePath; }
  bool isFileRowHovered() const { return _isFileRowHovered; }
  bool isImporting() const { return _isImporting; }
  bool isDragging() const { return _isDragging; }
  bool canConfirm() const { return !_selectedFilePath.isEmpty() && !_isImporting; }
  QString translate(const QString& key) const;

  void dragEntered();
  void dragExited();
  // The first path is chosen (a file of any type, or a folder); an empty drop changes nothing.
  void drop(const QStringList& paths);
  // The open-file picker with one "JSON" group; a cancel changes nothing.
  void pickFile();
  void clearSelectedFile();
  void setFileRowHovered(bool hovered);
  // The dialog has closed: an import still running ends without a message or a result.
  void dialogClosed() { m_closed = true; }

  QCoro::Task<void> _importFile();

  // The copy on disk used when none is given: a regular file within the JSON reader's limit, written atomically
  // as a new file (never over an entry at to).
  static bool copyOnDisk(const QString& from, const QString& to, QString* error);

 signals:
  void changed();
  // A line of the snack bar for that long.
  void snackMessage(const QString& text, int durationMs);
  void finished(bool result);

 private:
  struct Copied {
    QString target;  // where the copy went
    QString error;   // "" or the last try's
  };
  // Copies into folder, under fileName or the first free numbered form of it, in up to three tries 200 ms apart;
  // each try names the copy afresh, so a name taken meanwhile is passed by, never written over.
  QCoro::Task<Copied> copyWithRetries(QString source, QString folder, QString fileName);
  // A failed import: the toast and the dialog's snack bar say why; the dialog stays open.
  void failImport(const QString& message);
  void endImport();

  ConfigFileManager& m_files;
  LanguageProvider* m_language;
  CoreUi* m_ui;
  std::function<void()> m_onImported;
  CopyFile m_copy;
  QString _selectedFilePath;
  bool _isFileRowHovered = false;
  bool _isImporting = false;
  bool _isDragging = false;
  bool m_closed = false;
};
