#pragma once
#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QSet>
#include <map>
#include <memory>

#include "core/app/window_channel.h"

class QLocalSocket;
struct AppServices;

namespace window_host_detail {
// One request waiting for the host's answer.
class PendingReply : public QObject {
  Q_OBJECT
 public:
  void finish(ChannelReply reply) {
    m_reply = std::move(reply);
    emit done();
  }
  const ChannelReply& reply() const { return m_reply; }
 signals:
  void done();

 private:
  ChannelReply m_reply;
};
}  // namespace window_host_detail

// Lets one opening of a window kind run at a time in this process (WindowsControllerGet): the lookup and the
// creation are separate host calls, and two overlapping requests (a double click) would otherwise both find no
// window and both create one.
class WindowOpenGate : public QObject {
  Q_OBJECT
 public:
  QSet<QString> busy;
 signals:
  void released();
};

// This window's connection to the multi-window host: its definition, per-window methods, channels and the
// list of windows all travel as JSON lines over one local socket. One per process (one window per process).
class WindowHostClient : public QObject {
  Q_OBJECT
 public:
  // Made and freed by the start-up owner (ServiceOwner), which hands its services' bundle (it reads the window's
  // screen from it); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static WindowHostClient& instance();

  // Connects as window windowId; false when the host cannot be reached.
  QCoro::Task<bool> connectToHost(const QString& serverName, qint64 windowId);
  bool isConnected() const;
  qint64 windowId() const { return m_windowId; }

  // Sends one request ({"op": …, …}) and waits for the host's answer.
  QCoro::Task<ChannelReply> request(Json message);

  // This window's handler of a named channel (empty function: removed).
  void setChannelHandler(const QString& name, MethodCallHandler handler);
  // This window's own method handler ("window_center", "window_close"); without one every method fails.
  void setWindowMethodHandler(MethodCallHandler handler);
  // Start-up of this window has finished: messages held for it by the host are delivered from now on.
  void notifyReady();
  // This window's gate of window openings.
  WindowOpenGate& openGate() { return m_openGate; }

 signals:
  // The host went away (the parent process ended).
  void disconnected();

 private:
  explicit WindowHostClient(const AppServices& services) : m_services(&services) {}
  void onReadyRead();
  void handleMessage(const Json& message);
  void answer(const Json& id, const ChannelReply& reply);
  void send(const Json& message);
  void failPending(const QString& error);

  const AppServices* m_services;
  QLocalSocket* m_socket = nullptr;
  qint64 m_windowId = -1;
  qint64 m_nextId = 1;
  std::map<qint64, std::shared_ptr<window_host_detail::PendingReply>> m_pending;
  QHash<QString, MethodCallHandler> m_channelHandlers;
  MethodCallHandler m_windowHandler;
  WindowOpenGate m_openGate;
};
