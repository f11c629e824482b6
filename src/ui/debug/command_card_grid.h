#pragma once
#include <QHash>
#include <QScrollArea>
#include <functional>

// The custom command cards in a scrolling grid: floor(W / 296) columns kept within 1 to 3, 16 px gaps, cells
// exactly 70 px high. Cards are made by the factory only when their row scrolls into view.
class CommandCardGrid : public QScrollArea {
  Q_OBJECT
 public:
  using CardFactory = std::function<QWidget*(int position, QWidget* parent)>;
  static constexpr int kColumnWidth = 296;
  static constexpr int kGap = 16;
  static constexpr int kCellHeight = 70;

  explicit CommandCardGrid(QWidget* parent = nullptr);

  static int columnsFor(int width);
  // Drops every card and shows count cells, made by factory as they come into view.
  void setCards(int count, CardFactory factory);
  int count() const { return m_count; }
  int columns() const;
  // The card at a position once made, else nullptr.
  QWidget* cardAt(int position) const { return m_cards.value(position, nullptr); }
  // The cell of a position in the grid's content.
  QRect cellRect(int position) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void relayout();
  void makeVisibleCards();

  QWidget* m_content;
  int m_count = 0;
  CardFactory m_factory;
  QHash<int, QWidget*> m_cards;
};
