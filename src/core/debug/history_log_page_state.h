#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/debug/log_history_file.h"
#include "core/debug/log_line.h"

class AppRoot;
class CoreUi;
class WindowsTools;

// The history of saved device logs without its window: the logs of the current device (every log without a
// device IMEI), the selected one's lines, single and batch deletion after a confirmation, and the reveal of a log
// in the file manager. closeRequested() when the device has no log left after a deletion.
class HistoryLogPageState : public QObject {
  Q_OBJECT
 public:
  struct ReadResult {
    QString text;
    QString error;  // empty when the read succeeded
  };
  // Reads one log; the page's own reads go through LogHistoryService.
  using Reader = std::function<QCoro::Task<ReadResult>(QString path)>;
  // Asks whether to delete; true only for an explicit yes.
  using Confirm = std::function<QCoro::Task<bool>()>;

  static constexpr double kInitialLeftPanelWidth = 324;
  static constexpr double kMinDragWidth = 150;
  static constexpr double kMaxDragWidth = 400;
  static constexpr double kMinDrawnWidth = 320;

  // The device whose logs are listed is root's current one (every device's without a root or a device); toasts
  // go to ui.
  HistoryLogPageState(AppRoot* root, CoreUi* ui, WindowsTools& tools, Confirm confirm, Reader reader = {},
                      QObject* parent = nullptr);

  const QList<LogHistoryFile>& logFiles() const { return m_logFiles; }
  const std::optional<LogHistoryFile>& selectedFile() const { return m_selectedFile; }
  const QList<LogLine>& logLines() const { return m_logLines; }
  // translate("gui_loadLogContentFailed") with the reason after a failed read of the selected log; else empty.
  const QString& loadError() const { return m_loadError; }
  bool isBatchMode() const { return m_isBatchMode; }
  const QList<LogHistoryFile>& selectedFiles() const { return m_selectedFiles; }
  bool isChecked(const LogHistoryFile& file) const { return m_selectedFiles.contains(file); }

  // Lists the logs and selects the newest.
  QCoro::Task<void> _loadLogFiles();
  // Selects a log and reads it; a read that ends after another log was chosen is dropped.
  QCoro::Task<void> _loadLogContent(LogHistoryFile file);
  void _toggleBatchManagementMode();
  void setChecked(const LogHistoryFile& file, bool checked);
  QCoro::Task<void> _deleteLogFile(LogHistoryFile file);
  QCoro::Task<void> _deleteBatchLogFiles();
  void _openCurrentLogFileDir(const LogHistoryFile& file);

  // The panel divider: a drag moves the requested width within 150..400.
  double leftPanelWidth() const { return m_leftPanelWidth; }
  void beginDrag(double x);
  void dragTo(double x);
  void endDrag() { m_isDragging = false; }
  bool isDragging() const { return m_isDragging; }
  // The drawn width: at least 320, at most four tenths of the window; where the two cross, four tenths wins.
  double drawnLeftPanelWidth(double windowWidth) const;

  // The title of a log: its name between the first and second "_" (to its end without a second); a name
  // without "_" whole.
  static QString titleOf(const LogHistoryFile& file);
  // The name a row shows: the base name without a final ".js".
  static QString rowNameOf(const LogHistoryFile& file);

 signals:
  void changed();
  // The selected log's lines were loaded: the content goes back to its top.
  void contentLoaded();
  void closeRequested();

 private:
  QString currentImeiPart() const;
  void applyLoadedList(QList<LogHistoryFile> files);

  AppRoot* m_root;
  CoreUi* m_ui;
  WindowsTools& m_tools;
  Confirm m_confirm;
  Reader m_reader;
  QList<LogHistoryFile> m_logFiles;
  std::optional<LogHistoryFile> m_selectedFile;
  QList<LogLine> m_logLines;
  QString m_loadError;
  bool m_isBatchMode = false;
  QList<LogHistoryFile> m_selectedFiles;
  double m_leftPanelWidth = kInitialLeftPanelWidth;
  bool m_isDragging = false;
  double m_dragStartX = 0;
  double m_dragStartWidth = 0;
};
