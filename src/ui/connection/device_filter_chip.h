#pragma once
#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <functional>

class QScrollArea;

// One type-filter chip: the selected chip is outlined with dark text, the others filled light grey.
class DeviceFilterChip : public QAbstractButton {
  Q_OBJECT
 public:
  DeviceFilterChip(const QString& label, bool isSelected, std::function<void()> onTap, QWidget* parent = nullptr);

  bool isSelected() const { return m_isSelected; }
  void setSelected(bool selected);

  QSize sizeHint() const override;

  // A row of chips, one per label, that scrolls sideways: a tap calls onSelect with the chip's index. The chips are
  // appended to *chips; sideMargin is the row's inner margin left and right.
  static QScrollArea* strip(const QStringList& labels, int selectedIndex, const std::function<void(int)>& onSelect,
                            int sideMargin, QList<DeviceFilterChip*>* chips, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_isSelected;
};
