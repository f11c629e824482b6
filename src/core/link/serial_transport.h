#pragma once
#include <QPointer>

#include "core/link/link_transport.h"
#include "core/link/serial_port_provider.h"

// The wired link: one port of a SerialPortProvider, its received chunks through the provider's hub.
class SerialTransport : public LinkTransport {
 public:
  // The pause between closing and reopening the port of a restarted device (scaled for tests).
  static constexpr int kRestartReopenPauseMs = 600;

  SerialTransport(SerialPortProvider* provider, const QString& portName, int baudRate);

  ConnectionType kind() const override { return ConnectionType::serial; }
  QObject* context() const override { return m_provider ? m_provider->context() : nullptr; }
  bool hasProvider() const override { return m_provider; }

  QCoro::Task<bool> isUp() override;
  QCoro::Task<bool> subscribe(Sink sink) override;
  QCoro::Task<bool> reconnect(Sink sink) override;
  QCoro::Task<bool> reopenAfterRestart(Sink sink) override;
  QCoro::Task<bool> write(QByteArray bytes) override;
  QCoro::Task<bool> close() override;

 private:
  QPointer<SerialPortProvider> m_provider;
};
