/*
 * Builds a side panel of quick commands: a fixed header over a body that setCommands replaces
 * whole, either with a scrolling list or with an empty picture and a link. A row tracks press and
 * release itself and reports the global drop point; the list turns that point into a gap between
 * rows and passes it on with the old index. Nothing here moves a row, so a new order shows only
 * after setCommands is called again. A click on the send icon goes up the same way, the list
 * adding the row's index.
 */
#include "ui/debug/quick_command_panel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "ui/debug/tinted_icon_button.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/kit_scroll.h"
#include "ui/kit/overflow_text.h"

// Q_INIT_RESOURCE must not be used inside a namespace, so this function stands at global scope.
static void registerQuickPanelIcons() { Q_INIT_RESOURCE(console_icons); }

namespace {}  // namespace

namespace quick_command_panel {

CommandListItem::CommandListItem(const QuickCommand& item, int index, std::function<void()> onTap,
                                 std::function<void(QPoint)> onDropped, QWidget* parent)
    : QWidget(parent), m_index(index), m_onDropped(std::move(onDropped)) {
  setObjectName(QStringLiteral("quickRow"));
  setFixedHeight(56);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 6, 16, 6);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  OverflowText::Options name;
  name.text = item.name;
  name.style = TextStyle::of(14, QFont::Medium, kit_palette::text);
  texts->addWidget(new OverflowText(name, this));
  auto* command = new QLabel(this);
  command->setObjectName(QStringLiteral("quickRowCommand"));
  command->setFont(kitFont(12));
  QPalette palette = command->palette();
  palette.setColor(QPalette::WindowText, kit_palette::secondaryText);
  command->setPalette(palette);
  // The text is cut once, at 240 px, and is not cut again on a resize. The panel's 334 px less 1
  // px border, 32 px row margins and the 20 px icon slot leave 281 px before spacing, so 240 fits.
  command->setText(QFontMetrics(command->font()).elidedText(item.command, Qt::ElideRight, 240));
  texts->addWidget(command);
  row->addLayout(texts, 1);
  m_send = new TintedIconButton(QStringLiteral(":/console/send.svg"), 20, kit_palette::primary, this);
  m_send->setObjectName(QStringLiteral("quickSend"));
  m_send->setCursor(Qt::PointingHandCursor);
  m_send->setFixedSize(20, 20);
  // The slot keeps its 20 px in the row while the button in it is hidden, so the texts don't shift
  // when the mouse enters or leaves.
  auto* sendSlot = new QWidget(this);
  sendSlot->setFixedSize(20, 20);
  m_send->setParent(sendSlot);
  m_send->hide();
  row->addWidget(sendSlot);
  connect(m_send, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

void CommandListItem::enterEvent(QEnterEvent*) {
  m_hovered = true;
  m_send->show();
  update();
}

void CommandListItem::leaveEvent(QEvent*) {
  m_hovered = false;
  m_send->hide();
  update();
}

// Another button pressed during a left drag clears m_pressed and so cancels the drag. Positions
// are global, so the distance and the drop point don't depend on which widget lies under the
// mouse.
void CommandListItem::mousePressEvent(QMouseEvent* event) {
  m_pressed = event->button() == Qt::LeftButton;
  m_pressedAt = event->globalPosition().toPoint();
}

void CommandListItem::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_pressed) return;
  m_pressed = false;
  // The distance is |dx| + |dy|: with a start distance of 10, a move of 3 and 4 px counts 7 and is
  // dropped as a click.
  const QPoint at = event->globalPosition().toPoint();
  // A click (no drag) on the row sends nothing.
  if ((at - m_pressedAt).manhattanLength() < QApplication::startDragDistance()) return;
  if (m_onDropped) m_onDropped(at);
}

void CommandListItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_hovered ? kit_palette::surface : kit_palette::ground);
  painter.setPen(kit_palette::border);
  painter.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace quick_command_panel

using quick_command_panel::CommandListItem;

ReorderableCommandList::ReorderableCommandList(const QList<QuickCommand>& commands, std::function<void(int)> onTap,
                                               std::function<void(int, int)> onReorder, QWidget* parent)
    : QWidget(parent), m_onReorder(std::move(onReorder)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (int i = 0; i < commands.size(); ++i) {
    // Each row keeps the index it was built with. That stays right because rows are never moved
    // inside a list; a new order gets a new list.
    auto* row = new CommandListItem(
        commands[i], i,
        [onTap, i] {
          if (onTap) onTap(i);
        },
        [this, i](QPoint at) { dropped(i, at); }, this);
    column->addWidget(row);
    m_rows << row;
  }
  // The stretch takes the spare height, so a short list stays at the top.
  column->addStretch(1);
}

