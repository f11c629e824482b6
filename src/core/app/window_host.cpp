/*
 * Accepts the windows' connections on a local socket and moves JSON lines between them. A
 * connection is tied to a window by its "hello"; after that handle() answers a request itself or
 * passes it to another window, keeping the requester in m_forwards until the answer returns.
 * m_windows holds the process, socket, channel names and queued messages of the open windows, and
 * removeWindow settles what an ended one leaves behind. Messages for a starting window wait in its
 * entry and channel calls in m_heldChannelCalls; "ready" moves both on. On Unix, signal handlers
 * also remove the socket file.
 */
#include "core/app/window_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>

#include "core/util/process_runs.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <iterator>
#endif

namespace {
// Used twice per child in the destructor, before and after the kill, so a child that hangs can
// hold up the exit for about two seconds.
constexpr int kChildExitWaitMs = 1000;
// removeStaleSockets recognises hosts' sockets by this prefix, so listen() must build its names
// with it.
const QString kSocketPrefix = QStringLiteral("korvane-");

#ifdef Q_OS_UNIX
// The socket file of this process's host, removed by a termination signal (unlink is safe in a handler).
char g_socketPath[4096] = {};

// Restoring the default action and raising the signal again ends the process by that same signal,
// so its parent sees the true cause.
void removeSocketAndEnd(int signal) {
  if (g_socketPath[0] != '\0') unlink(g_socketPath);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
using SignalHandler = void (*)(int);
// Same index as kTerminationSignals; forgetSocketOnTermination puts these handlers back.
SignalHandler g_previousHandlers[std::size(kTerminationSignals)] = {};

void removeSocketOnTermination(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  // The path and its closing zero must fit: 4095 bytes are accepted, and from 4096 on nothing is
  // stored or installed.
  if (bytes.size() >= qsizetype(sizeof(g_socketPath))) return;
  // A non-empty path doubles as the mark that the handlers are in place. Without this test, the
  // second call from listen() would save removeSocketAndEnd as its own predecessor.
  const bool installed = g_socketPath[0] != '\0';
  std::memcpy(g_socketPath, bytes.constData(), size_t(bytes.size()) + 1);
  if (installed) return;
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    g_previousHandlers[i] = std::signal(kTerminationSignals[i], removeSocketAndEnd);
    // A signal the process was started to ignore (nohup, a background job) stays ignored.
    if (g_previousHandlers[i] == SIG_IGN) std::signal(kTerminationSignals[i], SIG_IGN);
  }
}

void forgetSocketOnTermination() {
  if (g_socketPath[0] == '\0') return;
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    // SIG_ERR means no earlier handler was obtained for this signal, so the default action is set
    // instead.
    std::signal(kTerminationSignals[i], g_previousHandlers[i] == SIG_ERR ? SIG_DFL : g_previousHandlers[i]);
  }
  // Emptying the path also clears the installed mark, so a later listen() installs the handlers
  // again.
  g_socketPath[0] = '\0';
}

// Sockets left in the temporary folder by hosts that were killed: their process is gone.
void removeStaleSockets() {
  // No name filter: Qt would match it with a regular expression.
  const QStringList entries = QDir(QDir::tempPath()).entryList(QDir::System);
  for (const QString& entry : entries) {
    // The process id is the part listen() writes after the prefix; 0 means the name carries none
    // and the entry is left alone.
    const qint64 pid = processIdInName(entry, kSocketPrefix);
    if (pid == 0) continue;
    if (pid == QCoreApplication::applicationPid() || processRuns(pid)) continue;
    QLocalServer::removeServer(entry);
  }
}
#else
// Without Unix socket files there is nothing to clean up; listen() and the destructor can call
// these everywhere.
void removeSocketOnTermination(const QString&) {}
void forgetSocketOnTermination() {}
void removeStaleSockets() {}
#endif
}  // namespace

WindowHost::WindowHost(QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)), m_program(QCoreApplication::applicationFilePath()) {
  // This entry has no process, and removeWindow refuses id 0, so the main window stays in the list
  // as long as the host exists. Its process says "hello" with id 0 like the others.
  m_windows.push_back(Window{});  // the main window: id 0, empty argument text
  connect(m_server, &QLocalServer::newConnection, this, &WindowHost::onNewConnection);
}

