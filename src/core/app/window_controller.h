#pragma once
#include <qcoro/qcorotask.h>
#include <QString>

#include "core/app/window_channel.h"

// Another window (or this one) as the host knows it: its identifier and argument text.
class WindowController {
 public:
  WindowController(qint64 windowId, QString windowArgument)
      : m_windowId(windowId), m_windowArgument(std::move(windowArgument)) {}

  // This process's own window.
  static WindowController own();

  qint64 windowId() const { return m_windowId; }
  QString windowArgument() const { return m_windowArgument; }

  // Sends a per-window method to that window and waits for its answer.
  QCoro::Task<ChannelReply> invokeMethod(const QString& method, const Json& arguments = nullptr) const;
  // Asks the host to show that window and bring it to the front.
  QCoro::Task<ChannelReply> show() const;

 private:
  qint64 m_windowId;
  QString m_windowArgument;
};