// The gap is the number of rows whose centre lies above the drop point, from 0 to the row count;
// the horizontal position doesn't matter. Three 56 px rows have centres at 27, 83 and 139: row 0
// dropped at y 100 gives gap 2 and calls onReorder(0, 2).
void ReorderableCommandList::dropped(int from, QPoint globalPos) {
  const int y = mapFromGlobal(globalPos).y();
  int gap = 0;
  for (CommandListItem* row : std::as_const(m_rows)) {
    if (row->geometry().center().y() < y) ++gap;
  }
  // The gaps just before and just after the row leave it where it is: row 0 dropped at y 60 gives
  // gap 1, which is from + 1, so nothing is called.
  if (m_onReorder && gap != from && gap != from + 1) m_onReorder(from, gap);
}

QuickCommandPanel::QuickCommandPanel(AppRoot* root, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_root(root), m_callbacks(std::move(callbacks)) {
  // The icons must be registered before the first one is loaded, which already happens in
  // setCommands below.
  registerQuickPanelIcons();
  setObjectName(QStringLiteral("quickCommandPanel"));
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  // The 1 px left margin keeps the children off the border line that paintEvent draws there.
  column->setContentsMargins(1, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget(this);
  header->setAutoFillBackground(true);
  QPalette palette = header->palette();
  palette.setColor(QPalette::Window, kit_palette::ground);
  header->setPalette(palette);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 10, 16, 10);
  auto* title = new QLabel(rootText(m_root, "gui_quickCommand"), header);
  title->setFont(kitFont(16, QFont::Bold));
  headerRow->addWidget(title);
  headerRow->addStretch(1);
  CommonButton::Options manage = CommonButton::toolbar(rootText(m_root, "gui_manage"));
  manage.backgroundColor = kit_palette::surface;
  manage.onPressed = [this] {
    if (m_callbacks.onManage) m_callbacks.onManage();
  };
  m_manage = new CommonButton(manage, header);
  m_manage->setObjectName(QStringLiteral("quickManage"));
  m_manage->setFixedHeight(24);
  headerRow->addWidget(m_manage);
  column->addWidget(header);
  m_body = new QVBoxLayout;
  column->addLayout(m_body, 1);
  // The panel starts in its empty form, so m_content is set from here on.
  setCommands({});
}

void QuickCommandPanel::setCommands(const QList<QuickCommand>& commands) {
  // The old list goes later: a row's own drop may have started this.
  if (m_content) {
    // deleteLater leaves the old widget alive until control is back in the event loop, so it is
    // taken out of the layout and hidden now; otherwise it would show together with the new one.
    m_body->removeWidget(m_content);
    m_content->hide();
    m_content->deleteLater();
  }
  // Just one of m_list and m_addNew is set again below; clearing both keeps the getters from
  // returning a widget that is about to be deleted.
  m_content = nullptr;
  m_list = nullptr;
  m_addNew = nullptr;
  if (commands.isEmpty()) {
    m_content = new QWidget(this);
    auto* empty = new QVBoxLayout(m_content);
    empty->addStretch(1);
    auto* picture = new QLabel(m_content);
    picture->setPixmap(QIcon(QStringLiteral(":/console/empty_command.svg")).pixmap(220, 168));
    empty->addWidget(picture, 0, Qt::AlignHCenter);
    auto* none = new QLabel(rootText(m_root, "gui_commandCancelled"), m_content);
    none->setFont(kitFont(14, QFont::Bold));
    empty->addWidget(none, 0, Qt::AlignHCenter);
    // The label text is HTML because of the link, so the translated words are escaped: a "<" or
    // "&" in them shows as itself.
    m_addNew = new QLabel(
        QStringLiteral("<a href=\"add\">") + rootText(m_root, "gui_addNew").toHtmlEscaped() + QStringLiteral("</a>"),
        m_content);
    m_addNew->setObjectName(QStringLiteral("quickAddNew"));
    m_addNew->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(m_addNew, &QLabel::linkActivated, this, [this] {
      if (m_callbacks.onAddNew) m_callbacks.onAddNew();
    });
    empty->addWidget(m_addNew, 0, Qt::AlignHCenter);
    empty->addStretch(2);
  } else {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(kitThinScrollBarStyle());
    // The list gets copies of the callbacks and checks them for being empty at the time of the
    // call. It has no parent until setWidget makes the scroll area its owner.
    m_list = new ReorderableCommandList(commands, m_callbacks.onTap, m_callbacks.onReorder);
    scroll->setWidget(m_list);
    m_content = scroll;
  }
  m_body->addWidget(m_content);
  m_content->show();
}

void QuickCommandPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kit_palette::surface);
  painter.setPen(kit_palette::border);
  painter.drawLine(0, 0, 0, height());
}
