#pragma once
#include <QStringList>
#include <memory>

#include "core/app/window_host.h"

namespace testsupport {

// This test process as the main window (window 0) of a multi-window host that starts the real korvane for child
// windows, listening on "my_channel_record", where a calculator window passes on what it receives.
class WindowHostSession {
 public:
  WindowHostSession();
  ~WindowHostSession();

  // "" once the host listens and this process is connected to it, else why not.
  QString error() const { return m_error; }
  WindowHost& host() { return *m_host; }
  // Each call on "my_channel_record" as method + "=" + its text argument, oldest first.
  QStringList relayed() const { return m_relayed; }

 private:
  std::unique_ptr<WindowHost> m_host = std::make_unique<WindowHost>();
  QString m_error;
  QStringList m_relayed;
};

}  // namespace testsupport
