#pragma once
#include <qcoro/qcorotask.h>
#include <QString>

#include "core/app/window_channel.h"

class WindowHostClient;

// Another window (or this one) as the host knows it: its identifier and argument text, reached through this
// window's connection to the host.
class WindowController {
 public:
  WindowController(WindowHostClient& host, qint64 windowId, QString windowArgument)
      : m_host(&host), m_windowId(windowId), m_windowArgument(std::move(windowArgument)) {}

  qint64 windowId() const { return m_windowId; }
  QString windowArgument() const { return m_windowArgument; }

  // Sends a per-window method to that window and waits for its answer.
  QCoro::Task<ChannelReply> invokeMethod(const QString& method, const Json& arguments = nullptr) const;
  // Asks the host to show that window and bring it to the front.
  QCoro::Task<ChannelReply> show() const;

 private:
  WindowHostClient* m_host;
  qint64 m_windowId;
  QString m_windowArgument;
};
