#pragma once
#include <QWidget>

struct AppServices;
class CalculatorPageWithTitleBar;

// Root of the calculator window: takes the window's title, record text and language (an absent or empty one counts
// as "Power Calculation", "record", "en") and holds the calculator shell in the language given.
class CalculatorPageExample : public QWidget {
  Q_OBJECT
 public:
  CalculatorPageExample(const AppServices& services, const QString& title, const QString& recordText,
                        const QString& language, QWidget* parent = nullptr);

  QString title() const { return m_title; }
  QString recordText() const { return m_recordText; }
  QString language() const;
  CalculatorPageWithTitleBar* shell() const { return m_shell; }

 private:
  QString m_title;
  QString m_recordText;
  CalculatorPageWithTitleBar* m_shell;
};
