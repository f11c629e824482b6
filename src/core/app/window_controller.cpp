/*
 * Turns calls on a window into host messages that name it by m_windowId.
 */
#include "core/app/window_controller.h"

#include "core/app/window_host_client.h"

QCoro::Task<ChannelReply> WindowController::invokeMethod(const QString& method, const Json& arguments) const {
  Json message = {{"op", "invokeWindowMethod"},
                  {"windowId", m_windowId},
                  {"method", json::toStd(method)},
                  {"arguments", arguments}};
  // The host's reply is passed on unchanged, so a failure arrives as a reply with ok false.
  co_return co_await m_host->request(std::move(message));
}

QCoro::Task<ChannelReply> WindowController::show() const {
  Json message = {{"op", "showWindow"}, {"windowId", m_windowId}};
  co_return co_await m_host->request(std::move(message));
}
