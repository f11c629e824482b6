#pragma once
#include <QPointer>

#include "core/link/link_transport.h"
#include "core/link/serial_port_provider.h"

// The wired link: one port of a SerialPortProvider, its received chunks through the provider's hub.
class SerialTransport : public LinkTransport {
  Q_OBJECT
 public:
  // The pause between closing and reopening the port of a restarted device (scaled for tests).
  static constexpr int kRestartReopenPauseMs = 600;

  // Installs itself as the provider's connection-state listener; settings without a port before a set-up.
  SerialTransport(SerialPortProvider* provider, LinkSettings settings = {});

  ConnectionType kind() const override { return ConnectionType::serial; }
  QObject* context() const override { return m_provider ? m_provider->context() : nullptr; }
  bool hasProvider() const override { return m_provider; }

  QCoro::Task<bool> isUp() override;
  QCoro::Task<bool> subscribe() override;
  QCoro::Task<bool> reconnect() override;
  QCoro::Task<bool> reopenAfterRestart() override;
  QCoro::Task<bool> write(QByteArray bytes) override;
  QCoro::Task<bool> close() override;
  bool holdsReceivedBytes() const override { return m_provider && m_provider->holdsReceivedBytes(); }

 private:
  // The hub's callback: every chunk unchanged, while this transport lives.
  std::function<void(const QByteArray&)> receiver();

  QPointer<SerialPortProvider> m_provider;
  // The provider's hub; the receiver is only handed to a provider present when made.
  SerialPortNotificationSimulator* m_notifications;
};
