/*
 * Tests whether the configured server accepts a TCP connection, without sending a request.
 */
#include "core/api/server_reachability.h"

#include <qcoro/qcorosignal.h>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QUrl>
#include <chrono>

#include "core/api/api_config.h"

namespace server_reachability {

Endpoint endpointOf(const QString& baseUrl) {
  const QUrl url(baseUrl, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return {};
  const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
  return Endpoint{url.host(), static_cast<quint16>(url.port(defaultPort))};
}

QCoro::Task<bool> checkServerReachable(const ApiConfig& config) {
  const Endpoint endpoint = endpointOf(config.baseUrl());
  if (endpoint.host.isEmpty()) co_return false;
  const QDeadlineTimer deadline(config.connectTimeout());
  QTcpSocket socket;
  socket.connectToHost(endpoint.host, endpoint.port);
  // A refusal or an unknown name ends in the unconnected state; a silent host ends at the deadline.
  while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
    // A connection passes through several states, such as name lookup and connecting. Each wait
    // gets only the time left until the one deadline, so the steps together cannot exceed the
    // time-out.
    const auto changed =
        co_await qCoro(&socket, &QAbstractSocket::stateChanged, std::chrono::milliseconds(deadline.remainingTime()));
    // An empty result means the time ran out before another state change.
    if (!changed) break;
  }
  const bool connected = socket.state() == QAbstractSocket::ConnectedState;
  socket.abort();
  co_return connected;
}

std::function<QCoro::Task<bool>()> reachabilityCheck(const ApiConfig& config) {
  // Holds a reference, so each run reads the base URL and time-out config has then.
  return [&config] { return checkServerReachable(config); };
}

}  // namespace server_reachability
