/*
 * Lists the saved logs, shows the content of the selected one, deletes logs one by one or in a
 * batch, and keeps the width of the left panel. _loadLogFiles() fills the list and hands its first
 * entry to _loadLogContent(), which reads through m_reader and leaves either parsed lines or an
 * error text. Both deletions ask m_confirm first, then reload the list and emit closeRequested()
 * when it comes back empty. The page can be destroyed during a co_await, so the coroutines check a
 * QPointer before they touch members again.
 */
#include "core/debug/history_log_page_state.h"

#include <QPointer>
#include <algorithm>

#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/app/windows_tools.h"
#include "core/config/current_device_provider.h"
#include "core/debug/log_history_service.h"

namespace {
QCoro::Task<HistoryLogPageState::ReadResult> readThroughService(QString path) {
  HistoryLogPageState::ReadResult result;
  result.text = LogHistoryService::readLogFile(path, &result.error);
  co_return result;
}
}  // namespace

// An empty reader falls back to the log service. confirm has no such fallback and must be
// callable, since both deletions await it.
HistoryLogPageState::HistoryLogPageState(AppRoot* root, CoreUi* ui, WindowsTools& tools, Confirm confirm, Reader reader,
                                         QObject* parent)
    : QObject(parent),
      m_root(root),
      m_ui(ui),
      m_tools(tools),
      m_confirm(std::move(confirm)),
      m_reader(reader ? std::move(reader) : Reader(readThroughService)) {}

// Empty without a root, provider, device or IMEI, which _loadLogFiles() takes as no filter.
QString HistoryLogPageState::currentImeiPart() const {
  CurrentDeviceProvider* provider = m_root ? m_root->get<CurrentDeviceProvider>() : nullptr;
  const DeviceItemPtr device = provider ? provider->currentDevice() : nullptr;
  const QString imei = device ? device->imei.value_or(QString()) : QString();
  return imei.isEmpty() ? QString() : LogHistoryService::imeiPart(imei);
}

QCoro::Task<void> HistoryLogPageState::_loadLogFiles() {
  QList<LogHistoryFile> files = LogHistoryService::getAllLogFiles();
  const QString imei = currentImeiPart();
  if (!imei.isEmpty()) {
    files.removeIf([&imei](const LogHistoryFile& file) {
      const QString name = file.baseName();
      const qsizetype cut = name.indexOf(QLatin1Char('_'));
      // The part before the first "_" must match whole: for "123", "123_a" stays, while "1234_a"
      // and a name without "_" are dropped.
      return cut < 0 || name.left(cut) != imei;
    });
  }
  m_logFiles = files;
  if (m_logFiles.isEmpty()) {
    // Dropping the selection also makes a read still under way discard its result.
    m_selectedFile.reset();
    m_logLines.clear();
    m_loadError.clear();
    emit changed();
    co_return;
  }
  co_await _loadLogContent(m_logFiles.first());
}

// Takes the file by value, as the coroutine compares its path after the read, when the list may
// have been replaced.
QCoro::Task<void> HistoryLogPageState::_loadLogContent(LogHistoryFile file) {
  QPointer<HistoryLogPageState> self(this);
  m_selectedFile = file;
  m_logLines.clear();
  m_loadError.clear();
  // Announces the new selection with its content still empty, before the read ends.
  emit changed();
  const ReadResult read = co_await m_reader(file.path);
  // Only the read of the log still selected fills the content.
  if (!self || !self->m_selectedFile || self->m_selectedFile->path != file.path) co_return;
  if (read.error.isEmpty()) {
    self->m_logLines = LogLine::parse(read.text);
  } else {
    self->m_loadError = rootText(self->m_root, QStringLiteral("gui_loadLogContentFailed"), {read.error});
  }
  emit self->changed();
  emit self->contentLoaded();
}

void HistoryLogPageState::_toggleBatchManagementMode() {
  m_isBatchMode = !m_isBatchMode;
  emit changed();
}

void HistoryLogPageState::setChecked(const LogHistoryFile& file, bool checked) {
  if (checked) {
    // Keeps a file from being listed twice, so the batch deletion gets each checked file once.
    if (!m_selectedFiles.contains(file)) m_selectedFiles.append(file);
  } else {
    m_selectedFiles.removeAll(file);
  }
  emit changed();
}

