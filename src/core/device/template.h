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
  // The search for the first match gives up beyond this much work per character of the text (and a base): a
  // device's reply must not cost time in proportion to the square of its length.
  static constexpr qint64 kWorkPerChar = 16;
  static constexpr qint64 kWorkBase = 4096;

  explicit Template(const QString& text);

  QString templateText() const { return m_template; }
  QStringList parts() const { return m_parts; }
  // A literal must stand exactly at the cursor; a placeholder takes text up to the next literal (the rest when
  // it is the last part). Two placeholders in a row never match.
  std::optional<TemplateMatch> match(const QString& text, qsizetype startFrom = 0) const;

  // The smallest position at or after from where the template matches. none when there is none, or when finding
  // it would cost more than the work limit (tooComplex is then set).
  std::optional<qsizetype> firstMatchFrom(const QString& text, qsizetype from, bool* tooComplex = nullptr) const;

 private:
  // match, adding the characters it looked at to work.
  std::optional<qsizetype> matchEnd(QStringView text, qsizetype startFrom, qint64& work) const;

  QString m_template;
  QRegularExpression m_pattern;
  QStringList m_parts;
};