WindowHost::~WindowHost() {
  // The signal handlers belong to the whole process, so a host that is not listening leaves them
  // as they are.
  if (m_server->isListening()) forgetSocketOnTermination();
  m_server->close();
  // Children end when their connection to the host closes; give them a moment before forcing it.
  const QList<QProcess*> processes = findChildren<QProcess*>();
  // The list comes from the object tree, so it also holds processes of windows already removed but
  // still ending. Their signals are cut because the finished handler would call removeWindow and
  // change m_windows during the loop below.
  for (QProcess* process : processes) process->disconnect(this);
  for (Window& window : m_windows) {
    if (window.socket) {
      // Cut before abort(), which reports the disconnection: that handler would erase the entry
      // this loop stands on.
      window.socket->disconnect(this);
      window.socket->abort();
    }
  }
  for (QProcess* process : processes) {
    if (process->state() == QProcess::NotRunning) continue;
    if (!process->waitForFinished(kChildExitWaitMs)) {
      process->kill();
      process->waitForFinished(kChildExitWaitMs);
    }
  }
}

bool WindowHost::listen(QString* error) {
  removeStaleSockets();
  // Process id, then a random number as eight hex digits: process 4321 with the number 47 gives
  // the ending "4321-0000002f".
  const QString name = kSocketPrefix + QStringLiteral("%1-%2")
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
  // Limits connections to the same user; the option has to be set before listen() creates the
  // socket.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  // Armed before the socket file exists: a termination from the moment it appears removes it.
  removeSocketOnTermination(QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + name);
  if (m_server->listen(name)) {
    // Replaces the path worked out above with the one the server really uses; the handlers are
    // already installed and stay.
    removeSocketOnTermination(m_server->fullServerName());
    return true;
  }
  forgetSocketOnTermination();
  if (error) *error = m_server->errorString();
  return false;
}

QString WindowHost::serverName() const { return m_server->serverName(); }

// Takes effect for windows created afterwards, since createWindow reads it at each start.
void WindowHost::setProgram(const QString& program) { m_program = program; }

QList<HostedWindow> WindowHost::windows() const {
  QList<HostedWindow> out;
  for (const Window& window : m_windows) out.append({window.id, window.argument});
  return out;
}

// The pointer leads into m_windows and holds until a window is added or removed; look it up again
// after that.
WindowHost::Window* WindowHost::find(qint64 id) {
  for (Window& window : m_windows) {
    if (window.id == id) return &window;
  }
  return nullptr;
}

// 0 is a valid answer (the main window), so callers must test for a negative id to detect a socket
// that has not said "hello".
qint64 WindowHost::windowIdOf(QLocalSocket* socket) const {
  for (const Window& window : m_windows) {
    if (window.socket == socket) return window.id;
  }
  return -1;
}

// One signal may stand for several waiting connections, hence the loop.
void WindowHost::onNewConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      // Looked up now because the id was not yet known when the connection was made. Window 0
      // keeps its entry, and its socket pointer turns null when the socket is deleted.
      const qint64 id = windowIdOf(socket);
      if (id > 0) removeWindow(id);
      socket->deleteLater();
    });
  }
}

void WindowHost::onReadyRead(QLocalSocket* socket) {
  // An incomplete line stays in the socket's buffer until the signal that brings its end.
  while (socket->canReadLine()) {
    const Json message = json::parse(socket->readLine());
    if (message.is_object()) handle(socket, message);
  }
}

void WindowHost::send(QLocalSocket* socket, const Json& message) {
  // Requesters are held as QPointers and may be gone by the time an answer is ready; such an
  // answer is dropped here.
  if (!socket || socket->state() != QLocalSocket::ConnectedState) return;
  QByteArray line = json::dump(message).toUtf8();
  // The newline is what separates messages for the reader at the other end.
  line.append('\n');
  socket->write(line);
  socket->flush();
}

// requestId goes back unchanged, as the requester uses it to find its waiting request; it is null
// when the message had none.
void WindowHost::reply(QLocalSocket* socket, const Json& requestId, bool ok, const Json& result, const QString& error) {
  send(socket, {{"op", "reply"}, {"id", requestId}, {"ok", ok}, {"result", result}, {"error", json::toStd(error)}});
}

namespace {
// The whole number at key, else -1 (missing, null or another type: a peer's message must never throw).
qint64 integerOr(const Json& message, const char* key) {
  const auto it = message.find(key);
  return it != message.end() && it->is_number_integer() ? it->get<qint64>() : -1;
}

// The boolean at key, else false (likewise).
bool booleanOr(const Json& message, const char* key) {
  const auto it = message.find(key);
  return it != message.end() && it->is_boolean() && it->get<bool>();
}
}  // namespace

