#pragma once
#include <memory>

#include "core/api/network_error_hook.h"

class ApiConfig;
class NetworkErrorDialog;
struct AppServices;

// Shows the network-error dialog over the main window, one at a time: the call that opened it waits until the
// user has gone offline or reached the server again; a call that fails meanwhile goes on at once.
class NetworkErrorHandler : public NetworkErrorHook {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static NetworkErrorHandler& instance();
  // config: the server settings the dialog's offline choice switches; services: the owner's bundle, whose root
  // (once the window has one) gives the dialog's language.
  NetworkErrorHandler(ApiConfig& config, const AppServices* services);
  ~NetworkErrorHandler() override;

  // True from the moment a dialog is requested until it closes with one of its two outcomes.
  bool isShowing() const;
  // The dialog on screen, if any (tests).
  NetworkErrorDialog* currentDialog() const;

  // Without a mounted navigator (no main window to show it over) it completes at once and shows nothing.
  QCoro::Task<void> showNetworkErrorDialog(Checker checker) override;

 private:
  struct Showing;

  ApiConfig& m_config;
  const AppServices* m_services;
  // Shared with a running show, which may outlive the handler (freed while its dialog waits).
  std::shared_ptr<Showing> m_showing;
};
