// Window arguments (the text a child window is started with) and the window-channel messages, JSON lines over a
// local socket: those a window reads from its host (sent here by a stand-in host), and those the host reads from
// its windows (sent here by a stand-in window).
#include <qcoro/qcorotask.h>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUuid>

#include "core/app/window_arguments.h"
#include "core/app/window_host.h"
#include "core/app/window_host_client.h"
#include "core/util/json.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {
void windowArguments(const QByteArray& text) {
  const std::shared_ptr<const WindowArguments> arguments = WindowArguments::fromArguments(QString::fromUtf8(text));
  // The main window is known by its empty text alone: its arguments are never written.
  if (!arguments || arguments->businessId() == QStringLiteral("main")) return;
  QString error;
  const std::shared_ptr<const WindowArguments> again = WindowArguments::fromArguments(arguments->toArguments(), &error);
  check(again != nullptr, QStringLiteral("window arguments do not read their own text: ") + error);
  check(
      again->businessId() == arguments->businessId() && json::dump(again->toJson()) == json::dump(arguments->toJson()),
      QStringLiteral("window arguments read back otherwise"));
  arguments->toString();
}

// The host's end of this window's connection.
QLocalSocket* hostSide() {
  static QLocalSocket* socket = [] {
    auto* server = new QLocalServer();
    if (!server->listen(QStringLiteral("korvane-fuzz-") + QUuid::createUuid().toString(QUuid::Id128))) {
      fuzzsupport::fail(QStringLiteral("no local server: ") + server->errorString());
    }
    WindowHostClient& client = WindowHostClient::instance();
    client.setChannelHandler(QStringLiteral("my_channel"),
                             [](const QString&, const Json& arguments) { return ChannelReply::success(arguments); });
    client.setWindowMethodHandler([](const QString& method, const Json&) {
      return ChannelReply::failure(QStringLiteral("Not implemented method: ") + method);
    });
    check(QCoro::waitFor(client.connectToHost(server->fullServerName(), 7)), QStringLiteral("no connection"));
    check(server->waitForNewConnection(5000), QStringLiteral("the window did not connect"));
    return server->nextPendingConnection();
  }();
  return socket;
}

// The id of the request "fuzzPing" the window sent (what else it sent, its answers, is read and dropped).
qint64 pingId(QLocalSocket* host) {
  for (;;) {
    while (!host->canReadLine()) check(host->waitForReadyRead(5000), QStringLiteral("the window sent no request"));
    const Json message = json::parse(host->readLine());
    if (message.is_object() && message.value("op", Json()) == "fuzzPing") return message["id"].get<qint64>();
  }
}

void channelMessages(fuzzsupport::InputPieces& parts) {
  QLocalSocket* host = hostSide();
  WindowHostClient& client = WindowHostClient::instance();
  // The request's answer comes after every fuzzed line, so once it has arrived the window has read them all.
  QCoro::Task<ChannelReply> ping = client.request({{"op", "fuzzPing"}});
  const qint64 id = pingId(host);
  QByteArray lines;
  while (!parts.atEnd()) lines += parts.next() + '\n';
  lines += json::dump({{"op", "reply"}, {"id", id}, {"ok", true}, {"result", nullptr}, {"error", ""}}).toUtf8() + '\n';
  host->write(lines);
  host->flush();
  QCoro::waitFor(std::move(ping));
  check(client.isConnected(), QStringLiteral("the window lost its host"));
  host->readAll();
}
// A stand-in window says hello as the main window, sends the input's lines and asks for the window list: the host
// answers it, unless a line made it close that window's connection (a second hello does).
void hostMessages(fuzzsupport::InputPieces& parts) {
  WindowHost host;
  // A created window fails to start at once: no process is left behind.
  host.setProgram(fuzzsupport::workDir() + QStringLiteral("/no-such-window-program"));
  QString error;
  check(host.listen(&error), QStringLiteral("the host cannot listen: ") + error);
  QLocalSocket window;
  window.connectToServer(host.serverName());
  check(window.waitForConnected(5000), QStringLiteral("no connection to the host: ") + window.errorString());

  const Json endId = "korvane-fuzz-end";
  QByteArray lines = json::dump({{"op", "hello"}, {"windowId", 0}}).toUtf8() + '\n';
  while (!parts.atEnd()) lines += parts.next() + '\n';
  lines += json::dump({{"op", "listWindows"}, {"id", endId}}).toUtf8() + '\n';

  bool answered = false;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&window, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
  QObject::connect(&window, &QLocalSocket::readyRead, &loop, [&] {
    while (window.canReadLine()) {
      const Json message = json::parse(window.readLine());
      if (message.is_object() && message.value("op", Json()) == "reply" && message.value("id", Json()) == endId) {
        answered = true;
        loop.quit();
      }
    }
  });
  window.write(lines);
  window.flush();
  deadline.start(10000);
  loop.exec();
  check(answered || window.state() != QLocalSocket::ConnectedState,
        QStringLiteral("the host left a connected window without an answer"));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  switch (parts.choose(3)) {
    case 0: windowArguments(parts.next()); break;
    case 1: channelMessages(parts); break;
    default: hostMessages(parts); break;
  }
  return 0;
}
