#pragma once
#include <QCoro/QCoroTask>
#include <QDialog>

class CommonButton;
class QVBoxLayout;

// A clear layer over the whole of the context's window with a white box in its middle: a content column over a
// grey footer. It needs no compositor to stay clear and takes every press beside the box, so the page below stays
// untouched; with closesOnPressBeside such a press (and Escape) rejects it, otherwise it stays.
class LayerDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 450;

  LayerDialog(QWidget* context, bool closesOnPressBeside);

  QWidget* box() const { return m_box; }
  QVBoxLayout* content() const { return m_content; }
  QWidget* footer() const { return m_footer; }
  // One neutral footer button, across the footer, that accepts.
  CommonButton* setButton(const QString& label);

  // Opens it over its window and completes when it has closed (it is then deleted).
  static QCoro::Task<void> openAndWait(LayerDialog* dialog);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void reject() override;

 private:
  bool m_closesOnPressBeside;
  QWidget* m_box;
  QVBoxLayout* m_content;
  QWidget* m_footer;
};
