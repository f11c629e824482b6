#pragma once
#include <QCoro/QCoroTask>
#include <QDialog>

class LanguageProvider;
class QLabel;

// The modal "reconnecting" box shown while a lost link is retried: a spinner and one line of text, no buttons.
// Escape and clicks outside do nothing; only hide() closes it. At most one at a time.
class ReconnectDialog : public QDialog {
  Q_OBJECT
 public:
  // Opens it over the context's window, in language's texts, and completes when it has closed; nothing while one
  // is showing.
  static QCoro::Task<void> show(QWidget* context, LanguageProvider* language);
  // Closes the open one, if any.
  static void hide();
  static bool isShowing();
  // The box on screen, if any (tests).
  static ReconnectDialog* current();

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
  bool m_closing = false;
};
