#pragma once
#include <QDialog>

class AppRoot;
class CommonButton;
class QLabel;

// The form the device panel's confirmations share: a white box 450 px wide with a bold title, a grey text
// below it and a footer holding the confirming button (red for destructive actions, blue otherwise) and
// "gui_cancel" side by side, in the language of root. Subclasses say what confirming and cancelling do.
class ConfirmDialog : public QDialog {
  Q_OBJECT
 public:
  ConfirmDialog(AppRoot* root, const QString& titleKey, const QString& textKey, const QString& confirmKey,
                bool destructive, QWidget* parent);

  QLabel* titleLabel() const { return m_title; }
  CommonButton* confirmButton() const { return m_confirm; }
  CommonButton* cancelButton() const { return m_cancel; }

 protected:
  // The confirming button: closes by default.
  virtual void confirm() { accept(); }
  // "gui_cancel": closes without a result by default.
  virtual void cancel() { reject(); }
  // Replaces the grey text with one already translated.
  void setText(const QString& text);
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* m_title;
  QLabel* m_text;
  CommonButton* m_confirm;
  CommonButton* m_cancel;
};