void WindowHost::handle(QLocalSocket* socket, const Json& message) {
  const QString op = json::stringOr(message, "op");
  const Json requestId = message.value("id", Json());
  const qint64 self = windowIdOf(socket);

  if (op == QLatin1String("hello")) {
    Window* window = find(integerOr(message, "windowId"));
    // A missing or mistyped id reads as -1, which no window has, so it is turned away like an
    // unknown id or a window that already has a socket.
    if (!window || window->socket) {
      socket->disconnectFromServer();
      return;
    }
    window->socket = socket;
    return;
  }
  if (self < 0) return;  // nothing but "hello" before a window is known

  if (op == QLatin1String("getWindowDefinition")) {
    // self was found in m_windows a moment ago, so find(self) is not null here or in the branches
    // below.
    const Window* window = find(self);
    reply(socket, requestId, true, {{"windowId", self}, {"windowArgument", json::toStd(window->argument)}}, {});
  } else if (op == QLatin1String("listWindows")) {
    Json list = Json::array();
    for (const Window& window : m_windows) {
      list.push_back({{"windowId", window.id}, {"windowArgument", json::toStd(window.argument)}});
    }
    reply(socket, requestId, true, list, {});
  } else if (op == QLatin1String("createWindow")) {
    createWindow(socket, message);
  } else if (op == QLatin1String("showWindow")) {
    Window* target = find(integerOr(message, "windowId"));
    if (!target) {
      reply(socket, requestId, false, nullptr, QStringLiteral("Window not found"));
      return;
    }
    // The answer follows at once: it says the request was sent or queued, not that the window is
    // visible already.
    deliver(*target, {{"op", "show"}});
    reply(socket, requestId, true, nullptr, {});
  } else if (op == QLatin1String("invokeWindowMethod")) {
    Window* target = find(integerOr(message, "windowId"));
    if (!target) {
      reply(socket, requestId, false, nullptr, QStringLiteral("Window not found"));
      return;
    }
    // No reply is sent here; it follows when the target answers with "reply" or when removeWindow
    // gives up on it.
    forwardTo(*target, socket, requestId,
              {{"op", "windowMethod"},
               {"method", message.value("method", Json(""))},
               {"arguments", message.value("arguments", Json())}});
  } else if (op == QLatin1String("registerChannel")) {
    find(self)->channels.insert(json::stringOr(message, "name"));
  } else if (op == QLatin1String("unregisterChannel")) {
    find(self)->channels.remove(json::stringOr(message, "name"));
  } else if (op == QLatin1String("invokeChannel")) {
    routeChannelCall(socket, self, message);
  } else if (op == QLatin1String("ready")) {
    Window* window = find(self);
    window->ready = true;
    // The queued messages go out in the order they came, and before the held channel calls, which
    // may add newer messages for this window.
    const QList<Json> held = std::move(window->held);
    window->held.clear();
    for (const Json& queued : held) send(socket, queued);
    flushHeldChannelCalls();
  } else if (op == QLatin1String("reply")) {
    // A listener that was only told (no id) answers with a null id.
    const auto it = m_forwards.find(integerOr(message, "id"));
    if (it == m_forwards.end()) return;
    // Copied because erasing the entry destroys it; once erased, a second answer under the same id
    // finds nothing and is ignored.
    const Forward forward = it->second;
    m_forwards.erase(it);
    reply(forward.requester, forward.requestId, booleanOr(message, "ok"), message.value("result", Json()),
          json::stringOr(message, "error"));
  }
}

void WindowHost::createWindow(QLocalSocket* socket, const Json& message) {
  const Json requestId = message.value("id", Json());
  const Json configuration = message.value("configuration", Json::object());
  if (!configuration.is_object() || !configuration.contains("arguments") || !configuration["arguments"].is_string()) {
    reply(socket, requestId, false, nullptr, QStringLiteral("Window configuration without argument text"));
    return;
  }
  Window window;
  window.id = m_nextWindowId++;
  window.argument = json::toQString(configuration["arguments"].get<std::string>());
  window.process = new QProcess(this);
  window.process->setProcessChannelMode(QProcess::ForwardedChannels);
  const qint64 id = window.id;
  // The requester may disconnect before the process reports its start; the pointer is then null
  // and send() drops the answer.
  QPointer<QLocalSocket> requester(socket);
  // Success means that the process runs, not that the window has connected. Messages sent to the
  // new id meanwhile wait in its entry.
  connect(window.process, &QProcess::started, this,
          [requester, requestId, id] { reply(requester, requestId, true, id, {}); });
  connect(window.process, &QProcess::errorOccurred, this,
          [this, requester, requestId, id](QProcess::ProcessError error) {
            // Other errors, such as a crash, are followed by finished, which does the removal. A
            // failed start brings no finished signal, so the window is removed here.
            if (error != QProcess::FailedToStart) return;
            Window* failed = find(id);
            // The error text is read before removeWindow, which takes the entry away.
            if (failed) reply(requester, requestId, false, nullptr, failed->process->errorString());
            removeWindow(id);
          });
  connect(window.process, &QProcess::finished, this, [this, id] {
    // A connected window goes when its connection closes, after its last answers have been read.
    const Window* ended = find(id);
    if (ended && !(ended->socket && ended->socket->state() == QLocalSocket::ConnectedState)) removeWindow(id);
  });
  window.process->setProgram(m_program);
  // The argument text is not on the command line; the child can ask for it with
  // "getWindowDefinition" once connected.
  window.process->setArguments(
      {QStringLiteral("--window-id"), QString::number(id), QStringLiteral("--window-host"), serverName()});
  QProcess* process = window.process;
  // Listed before start(), because the handlers above look the window up by id and a failure may
  // be reported at once.
  m_windows.push_back(std::move(window));
  emit windowsChanged();
  process->start();
}

