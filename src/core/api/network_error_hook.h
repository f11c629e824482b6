#pragma once
#include <functional>

#include <qcoro/qcorotask.h>

// Where a network failure of a server call stops the user: the network-error dialog implements this and is
// the window's (CoreUi::networkErrorHook) once the main window's start-up has built its root. Without one
// nothing is shown.
// Whether a network failure of a server call opens that dialog. A caller that says the failure inside a dialog of
// its own asks for none (inCaller): the window-wide box would stand over its dialog and say less.
enum class NetworkErrorBox { shown, inCaller };

class NetworkErrorHook {
 public:
  // Gives true when the server can be reached.
  using Checker = std::function<QCoro::Task<bool>()>;

  virtual ~NetworkErrorHook() = default;
  // Completes when the dialog has closed, or at once while another one is showing.
  virtual QCoro::Task<void> showNetworkErrorDialog(Checker checker) = 0;
};
