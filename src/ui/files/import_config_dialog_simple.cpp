/*
 * Takes a configuration file by drag and drop or through a file picker and imports it when the
 * user confirms. ImportConfigDialogSimpleState holds the chosen path and the drag and hover flags;
 * its changed signal leads to redraw, and its finished signal closes the dialog after a successful
 * import. The drop zone is a plain widget whose drag and paint events are handled in eventFilter,
 * with DashedBorderPainter drawing its idle border. done tells the state that the dialog is
 * closing.
 */
#include "ui/files/import_config_dialog_simple.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "ui/files/files_icon.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/snack_bar.h"
#include "ui/kit/title_bar_icon.h"

namespace {
constexpr int kWidth = 550;
constexpr int kHeight = 320;
// The dialog's width less its side margins: 550 - 24 - 24 = 502. A change to either has to be
// carried over here.
constexpr int kContentWidth = 502;

// Without a root there is no language provider, and the state is then built with null.
LanguageProvider* rootLanguage(const AppServices& services) {
  return services.root ? services.root->get<LanguageProvider>() : nullptr;
}
}  // namespace

DashedBorderPainter::DashedBorderPainter(QColor color, double strokeWidth, double dashLength, double gapLength)
    : m_color(color), m_strokeWidth(strokeWidth), m_dashLength(dashLength), m_gapLength(gapLength) {}

void DashedBorderPainter::paint(QPainter& painter, const QSizeF& size) const {
  QPainterPath outline;
  outline.addRoundedRect(QRectF(QPointF(0, 0), size), 4, 4);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(m_color, m_strokeWidth));
  // The pen itself is solid; the gaps come from the path, which is broken into separate strokes.
  painter.drawPath(_createDashedPath(outline));
  painter.restore();
}

// Cuts the outline into dashes by walking it and adding a line for a dash or a bare move for a
// gap. With dash 5 and gap 3, a first segment of length 12 gives a line to 5, a move to 8 and a
// line to 12. The last dash has 1 left by then, which is drawn on the next segment, so dashes run
// on around corners.
QPainterPath DashedBorderPainter::_createDashedPath(const QPainterPath& outline) const {
  QPainterPath dashed;
  // Without a positive dash length the path stays empty and no border is drawn.
  if (m_dashLength <= 0) return dashed;
  // toSubpathPolygons flattens curves into short straight pieces, so the rounded corners need no
  // handling of their own.
  for (const QPolygonF& contour : outline.toSubpathPolygons()) {
    // Walk the contour's segments, switching between a dash (kept) and a gap at the set lengths.
    bool drawing = true;
    // What remains of the current dash or gap. It is carried from segment to segment and starts
    // afresh only with a new contour.
    double left = m_dashLength;
    if (contour.size() < 2) continue;
    dashed.moveTo(contour.first());
    for (qsizetype i = 1; i < contour.size(); ++i) {
      QPointF from = contour[i - 1];
      const QPointF to = contour[i];
      double segment = QLineF(from, to).length();
      while (segment > 0) {
        // A step ends where the dash or gap ends or where the segment does, whichever comes first.
        const double step = qMin(left, segment);
        // The division is sound because the loop runs only while the segment has length left.
        const QPointF point = from + (to - from) * (step / segment);
        if (drawing) {
          dashed.lineTo(point);
        } else {
          dashed.moveTo(point);
        }
        from = point;
        segment -= step;
        left -= step;
        if (left <= 0) {
          drawing = !drawing;
          left = drawing ? m_dashLength : m_gapLength;
          if (m_gapLength <= 0) drawing = true;
        }
      }
    }
  }
  return dashed;
}

