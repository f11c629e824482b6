#pragma once
#include <QStringList>
#include <functional>

#include "core/connection/connection_ui.h"

namespace testsupport {

// Records what the connection flows ask of the screen, in order ("showConnectionFailedDialog 170",
// "showBluetoothConnectionFailedDialog", "showReconfigureConfirmDialog 8612…", "replaceRoute /device"); the serial
// dialog closes at once and the reconfigure question gives reconfigureAnswer, after whileAsked (what happens while
// the question is open) has run.
class RecordingConnectionUi : public ConnectionUi {
 public:
  bool isMounted(QObject* context) const override { return context && mounted; }
  QCoro::Task<void> showConnectionFailedDialog(QObject*, int errorCode) override {
    calls << QStringLiteral("showConnectionFailedDialog %1").arg(errorCode);
    co_return;
  }
  void showBluetoothConnectionFailedDialog(QObject*) override {
    calls << QStringLiteral("showBluetoothConnectionFailedDialog");
  }
  QCoro::Task<std::optional<bool>> showReconfigureConfirmDialog(QObject*, QString imei) override {
    calls << QStringLiteral("showReconfigureConfirmDialog ") + imei;
    if (whileAsked) whileAsked();
    std::optional<bool> answer = reconfigureAnswer;
    co_return answer;
  }
  void showAlert(QObject*, const QString& title, const QString& text, const QString& button) override {
    calls << QStringLiteral("showAlert ") + title + QStringLiteral(" | ") + text + QStringLiteral(" | ") + button;
  }
  void replaceRoute(QObject*, const QString& route) override { calls << QStringLiteral("replaceRoute ") + route; }

  QStringList calls;
  bool mounted = true;
  std::optional<bool> reconfigureAnswer;
  std::function<void()> whileAsked;
};

}  // namespace testsupport