// Holds the call while another window is still starting; otherwise sends it to the listening
// windows other than the sender. If windows 1 and 2 both listen and window 0 calls, window 1 gets
// the message with an id and its answer becomes the reply. Window 2 gets it without an id, so its
// answer matches no forward and is dropped.
void WindowHost::routeChannelCall(QLocalSocket* requester, qint64 sender, const Json& message) {
  for (const Window& window : m_windows) {
    if (window.id != sender && !window.ready) {
      // A window still starting may be about to listen on this name.
      m_heldChannelCalls.append({requester, sender, message});
      return;
    }
  }
  const Json requestId = message.value("id", Json());
  const QString name = json::stringOr(message, "name");
  const Json forward = {{"op", "channelMethod"},
                        {"name", json::toStd(name)},
                        {"method", message.value("method", Json(""))},
                        {"arguments", message.value("arguments", Json())}};
  bool first = true;
  for (Window& window : m_windows) {
    if (window.id == sender || !window.channels.contains(name)) continue;
    // The first listener's answer is the reply; the others only receive the message.
    if (first) {
      // forwardTo takes the message by value and adds the id to its own copy, so later listeners
      // still get it without one.
      forwardTo(window, requester, requestId, forward);
      first = false;
    } else {
      deliver(window, forward);
    }
  }
  if (first) reply(requester, requestId, false, nullptr, QStringLiteral("No window listens on channel: ") + name);
}

void WindowHost::flushHeldChannelCalls() {
  // Moved out first, since routeChannelCall appends a call to the member again if another window
  // is still starting.
  const QList<HeldChannelCall> held = std::move(m_heldChannelCalls);
  m_heldChannelCalls.clear();
  for (const HeldChannelCall& call : held) {
    if (call.requester) routeChannelCall(call.requester, call.sender, call.message);
  }
}

// Windows number their requests on their own and the numbers may coincide, so the host gives its
// own. Request 7 passed on as forward 3 is answered by the target under 3, and the requester gets
// that answer under 7.
void WindowHost::forwardTo(Window& target, QLocalSocket* requester, const Json& requestId, Json message) {
  const qint64 forwardId = m_nextForwardId++;
  m_forwards[forwardId] = Forward{requester, requestId, target.id};
  message["id"] = forwardId;
  deliver(target, message);
}

void WindowHost::deliver(Window& target, const Json& message) {
  if (target.ready && target.socket) {
    send(target.socket, message);
  } else {
    // Having a socket is not enough: between "hello" and "ready" messages still queue here, and
    // "ready" empties the queue.
    target.held.append(message);
  }
}

void WindowHost::removeWindow(qint64 id) {
  auto it = std::find_if(m_windows.begin(), m_windows.end(), [id](const Window& w) { return w.id == id; });
  // Both the closed connection and the ended process lead here, so the second call finds no entry
  // and does nothing.
  if (it == m_windows.end() || id == 0) return;
  QProcess* process = it->process;
  QPointer<QLocalSocket> socket = it->socket;
  m_windows.erase(it);
  // Erased first: closing the socket may report the disconnection at once.
  if (socket) socket->disconnectFromServer();
  // Requests still waiting on this window are answered with a failure, or their senders would go
  // on waiting for an answer that cannot come.
  for (auto f = m_forwards.begin(); f != m_forwards.end();) {
    if (f->second.target == id) {
      reply(f->second.requester, f->second.requestId, false, nullptr, QStringLiteral("Window closed"));
      f = m_forwards.erase(f);
    } else {
      ++f;
    }
  }
  if (process) {
    // Stops the finished handler of createWindow; from here on the process is just left to end and
    // be deleted.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
      // Its connection is gone: it will end; reap it when it does.
      connect(process, &QProcess::finished, process, &QObject::deleteLater);
      process->terminate();
    } else {
      process->deleteLater();
    }
  }
  emit windowsChanged();
  // The window that has gone may be the one whose start-up was holding back channel calls.
  flushHeldChannelCalls();
}
