#pragma once
#include <QDialog>
#include <QStringList>

class CommonButton;

// An error box: a red badge, a bold title, a message and, when there are tips, a divider, a tips title and one
// bulleted row per tip; one full-width button closes it without a value. All texts come from the caller.
class CommonErrorDialog : public QDialog {
  Q_OBJECT
 public:
  CommonErrorDialog(const QString& title, const QString& message, const QString& tipsTitle, const QStringList& tips,
                    const QString& buttonText, QWidget* parent = nullptr);

  CommonButton* button() const { return m_button; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* _buildConnectionTipItem(const QString& tip, QWidget* parent);
  CommonButton* m_button;
};
