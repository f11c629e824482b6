#pragma once
#include <QPointer>
#include <memory>

#include "core/app/core_ui.h"

class ConnectionScreen;
class NetworkErrorHandler;
class QtFilePickers;
class QtImageCheck;
struct AppServices;
class LinkRecoveryDialogs;
class MainWindow;

// The screen of this process's window as the core sees it. Every window kind has its toast stack and its
// window; the link's dialogs, the progress dialog, the network-error dialog and the navigator belong to the
// main window's root and answer only once its start-up has built that root.
class WindowCoreUi final : public CoreUi {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  // services: the start-up owner's bundle (its link and root are read when the main root comes up);
  // networkErrors: the network-error dialog of the server calls, made before.
  static void initInstance(const AppServices& services, NetworkErrorHandler& networkErrors);
  static void freeInstance();
  static WindowCoreUi& instance();
  ~WindowCoreUi() override;

  // The window made for this process (MainWindow::initialize).
  void setWindow(MainWindow* window);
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
  ImageCheck* imageCheck() override;

 private:
  WindowCoreUi(const AppServices& services, NetworkErrorHandler& networkErrors);
  const AppServices* m_services;
  NetworkErrorHandler& m_networkErrors;
  std::unique_ptr<QtFilePickers> m_filePickers;
  std::unique_ptr<QtImageCheck> m_imageCheck;
  QPointer<MainWindow> m_window;
  std::unique_ptr<LinkRecoveryDialogs> m_linkRecovery;
  std::unique_ptr<ConnectionScreen> m_connectionScreen;
};
