/*
 * Puts default texts in place of empty window arguments and fills the window with one calculator
 * shell, which from then on holds the current language.
 */
#include "ui/calculator/calculator_page_example.h"

#include <QLocale>
#include <QVBoxLayout>

#include "ui/calculator/calculator_page_with_title_bar.h"

namespace {
QString orDefault(const QString& value, const char* fallback) {
  return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}
}  // namespace

CalculatorPageExample::CalculatorPageExample(const AppServices& services, const QString& title,
                                             const QString& recordText, const QString& language, QWidget* parent)
    : QWidget(parent), m_title(orDefault(title, "Power Calculation")), m_recordText(orDefault(recordText, "record")) {
  // Process-wide: a QLocale default-constructed after this line writes numbers with a decimal
  // point whatever the system's region, so it precedes the building of the shell.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  setWindowTitle(m_title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_shell = new CalculatorPageWithTitleBar(services, orDefault(language, "en"), this);
  layout->addWidget(m_shell);
}

QString CalculatorPageExample::language() const { return m_shell->language(); }
