#pragma once
#include <QAbstractButton>
#include <functional>

// One type-filter chip: the selected chip is outlined with dark text, the others filled light grey.
class DeviceFilterChip : public QAbstractButton {
  Q_OBJECT
 public:
  DeviceFilterChip(const QString& label, bool isSelected, std::function<void()> onTap, QWidget* parent = nullptr);

  bool isSelected() const { return m_isSelected; }
  void setSelected(bool selected);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_isSelected;
};
