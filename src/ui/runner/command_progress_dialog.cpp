/*
 * Lays an input-blocking layer over a window and draws a command run in a draggable box at its
 * centre. The presenter creates the layer, which takes ownership of the run's state and then
 * listens to it. Each change signal leads to rebuild, which fits the rows to the commands and ends
 * in relayout; that sizes the box and calls moveBy to place it. Dragging the box and resizing the
 * window also end in moveBy, so the stored offset from the centre is the one record of the box's
 * position. When the state reports its route closed, the layer hides and deletes itself, and the
 * state goes with it.
 */
#include "ui/runner/command_progress_dialog.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/kit_scroll.h"
#include "ui/kit/text_style.h"
#include "ui/kit/wrapped_text.h"
#include "ui/shell/navigator.h"

namespace {
constexpr int kRadius = 8;
// Room around the white box for its shadow.
constexpr int kShadow = 16;
// The box keeps this distance from the window's edges when the window is small.
constexpr int kWindowMargin = 8;
constexpr int kSidePadding = 24;
constexpr int kButtonHeight = 40;
constexpr int kListEndGap = 8;
constexpr int kFooterGap = 12;
constexpr int kMarkSize = 18;
constexpr int kMarkGap = 10;
constexpr int kLineGap = 4;

// Only failed gets the failure colour for its text; the other statuses, timeout included, use the
// secondary colour.
QColor responseColor(CommandStatus status) {
  return status == CommandStatus::failed ? kit_palette::failure : kit_palette::secondaryText;
}

class DialogPresenter final : public CommandProgressPresenter {
 public:
  // Returns false when neither the context nor a navigator gives a window; nothing has been
  // created then and state keeps its previous owner. On true the new dialog owns state.
  bool open(QObject* context, CommandProgressDialogState* state) override {
    QWidget* window = nullptr;
    if (auto* widget = qobject_cast<QWidget*>(context)) window = widget->window();
    // A state or run without a window of its own: the window of the navigator above it.
    if (!window) {
      if (Navigator* navigator = Navigator::of(context)) window = navigator->window();
    }
    if (!window) return false;
    // The pointer need not be kept: the dialog is a child of window, shows itself in its
    // constructor and deletes itself when the state's route closes.
    new CommandProgressDialog(state, window);
    return true;
  }
};
}  // namespace

// One command: its status mark, its name and, under it, its status line.
class CommandProgressDialog::Row : public QWidget {
 public:
  explicit Row(QWidget* parent) : QWidget(parent), m_spin(new QTimer(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_spin, &QTimer::timeout, this, [this] {
      // 12 degrees per 33 ms tick makes a full turn in 30 ticks, about one second. Just the mark's
      // rectangle is scheduled for repainting.
      m_angle = (m_angle + 12) % 360;
      update(markRect().toAlignedRect());
    });
  }

  void setItem(const CommandItem& item) {
    // Compared before m_item is overwritten. A change of status alone cannot alter the row's
    // height, so it costs a repaint but no new layout pass.
    const bool resized = item.name != m_item.name || item.responseText != m_item.responseText;
    m_item = item;
    if (m_item.status == CommandStatus::running) {
      // Starting an active timer again would restart its interval, so frequent changes to a
      // running command could hold the spinner still.
      if (!m_spin->isActive()) m_spin->start(33);
    } else {
      m_spin->stop();
    }
    if (resized) updateGeometry();
    update();
  }
  const CommandItem& item() const { return m_item; }

