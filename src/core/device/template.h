#pragma once
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

// Where a template matched: the matched text, the position it was tried at and the position after it.
struct TemplateMatch {
  QString text;
  qsizetype start = 0;
  qsizetype end = 0;
};

// A reply flag with numbered placeholders ("SERVER,{0},"): literal pieces and placeholders, matched by position
// (the number in the braces is not used).
class Template {
 public:
  static inline const QString kPlaceholder = QStringLiteral("{placeholder}");

  explicit Template(const QString& text);

  QString templateText() const { return m_template; }
  QStringList parts() const { return m_parts; }
  // A literal must stand exactly at the cursor; a placeholder takes text up to the next literal (the rest when
  // it is the last part). Two placeholders in a row never match.
  std::optional<TemplateMatch> match(const QString& text, qsizetype startFrom = 0) const;

 private:
  QString m_template;
  QRegularExpression m_pattern;
  QStringList m_parts;
};
