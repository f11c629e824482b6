#pragma once

class CommandProgressPresenter;
class ConnectionUi;
class FilePickers;
class ImageCheck;
class LinkRecovery;
class NetworkErrorHook;
class QObject;
class ToastNotificationManager;
class WindowManager;

// Everything the core asks of the screen, from one place: the window installs its implementation once at its
// root, tests install a recording one. Each part may be missing (nullptr): the services then behave as the
// window without it (a toast is logged as lost, no dialog is shown, the providers keep their own context).
class CoreUi {
 public:
  virtual ~CoreUi() = default;

  // The window's toast stack (ToastService).
  virtual ToastNotificationManager* toasts() = 0;
  // The reconnect, connection-failed and restart dialogs and the way off the device panel (CommunicationManager).
  virtual LinkRecovery* linkRecovery() = 0;
  // The command progress dialog (CommandProgressDialogManager).
  virtual CommandProgressPresenter* progressPresenter() = 0;
  // The network-error dialog of the server calls (the server's services).
  virtual NetworkErrorHook* networkErrorHook() = 0;
  // The context of the main window's navigator while it is mounted (CommunicationManager::navigator).
  virtual QObject* navigator() = 0;
  // This process's window; nullptr before start-up has made it.
  virtual WindowManager* windowManager() = 0;
  // The connection flows' failure dialogs and their way into the device panel.
  virtual ConnectionUi* connectionUi() = 0;
  // The platform's file and folder pickers and the documents folder.
  virtual FilePickers* filePickers() = 0;
  // The decoding check of the image readers that show device images (ImageCacheManager).
  virtual ImageCheck* imageCheck() = 0;

  // What get reads of ui, or nullptr without a screen: CoreUi::lookup(ui, &CoreUi::filePickers).
  template <typename T>
  static T* lookup(CoreUi* ui, T* (CoreUi::*get)()) {
    return ui ? (ui->*get)() : nullptr;
  }
};
