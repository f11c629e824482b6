/*
 * Shows the recent model names as links that follow the shared state. A link keeps no hover flag
 * of its own: it reports enter and leave to the state and asks the state again when it paints. The
 * row's redraw() repaints the links, or builds them anew when the list of names differs from the
 * one last shown. A click starts connecting to the named model.
 */
#include "ui/connection/recent_devices_row.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "core/api/root_text.h"
#include "core/app/detached_task.h"
#include "core/connection/wired_connection_content_state.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

RecentDeviceLink::RecentDeviceLink(WiredConnectionContentState* state, const QString& name, QWidget* parent)
    : QAbstractButton(parent), m_state(state) {
  setText(name);
  setFont(kitFont(14));
  setCursor(Qt::PointingHandCursor);
  setObjectName(QStringLiteral("recentDeviceLink"));
  // Captures the state and a copy of the name, not the link, so the handler does not depend on the
  // link's own members.
  connect(this, &QAbstractButton::clicked, state, [state, name] {
    detachTask(state, "WiredConnectionContentState::connectRecentDevice", state->connectRecentDevice(name));
  });
}

QSize RecentDeviceLink::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void RecentDeviceLink::enterEvent(QEnterEvent* event) {
  m_state->setRecentHovered(text(), true);
  QAbstractButton::enterEvent(event);
}

void RecentDeviceLink::leaveEvent(QEvent* event) {
  m_state->setRecentHovered(text(), false);
  QAbstractButton::leaveEvent(event);
}

void RecentDeviceLink::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QFont f = font();
  f.setUnderline(m_state->isRecentHovered(text()));
  p.setFont(f);
  p.setPen(kit_palette::primary);
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

RecentDevicesRow::RecentDevicesRow(AppRoot* root, WiredConnectionContentState* state, QWidget* parent)
    : QWidget(parent), m_root(root), m_state(state) {
  setObjectName(QStringLiteral("recentDevicesRow"));
  m_row = new QHBoxLayout(this);
  m_row->setContentsMargins(16, 0, 16, 0);
  m_row->setSpacing(8);
  m_label = TextStyle::body(kit_palette::neutralHint).label(QString(), this);
  m_row->addWidget(m_label);
  m_row->addStretch(1);
  redraw();
}

void RecentDevicesRow::redraw() {
  m_label->setText(rootText(m_root, QStringLiteral("gui_recentlyconnected")));
  // With the same names only the hover may have changed, so a repaint is enough and the link under
  // the pointer stays in place.
  if (m_state->recentDevices() == m_shown) {
    for (RecentDeviceLink* link : std::as_const(m_links)) link->update();
    return;
  }
  m_shown = m_state->recentDevices();
  qDeleteAll(m_links);
  m_links.clear();
  for (const QString& name : std::as_const(m_shown)) {
    auto* link = new RecentDeviceLink(m_state, name, this);
    // The last layout item is the constructor's stretch, and links go in before it. With only
    // label and stretch the count is 2, so the first link gets index 1.
    m_row->insertWidget(m_row->count() - 1, link);
    m_links << link;
  }
}
