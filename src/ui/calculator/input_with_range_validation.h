#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/calculator/calc_form.h"

class QLabel;
class StatefulTextField;

// A text input of the calculator form that checks its text while the user types: the box is red when the text is
// no number, or, with a range hint, empty or out of range; else highlighted while focused. The hint beside it is
// grey, or red and bold when out of range. Built for every input element (caption column, 260 wide box); the combo
// sub-input's variant (ComboInputWithValidation) has no caption, a 272 wide box and may have no hint. Without a
// hint only a text that is no number is marked (an empty box counts as its default).
class InputWithRangeValidation : public QWidget {
  Q_OBJECT
 public:
  struct Setup {
    QString variable;
    std::optional<QString> caption;  // none: no caption column
    int captionWidth = 0;
    int boxWidth = 260;
    std::optional<QString> rangeHint;  // none: never checked
    QString regex;
    QString unit;
    QString placeholder;
    std::function<void(const QString& variable, const QString& text)> onChanged;
  };

  InputWithRangeValidation(Setup setup, const QString& text, QWidget* parent = nullptr);

  // The text of the value map at a rebuild of the form.
  void setShownText(const QString& text);

  bool hasFieldFocus() const { return m_hasFocus; }
  // The marking as drawn: the red box, and the hint in red bold type.
  bool boxMarked() const { return m_check != calc_form::BoxCheck::ok; }
  bool hintMarked() const { return m_check == calc_form::BoxCheck::outOfRange; }
  StatefulTextField* field() const { return m_field; }
  QLabel* hintLabel() const { return m_hint; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _onValueChanged(const QString& text);
  // Stores how text stands; true when that changed.
  bool store(const QString& text);
  void redraw();

  Setup m_setup;
  calc_form::BoxCheck m_check = calc_form::BoxCheck::ok;
  bool m_hasFocus = false;
  QWidget* m_box = nullptr;
  StatefulTextField* m_field = nullptr;
  QLabel* m_hint = nullptr;
};
