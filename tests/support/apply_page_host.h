#pragma once
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "core/api/fake_server_process.h"
#include "core/app/app_root.h"
#include "ui/connection/connection_screen.h"

class ConfiguarionApplyPage;
class CurrentDeviceProvider;
class DriverService;
class LanguageProvider;
class QWidget;
class SerialPortEnumerator;
class ToastNotificationManager;

namespace testsupport {

// An apply page test's class derives from this (after QObject): the apply page as the content of the tool's work
// window, against the fake server, over a root that holds what the page and its progress dialogs look up (the
// texts, the current device, the device models, the flags and the link).
class ApplyPageHost {
 protected:
  ApplyPageHost() = default;
  ~ApplyPageHost() = default;

  // While it lives, the page's runs meet the tool's own progress dialogs and connection screen, and, given a toast
  // stack, their toasts go there instead of to the window's; when it goes, the tests' CoreUi is as before.
  class Screen {
   public:
    explicit Screen(AppRoot* root, ToastNotificationManager* toastStack = nullptr);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

   private:
    ConnectionScreen m_connection;
    bool m_ownToasts;
  };

  // The fake server's address for the API, the root made the tests' root, and the texts of these languages loaded
  // with English current. False, with a warning that names the step, when one fails.
  bool startHost(const QStringList& languages);
  // Before each case: the fake server as it started, a serial apply outside file mode, no driver unpacked.
  void beginCase();
  // After each case: the page closed, the texts in English again, the link disconnected.
  void endCase();

  // A page of its own as the content of the tool's window at the work window's size (1120 × 700 on this display),
  // with these drivers and ports; the page before it closed.
  ConfiguarionApplyPage* openPage(DriverService& drivers, std::shared_ptr<SerialPortEnumerator> ports);
  // The page goes at once, with its progress dialogs.
  void closePage();
  // Clicks widget at its centre, or at that point of it; fails the test when there is no widget.
  static void click(QWidget* widget, QPoint at = QPoint());

  FakeServerProcess m_server;
  AppRoot m_root;
  LanguageProvider* m_language = nullptr;
  CurrentDeviceProvider* m_devices = nullptr;
  // The window that shows the page.
  QPointer<QWidget> m_host;
};

}  // namespace testsupport
