#pragma once
#include "core/link/serial_port_enumerator.h"

// A system with just one serial port, the simulator's: pseudo-terminals are not listed by the system, so tests and
// benchmarks hand the provider this.
class OnePortEnumerator : public SerialPortEnumerator {
 public:
  explicit OnePortEnumerator(QString name) : m_name(std::move(name)) {}
  QStringList portNames() override { return {m_name}; }
  QList<SerialPortListing> ports() override { return {{m_name, QStringLiteral("Simulator")}}; }

 private:
  QString m_name;
};
