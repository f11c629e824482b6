#pragma once
#include "core/api/network_error_hook.h"
#include "support/recording_core_ui.h"

// Stands in for the network-error dialog: counts the requests and runs the checker once (unless told not to).
class RecordingNetworkErrorHook : public NetworkErrorHook {
 public:
  RecordingNetworkErrorHook() { testsupport::coreUi().networkHook = this; }
  ~RecordingNetworkErrorHook() override { testsupport::coreUi().networkHook = nullptr; }

  QCoro::Task<void> showNetworkErrorDialog(Checker checker) override {
    ++calls;
    if (runChecker) reachable = co_await checker();
  }

  bool runChecker = true;
  int calls = 0;
  std::optional<bool> reachable;
};
