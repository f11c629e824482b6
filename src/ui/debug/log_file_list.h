#pragma once
#include <QListView>
#include <QPointer>
#include <functional>
#include <optional>

#include "core/debug/log_history_file.h"

#include <QMenu>

// The history's list of saved logs: one 32 px row per log (a check box in batch mode, a file icon, the name
// without ".js"), the selected row and the row under the mouse on a white ground, and on a highlighted row a menu
// button whose menu offers "gui_openCurrentLogFileDir" and "gui_delete". "gui_noLogFiles" when there is none.
class AppRoot;

class LogFileList : public QListView {
  Q_OBJECT
 public:
  struct Params {
    QList<LogHistoryFile> logFiles;
    std::optional<LogHistoryFile> selectedFile;
    bool isBatchMode = false;
    QList<LogHistoryFile> selectedFiles;
    std::function<void(const LogHistoryFile&)> onFileSelected;
    std::function<void(const LogHistoryFile&, bool)> onFileChecked;
    std::function<void(const LogHistoryFile&)> onDeleteFile;
    std::function<void(const LogHistoryFile&)> onOpenFileDir;
  };
  static constexpr int kRowHeight = 32;

  explicit LogFileList(AppRoot* root, QWidget* parent = nullptr);
  void setParams(Params params);
  const Params& params() const { return m_params; }

  int hoveredIndex() const { return m_hoveredIndex; }
  int menuIndex() const { return m_menuIndex; }
  QRect checkBoxRect(int row) const;
  QRect menuButtonRect(int row) const;
  // The row menu (_showDeleteMenu); nullptr while closed.
  QMenu* openMenu() const { return m_menu; }
  void _showDeleteMenu(int row);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool isHighlighted(int row) const { return row == m_hoveredIndex || row == m_menuIndex; }
  friend class LogFileDelegate;

  AppRoot* m_root;
  Params m_params;
  int m_hoveredIndex = -1;
  int m_menuIndex = -1;
  QPointer<QMenu> m_menu;
};
