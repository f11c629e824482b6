#pragma once
#include <QWidget>

// Home page of the record window; the record list comes with the calculator's own pages.
class CalcResultsRecordPage : public QWidget {
  Q_OBJECT
 public:
  explicit CalcResultsRecordPage(const QString& language, QWidget* parent = nullptr);

  QString language() const { return m_language; }

 private:
  QString m_language;
};