// services.configFiles is dereferenced here and must not be null, whereas services.root may be.
ImportConfigDialogSimple::ImportConfigDialogSimple(const AppServices& services, std::function<void()> onImported,
                                                   QWidget* parent, ImportConfigDialogSimpleState::CopyFile copy)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_state(new ImportConfigDialogSimpleState(*services.configFiles, rootLanguage(services), services.ui,
                                                std::move(onImported), std::move(copy), this)) {
  setObjectName(QStringLiteral("importConfigDialogSimple"));
  setModal(true);
  // Leaves the corners outside the rounded rectangle of paintEvent see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 12, 24, 24);
  column->setSpacing(12);

  auto* top = new QHBoxLayout;
  top->addStretch(1);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setIcon(QIcon(titleBarIcon(QStringLiteral(":/kit/title_bar/close.svg"), QSize(16, 16), kit_palette::icon, 2)));
  close->setAutoRaise(true);
  close->setCursor(Qt::PointingHandCursor);
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  top->addWidget(close);
  column->addLayout(top);
  auto* title = new QLabel(m_state->translate(QStringLiteral("gui_importConfig")), this);
  title->setFont(kitFont(16, QFont::Bold));
  column->addWidget(title);

  m_dropZone = new QWidget(this);
  m_dropZone->setObjectName(QStringLiteral("dropZone"));
  m_dropZone->setFixedWidth(kContentWidth);
  // Qt delivers drag events only to widgets that accept drops; the filter installed next is what
  // handles them.
  m_dropZone->setAcceptDrops(true);
  m_dropZone->installEventFilter(this);
  auto* zone = new QVBoxLayout(m_dropZone);
  zone->setSpacing(8);
  zone->addStretch(1);
  auto* upload = new QLabel(m_dropZone);
  upload->setPixmap(filesIcon(QStringLiteral("assets/icon_upload@2x.png"), QSize(48, 48), kit_palette::secondaryText));
  zone->addWidget(upload, 0, Qt::AlignHCenter);
  auto* line = new QHBoxLayout;
  line->setSpacing(4);
  line->addStretch(1);
  auto* drag = new QLabel(m_state->translate(QStringLiteral("gui_dragAndDrop")), m_dropZone);
  drag->setFont(kitFont(14));
  line->addWidget(drag);
  auto* pick = new QPushButton(m_state->translate(QStringLiteral("gui_clickToUpload")), m_dropZone);
  pick->setObjectName(QStringLiteral("clickToUpload"));
  pick->setFlat(true);
  pick->setCursor(Qt::PointingHandCursor);
  pick->setFont(kitFont(14));
  pick->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0; }")
                          .arg(kit_palette::css(kit_palette::primary)));
  connect(pick, &QPushButton::clicked, m_state, &ImportConfigDialogSimpleState::pickFile);
  line->addWidget(pick);
  line->addStretch(1);
  zone->addLayout(line);
  zone->addStretch(1);
  column->addWidget(m_dropZone);

  m_fileRow = new QWidget(this);
  m_fileRow->setObjectName(QStringLiteral("chosenFileRow"));
  m_fileRow->setFixedSize(kContentWidth, 24);
  m_fileRow->setAttribute(Qt::WA_StyledBackground);
  // The selector limits the background to the row itself, so its label and button do not inherit
  // it. It has to match the object name above.
  m_fileRow->setStyleSheet(QStringLiteral("#chosenFileRow { background: %1; border-radius: 4px; }")
                               .arg(kit_palette::css(kit_palette::fill)));
  m_fileRow->installEventFilter(this);
  auto* fileLine = new QHBoxLayout(m_fileRow);
  fileLine->setContentsMargins(8, 0, 4, 0);
  fileLine->setSpacing(6);
  auto* fileIcon = new QLabel(m_fileRow);
  fileIcon->setPixmap(filesIcon(QStringLiteral("files/icon_file.svg"), QSize(14, 14)));
  fileLine->addWidget(fileIcon);
  m_filePath = new QLabel(m_fileRow);
  m_filePath->setFont(kitFont(12));
  // An ignored width keeps a long path from asking for more room than the row has; redraw shortens
  // the text to fit.
  m_filePath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  fileLine->addWidget(m_filePath, 1);
  m_removeFile = new QToolButton(m_fileRow);
  m_removeFile->setObjectName(QStringLiteral("removeFileButton"));
  m_removeFile->setIcon(
      QIcon(titleBarIcon(QStringLiteral(":/kit/title_bar/close.svg"), QSize(12, 12), kit_palette::icon, 2)));
  m_removeFile->setAutoRaise(true);
  m_removeFile->setFixedSize(18, 18);
  connect(m_removeFile, &QToolButton::clicked, m_state, &ImportConfigDialogSimpleState::clearSelectedFile);
  fileLine->addWidget(m_removeFile);
  column->addWidget(m_fileRow);
  column->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  CommonButton::Options confirm = CommonButton::primary(m_state->translate(QStringLiteral("gui_confirmImport")));
  confirm.onPressed = [state = m_state] {
    detachTask(state, "ImportConfigDialogSimpleState::_importFile", state->_importFile());
  };
  m_confirm = new CommonButton(confirm, this);
  m_confirm->setObjectName(QStringLiteral("confirmImport"));
  m_confirm->setFixedHeight(36);
  m_confirm->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  buttons->addWidget(m_confirm, 1);
  CommonButton::Options cancel = CommonButton::neutral(m_state->translate(QStringLiteral("gui_cancel")));
  cancel.onPressed = [this] { reject(); };
  auto* cancelButton = new CommonButton(cancel, this);
  cancelButton->setFixedHeight(36);
  cancelButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  buttons->addWidget(cancelButton, 1);
  column->addLayout(buttons);

  connect(m_state, &ImportConfigDialogSimpleState::changed, this, &ImportConfigDialogSimple::redraw);
  connect(m_state, &ImportConfigDialogSimpleState::snackMessage, this,
          [this](const QString& text, int ms) { SnackBar::showMessage(this, text, SnackBar::Tone::plain, ms); });
  // After a failed import the dialog stays open, so the user can try again or choose another file.
  connect(m_state, &ImportConfigDialogSimpleState::finished, this, [this](bool imported) {
    if (imported) accept();
  });
  redraw();
}

