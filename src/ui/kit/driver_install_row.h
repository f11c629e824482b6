#pragma once
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class CommonButton;

// The install button under a driver notice, lined up with the notice's text (past its 20 px icon and the 8 px gap):
// a neutral 14 px button without a shadow, named "installDriverButton".
class DriverInstallRow : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString text{};
    std::function<void()> onPressed{};
    // The button's text in every state; invalid: the neutral button's own.
    QColor textColor{};
  };
  static constexpr int kTextIndent = 28;

  explicit DriverInstallRow(Options options, QWidget* parent = nullptr);
  CommonButton* button() const { return m_button; }

 private:
  CommonButton* m_button;
};
