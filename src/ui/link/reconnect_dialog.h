#pragma once
#include <QCoro/QCoroTask>
#include <QDialog>

class LanguageProvider;
class QLabel;

// The modal "reconnecting" box shown while a lost link is retried: a spinner and one line of text, no buttons.
// Escape and clicks outside do nothing; only hide() closes it. At most one at a time in a window.
class ReconnectDialog : public QDialog {
  Q_OBJECT
 public:
  // Opens it over the context's window, in language's texts, and completes when it has closed; nothing while one
  // is showing there.
  static QCoro::Task<void> show(QWidget* context, LanguageProvider* language);
  // Closes the one open over window, if any (window null: the one opened without a window).
  static void hide(QWidget* window);
  static bool isShowing(QWidget* window);
  // The box on screen over window, if any.
  static ReconnectDialog* current(QWidget* window);

  explicit ReconnectDialog(LanguageProvider* language = nullptr, QWidget* parent = nullptr);
  ~ReconnectDialog() override;

  using QDialog::show;
  QString message() const;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* m_text;
  bool m_open = false;  // opened by show(): its window's box until hidden
  bool m_closing = false;
};
