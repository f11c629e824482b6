/*
 * Sends channel calls as host messages and registers handlers under the channel's name; the host
 * client must outlive the channel.
 */
#include "core/app/window_channel.h"

#include "core/app/window_host_client.h"

WindowChannel::WindowChannel(WindowHostClient& host, const QString& name) : m_host(host), m_name(name) {}

QCoro::Task<ChannelReply> WindowChannel::invokeMethod(const QString& method, const Json& arguments) {
  // Built before the first suspension, while the caller's references still hold.
  Json message = {{"op", "invokeChannel"},
                  {"name", json::toStd(m_name)},
                  {"method", json::toStd(method)},
                  {"arguments", arguments}};
  co_return co_await m_host.request(std::move(message));
}

void WindowChannel::setMethodCallHandler(MethodCallHandler handler) {
  m_host.setChannelHandler(m_name, std::move(handler));
}
