#pragma once
#include <QLineEdit>
#include <functional>

// The single-line text field of the calculator form. The form gives it its text again after every reported change;
// the same text (or the one it already shows) changes nothing, so typing keeps its cursor and selection. A
// different text replaces the shown one, keeping the selection when it still fits, else the cursor at the end.
// With a filter pattern, an edit keeps only the parts that match it.
class StatefulTextField : public QLineEdit {
  Q_OBJECT
 public:
  StatefulTextField(const QString& text, std::function<void(const QString&)> onChanged, QString filter = QString(),
                    QWidget* parent = nullptr);

  // The text given at a rebuild of the form.
  void setGivenText(const QString& text);

 private:
  void edited(const QString& text);

  std::function<void(const QString&)> m_onChanged;
  QString m_filter;
  QString m_given;
};
