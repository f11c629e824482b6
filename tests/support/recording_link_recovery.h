#pragma once
#include <QCoro/QCoroTimer>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <optional>

#include "core/app/detached_task.h"
#include "core/link/link_recovery.h"

namespace testsupport {

// Records what the device link asks of the screen, in order ("showReconnectDialog",
// "showConnectionFailedDialog(hideRetry=true)", "openAlone /home", ...), and keeps the failed dialog's actions so a
// test can press its buttons. The restart countdown lasts countdownMs, then closes closeAfterMs later.
class RecordingLinkRecovery : public LinkRecovery {
 public:
  bool isMounted(QObject* context) const override { return context && mounted; }
  void showReconnectDialog(QObject*) override { calls << QStringLiteral("showReconnectDialog"); }
  void hideReconnectDialog() override { calls << QStringLiteral("hideReconnectDialog"); }
  void showConnectionFailedDialog(QObject*, bool hideRetry, std::function<void()> retry,
                                  std::function<void()> back) override {
    calls << QStringLiteral("showConnectionFailedDialog(hideRetry=%1)").arg(hideRetry ? "true" : "false");
    onRetry = std::move(retry);
    onReturn = std::move(back);
  }
  void hideConnectionFailedDialog() override { calls << QStringLiteral("hideConnectionFailedDialog"); }
  void returnToConnectionPage(QObject*) override { calls << QStringLiteral("returnToConnectionPage"); }
  bool canGoBack() override { return canPop; }
  void goBack() override { calls << QStringLiteral("goBack"); }
  void openAlone(const QString& route) override { calls << QStringLiteral("openAlone ") + route; }
  void openAloneOn(QObject*, const QString& route) override { calls << QStringLiteral("openAloneOn ") + route; }
  QCoro::Task<void> showRestartDialog(QObject*, std::function<QCoro::Task<bool>()> onComplete) override {
    calls << QStringLiteral("showRestartDialog");
    co_await QCoro::sleepFor(std::chrono::milliseconds(countdownMs));
    // The countdown's end shows once the reopen has its result; closeAfterMs 0 closes the dialog before that.
    restartBack.reset();
    detachTask(&m_alive, "RecordingLinkRecovery::countdownEnd", onComplete(),
               [this](bool back) { restartBack = back; });
    co_await QCoro::sleepFor(std::chrono::milliseconds(closeAfterMs));
    calls << QStringLiteral("restartDialogClosed");
  }

  QStringList calls;
  bool mounted = true;
  bool canPop = false;
  int countdownMs = 50;
  int closeAfterMs = 0;
  // What the countdown's end showed: whether the device came back (none: closed before the result).
  std::optional<bool> restartBack;
  std::function<void()> onRetry;
  std::function<void()> onReturn;

 private:
  QObject m_alive;
};

}  // namespace testsupport
