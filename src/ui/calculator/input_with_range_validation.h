#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class StatefulTextField;

// A text input of the calculator form that checks its text against a range hint while the user types: the box is
// red when the text is empty or out of range, else highlighted while focused; the hint beside it is grey, or red
// and bold when out of range. Built for an input element with a range hint (caption column, 260 wide box); the
// combo sub-input's variant (ComboInputWithValidation) has no caption, a 272 wide box and may have no hint, and
// then never marks anything.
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

  bool isValid() const { return m_isValid; }
  bool isEmpty() const { return m_isEmpty; }
  bool hasFieldFocus() const { return m_hasFocus; }
  // The marking as drawn: the red box, and the hint in red bold type.
  bool boxMarked() const;
  bool hintMarked() const { return m_setup.rangeHint && !m_isValid; }
  StatefulTextField* field() const { return m_field; }
  QLabel* hintLabel() const { return m_hint; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _onValueChanged(const QString& text);
  // Stores validity and emptiness of text; true when either changed.
  bool store(const QString& text);
  void redraw();

  Setup m_setup;
  bool m_isValid = true;
  bool m_isEmpty = false;
  bool m_hasFocus = false;
  QWidget* m_box = nullptr;
  StatefulTextField* m_field = nullptr;
  QLabel* m_hint = nullptr;
};
