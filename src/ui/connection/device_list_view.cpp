/*
 * Scrolls a long device list while keeping widgets only for the rows in view. New devices, a
 * resize and a scroll all end in layoutRows, which works out the visible indices, reuses rows that
 * stay, makes missing ones and disposes the rest. Rows sit directly on the viewport at positions
 * computed from the scroll bar's value.
 */
#include "ui/connection/device_list_view.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "ui/connection/device_list_item.h"
#include "ui/kit/kit_palette.h"

namespace {
// 84 + 8 = 92 from the top of one row to the top of the next.
constexpr int kPitch = DeviceListItem::kHeight + DeviceListView::kGap;
}

DeviceListView::DeviceListView(Options options, QWidget* parent)
    : QAbstractScrollArea(parent), m_options(std::move(options)) {
  setObjectName(QStringLiteral("deviceListView"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(kPitch / 2);
  viewport()->setAutoFillBackground(false);
  // No rows are made yet; they come with the first resizeEvent, once the viewport has its size.
  updateScrollRange();
}

void DeviceListView::setDevices(const QList<DeviceItemPtr>& devices) {
  m_options.devices = devices;
  // The range comes first because a shorter list may pull the scroll value back. layoutRows is
  // still needed afterwards, as an unchanged value triggers no scroll.
  updateScrollRange();
  layoutRows();
}

void DeviceListView::rebuildRows() {
  for (DeviceListItem* row : std::as_const(m_rows)) row->dispose();
  // Emptied before layoutRows, which would otherwise take the old rows over again.
  m_rows.clear();
  layoutRows();
}

QList<DeviceListItem*> DeviceListView::visibleRows() const {
  QList<DeviceListItem*> rows = m_rows.values();
  // The hash has no order, so the rows are sorted by position.
  std::sort(rows.begin(), rows.end(), [](DeviceListItem* a, DeviceListItem* b) { return a->y() < b->y(); });
  return rows;
}

void DeviceListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
  layoutRows();
}

// The deltas are not needed, because rows are placed from the absolute scroll value.
void DeviceListView::scrollContentsBy(int, int) { layoutRows(); }

void DeviceListView::updateScrollRange() {
  const int count = static_cast<int>(m_options.devices.size());
  // The last row has no gap below it, hence - kGap. Ten rows give 32 + 920 - 8 = 944, so a
  // viewport of 500 scrolls from 0 to 444.
  const int content = count == 0 ? 0 : 2 * kMargin + count * kPitch - kGap;
  const int page = viewport()->height();
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setRange(0, std::max(0, content - page));
}

DeviceListItem* DeviceListView::makeRow(const DeviceItemPtr& device) {
  DeviceListItem::Options row;
  row.device = device;
  const auto onConnect = m_options.onConnect;
  row.onConnect = [onConnect, device] {
    if (onConnect) onConnect(device);
  };
  // Left unset without a handler, so the row shows no hand cursor.
  if (const auto onTap = m_options.onDeviceTap) row.onTap = [onTap, device] { onTap(device); };
  row.showConnectButton = row.showHoverImage = m_options.showConnectButton.value_or(true);
  row.root = m_options.root;
  row.images = m_options.images;
  auto* item = new DeviceListItem(row, viewport());
  // A child added to a parent that is already visible stays hidden until it is shown.
  item->show();
  return item;
}

void DeviceListView::layoutRows() {
  const int scroll = verticalScrollBar()->value();
  const int count = static_cast<int>(m_options.devices.size());
  // At scroll 200 and a viewport height of 500, first is 184 / 92 = 2 and last is 684 / 92 = 7. An
  // empty list makes last -1, so the loop is skipped and the old rows are disposed.
  const int first = std::max(0, (scroll - kMargin) / kPitch);
  const int last = std::min(count - 1, (scroll + viewport()->height() - kMargin) / kPitch);

  QHash<const DeviceItem*, DeviceListItem*> kept;
  for (int i = first; i <= last; ++i) {
    const DeviceItemPtr& device = m_options.devices[i];
    // take removes the row from m_rows, so what remains there after the loop is out of view. The
    // key is the device's address, so a filtered list holding the same objects keeps its rows.
    DeviceListItem* row = m_rows.take(device.get());
    if (!row) row = makeRow(device);
    row->setGeometry(kMargin, kMargin + i * kPitch - scroll, viewport()->width() - 2 * kMargin,
                     DeviceListItem::kHeight);
    kept.insert(device.get(), row);
  }
  // Rows may be gone while one of them is still handling the event that led here.
  for (DeviceListItem* gone : std::as_const(m_rows)) gone->dispose();
  m_rows = std::move(kept);
}

void DeviceListView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), kit_palette::surface);
}
