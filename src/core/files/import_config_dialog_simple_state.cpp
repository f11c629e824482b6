/*
 * Guides one chosen file from selection to a named copy in the configuration folder. _importFile()
 * checks the source, awaits copyWithRetries(), then lets the ConfigFileManager write the meta name
 * and reports the outcome by toast, snack bar and signals. The _isImporting flag spans the whole
 * run and blocks a second one. The object can be destroyed or the dialog closed during a wait, so
 * both are checked before members are used again.
 */
#include "core/files/import_config_dialog_simple_state.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <chrono>

#include "core/api/language_provider.h"
#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/app/file_pickers.h"
#include "core/app/toast_service.h"
#include "core/config/config_file_manager.h"
#include "core/util/atomic_file.h"
#include "core/util/free_file_name.h"
#include "core/util/json.h"
#include "core/util/regular_file.h"

// The fallback is settled here once, so copyWithRetries() can call m_copy without a check; calling
// an empty std::function would throw. The files reference is kept, so the manager must outlive
// this object.
ImportConfigDialogSimpleState::ImportConfigDialogSimpleState(ConfigFileManager& files, LanguageProvider* language,
                                                             CoreUi* ui, std::function<void()> onImported,
                                                             CopyFile copy, QObject* parent)
    : QObject(parent),
      m_files(files),
      m_language(language),
      m_ui(ui),
      m_onImported(std::move(onImported)),
      m_copy(copy ? std::move(copy) : CopyFile(&ImportConfigDialogSimpleState::copyOnDisk)) {}

bool ImportConfigDialogSimpleState::copyOnDisk(const QString& from, const QString& to, QString* error) {
  // A configuration file is read whole by the JSON reader, so nothing beyond its limit is worth copying: the copy
  // reads at most that much, also when the file has grown since it was checked (a retry comes 200 ms later).
  const std::optional<QByteArray> bytes = regular_file::read(from, json::kMaxBytes, error);
  // A failed read ends the expression before writeNew(), so nothing is created at the target. Only
  // the optional is tested: an empty array inside it would still be written.
  return bytes && atomic_file::writeNew(to, *bytes, error);
}

QString ImportConfigDialogSimpleState::translate(const QString& key) const { return translateOrKey(m_language, key); }

void ImportConfigDialogSimpleState::dragEntered() {
  _isDragging = true;
  emit changed();
}

void ImportConfigDialogSimpleState::dragExited() {
  _isDragging = false;
  emit changed();
}

// Only stores the path; whether it names a usable file is decided in _importFile(). A drop also
// ends the drag, so the flag is cleared here without waiting for dragExited().
void ImportConfigDialogSimpleState::drop(const QStringList& paths) {
  if (paths.isEmpty()) return;
  _selectedFilePath = paths.first();
  _isDragging = false;
  emit changed();
}

void ImportConfigDialogSimpleState::pickFile() {
  FilePickers* pickers = CoreUi::lookup(m_ui, &CoreUi::filePickers);
  if (!pickers) return;
  const QString path = pickers->pickOpenFile(translate(QStringLiteral("gui_importConfig")), QString(),
                                             {FileTypeGroup{QStringLiteral("JSON"), {QStringLiteral("json")}}});
  if (path.isEmpty()) return;
  _selectedFilePath = path;
  emit changed();
}

void ImportConfigDialogSimpleState::clearSelectedFile() {
  _selectedFilePath.clear();
  emit changed();
}

void ImportConfigDialogSimpleState::setFileRowHovered(bool hovered) {
  _isFileRowHovered = hovered;
  emit changed();
}

