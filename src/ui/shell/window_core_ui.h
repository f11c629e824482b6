#pragma once
#include <memory>

#include "core/app/core_ui.h"

class ConnectionScreen;
class LinkRecoveryDialogs;

// The screen of this process's window as the core sees it. Every window kind has its toast stack and its
// window; the link's dialogs, the progress dialog, the network-error dialog and the navigator belong to the
// main window's root and answer only once its start-up has built that root.
class WindowCoreUi final : public CoreUi {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static WindowCoreUi& instance();
  ~WindowCoreUi() override;

  // The main window's root is up (or gone again).
  void attachMainRoot();
  void detachMainRoot();

  ToastNotificationManager* toasts() override;
  LinkRecovery* linkRecovery() override;
  CommandProgressPresenter* progressPresenter() override;
  NetworkErrorHook* networkErrorHook() override;
  QObject* navigator() override;
  WindowManager* windowManager() override;
  ConnectionUi* connectionUi() override;
  FilePickers* filePickers() override;

 private:
  WindowCoreUi();
  std::unique_ptr<LinkRecoveryDialogs> m_linkRecovery;
  std::unique_ptr<ConnectionScreen> m_connectionScreen;
};
