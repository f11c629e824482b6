/*
 * Keeps this window's socket to the host and turns its JSON lines into awaitable requests and
 * handler calls. request() numbers a message, files a PendingReply under that number and suspends;
 * onReadyRead passes incoming lines to handleMessage, which finishes the matching entry or runs a
 * window or channel handler and sends back its result. Losing the connection fails the requests
 * still waiting. Handlers may be set before or after connectToHost, and notifyReady must follow
 * the connection, as without one it sends nothing.
 */
#include "core/app/window_host_client.h"

#include <qcoro/qcorolocalsocket.h>
#include <qcoro/qcorosignal.h>
#include <QLocalSocket>

#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/window_manager.h"
#include "core/util/service_slot.h"

namespace {
constexpr int kConnectTimeoutMs = 5000;
}

namespace {
ServiceSlot<WindowHostClient> g_windowHostClient("WindowHostClient");
}  // namespace

void WindowHostClient::initInstance(const AppServices& services) {
  g_windowHostClient.create(new WindowHostClient(services));
}

void WindowHostClient::freeInstance() { g_windowHostClient.free(); }

WindowHostClient& WindowHostClient::instance() { return g_windowHostClient.get(); }

bool WindowHostClient::isConnected() const { return m_socket && m_socket->state() == QLocalSocket::ConnectedState; }

QCoro::Task<bool> WindowHostClient::connectToHost(const QString& serverName, qint64 windowId) {
  // A repeated call starts over with a fresh socket.
  delete m_socket;
  m_socket = new QLocalSocket(this);
  m_windowId = windowId;
  connect(m_socket, &QLocalSocket::readyRead, this, &WindowHostClient::onReadyRead);
  // serverName is a reference, so it is used before the first co_await, after which the caller's
  // string may be gone.
  m_socket->connectToServer(serverName);
  const bool connected = co_await qCoro(m_socket).waitForConnected(kConnectTimeoutMs);
  if (!connected) co_return false;
  // Connected after success, so that a failed attempt is reported by the return value and not also
  // by disconnected().
  connect(m_socket, &QLocalSocket::disconnected, this, [this] {
    failPending(QStringLiteral("Window host disconnected"));
    emit disconnected();
  });
  // Has to be the first message: the host ignores other operations from a socket it cannot match
  // to a window.
  send({{"op", "hello"}, {"windowId", m_windowId}});
  // Handlers set while there was no connection were just stored; the host learns their names here.
  for (auto it = m_channelHandlers.cbegin(); it != m_channelHandlers.cend(); ++it) {
    send({{"op", "registerChannel"}, {"name", json::toStd(it.key())}});
  }
  co_return true;
}

QCoro::Task<ChannelReply> WindowHostClient::request(Json message) {
  if (!isConnected()) co_return ChannelReply::failure(QStringLiteral("No window host"));
  const qint64 id = m_nextId++;
  // Shared between the map and this coroutine, as the map's entry is erased before the answer is
  // read below.
  auto pending = std::make_shared<window_host_detail::PendingReply>();
  m_pending[id] = pending;
  message["id"] = id;
  send(message);
  // Resumes when the host answers or the connection closes. There is no time limit, and finish()
  // stores the reply before it signals.
  co_await qCoro(pending.get(), &window_host_detail::PendingReply::done);
  co_return pending->reply();
}

// The host is told when a name gains its first handler or loses its handler. Replacing one handler
// with another stays local.
void WindowHostClient::setChannelHandler(const QString& name, MethodCallHandler handler) {
  const bool registered = m_channelHandlers.contains(name);
  if (handler) {
    m_channelHandlers.insert(name, std::move(handler));
    if (!registered && isConnected()) send({{"op", "registerChannel"}, {"name", json::toStd(name)}});
  } else if (registered) {
    m_channelHandlers.remove(name);
    if (isConnected()) send({{"op", "unregisterChannel"}, {"name", json::toStd(name)}});
  }
}

void WindowHostClient::setWindowMethodHandler(MethodCallHandler handler) { m_windowHandler = std::move(handler); }

void WindowHostClient::notifyReady() {
  if (isConnected()) send({{"op", "ready"}});
}

// Doesn't check the connection; callers must have made sure of it, or m_socket may be null.
void WindowHostClient::send(const Json& message) {
  QByteArray line = json::dump(message).toUtf8();
  line.append('\n');
  m_socket->write(line);
  m_socket->flush();
}

void WindowHostClient::onReadyRead() {
  while (m_socket && m_socket->canReadLine()) {
    const QByteArray line = m_socket->readLine();
    const Json message = json::parse(line);
    if (message.is_object()) handleMessage(message);
  }
}

void WindowHostClient::handleMessage(const Json& message) {
  const QString op = json::stringOr(message, "op");
  if (op == QLatin1String("reply")) {
    const auto idAt = message.find("id");
    // A missing or mistyped id reads as -1, which matches nothing because requests are numbered
    // from 1.
    const qint64 id = idAt != message.end() && idAt->is_number_integer() ? idAt->get<qint64>() : -1;
    const auto it = m_pending.find(id);
    if (it == m_pending.end()) return;
    auto pending = it->second;
    // Erased before finish(), which can resume the waiting coroutine and let it add new requests
    // to the map.
    m_pending.erase(it);
    // A host's message must never throw: an "ok" that is no boolean reads as a failure.
    const auto okAt = message.find("ok");
    const bool ok = okAt != message.end() && okAt->is_boolean() && okAt->get<bool>();
    pending->finish({ok, message.value("result", Json()), json::stringOr(message, "error")});
  } else if (op == QLatin1String("windowMethod")) {
    const QString method = json::stringOr(message, "method");
    // The handler runs to its end here and its result goes straight back under the host's id.
    answer(message.value("id", Json()),
           m_windowHandler ? m_windowHandler(method, message.value("arguments", Json()))
                           : ChannelReply::failure(QStringLiteral("Not implemented method: ") + method));
  } else if (op == QLatin1String("channelMethod")) {
    const QString name = json::stringOr(message, "name");
    // An unknown name gives an empty function, which is answered with a failure. The id is null
    // when this window was merely told, and the host ignores that answer.
    const auto handler = m_channelHandlers.value(name);
    answer(message.value("id", Json()),
           handler ? handler(json::stringOr(message, "method"), message.value("arguments", Json()))
                   : ChannelReply::failure(QStringLiteral("No handler on channel: ") + name));
  } else if (op == QLatin1String("show")) {
    // Nothing is sent back, as the host has already answered the requester; without a window the
    // message has no effect.
    CoreUi* ui = m_services->ui;
    if (WindowManager* window = CoreUi::lookup(ui, &CoreUi::windowManager)) window->showWindow();
  }
}

void WindowHostClient::answer(const Json& id, const ChannelReply& reply) {
  if (!isConnected()) return;
  send({{"op", "reply"}, {"id", id}, {"ok", reply.ok}, {"result", reply.result}, {"error", json::toStd(reply.error)}});
}

void WindowHostClient::failPending(const QString& error) {
  // Moved out first, because finishing a request can resume code that makes a new one and changes
  // m_pending.
  auto pending = std::move(m_pending);
  m_pending.clear();
  for (auto& [id, reply] : pending) reply->finish(ChannelReply::failure(error));
}
