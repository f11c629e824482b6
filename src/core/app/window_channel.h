#pragma once
#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>

#include "core/util/json.h"

// The answer to a window method or a channel message: ok with a result, or a failure text.
struct ChannelReply {
  bool ok = false;
  Json result;
  QString error;

  static ChannelReply success(Json result = nullptr) { return {true, std::move(result), QString()}; }
  static ChannelReply failure(const QString& error) { return {false, nullptr, error}; }
};

class WindowHostClient;

using MethodCallHandler = std::function<ChannelReply(const QString& method, const Json& arguments)>;

// A named two-way channel between windows: a message sent on a name reaches the other windows that
// registered a handler for that name. Every window is its own process; the host routes the messages, reached
// through this window's connection to it.
class WindowChannel {
 public:
  WindowChannel(WindowHostClient& host, const QString& name);

  QString name() const { return m_name; }
  // Sends method with arguments to the other windows listening on this name; the reply is the first one's.
  QCoro::Task<ChannelReply> invokeMethod(const QString& method, const Json& arguments);
  // Installs (or, with an empty function, removes) this window's handler for this name.
  void setMethodCallHandler(MethodCallHandler handler);

 private:
  WindowHostClient& m_host;
  QString m_name;
};