  bool hasHeightForWidth() const override { return true; }
  // Must lay the text out as paintEvent does, with the same fonts, width and gap, or the painted
  // lines would not fit the row. At the box's list width of 450 - 48 = 402 the text gets 402 - 18
  // - 10 = 374. The minimum of 20 holds the mark with one pixel above and below it.
  int heightForWidth(int width) const override {
    QTextLayout name(m_item.name, kitFont(14));
    double height = layOutWrapped(name, textWidth(width));
    if (!m_item.responseText.isEmpty()) {
      QTextLayout response(m_item.responseText, kitFont(12));
      height += kLineGap + layOutWrapped(response, textWidth(width));
    }
    return std::max(kMarkSize + 2, static_cast<int>(std::ceil(height)));
  }
  QSize sizeHint() const override {
    const int width = kBoxWidth - 2 * kSidePadding;
    return {width, heightForWidth(width)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintMark(p);
    const QPointF origin(kMarkSize + kMarkGap, 0);
    QTextLayout name(m_item.name, kitFont(14));
    const double nameHeight = layOutWrapped(name, textWidth(width()));
    p.setPen(kit_palette::text);
    name.draw(&p, origin);
    if (m_item.responseText.isEmpty()) return;
    QTextLayout response(m_item.responseText, kitFont(12));
    layOutWrapped(response, textWidth(width()));
    p.setPen(responseColor(m_item.status));
    response.draw(&p, origin + QPointF(0, nameHeight + kLineGap));
  }

 private:
  // Kept at 1 or more, so that a very narrow row does not ask the text layout for lines of zero or
  // negative width.
  static double textWidth(int width) { return std::max(1, width - kMarkSize - kMarkGap); }
  static QRectF markRect() { return QRectF(0, 1, kMarkSize, kMarkSize); }

  // Each case sets the pen and brush it needs and leaves them changed, so the caller has to set
  // its own pen before it draws text.
  void paintMark(QPainter& p) const {
    const QRectF r = markRect();
    switch (m_item.status) {
      case CommandStatus::pending: {
        // An hourglass: two bars and the two glasses between them.
        p.setPen(QPen(kit_palette::secondaryText, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const double l = r.left() + 4, rt = r.right() - 4, t = r.top() + 2.5, b = r.bottom() - 2.5;
        // The mark spans x 0 to 18 and y 1 to 19, so the glass runs from x 4 to 14 and y 3.5 to
        // 16.5, with a neck 1.6 wide at y 10.
        const double mid = r.center().y();
        p.drawLine(QPointF(l - 1, t), QPointF(rt + 1, t));
        p.drawLine(QPointF(l - 1, b), QPointF(rt + 1, b));
        QPainterPath glass;
        glass.moveTo(l, t);
        glass.lineTo(rt, t);
        glass.lineTo(r.center().x() + 0.8, mid);
        glass.lineTo(rt, b);
        glass.lineTo(l, b);
        glass.lineTo(r.center().x() - 0.8, mid);
        glass.closeSubpath();
        p.drawPath(glass);
        break;
      }
      case CommandStatus::running: {
        const QRectF ring = r.adjusted(2, 2, -2, -2);
        p.setPen(QPen(kit_palette::withAlpha(kit_palette::primary, 45), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        p.setPen(QPen(kit_palette::primary, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree and counts counter-clockwise; the minus sign
        // therefore turns the 100 degree arc clockwise as m_angle grows.
        p.drawArc(ring, -m_angle * 16, 100 * 16);
        break;
      }
      case CommandStatus::success: {
        p.setPen(Qt::NoPen);
        p.setBrush(kit_palette::success);
        p.drawEllipse(r);
        QPainterPath check;
        check.moveTo(r.left() + 5, r.top() + 9.5);
        check.lineTo(r.left() + 8, r.top() + 12.5);
        check.lineTo(r.left() + 13.2, r.top() + 6.2);
        p.setPen(QPen(kit_palette::onAccent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
        break;
      }
      case CommandStatus::failed:
      case CommandStatus::timeout: {
        p.setPen(Qt::NoPen);
        p.setBrush(kit_palette::failure);
        p.drawEllipse(r);
        const double x = r.center().x();
        p.setPen(QPen(kit_palette::onAccent, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, r.top() + 4.5), QPointF(x, r.top() + 10.5));
        // The round cap of the 2 pixel pen turns this single point into the dot of the exclamation
        // mark.
        p.drawPoint(QPointF(x, r.top() + 13.5));
        break;
      }
    }
  }

  CommandItem m_item;
  QTimer* m_spin;
  int m_angle = 0;
};

// The white box: painted here, and dragged by a press anywhere on it that no control inside takes.
class CommandProgressDialog::Box : public QWidget {
 public:
  explicit Box(CommandProgressDialog* dialog) : QWidget(dialog), m_dialog(dialog) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    p.setPen(Qt::NoPen);
    // Eight faint layers, grown by 16, 14 and so on down to 2 pixels, lie on top of each other.
    // More of them overlap near the box, so the shadow darkens towards it; the shift of 4 drops it
    // downwards.
    for (int i = kShadow; i > 0; i -= 2) {
      p.setBrush(kit_palette::shade(3));
      p.drawRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), kRadius + i, kRadius + i);
    }
    // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp under
    // antialiasing.
    p.setPen(QPen(kit_palette::shade(20), 1));
    p.setBrush(kit_palette::surface);
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    m_dragging = true;
    // Global coordinates are needed because the box moves under the pointer during the drag, which
    // would shift positions local to it.
    m_last = event->globalPosition().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!m_dragging) return;
    const QPoint at = event->globalPosition().toPoint();
    m_dialog->moveBy(at - m_last);
    // Advances even when moveBy has stopped the box at an edge, so the box follows at once when
    // the pointer turns back.
    m_last = at;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) m_dragging = false;
  }

 private:
  CommandProgressDialog* m_dialog;
  bool m_dragging = false;
  QPoint m_last;
};

// One presenter for the whole process, made on first use; callers must not delete it.
CommandProgressPresenter* CommandProgressDialog::presenter() {
  static DialogPresenter presenter;
  return &presenter;
}

CommandProgressDialog::CommandProgressDialog(CommandProgressDialogState* state, QWidget* window)
    : QWidget(window), m_state(state), m_box(new Box(this)) {
  setObjectName(QStringLiteral("commandProgressDialog"));
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  // From here the state lives and dies with the dialog.
  state->setParent(this);

  auto* layout = new QVBoxLayout(m_box);
  layout->setContentsMargins(kShadow, kShadow, kShadow, kShadow);
  layout->setSpacing(0);

  m_headerHost = new QWidget(m_box);
  auto* headerLayout = new QVBoxLayout(m_headerHost);
  headerLayout->setContentsMargins(kSidePadding, 20, kSidePadding, 14);
  m_header = TextStyle::dialogTitle().label(QString(), m_headerHost, {.wordWrap = true});
  headerLayout->addWidget(m_header);
  layout->addWidget(m_headerHost);

  auto* scroll = new QScrollArea(m_box);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->verticalScrollBar()->setStyleSheet(kitThinScrollBarStyle(6, QMargins(0, 0, 2, 0)));
  m_rowsHost = new QWidget;
  auto* rowsLayout = new QVBoxLayout(m_rowsHost);
  rowsLayout->setContentsMargins(kSidePadding, 2, kSidePadding, kListEndGap);
  rowsLayout->setSpacing(14);
  // The stretch stays last and takes spare height, which keeps a short list at the top. rebuild
  // inserts new rows in front of it.
  rowsLayout->addStretch(1);
  scroll->setWidget(m_rowsHost);
  scroll->viewport()->setAutoFillBackground(false);
  // Has to follow setWidget, which turns background filling on for the widget it receives.
  m_rowsHost->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);

  m_footer = new QWidget(m_box);
  auto* footerLayout = new QVBoxLayout(m_footer);
  // A scrolled list ends this far above the button, so that its last row never seems to run under it.
  footerLayout->setContentsMargins(kSidePadding, kFooterGap, kSidePadding, 24);
  m_button = new CommonButton(CommonButton::primary(QString()), m_footer);
  m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_button->setFixedHeight(kButtonHeight);
  footerLayout->addWidget(m_button);
  layout->addWidget(m_footer);

  connect(state, &CommandProgressDialogState::changed, this, &CommandProgressDialog::rebuild);
  connect(state, &CommandProgressDialogState::routeClosed, this, [this] {
    hide();
    // The signal comes from the state, a child of this dialog, so deleting at once would destroy
    // the sender while it is still emitting.
    deleteLater();
  });
  // A child widget does not follow its parent's size by itself; eventFilter watches for the
  // window's resizes.
  window->installEventFilter(this);
  setGeometry(window->rect());
  // Needs all the widgets above and the geometry just set, since relayout reads the layer's
  // height. Running it before show fills the first frame.
  rebuild();
  raise();
  show();
  setFocus(Qt::OtherFocusReason);
}

QRect CommandProgressDialog::boxRect() const {
  return m_box->geometry().adjusted(kShadow, kShadow, -kShadow, -kShadow);
}

QString CommandProgressDialog::headerText() const { return m_header->text(); }

// The index must lie within rowCount. Visibility and colour are worked out by the same rules as in
// Row's painting.
CommandProgressDialog::RowView CommandProgressDialog::row(int index) const {
  const CommandItem& item = m_rows.at(index)->item();
  return {item.status, item.name, item.responseText, !item.responseText.isEmpty(), responseColor(item.status)};
}

// isVisibleTo looks at the footer's own flag up to the dialog, so the answer holds even before the
// dialog is on screen.
CommonButton* CommandProgressDialog::completeButton() const { return m_footer->isVisibleTo(this) ? m_button : nullptr; }

// Rows are matched to commands by position: surplus ones are deleted from the end, missing ones
// appended and the rest reused, so a running row keeps its spinner angle.
void CommandProgressDialog::rebuild() {
  m_header->setText(m_state->headerText());
  const QList<CommandItem>& items = m_state->commands();
  auto* rowsLayout = static_cast<QVBoxLayout*>(m_rowsHost->layout());
  while (m_rows.size() > items.size()) delete m_rows.takeLast();
  while (m_rows.size() < items.size()) {
    auto* row = new Row(m_rowsHost);
    rowsLayout->insertWidget(static_cast<int>(m_rows.size()), row);
    m_rows << row;
  }
  for (int i = 0; i < items.size(); ++i) m_rows[i]->setItem(items[i]);

  // Must come before relayout, which counts the footer's height only when it is shown.
  m_footer->setVisible(m_state->isCompleted());
  const QString label = m_state->buttonText();
  CommonButton::Options options = CommonButton::primary(label);
  // The weak pointer turns a press into nothing once the state is gone.
  options.onPressed = [state = QPointer<CommandProgressDialogState>(m_state)] {
    if (state) state->manualClose();
  };
  m_button->setOptions(std::move(options));
  relayout();
}

// The box takes its natural height, capped by kMaxBoxHeight and the window. With a 60 pixel header
// and the 76 pixel footer, 300 of rows give 436; 900 of rows give 584 in a window 600 high and 660
// in one 1000 high, and the list scrolls.
void CommandProgressDialog::relayout() {
  const int width = kBoxWidth;
  const int footer = m_footer->isVisibleTo(this) ? m_footer->sizeHint().height() : 0;
  const int chrome = m_headerHost->heightForWidth(width) + footer;
  const int content = m_rowsHost->heightForWidth(width);
  // In a very low window the header, the footer and one mark's height of list still get their
  // room, even if the box then overlaps the edges.
  const int room = std::max(chrome + kMarkSize, height() - 2 * kWindowMargin);
  const int boxHeight = std::min({chrome + content, kMaxBoxHeight, room});
  m_box->setFixedSize(width + 2 * kShadow, boxHeight + 2 * kShadow);
  // A zero move keeps the user's offset but recentres and clamps the box for its new size.
  moveBy(QPoint());
}

// The box sits in the middle shifted by the drag offset, and never leaves the window.
void CommandProgressDialog::moveBy(QPoint delta) {
  const QSize box = m_box->size() - QSize(2 * kShadow, 2 * kShadow);
  const QPoint centred((width() - box.width()) / 2, (height() - box.height()) / 2);
  QPoint at = centred + m_dragOffset + delta;
  // An 800 wide window centres the 450 box at 175 and allows 0 to 350. A 400 wide one centres it
  // at -25 and allows -25 to 0, so the lower bound never exceeds the upper, as std::clamp
  // requires.
  at.setX(std::clamp(at.x(), std::min(0, centred.x()), std::max(0, width() - box.width())));
  at.setY(std::clamp(at.y(), std::min(0, centred.y()), std::max(0, height() - box.height())));
  // The clamped offset is stored, so movement beyond an edge does not build up.
  m_dragOffset = at - centred;
  m_box->move(at - QPoint(kShadow, kShadow));
}

bool CommandProgressDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    // The layer is resized first because relayout measures against its height. The event is passed
    // on, so the window still handles it.
    setGeometry(parentWidget()->rect());
    relayout();
  }
  return QWidget::eventFilter(watched, event);
}

// The layer takes every press, move, wheel turn and key outside the box: the window below stays untouched
// until the dialog has gone.
void CommandProgressDialog::mousePressEvent(QMouseEvent* event) { event->accept(); }
void CommandProgressDialog::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void CommandProgressDialog::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void CommandProgressDialog::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void CommandProgressDialog::wheelEvent(QWheelEvent* event) { event->accept(); }
void CommandProgressDialog::keyPressEvent(QKeyEvent* event) { event->accept(); }
// Child widgets pass their Tab request up to their parent, so reporting it as handled here keeps
// the focus from moving to the widgets below the layer.
bool CommandProgressDialog::focusNextPrevChild(bool) { return true; }
