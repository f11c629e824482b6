#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <map>

#include "core/util/json.h"

class QLocalServer;
class QLocalSocket;
class QProcess;

// One window known to the host: its identifier and its argument text (empty for the main window).
struct HostedWindow {
  qint64 windowId = 0;
  QString windowArgument;
};

// The multi-window host, run by the main window's process. The main window is window 0; every other window
// is a child process of the same program, started with its window id and this host's socket name. Window
// definitions, per-window methods and channel messages are JSON lines routed through the host's local
// socket. Messages for a window whose start-up has not finished are held until it reports ready, so a
// window opened a moment ago already answers.
class WindowHost : public QObject {
  Q_OBJECT
 public:
  explicit WindowHost(QObject* parent = nullptr);
  ~WindowHost() override;

  // Listens under a name unique to this process; false with *error when that fails. Sockets that killed hosts
  // left in the temporary folder are removed first; this host's own goes at exit and on SIGTERM, SIGINT, SIGHUP.
  bool listen(QString* error = nullptr);
  QString serverName() const;
  // The program started for child windows (default: this program).
  void setProgram(const QString& program);

  // All windows in creation order, the main window first.
  QList<HostedWindow> windows() const;

 signals:
  // A window was created or has gone.
  void windowsChanged();

 private:
  struct Window {
    qint64 id = 0;
    QString argument;
    QProcess* process = nullptr;
    QPointer<QLocalSocket> socket;
    bool ready = false;
    QSet<QString> channels;
    QList<Json> held;  // messages waiting for the window's start-up to finish
  };
  struct Forward {
    QPointer<QLocalSocket> requester;
    Json requestId;
    qint64 target = 0;
  };
  struct HeldChannelCall {
    QPointer<QLocalSocket> requester;
    qint64 sender = 0;
    Json message;
  };

  void onNewConnection();
  void onReadyRead(QLocalSocket* socket);
  void handle(QLocalSocket* socket, const Json& message);
  void createWindow(QLocalSocket* socket, const Json& message);
  void routeChannelCall(QLocalSocket* requester, qint64 sender, const Json& message);
  void flushHeldChannelCalls();
  void forwardTo(Window& target, QLocalSocket* requester, const Json& requestId, Json message);
  void deliver(Window& target, const Json& message);
  void removeWindow(qint64 id);
  Window* find(qint64 id);
  qint64 windowIdOf(QLocalSocket* socket) const;
  static void send(QLocalSocket* socket, const Json& message);
  static void reply(QLocalSocket* socket, const Json& requestId, bool ok, const Json& result, const QString& error);

  QLocalServer* m_server = nullptr;
  QString m_program;
  std::vector<Window> m_windows;
  qint64 m_nextWindowId = 1;
  qint64 m_nextForwardId = 1;
  std::map<qint64, Forward> m_forwards;
  QList<HeldChannelCall> m_heldChannelCalls;
};
