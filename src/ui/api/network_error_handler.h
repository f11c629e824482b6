#pragma once
#include "core/api/network_error_hook.h"

class NetworkErrorDialog;

// Shows the network-error dialog over the main window, one at a time: the call that opened it waits until the
// user has gone offline or reached the server again; a call that fails meanwhile goes on at once.
class NetworkErrorHandler : public NetworkErrorHook {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static NetworkErrorHandler& instance();

  // True from the moment a dialog is requested until it closes with one of its two outcomes.
  static bool isShowing();
  // The dialog on screen, if any (tests).
  static NetworkErrorDialog* currentDialog();

  // Without a mounted navigator (no main window to show it over) it completes at once and shows nothing.
  QCoro::Task<void> showNetworkErrorDialog(Checker checker) override;

 private:
  NetworkErrorHandler() = default;
};