QCoro::Task<void> HistoryLogPageState::_deleteLogFile(LogHistoryFile file) {
  QPointer<HistoryLogPageState> self(this);
  AppRoot* root = m_root;
  CoreUi* ui = m_ui;
  const bool yes = co_await m_confirm();
  // The page may have gone while the question was open; then, as on a refusal, nothing is deleted.
  if (!self || !yes) co_return;
  if (!LogHistoryService::deleteLogFile(file.path)) {
    ToastService::showError(ui, rootText(root, QStringLiteral("gui_deleteFailed")));
    co_return;
  }
  ToastService::showSuccess(ui, rootText(root, QStringLiteral("gui_deleteSuccess")));
  co_await self->_loadLogFiles();
  if (self && self->m_logFiles.isEmpty()) emit self->closeRequested();
}

QCoro::Task<void> HistoryLogPageState::_deleteBatchLogFiles() {
  if (m_selectedFiles.isEmpty()) {
    ToastService::showInfo(m_ui, rootText(m_root, QStringLiteral("gui_pleaseSelectLogFile")));
    co_return;
  }
  QPointer<HistoryLogPageState> self(this);
  AppRoot* root = m_root;
  CoreUi* ui = m_ui;
  const bool yes = co_await m_confirm();
  if (!self || !yes) co_return;
  QStringList paths;
  // Collected after the confirmation, so the checks count as they stand at that moment.
  for (const LogHistoryFile& file : std::as_const(self->m_selectedFiles)) paths << file.path;
  const int deleted = LogHistoryService::deleteBatchLogFiles(paths);
  // Only a count of zero or less is a failure, and it keeps the checks. If 2 of 3 files go, the
  // toast reports 2 and the checks are cleared.
  if (deleted < 1) {
    ToastService::showError(ui, rootText(root, QStringLiteral("gui_deleteFailed")));
    co_return;
  }
  ToastService::showSuccess(
      ui, rootText(root, QStringLiteral("gui_deleteBatchLogFilesSuccess"), {QString::number(deleted)}));
  self->m_selectedFiles.clear();
  co_await self->_loadLogFiles();
  if (self && self->m_logFiles.isEmpty()) emit self->closeRequested();
}

void HistoryLogPageState::_openCurrentLogFileDir(const LogHistoryFile& file) {
  diag(QStringLiteral("openCurrentLogFileDir: ") + file.path);
  m_tools.revealInFileManager(file.path);
}

void HistoryLogPageState::beginDrag(double x) {
  m_isDragging = true;
  m_dragStartX = x;
  m_dragStartWidth = m_leftPanelWidth;
}

void HistoryLogPageState::dragTo(double x) {
  if (!m_isDragging) return;
  // Measured from where the drag began, not from the last move: a pointer 50 past the limit must
  // come back those 50 before the width changes again.
  m_leftPanelWidth = std::clamp(m_dragStartWidth + (x - m_dragStartX), kMinDragWidth, kMaxDragWidth);
  emit changed();
}

double HistoryLogPageState::drawnLeftPanelWidth(double windowWidth) const {
  // The window's share wins over the minimum: a window 500 wide gives at most 200. The dragged
  // width itself is kept, so it returns when the window grows.
  return std::min(std::max(m_leftPanelWidth, kMinDrawnWidth), windowWidth * 0.4);
}

// The text between the first two "_": "a_b_c" gives "b" (first 1, second 3, one character from 2).
// "a_b" also gives "b", and a name without "_" is returned whole.
QString HistoryLogPageState::titleOf(const LogHistoryFile& file) {
  const QString name = file.baseName();
  const qsizetype first = name.indexOf(QLatin1Char('_'));
  if (first < 0) return name;
  const qsizetype second = name.indexOf(QLatin1Char('_'), first + 1);
  return second < 0 ? name.mid(first + 1) : name.mid(first + 1, second - first - 1);
}

QString HistoryLogPageState::rowNameOf(const LogHistoryFile& file) {
  QString name = file.baseName();
  // baseName() can still end in ".js"; just that ending is cut, so "a_b.js" shows as "a_b".
  if (name.endsWith(QLatin1String(".js"))) name.chop(3);
  return name;
}
