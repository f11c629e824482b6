#pragma once
#include <QColor>
#include <QDialog>
#include <QPainterPath>
#include <functional>

#include "core/files/import_config_dialog_simple_state.h"

struct AppServices;
class CommonButton;
class QLabel;
class QToolButton;

// Draws a dashed rounded border over a whole area: dashes and gaps of fixed lengths along each contour, the first
// piece drawn.
class DashedBorderPainter {
 public:
  DashedBorderPainter(QColor color, double strokeWidth, double dashLength, double gapLength);

  void paint(QPainter& painter, const QSizeF& size) const;
  // The kept pieces of outline, contour by contour, each ending at its contour's end at the latest.
  QPainterPath _createDashedPath(const QPainterPath& outline) const;

 private:
  QColor m_color;
  double m_strokeWidth;
  double m_dashLength;
  double m_gapLength;
};

// The file list's import dialog: a drop zone and the open-file picker choose one file, the confirm button copies it
// into "configs" (ImportConfigDialogSimpleState). Closes with Accepted after a successful import.
class ImportConfigDialogSimple : public QDialog {
  Q_OBJECT
 public:
  // services: the window's (the copy's meta name, and the texts of its root).
  ImportConfigDialogSimple(const AppServices& services, std::function<void()> onImported, QWidget* parent = nullptr,
                           ImportConfigDialogSimpleState::CopyFile copy = {});

  ImportConfigDialogSimpleState* state() const { return m_state; }
  QWidget* dropZone() const { return m_dropZone; }
  QWidget* fileRow() const { return m_fileRow; }
  CommonButton* confirmButton() const { return m_confirm; }
  QToolButton* removeFileButton() const { return m_removeFile; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void redraw();

  ImportConfigDialogSimpleState* m_state;
  QWidget* m_dropZone;
  QWidget* m_fileRow;
  QLabel* m_filePath;
  QToolButton* m_removeFile;
  CommonButton* m_confirm;
};
