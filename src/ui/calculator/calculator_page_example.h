#pragma once
#include <QWidget>

// Root page of the calculator window. Answers "setLanguage" on "my_channel" (and passes the language on to
// the record window); the calculator's forms come with its own pages.
class CalculatorPageExample : public QWidget {
  Q_OBJECT
 public:
  CalculatorPageExample(const QString& title, const QString& recordText, const QString& language,
                        QWidget* parent = nullptr);
  ~CalculatorPageExample() override;

  QString language() const { return m_language; }

 private:
  QString m_language;
};
