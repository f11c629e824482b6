#pragma once
#include <QStringList>

#include "core/link/link_recovery.h"

namespace testsupport {

// Records the recovery steps the device link asks for, in order ("showRetryDialog", "startRetry",
// "cancelRetry", "showConnectionFailedDialog(hideRetry=true)").
class RecordingLinkRecovery : public LinkRecovery {
 public:
  void showRetryDialog() override { calls << QStringLiteral("showRetryDialog"); }
  void startRetry() override { calls << QStringLiteral("startRetry"); }
  void cancelRetry() override { calls << QStringLiteral("cancelRetry"); }
  void showConnectionFailedDialog(bool hideRetry) override {
    calls << (hideRetry ? QStringLiteral("showConnectionFailedDialog(hideRetry=true)")
                        : QStringLiteral("showConnectionFailedDialog(hideRetry=false)"));
  }
  QStringList calls;
};

}  // namespace testsupport