// QDialog sends accept, reject, Escape and closing the window through done, so this one override
// covers them. The state is told before QDialog hides the dialog and emits its result signals.
void ImportConfigDialogSimple::done(int result) {
  m_state->dialogClosed();
  QDialog::done(result);
}

void ImportConfigDialogSimple::redraw() {
  const bool chosen = !m_state->selectedFilePath().isEmpty();
  // The dialog's height is fixed, so the zone gives up 20 pixels towards the 24 pixel file row
  // that appears once a file is chosen.
  m_dropZone->setFixedHeight(chosen ? 140 : 160);
  m_fileRow->setVisible(chosen);
  m_filePath->setToolTip(m_state->selectedFilePath());
  // Leaves 502 - 8 - 14 - 6 - 6 - 18 - 4 = 446 pixels for the path: the row's width less its left
  // margin, the icon, two gaps, the remove button and the right margin. The button's room is taken
  // off even while it is hidden, so the text does not change on hover. The tooltip keeps the full
  // path.
  m_filePath->setText(m_filePath->fontMetrics().elidedText(m_state->selectedFilePath(), Qt::ElideRight,
                                                           kContentWidth - 8 - 14 - 6 - 6 - 18 - 4));
  m_removeFile->setVisible(m_state->isFileRowHovered());
  m_confirm->setEnabled(m_state->canConfirm());
  // The zone's look depends on the state's drag flag, which Qt knows nothing of, so a repaint has
  // to be asked for.
  m_dropZone->update();
}

void ImportConfigDialogSimple::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kit_palette::footer);
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

bool ImportConfigDialogSimple::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_dropZone) {
    switch (event->type()) {
      case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        // Without acceptance here Qt would send no drop. The content is not looked at yet; the
        // Drop case sorts out what can be used.
        enter->acceptProposedAction();
        m_state->dragEntered();
        return true;
      }
      case QEvent::DragLeave: m_state->dragExited(); return true;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList paths;
        for (const QUrl& url : drop->mimeData()->urls()) {
          // Only local files count: a web address dragged from a browser is left out, and the list
          // may end up empty.
          if (url.isLocalFile()) paths << url.toLocalFile();
        }
        drop->acceptProposedAction();
        m_state->drop(paths);
        // Qt sends no DragLeave after a drop. If nothing usable was dropped and the state still
        // counts a drag as running, it is ended here, or the highlight would stay.
        if (paths.isEmpty() && m_state->isDragging()) m_state->dragExited();
        return true;
      }
      case QEvent::Paint: {
        QPainter painter(m_dropZone);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(QPointF(0, 0), QSizeF(m_dropZone->size()));
        if (m_state->isDragging()) {
          painter.setPen(QPen(kit_palette::primary, 2));
          // The 2 pixel pen is centred on the outline, so moving it in by 1 on each side keeps the
          // whole stroke inside the widget.
          painter.setBrush(kit_palette::neutralFill);
          painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 4, 4);
        } else {
          painter.setPen(Qt::NoPen);
          painter.setBrush(kit_palette::surface);
          painter.drawRoundedRect(area, 4, 4);
          DashedBorderPainter(kit_palette::neutralSoft, 1, 5, 3)
              .paint(painter, area.adjusted(0.5, 0.5, -0.5, -0.5).size());
        }
        // The zone's own painting is skipped; its icon, text and button are child widgets and
        // paint themselves afterwards.
        return true;
      }
      default: break;
    }
  } else if (watched == m_fileRow) {
    // Moving onto the remove button does not send the row a Leave, since the button is its child,
    // so the button stays visible while it is being clicked.
    if (event->type() == QEvent::Enter) m_state->setFileRowHovered(true);
    if (event->type() == QEvent::Leave) m_state->setFileRowHovered(false);
  }
  return QDialog::eventFilter(watched, event);
}
