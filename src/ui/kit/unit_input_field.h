#pragma once
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

// A one-line box 32 high with an optional grey unit box ("ms", "times") at its right end. Callers set the edit's
// filter and name through edit().
class UnitInputField : public QWidget {
  Q_OBJECT
 public:
  enum class Look {
    // Light grey on a white panel (the function bar's popovers), 16 px text; the unit box keeps the rounded outline.
    filled,
    // White on a grey panel (the cycle panel), 14 px text; the unit box is a square block to the field's edge.
    surface,
  };
  struct Options {
    QString unit{};  // empty: no unit box
    QString hint{};
    bool numeric = false;  // asks for the number keyboard
    Look look = Look::filled;
  };

  explicit UnitInputField(Options options, QWidget* parent = nullptr);
  QLineEdit* edit() const { return m_edit; }
  QLabel* unitBox() const { return m_unitBox; }
  Look look() const { return m_look; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look m_look;
  QLineEdit* m_edit = nullptr;
  QLabel* m_unitBox = nullptr;
};
