#pragma once
#include <QAbstractButton>
#include <QStringList>
#include <functional>

// The field of the port and baud-rate pickers: light grey, 32 px high, the chosen value (or a grey placeholder)
// and a drop-down arrow; a tap opens its menu right under it, as wide as it, at most 192 px high. Cut texts are
// ellipsised, and with tooltips they show whole in the standard tooltip (the wired setup view's pickers do, the
// apply page's do not).
class SerialPickerField : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 32;
  static constexpr int kMenuMaxHeight = 192;

  SerialPickerField(const QString& text, bool placeholder, bool tooltips, QWidget* parent = nullptr);
  bool isPlaceholder() const { return m_placeholder; }

  // The menu of values (shown as texts) under the field; a pick calls onPicked, a dismissal nothing.
  void openMenu(const QStringList& values, const QStringList& texts, std::function<void(const QString&)> onPicked);

  QSize sizeHint() const override { return {120, kRowHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_placeholder;
  bool m_tooltips;
};
