/*
 * Lays out numbered cells in one to three columns and creates a card only when its row comes into
 * view. New cards, a resize and a scroll all end in makeVisibleCards, which asks the factory for
 * the positions missing from m_cards. Cards already made stay until the next setCards.
 */
#include "ui/debug/command_card_grid.h"
#include "ui/kit/kit_palette.h"

#include <QScrollBar>
#include <algorithm>

CommandCardGrid::CommandCardGrid(QWidget* parent) : QScrollArea(parent), m_content(new QWidget) {
  setObjectName(QStringLiteral("commandCardGrid"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(false);
  m_content->setObjectName(QStringLiteral("commandCardGridContent"));
  QPalette white = palette();
  white.setColor(QPalette::Window, kit_palette::surface);
  for (QWidget* surface : {static_cast<QWidget*>(this), viewport(), m_content}) {
    surface->setPalette(white);
    surface->setAutoFillBackground(true);
  }
  setWidget(m_content);
}

// The lower limit of 1 also covers a viewport without width, so dividing by the column count is
// always possible.
int CommandCardGrid::columnsFor(int width) { return std::clamp(width / kColumnWidth, 1, 3); }

int CommandCardGrid::columns() const { return columnsFor(viewport()->width()); }

void CommandCardGrid::setCards(int count, CardFactory factory) {
  // Later: a card may be the one whose press led here.
  for (QWidget* card : std::as_const(m_cards)) {
    // Hidden now, since deleteLater leaves the old cards alive beside the new ones for a while.
    card->hide();
    card->deleteLater();
  }
  m_cards.clear();
  m_count = count;
  m_factory = std::move(factory);
  relayout();
}

QRect CommandCardGrid::cellRect(int position) const {
  const int cols = columns();
  const int width = viewport()->width();
  const int cellWidth = std::max(0, (width - (cols - 1) * kGap) / cols);
  const int row = position / cols;
  const int col = position % cols;
  return {col * (cellWidth + kGap), row * (kCellHeight + kGap), cellWidth, kCellHeight};
}

void CommandCardGrid::relayout() {
  const int cols = columns();
  // Rounds up: 7 cards in 3 columns give 9 / 3 = 3 rows. The last row has no gap below it.
  const int rows = (m_count + cols - 1) / cols;
  const int height = rows > 0 ? rows * kCellHeight + (rows - 1) * kGap : 0;
  m_content->resize(viewport()->width(), height);
  // A card keeps its position number; only its place changes with the column count.
  for (auto it = m_cards.begin(); it != m_cards.end(); ++it) it.value()->setGeometry(cellRect(it.key()));
  makeVisibleCards();
}

void CommandCardGrid::makeVisibleCards() {
  if (!m_factory || m_count == 0) return;
  const int cols = columns();
  const int top = verticalScrollBar()->value();
  const int bottom = top + viewport()->height();
  const int firstRow = std::max(0, top / (kCellHeight + kGap));
  // A row that is only partly in view counts too, and the loop stops at m_count when the last row
  // is not full.
  const int lastRow = bottom / (kCellHeight + kGap);
  for (int position = firstRow * cols; position < std::min(m_count, (lastRow + 1) * cols); ++position) {
    if (m_cards.contains(position)) continue;
    QWidget* card = m_factory(position, m_content);
    card->setGeometry(cellRect(position));
    // A child added to a parent already on screen stays hidden until it is shown.
    card->show();
    m_cards.insert(position, card);
  }
}

void CommandCardGrid::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  relayout();
}

void CommandCardGrid::scrollContentsBy(int dx, int dy) {
  QScrollArea::scrollContentsBy(dx, dy);
  makeVisibleCards();
}
