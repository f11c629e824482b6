#pragma once
#include <QCoro/QCoroTask>
#include <optional>

#include "ui/kit/layer_dialog.h"

class AppRoot;

// The apply page's question whether a device already run since the page opened is to be configured again; it names
// the device by its IMEI. Its texts are in the language of root.
class ReconfigureConfirmDialog : public LayerDialog {
  Q_OBJECT
 public:
  ReconfigureConfirmDialog(AppRoot* root, QWidget* context, const QString& imei);

  // true for "gui_confirm", false for "gui_cancel", none when closed by a press beside the box.
  std::optional<bool> answer() const { return m_answer; }

  // Asks over context's window and completes with the answer.
  static QCoro::Task<std::optional<bool>> ask(AppRoot* root, QWidget* context, QString imei);

 private:
  void answerWith(bool value);

  std::optional<bool> m_answer;
};
