#pragma once
#include <qcoro/qcorotask.h>
#include <QDialog>
#include <optional>

#include "core/device/import_config_dialog_state.h"
#include "ui/kit/dialog_drag.h"

class CommonButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ToggleSwitch;

// Brings a configuration file into the command store of the connected device: a local file dropped or picked, or
// one of the user's cloud files. Closes with true after a successful import, without a result otherwise.
class ImportConfigDialog : public QDialog {
  Q_OBJECT
 public:
  // services: the window's, with its root and screen.
  ImportConfigDialog(const AppServices& services, QWidget* parent);

  // Opens it over context's window; true after an import, nothing when closed otherwise. keptFile: a file imported
  // before whose commands were never sent, chosen again with why; importedFile: told the file an import read.
  static QCoro::Task<std::optional<bool>> show(AppServices services, QWidget* context, QString keptFile = QString(),
                                               QString why = QString(), QString* importedFile = nullptr);

  ImportConfigDialogState* state() const { return m_state; }
  ToggleSwitch* tabSwitch() const { return m_tabs; }
  QWidget* dropZone() const { return m_dropZone; }
  QPushButton* clickToUpload() const { return m_pick; }
  QWidget* chosenFileRow() const { return m_fileRow; }
  QToolButton* clearFileButton() const { return m_clearFile; }
  QLineEdit* searchField() const { return m_search; }
  // The rows of the current page, top to bottom, and the area that scrolls them on a low screen.
  QList<QWidget*> rows() const;
  QScrollArea* rowsArea() const { return m_rowsScroll; }
  QToolButton* previousButton() const { return m_previous; }
  QToolButton* nextButton() const { return m_next; }
  QLabel* pageLabel() const { return m_page; }
  CommonButton* confirmButton() const { return m_confirm; }
  // The state's notice (an import that failed, an empty cloud list) above the buttons; hidden when there is none.
  QLabel* noticeLine() const { return m_notice; }
  std::optional<bool> result() const { return m_result; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Drops on the zone, hovering over the chosen file, and dragging by the title row.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void rebuildRows();
  // The free part of the screen the dialog shows on (its window's).
  QRect availableArea() const;

  ImportConfigDialogState* m_state;
  std::optional<bool> m_result;
  DialogDrag m_drag;
  QWidget* m_title;
  ToggleSwitch* m_tabs;
  QWidget* m_localTab;
  QWidget* m_dropZone;
  QPushButton* m_pick;
  QWidget* m_fileRow;
  QLabel* m_filePath;
  QToolButton* m_clearFile;
  QWidget* m_cloudTab;
  QLineEdit* m_search;
  QScrollArea* m_rowsScroll;
  QWidget* m_rowsBox;
  QVBoxLayout* m_rowsLayout;
  QToolButton* m_previous;
  QLabel* m_page;
  QToolButton* m_next;
  QLabel* m_notice;
  CommonButton* m_confirm;
  bool m_sized = false;
  // What the rows show, so that a change elsewhere does not rebuild them.
  bool m_rowsShown = false;
  QList<ImportConfigDialogState::DisplayConfig> m_rowEntries;
  int m_rowSelected = -1;
};