// The strings are taken by value because the coroutine needs them after each wait, when a caller's
// references could be gone. At worst it makes three tries and sleeps twice, 400 ms in all.
QCoro::Task<ImportConfigDialogSimpleState::Copied> ImportConfigDialogSimpleState::copyWithRetries(QString source,
                                                                                                  QString folder,
                                                                                                  QString fileName) {
  QPointer<ImportConfigDialogSimpleState> self(this);
  Copied copied;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    // _importFile() takes any error text as a failure, so the text of a failed first try must not
    // survive into a successful second one.
    copied.error.clear();
    copied.target = QDir(folder).filePath(free_file_name::pick(folder, fileName, free_file_name::Numbering::firstFree));
    // The copy function's word is not enough: the target must also exist.
    if (m_copy(source, copied.target, &copied.error) && QFileInfo::exists(copied.target)) co_return copied;
    // An empty error would read as success in _importFile(), so a failure without a text gets one
    // here.
    if (copied.error.isEmpty()) copied.error = QStringLiteral("the copy did not arrive");
    diag(QStringLiteral("File copy attempt %1 failed: ").arg(attempt) + copied.error);
    if (attempt < 3) {
      co_await QCoro::sleepFor(std::chrono::milliseconds(200));
      // The pointer is tested first, since m_closed may only be read while the object still
      // exists.
      if (!self || m_closed) co_return Copied{QString(), QStringLiteral("the dialog was closed")};
    }
  }
  co_return copied;
}

QCoro::Task<void> ImportConfigDialogSimpleState::_importFile() {
  if (_selectedFilePath.isEmpty() || _isImporting) co_return;
  QPointer<ImportConfigDialogSimpleState> self(this);
  CoreUi* ui = m_ui;
  // Set before the first wait, so a second call made while the copy is running returns at the
  // check above.
  _isImporting = true;
  emit changed();

  // The selection can be changed by a drop or cleared while the copy waits; the running import
  // keeps to the path it started with.
  const QString source = _selectedFilePath;
  // Also catches a dropped folder and a file deleted since it was chosen.
  if (!QFileInfo(source).isFile()) {
    emit snackMessage(translate(QStringLiteral("gui_fileNotExist")), 4000);
    endImport();
    co_return;
  }
  // A file the JSON reader would refuse (beyond its limit, or no regular file) is refused before any copy.
  QString unusable;
  QFile probe;
  if (!regular_file::open(probe, source, QIODevice::ReadOnly, json::kMaxBytes, &unusable)) {
    failImport(translate(QStringLiteral("gui_importConfigFailed")) + QStringLiteral(": ") + unusable);
    co_return;
  }
  // Only the successful opening mattered; the copy step gets the path, not this handle.
  probe.close();
  // Relative to the process's working directory: started in /opt/tool, the copy goes to
  // /opt/tool/configs. mkpath() also succeeds when the folder is already there.
  const QString folder = QDir::current().absoluteFilePath(QStringLiteral("configs"));
  if (!QDir().mkpath(folder)) {
    failImport(translate(QStringLiteral("gui_importConfigFailed")) + QStringLiteral(": cannot create ") + folder);
    co_return;
  }
  const Copied copied = co_await copyWithRetries(source, folder, QFileInfo(source).fileName());
  if (!self || m_closed) co_return;
  if (!copied.error.isEmpty()) {
    failImport(translate(QStringLiteral("gui_fileCopyFailed")) + QStringLiteral(": ") + copied.error);
    co_return;
  }
  const QString& target = copied.target;
  QString metaError;
  // The meta name comes from the target, so it includes any number added to make the name free.
  // Only the last suffix is dropped: "line.v2.json" gives "line.v2".
  if (!m_files.modConfigMeta(target, QFileInfo(target).completeBaseName(), &metaError)) {
    // A failed import leaves nothing behind: a retry would otherwise pile up hidden copies.
    QFile::remove(target);
    failImport(translate(QStringLiteral("gui_importConfigFailed")) + QStringLiteral(": ") + metaError);
    co_return;
  }
  ToastService::showSuccess(ui, translate(QStringLiteral("gui_importConfigSuccess")));
  if (m_onImported) m_onImported();
  // The callback is foreign code and may have destroyed this object, so the pointer is tested once
  // more before members and signals are used.
  if (!self) co_return;
  endImport();
  emit finished(true);
}

// The selected path is kept, so canConfirm() is true again once endImport() has run and the user
// can retry the same file.
void ImportConfigDialogSimpleState::failImport(const QString& message) {
  // The toast lies under the modal dialog: the dialog's snack bar says it where the technician looks.
  ToastService::showError(m_ui, message);
  emit snackMessage(message, 4000);
  endImport();
}

void ImportConfigDialogSimpleState::endImport() {
  _isImporting = false;
  emit changed();
}
