#pragma once
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class ApiConfig;

namespace server_reachability {

// Host and port of a base URL: the URL's own port, else 443 for "https", else 80. Port 0 when it does not parse.
struct Endpoint {
  QString host;
  quint16 port = 0;
};
Endpoint endpointOf(const QString& baseUrl);

// Opens a TCP connection to the host and port of config's base URL and closes it at once: true when that
// worked. The attempt (name lookup included) gives up after config's connect time-out: a host that never
// answers would otherwise keep the network-error dialog trying for minutes, until the system gives up.
QCoro::Task<bool> checkServerReachable(const ApiConfig& config);
// checkServerReachable of config, as the network-error dialog runs it (config outlives the dialog).
std::function<QCoro::Task<bool>()> reachabilityCheck(const ApiConfig& config);

}  // namespace server_reachability
